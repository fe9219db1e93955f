#pragma once
// XItemHandler_BossSewer: the sewer boss, a large AI character that walks a level path
// between its machine (point 0) and five cannons (points 1-5). Working the machine picks
// a firing sequence; it then walks to the cannons in that order and fires each, and goes
// back to the machine after the fifth. Only the player cannon's shots (hit flag 0x1000)
// hurt it: the health byte counts ten hits, and every second one ends a stage (it stands
// still and message 0x101 goes down the link-7 chain of its trigger) until the tenth
// kills it. While it lives it is the application's sewer boss, which the HUD's boss bar
// shows. Its trigger starts (0x100), ends (0x200) and resumes (0x1000) the fight.
#include "Code/Game/ai/XItemHandler_AI_Character.h"
#include "Code/Game/items/XPath.h"
#include "Kordwell/core/HashCode.h"

#include <cstdint>

class AI_SewerBoss;
class KWItemAnimator;
class XTrigger_BossSewer;
class XTrigger_BossSewerCanon;

class XItemHandler_BossSewer : public XItemHandler_AI_Character {
public:
    static constexpr int32_t kCannonCount = 5, kSequenceCount = 5, kHeldScriptCount = 14;
    static constexpr uint8_t kFullHealth = 10;
    enum : int32_t {
        STATE_INIT = 0,
        STATE_GOTO_MACHINE = 1,
        STATE_GOTO_MACHINE_AFTER_HIT = 2,
        STATE_ACTIVATE_MACHINE = 3,
        STATE_GOTO_CANON = 4,
        STATE_FIRING_CANON = 5,
        STATE_HIT = 6,
        STATE_HIT_STAGE1 = 7,
        STATE_HIT_STAGE2 = 8,
        STATE_HIT_STAGE3 = 9,
        STATE_HIT_STAGE4 = 10,
        STATE_DEAD = 11,
        STATE_COUNT = 12,
    };
    static const char* const kStateNames[STATE_COUNT];
    static const int32_t kSequences[kSequenceCount][kCannonCount];

    static constexpr HashCode kMachineAnim = 0x09000007, kCanonAnim = 0x09000006, kTauntAnimA = 0x09000008,
                              kTauntAnimB = 0x09000009, kHitAnim = 0x09000029;
    // The damage overlays, one shown per two health points lost; and the one a second
    // stage ends.
    static constexpr HashCode kOverlays[4] = {0x0D000002, 0x0D000003, 0x0D000004, 0x0D000005};
    static constexpr HashCode kStage2Overlay = 0x0D000006;
    static constexpr HashCode kFile = 0x0100009F, kHeldScript = 0x04000219, kHandLocator = 0x1000002E;
    static constexpr HashCode kFightWeapon = 0x48000000;
    static constexpr uint32_t kCanonHitFlag = 0x1000, kStageMessage = 0x101;
    static constexpr int32_t kChainLink = 7;
    static constexpr float kHitTurnRate = 25.132742f;

    XItemHandler_BossSewer();
    // Releases the brain, the cannon slots and, during a fight, the boss bar (a level
    // unload or reload): the level's characters, the boss's own item among them, are the
    // unload's to remove.
    ~XItemHandler_BossSewer() override;
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    bool SetUp() override;
    void BuildBehaviour() override;
    bool UpdateActive() override;
    int PostEvent(uintptr_t record, uintptr_t value) override;
    void FindNavMesh() override;
    bool OnHit() override;

    // Binds the five cannon triggers among the trigger's links, reads the path of its
    // setting and starts the fight at the machine; false (nothing bound) with fewer
    // cannons or without the path.
    bool StartFight(XTrigger_BossSewer* trigger);
    // No fight: the brain and cannon slots go, every AI character is removed and the
    // boss bar is suspended.
    void EndFight();
    // After a stage: the damage overlay of the health stops and the boss walks back.
    void ReturnToMachine();
    // The script held at the hand (0-13), or none (-1); above 13 is refused.
    void SetHeldScript(int32_t index);

    void ArriveAtMachine();
    void ArriveAtCanon();
    void StartSequence();
    void FireCurrentCanon();
    // The boss's trigger, when it is a sewer boss trigger.
    XTrigger_BossSewer* GetTrigger() const;
    static const char* GetStateName(int32_t state);

    XPath m_Path;
    const int32_t* m_pSequence = nullptr;
    int32_t m_SequencePos = -1;
    int32_t m_HeldScript = -1;
    XTrigger_BossSewerCanon* m_pCannons[kCannonCount] = {};
    AI_SewerBoss* m_pBrain = nullptr;
    int32_t m_State = STATE_INIT;
    int32_t m_MonsterShotCount = 0;
    int32_t m_ShotCount = 0;
    KWItemAnimator* m_pHeldAnimator = nullptr;

private:
    // The brain out of the lists (deleted), the sequence and cannon slots cleared.
    void ReleaseFight();
    void RemoveHeldAnimator();
    void PlaceHeldAnimator();
    // Arrival: the animation played as a script (or an end event at once without it).
    void Arrive(HashCode animation, int32_t state);
    void TargetCannon(int32_t position);
};
