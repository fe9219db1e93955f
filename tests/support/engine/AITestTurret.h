#pragma once
// A turret for the turret states' tests: an AI character with a turret aim that turns
// at most 3 degrees a step along the shortest way, copies the turret yaw into the aim
// yaw, and measures the angle to its target from the turret yaw. It stands in for the
// turret kinds until they exist; make it with AIArena::AddCharacter and its class.
#include "Code/Game/ai/XItemHandler_AI_Character.h"
#include "Code/Game/ai/XTurretAim.h"

namespace TestSupport {

class AITestTurret : public XItemHandler_AI_Character, public XTurretAim {
public:
    static constexpr float kAimRate = 0.05235988f;

    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    XItemHandler_AI_Character* GetTurretCharacter() override { return this; }
    float TurnAimTowardsTarget() override;
    void SetDeactivated() override { m_Deactivated = 1; }
    void SetActivated() override { m_Deactivated = 0; }
    float GetAngleToTarget() override;
};

}  // namespace TestSupport
