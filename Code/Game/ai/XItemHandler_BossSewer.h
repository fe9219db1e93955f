#pragma once
// Stand-in for the sewer boss's handler (the bosses issue builds it): an AI character
// handler that publishes itself as the application's sewer boss while it lives, and keeps
// the hit counter the HUD's sewer boss bar shows (the AI character's health byte). Its
// fight is driven by its trigger: the start binds the five cannons linked to the trigger
// (fewer refuse the fight), the end and the return to the machine are noted in the
// stand-in record.
#include "Code/Game/ai/XItemHandler_AI_Character.h"

#include <cstdint>

class XTrigger_BossSewer;

class XItemHandler_BossSewer : public XItemHandler_AI_Character {
public:
    static constexpr int32_t kCannonCount = 5;
    // Fight states read by the trigger: none, the fight's start, at the machine.
    enum : int32_t { FIGHT_NONE = 0, FIGHT_STARTED = 1, FIGHT_AT_MACHINE = 2 };

    XItemHandler_BossSewer();
    ~XItemHandler_BossSewer() override;
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    // Binds the trigger's first five linked cannon triggers (their boss trigger := the
    // trigger, each reset) and starts the fight; noted as "BossSewerStartFight" (the
    // cannons found). False, nothing bound, with fewer than five.
    bool StartFight(XTrigger_BossSewer* trigger);
    // Fight state 0; noted as "BossSewerEndFight" (flag).
    void EndFight(int32_t flag);
    // Back to the machine (fight state 2); noted as "BossSewerReturnToMachine".
    void ReturnToMachine();

    // The hit counter: 10 at set-up.
    uint8_t m_HealthByte = 10;
    int32_t m_FightState = FIGHT_NONE;
};
