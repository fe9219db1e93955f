#pragma once
// AI_JumpTurn: a jump that turns the character towards the target; the turn happens only
// in the frames the animation marks with its flag byte. It ends with the animation.
#include "Code/Game/ai/AI_Controller.h"

class AI_JumpTurn : public AI_Controller {
public:
    static constexpr uint8_t kPriority = 70;

    // Distances are passed plain and stored squared.
    void Setup(XItemHandler_AI_Character* owner, HashCode animation, float minAngle, float turnStep,
               float minDistance, float maxDistance);
    uint8_t GetBasePriority() override;
    void Enter() override;
    void Update() override;
    uint32_t OnEvent(const uint8_t* record, uintptr_t source) override;
    const char* GetName() const override { return "AI_JumpTurn"; }

    HashCode m_Animation = 0;
    float m_MinAngle = 0.0f;
    float m_TurnStep = 0.0f;
    float m_MinDistanceSq = 0.0f, m_MaxDistanceSq = 0.0f;
    float m_TargetHeading = 0.0f;
};
