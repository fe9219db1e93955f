#pragma once
// AI_Patrol: walks back and forth: a leg of the leg time (counted in frames, whatever the
// frame rate) one way, then the same the other way. The first leg keeps the character's
// desired heading; the later legs alternate between the heading turned round and the
// heading. It does not run while a menu or cut-scene mode is on top.
#include "Code/Game/ai/AI_Controller.h"

class AI_Patrol : public AI_Controller {
public:
    static constexpr uint8_t kPriority = 10;

    void Setup(XItemHandler_AI_Character* owner, float heading, int32_t legTime, float speed, float turnRate);
    uint8_t GetBasePriority() override;
    void Update() override;
    const char* GetName() const override { return "AI_Patrol"; }

    int32_t m_LegFrames = 0;
    int32_t m_Counter = 0;
    float m_Heading = 0.0f;
    float m_Speed = 0.0f;
    float m_TurnRate = 0.0f;
    uint8_t m_Side = 0;
};
