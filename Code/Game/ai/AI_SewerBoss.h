#pragma once
// AI_SewerBoss: the sewer boss's walk between its machine and its cannons. With a target
// (0 the machine, n the spot before cannon n) it walks to the target's path point until
// within the point's radius, then turns on the spot: towards the machine (45 degrees
// suffice) or to the cannon trigger's yaw (within 1 degree); aligned, the boss arrives.
#include "Code/Game/ai/AI_Controller.h"

#include <cstdint>

class XItemHandler_BossSewer;
class XTrigger_BossSewerCanon;

class AI_SewerBoss : public AI_Controller {
public:
    static constexpr uint8_t kPriority = 99, kDeadPriority = 255;
    static constexpr float kMachineTolerance = 0.7853982f, kCannonTolerance = 0.017453292f;

    void Setup(XItemHandler_BossSewer* owner);
    // 255 while the boss has no health; 1 without a target or just after a hit; else 99.
    uint8_t GetBasePriority() override;
    void Update() override;
    const char* GetName() const override { return "AI_SewerBoss"; }

    // A new target: not arrived; the cannon trigger for a cannon, none for the machine.
    void SetTarget(int32_t target, XTrigger_BossSewerCanon* trigger);

    XItemHandler_BossSewer* m_pBoss = nullptr;
    int32_t m_Target = -1;
    XTrigger_BossSewerCanon* m_pTargetTrigger = nullptr;
    uint8_t m_Arrived = 0;
};
