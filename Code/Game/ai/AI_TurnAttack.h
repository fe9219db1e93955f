#pragma once
// AI_TurnAttack: turns on the spot with its turn animation until the target is within
// the maximum angle, then strikes. Its range box has no angle.
#include "Code/Game/ai/AI_Attack.h"

class AI_TurnAttack : public AI_Attack {
public:
    using AI_Attack::Setup;
    void Setup(XItemHandler_AI_Character* owner, HashCode attack, HashCode turn, float minRange, float maxRange,
               float maxAngle, float turnRate, float maxHeightDifference);
    uint8_t GetBasePriority() override { return AttackPriority(false, kNotEligible); }
    void Enter() override;
    void Update() override;
    const char* GetName() const override { return "AI_TurnAttack"; }

    HashCode m_Turn = 0;
    float m_TurnRate = 0.0f;
    HashCode m_Current = 0;

protected:
    void OnAnimationEnd() override;
};
