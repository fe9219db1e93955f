#pragma once
// XItemHandler_BossSewerCanon: a cannon of the sewer boss fight. The boss arms its five
// cannons and fires them in turn; a fired boss cannon lobs slime shots or, now and then,
// a shot that lets a monster out where it lands. The player cannon (its trigger's
// setting 1) fires when the player hits it, with one slime shot along the barrel that is
// the only thing that hurts the boss. Item scripts wait on the cannon's mode.
#include "Code/Game/items/XItemHandler_Hittable.h"
#include "Kordwell/core/HashCode.h"

#include <cstdint>

class XItemHandler_BossSewer;

class XItemHandler_BossSewerCanon : public XItemHandler_Hittable {
public:
    // Mode words: reset, armed, firing.
    enum : int32_t { CANON_RESET = 0, CANON_ARMED = 1, CANON_FIRING = 2 };
    static constexpr HashCode kEventFire = 0x1600001F, kEventCondition = 0x16000034;
    static constexpr HashCode kBreech = 0x10000020, kMuzzle = 0x10000021;
    static constexpr HashCode kShotFile = 0x0100009F, kSlimeEntity = 0x0200017C, kMonsterEntity = 0x0300000E;
    static constexpr HashCode kShotExplosion = 0x5200001B;
    static constexpr int32_t kMonsterKind = 5, kMonsterVariant = 21;
    // The boss cannons fire only slime while this many AI characters live.
    static constexpr int32_t kCrowd = 5;
    static constexpr float kSpread = 0.27925268f;

    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    // Unless already firing: fires for 5 seconds, the first 1.3 of them held. Returns
    // the firing mode.
    int32_t Activate();
    void Deactivate() { canonState = CANON_ARMED; }

    // The contact probe (unless the item is killed), then the fire and hold times run
    // down; a player cannon's firing ends with its fire time.
    bool Update() override;
    // A player cannon hit by the player (attacker or ignored item) fires through its
    // trigger (message 0x100).
    bool OnHit() override;
    // The fire event shoots; the wait condition answers the mode (7 not armed, 8 not
    // firing, 9 a player cannon still holding).
    int HandleEvent(const uint8_t* record, uintptr_t value, KWTrigger* trigger) override;

    // The boss cannon's volley: slime only among a crowd, else a monster shot one time in
    // four or after more than five slime volleys.
    void FireBossVolley();
    // One shot from breech to muzzle; false without the locators or the shot's item.
    bool FireSlimeShot(bool spread, bool forPlayer);
    bool FireMonsterShot();
    // The boss whose fight binds this cannon, or null.
    XItemHandler_BossSewer* GetBoss() const;

    int32_t canonState = CANON_RESET;
    uint8_t m_IsPlayerCanon = 0;
    float m_FireTime = 0.0f;
    float m_HoldTime = 0.0f;

private:
    // The breech and the shot's direction (with the boss cannon's spread); false without
    // both locators.
    bool Aim(bool spread, KWVector& breech, KWVector& direction) const;
};
