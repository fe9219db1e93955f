#pragma once
// AI_Pursue: walks straight at the target while it is within range.
#include "Code/Game/ai/AI_Controller.h"

class AI_Pursue : public AI_Controller {
public:
    static constexpr uint8_t kPriority = 30;

    // The range is passed plain and stored squared.
    void Setup(XItemHandler_AI_Character* owner, float range, float speed);
    uint8_t GetBasePriority() override;
    void Update() override;
    const char* GetName() const override { return "AI_Pursue"; }

    float m_RangeSq = 0.0f;
    float m_Speed = 0.0f;
};
