#pragma once
// AI_Deactivate: the turret shuts down while it has no target within its range: it
// turns the turret back (with keep aiming, towards the body's yaw) and, once the turret
// yaw has come down to 0.001, sets itself deactivated and plays its animation.
#include "Code/Game/ai/AI_TurretController.h"

class AI_Deactivate : public AI_TurretController {
public:
    static constexpr uint8_t kPriority = 90;
    static constexpr float kRestYaw = 0.001f;

    using AI_TurretController::Setup;
    void Setup(XTurretAim* turret, HashCode animation, float range, uint8_t keepAiming);
    uint8_t GetBasePriority() override;
    void Update() override;
    const char* GetName() const override { return "AI_Deactivate"; }

    HashCode m_Animation = 0;
    float m_RangeSq = 0.0f;
    uint8_t m_KeepAiming = 0;
};
