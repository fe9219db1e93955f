#pragma once
// XItemHandler_BossExec: one part of the executive boss. The part is a hatch played by
// the item's script; its controller trigger binds it and opens it with a mode: a turret
// (modes 0, 1, 4) that rises, turns to the player, lobs bombs, strikes and ducks, or a
// hatch that pushes out a monster (2, 3), a pickup (5) or a rolling bomb (6). The
// turret's skeletal animations are played here; the script asks the part's condition
// questions and posts its animation ends. The player's hits on an open turret count
// towards the controller's total.
#include "Code/Game/items/XAttackHitTest.h"
#include "Code/Game/items/XItemHandler_Script.h"
#include "Kordwell/core/HashCode.h"

#include <cstdint>

class KWItemAnimator_Anim;
class XTrigger_BossExecController;

class XItemHandler_BossExec : public XItemHandler_Script {
public:
    // Part states.
    enum : int32_t {
        STATE_UNBOUND = 0,
        STATE_BOUND = 1,
        STATE_READY = 2,
        STATE_OPENING = 3,
        STATE_RISING = 4,
        STATE_OPEN = 5,
        STATE_HIT = 6,
        STATE_DUCKING = 7,
        STATE_ATTACKING = 8,
        STATE_STRIKING = 9,
        STATE_CLOSING = 10,
        STATE_CLOSED = 11,
        STATE_BLOCKED = 12,
    };
    // Turret animations.
    static constexpr HashCode kAnimBlend = 0x09000002, kAnimOpenIdle = 0x090000E7, kAnimOpenIdle2 = 0x0900002D,
                              kAnimRise = 0x090000DF, kAnimClose = 0x090000E1, kAnimClosed = 0x090000E8,
                              kAnimDuck = 0x090000F7, kAnimAttack = 0x09000027, kAnimStrike = 0x09000025,
                              kAnimHit = 0x0900002A;
    static constexpr HashCode kTurretSkins[3] = {0x010000A7, 0x010000A8, 0x010000A9};
    static constexpr HashCode kTurretSkeleton = 0x03000018;
    static constexpr float kTurretScale = 1.5f;
    static constexpr HashCode kEventAnimEnd = 0x16000001, kEventFire = 0x1600001F, kEventCondition = 0x16000034;
    static constexpr HashCode kBreech = 0x10000020, kMuzzle = 0x10000021, kLauncher = 0x1000000C,
                              kStrikeMarker = 0x10000009;
    // What the hatch lets out.
    static constexpr int32_t kMonsterKind = 5, kMonsterVariantA = 22, kMonsterVariantB = 5;
    static constexpr HashCode kPickup = 0x47000023;
    static constexpr HashCode kBombFile = 0x01000097, kBombEntity = 0x04000227;
    // The bomb shot.
    static constexpr HashCode kShotEntity = 0x02000181, kShotExplosion = 0x52000021;
    // Hit flags: a strong hit registers at once; these two only make the turret duck.
    static constexpr uint32_t kStrongHit = 0x100, kDuckOnlyHits = 0x10 | 0x40;
    static constexpr int32_t kWeakHitsToRegister = 3;
    // Squared distances: a released item this near keeps the closed part blocked; the
    // player this near and crouching makes the turret duck.
    static constexpr float kBlockDistanceSq = 4.0f, kDuckDistanceSq = 16.0f;
    static constexpr uint8_t kCrouchMoveState = 27;
    // The game list spawns go on.
    static constexpr uint32_t kSpawnListBit = 0x100;

    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    // The part's script animator (the script entity of the file; -1: the level's file)
    // is added inactive, then a random turret skin. False when the file, the script or
    // the skin cannot be had (the spawning trigger then deletes the item).
    bool Init(int32_t script, HashCode file);
    // Binds the item's skeletal animator (made when missing, then hidden) to the skin
    // file's turret skeleton at scale 1.5 and makes it active. False without the file or
    // the animator.
    bool SetSkin(HashCode file);
    // Binds the part to the controller under the index. False (nothing bound) without a
    // controller.
    bool Attach(XTrigger_BossExecController* controller, int32_t index);
    bool IsReady() const { return m_PartState == STATE_READY; }
    bool IsTurretMode() const { return m_Mode == 0 || m_Mode == 1 || m_Mode == 4; }
    // A ready part opens with the mode (1-6) for minTime..maxTime frame units; a ducking,
    // attacking or striking turret opens again. False otherwise, and for a spawn mode
    // whose spawn cannot be made (the part stays ready).
    bool Open(int32_t mode, float minTime, float maxTime);
    // A bound part closes (the fight's wake-up).
    void Close();

    bool Update() override;
    bool OnHit() override;
    int HandleEvent(const uint8_t* record, uintptr_t value, KWTrigger* trigger) override;
    // An item touching the ready part is kept as the released item.
    void OnItemCollision(XItemHandler* other) override;

    // The monster, pickup or bomb for the mode, hidden and frozen at the breech; null
    // without the player, the script, the breech locator or a made item.
    XItem* Spawn(int32_t mode);
    // Fires a bomb shot at the player from the launcher; false without either.
    bool FireBombShot();
    KWItemAnimator_Anim* GetSkeletalAnimator() const;

    XTrigger_BossExecController* m_pController = nullptr;
    int32_t m_ChildIndex = -1;
    int32_t m_PartState = STATE_UNBOUND;
    int32_t m_Mode = 0;
    float m_OpenTime = 0.0f;
    float m_OpenLimit = 0.0f;
    int32_t m_HitCount = 0;
    uint16_t m_LastHitSequence = 0xFFFF;
    int32_t m_CurrentAnim = -1;
    int32_t m_RequestedAnim = -1;
    int32_t m_AnimState = 0;
    XItem* m_pSpawned = nullptr;
    XItem* m_pReleased = nullptr;
    XAttackHitTest m_Strike;

private:
    void Want(int32_t state, HashCode anim);
    void Duck();
    void Strike();
    void AttackMode4();
    void Register();
    void DuckCheck();
    void TurnToPlayer();
    void PushOut();
    void ApplyWantedAnimation();
    void SetScriptActive(bool on);
    void SetTurretShown(bool on);
    // Drops the spawned and released items once they are killed or gone.
    void DropDeadItems();
};
