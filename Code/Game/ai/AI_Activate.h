#pragma once
// AI_Activate: a deactivated turret comes back: it plays its animation and, at the
// animation's end, the turret is active again.
#include "Code/Game/ai/AI_TurretController.h"

class AI_Activate : public AI_TurretController {
public:
    static constexpr uint8_t kPriority = 90;

    using AI_TurretController::Setup;
    void Setup(XTurretAim* turret, HashCode animation);
    uint8_t GetBasePriority() override;
    void Update() override { RequestAnimation(m_Animation); }
    uint32_t OnEvent(const uint8_t* record, uintptr_t source) override;
    const char* GetName() const override { return "AI_Activate"; }

    HashCode m_Animation = 0;
};
