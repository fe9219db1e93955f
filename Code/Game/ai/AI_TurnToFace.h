#pragma once
// AI_TurnToFace: turns on the spot towards the target while it is near (not too near)
// and more than the facing tolerance off the character's heading.
#include "Code/Game/ai/AI_Controller.h"

class AI_TurnToFace : public AI_Controller {
public:
    static constexpr uint8_t kPriority = 25;

    // Distances are passed plain and stored squared.
    void Setup(XItemHandler_AI_Character* owner, float tolerance, float turnRate, float minDistance,
               float enterDistance, float stayDistance);
    uint8_t GetBasePriority() override;
    void Update() override;
    const char* GetName() const override { return "AI_TurnToFace"; }

    float m_Tolerance = 0.0f;
    float m_TurnRate = 0.0f;
    float m_MinDistanceSq = 0.0f, m_EnterDistanceSq = 0.0f, m_StayDistanceSq = 0.0f;
};
