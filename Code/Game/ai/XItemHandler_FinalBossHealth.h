#pragma once
// XItemHandler_FinalBossHealth: the health pickup of the final fight. It spins in place
// for its lifetime; while that lasts its script may wait for the hit and hand out its
// items. Collecting it tells the fight's controller that the arena has no pickup.
#include "Code/Game/items/XItemHandler_Script.h"
#include "Kordwell/core/HashCode.h"

class XTrigger_Sweeper_Boss_Controller;

class XItemHandler_FinalBossHealth : public XItemHandler_Script {
public:
    static constexpr HashCode kEventWaitHit = 0x1600001D, kEventCollect = 0x1600002E;
    static constexpr float kLifetime = 10.0f;
    static constexpr float kSpinStep = 0.034906585f;

    ~XItemHandler_FinalBossHealth() override;
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    // The lifetime runs down and the item spins; then the script handler's update.
    bool Update() override;
    int HandleEvent(const uint8_t* record, uintptr_t value, KWTrigger* trigger) override;

    float m_Lifetime = kLifetime;
    XTrigger_Sweeper_Boss_Controller* m_pController = nullptr;
};
