#pragma once
// AI_AlertIdle: an idle kept while the target is near and in front of the character.
// It enters within the enter distance, stays within the stay distance, and only while
// the target lies within the maximum angle of the character's heading.
#include "Code/Game/ai/AI_Idle.h"

class AI_AlertIdle : public AI_Idle {
public:
    static constexpr uint8_t kAlertPriority = 20;
    using AI_Idle::Setup;
    // Distances are passed plain and stored squared; the first one is kept but not used.
    void Setup(XItemHandler_AI_Character* owner, HashCode animation, float ignoredDistance, float enterDistance,
               float stayDistance, float maxAngle);
    uint8_t GetBasePriority() override;
    const char* GetName() const override { return "AI_AlertIdle"; }

    float m_IgnoredDistanceSq = 0.0f;
    float m_EnterDistanceSq = 0.0f;
    float m_StayDistanceSq = 0.0f;
    float m_MaxAngle = 0.0f;
};
