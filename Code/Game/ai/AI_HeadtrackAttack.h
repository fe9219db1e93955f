#pragma once
// AI_HeadtrackAttack: turns the character's aim (its head) towards the target, idling,
// and strikes once the aim is within the maximum angle; without a target it strikes at
// once. Its range box has no angle.
#include "Code/Game/ai/AI_Attack.h"

class AI_HeadtrackAttack : public AI_Attack {
public:
    static constexpr float kAimStep = 0.02617994f;

    using AI_Attack::Setup;
    void Setup(XItemHandler_AI_Character* owner, HashCode attack, float minRange, float maxRange, float maxAngle,
               float maxHeightDifference);
    uint8_t GetBasePriority() override { return AttackPriority(false, kNotEligible); }
    // No forced animation and no stamp: the idle plays while the head turns.
    void Enter() override;
    void Update() override;
    const char* GetName() const override { return "AI_HeadtrackAttack"; }

    HashCode m_Current = 0;

protected:
    void OnAnimationEnd() override;
};
