#pragma once
// AI_ElectroHit: the fatal electric shock. It plays its animation and, at its end,
// always spawns the death explosion and removes the character, whatever its health.
#include "Code/Game/ai/AI_Hit.h"

class AI_ElectroHit : public AI_Controller {
public:
    static constexpr uint8_t kPriority = 200;

    void Setup(XItemHandler_AI_Character* owner, HashCode animation);
    uint8_t GetBasePriority() override;
    void Update() override { RequestAnimation(m_Animation); }
    uint32_t OnEvent(const uint8_t* record, uintptr_t source) override;
    // As the flinch's: the hit sequences become 0 and root motion comes back.
    void Exit() override;
    const char* GetName() const override { return "AI_ElectroHit"; }

    HashCode m_Animation = 0;
};
