#pragma once
// AI_TurnIdle: turns on the spot to keep facing the target while it is near. The turn
// starts beyond 40 degrees off (when the character may turn in place) and stops below
// 10 degrees; between turns the character plays its idle.
#include "Code/Game/ai/AI_Controller.h"

class AI_TurnIdle : public AI_Controller {
public:
    static constexpr uint8_t kPriority = 21;
    static constexpr float kStartTurnAngle = 0.6981317f;
    static constexpr float kStopTurnAngle = 0.17453292f;
    static constexpr float kTurnRate = 1.5707964f;

    void Setup(XItemHandler_AI_Character* owner, float enterDistance, float stayDistance);
    virtual void UpdateState();
    virtual void Act();
    void Update() override
    {
        UpdateState();
        Act();
    }
    uint8_t GetBasePriority() override;
    const char* GetName() const override { return "AI_TurnIdle"; }

    float m_EnterDistanceSq = 0.0f;
    float m_StayDistanceSq = 0.0f;
    uint8_t m_Turning = 0;
};
