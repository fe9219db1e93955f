#pragma once
// AI_Flee: runs straight away from the target while it is near.
#include "Code/Game/ai/AI_Controller.h"

class AI_Flee : public AI_Controller {
public:
    static constexpr uint8_t kPriority = 80;

    // Distances are passed plain and stored squared.
    void Setup(XItemHandler_AI_Character* owner, float enterDistance, float stayDistance);
    // A target within the enter distance (inactive) or closer than the stay distance.
    uint8_t GetBasePriority() override;
    void Update() override;
    const char* GetName() const override { return "AI_Flee"; }

    float m_EnterDistanceSq = 0.0f, m_StayDistanceSq = 0.0f;
};
