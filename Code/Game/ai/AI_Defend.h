#pragma once
// AI_Defend: raises a guard while the target is close and in sight, holds it (turning
// towards the target with the turn-hold animation while the way to it on the mesh is
// clear), and lowers it when the target leaves. While holding, the character's attack
// records test for hits. Item physics flag 0x4 is set while the guard is up.
#include "Code/Game/ai/AI_Controller.h"

class AI_Defend : public AI_Controller {
public:
    static constexpr uint8_t kPriority = 50;
    enum Phase : uint8_t { kNone = 0, kRaising = 1, kLowering = 2, kHolding = 3, kHoldingTurning = 4 };

    // Distances are passed plain and stored squared.
    void Setup(XItemHandler_AI_Character* owner, HashCode raise, HashCode lower, HashCode hold, float enterDistance,
               float stayDistance, HashCode turnHold);
    uint8_t GetBasePriority() override;
    // The staggered think: whether a straight move on the player's mesh reaches the target.
    void Think() override;
    void Enter() override;
    virtual void UpdateState();
    virtual void Act();
    void Update() override
    {
        UpdateState();
        Act();
    }
    uint32_t OnEvent(const uint8_t* record, uintptr_t source) override;
    void Exit() override;
    const char* GetName() const override { return "AI_Defend"; }

    HashCode m_Raise = 0, m_Lower = 0, m_Hold = 0, m_TurnHold = 0;
    float m_EnterDistanceSq = 0.0f;
    float m_StayDistanceSq = 0.0f;
    uint8_t m_Phase = kNone;
    uint8_t m_ClearPath = 0;

private:
    bool TurningApplies();
};
