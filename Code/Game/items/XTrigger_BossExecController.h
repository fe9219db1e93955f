#pragma once
// XTrigger_BossExecController (map trigger type 16): runs the executive boss fight. On
// 0x100 it gathers the boss parts of its linked XTrigger_BossExecutive triggers, 0x10
// wakes them and shows the HUD's boss bar, and while the fight runs it decides an attack
// about every 30 frames from a stage table chosen by the hits taken. The parts report
// their hits; the eighth ends the fight with 0x101 to the follow-up cut-scene; 0x200 ends
// it early. Ending the fight settles what the attacks left on game item list 8.
//
// A part's handler dies with its item, and a restore removes the part items while the
// fight stays on: each part's item is kept beside its handler and a part whose item is
// gone is skipped.
#include "Code/Game/items/XTrigger.h"
#include "Kordwell/core/GrowableArray.h"

#include <cstdint>

class XItem;
class XItemHandler_BossExec;
class XTrigger_Cutscene;

class XTrigger_BossExecController : public XTrigger {
public:
    // One row of the attack stage table.
    struct Stage {
        bool pickupAllowed;
        int32_t holdingChoice;
        float delayLow, delayHigh;
        int32_t aiWanted, aiMinimum, bombsWanted;
    };
    static const Stage kStages[4];
    static constexpr float kDecisionPeriod = 30.0f;
    static constexpr int32_t kHitsToWin = 8;
    static constexpr int32_t kAttackTries = 4;
    // The message the eighth hit sends to the follow-up cut-scene.
    static constexpr uint32_t kWonMessage = 0x101;
    static constexpr uint32_t kMsgWake = 0x10;
    static constexpr uint32_t kBossBar = 0x200;
    static constexpr int kItemList = 8;

    struct Part {
        XItemHandler_BossExec* handler;
        XItem* item;
    };

    ~XTrigger_BossExecController() override { m_Parts.FreeArrayStorage(); }
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    void Init(const KWTriggerRecord& record, uint16_t zoneCode, int16_t mapIndex) override;
    void ReapplyPlacement(const KWTriggerRecord& record, uint16_t zoneCode, int16_t mapIndex) override;
    void ResetAfterRestore() override { Reset(); }
    // The attack step while the fight runs.
    uint32_t ProcessKind() override;
    uint32_t ReceiveMessage(uint32_t message, KWTrigger* sender) override;

    // The stage row for a hit count.
    static int32_t StageRow(int32_t hits);
    // A part took a hit: true; the eighth ends the fight.
    bool RegisterHit(XItemHandler_BossExec* part);
    // The part's holding attack ended: its bit leaves the busy mask.
    void ClearChildBit(XItemHandler_BossExec* part);
    // The first cut-scene trigger linked from one of this trigger's link targets; null
    // when none.
    XTrigger_Cutscene* FindNextCutscene() const;
    // Registers the parts of the linked boss part triggers; true with at least one.
    bool StartFight();
    void StopFight();
    void WakeParts();
    // The attack kind for the stage row (0: none).
    int32_t ChooseAttack(const Stage& row);

    int32_t GetPartCount() const { return m_Parts.GetCount(); }
    XItemHandler_BossExec* GetPart(int32_t i) const;

    float m_AttackTimer = 0.0f;
    int32_t m_Hits = 0;
    uint32_t m_BusyMask = 0;
    uint8_t m_Active = 0;

private:
    void Reset();
    GrowableArray<Part> m_Parts{0, 4};
};
