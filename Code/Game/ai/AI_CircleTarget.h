#pragma once
// AI_CircleTarget: walks round the target on a circle of the given radius, one way or
// the other (direction 2: chosen at random on each entry), while on the player's mesh
// and near the target.
#include "Code/Game/ai/AI_Controller.h"

class AI_CircleTarget : public AI_Controller {
public:
    static constexpr uint8_t kPriority = 40;

    // Distances are passed plain and stored squared.
    void Setup(XItemHandler_AI_Character* owner, float enterDistance, float stayDistance, float radius,
               uint8_t direction);
    uint8_t GetBasePriority() override;
    void Enter() override;
    void Update() override;
    const char* GetName() const override { return "AI_CircleTarget"; }

    float m_EnterDistanceSq = 0.0f, m_StayDistanceSq = 0.0f;
    float m_Radius = 0.0f;
    uint8_t m_Setting = 0;
    uint8_t m_Direction = 0;
};
