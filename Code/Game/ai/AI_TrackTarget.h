#pragma once
// AI_TrackTarget: the turret follows its target: each frame the target yaw becomes the
// heading to the target and the turret takes one aim step. With an animation it only
// plays that animation instead.
#include "Code/Game/ai/AI_TurretController.h"

class AI_TrackTarget : public AI_TurretController {
public:
    using AI_TurretController::Setup;
    // The distance is taken and not used.
    void Setup(XTurretAim* turret, float ignoredDistance, HashCode animation);
    void Update() override;
    const char* GetName() const override { return "AI_TrackTarget"; }

    float m_IgnoredDistanceSq = 0.0f;
    HashCode m_Animation = 0;
};
