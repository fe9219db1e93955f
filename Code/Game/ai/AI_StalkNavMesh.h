#pragma once
// AI_StalkNavMesh: keeps a near target on the player's mesh in view, turning to face it,
// and now and then pounces with its animation. Pounces are spaced by the state's own
// timer and by the AI manager's shared cooldown entry 1, so stalkers do not pounce
// together. The attack states take over while the character may attack.
#include "Code/Game/ai/AI_Controller.h"

class AI_StalkNavMesh : public AI_Controller {
public:
    static constexpr uint8_t kPriority = 40;
    // The AI manager's cooldown entry every pounce consumes.
    static constexpr int32_t kPounceCooldownKey = 1;
    enum Phase : uint8_t { kWatch = 1, kTurn = 2, kTurnBeforePounce = 3, kPounce = 4 };

    // Distances are passed plain and stored squared.
    void Setup(XItemHandler_AI_Character* owner, float enterDistance, float stayDistance, HashCode pounceAnimation,
               float pounceInterval);
    uint8_t GetBasePriority() override;
    // Counts the pounce timer down in every frame.
    bool Tick() override;
    void Enter() override;
    virtual void UpdateState();
    virtual void Act();
    void Update() override
    {
        UpdateState();
        Act();
    }
    uint32_t OnEvent(const uint8_t* record, uintptr_t source) override;
    const char* GetName() const override { return "AI_StalkNavMesh"; }

    float m_EnterDistanceSq = 0.0f, m_StayDistanceSq = 0.0f;
    HashCode m_PounceAnimation = 0;
    float m_PounceInterval = 0.0f;
    float m_PounceTimer = 0.0f;
    uint8_t m_Phase = kWatch;
};
