#pragma once
// AI_MovingAttack: an attack made on the move: it drives forward at its speed fraction
// every frame of the attack.
#include "Code/Game/ai/AI_Attack.h"

class AI_MovingAttack : public AI_Attack {
public:
    using AI_Attack::Setup;
    // No hold; no height limit.
    void Setup(XItemHandler_AI_Character* owner, HashCode attack, float minRange, float maxRange, float maxAngle,
               float speedFraction, uint8_t committed);
    void Update() override;
    const char* GetName() const override { return "AI_MovingAttack"; }

    float m_SpeedFraction = 0.0f;
};
