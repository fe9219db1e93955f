#pragma once
// AI_BounceNavMesh: roams its navigation mesh in straight lines, rebounding off the
// mesh's edges (at most once per rebound delay) and turning away from whoever hits it.
// It walks slower the less health it has left and stops at 3 or more.
#include "Code/Game/ai/AI_Controller.h"

class AI_BounceNavMesh : public AI_Controller {
public:
    static constexpr uint8_t kPriority = 11;
    // Frames between two rebounds.
    static constexpr int32_t kReboundDelay = 15;
    static constexpr uint16_t kNoSequence = 0xFFFF;
    enum Phase : uint8_t { kRoam = 1, kHit = 2 };

    // Also turns the character to a random start heading.
    void Setup(XItemHandler_AI_Character* owner, float probeRadius, float turnRate, HashCode hitAnimation);
    // A mesh under the character.
    uint8_t GetBasePriority() override;
    void Enter() override;
    void Update() override;
    uint32_t OnEvent(const uint8_t* record, uintptr_t source) override;
    const char* GetName() const override { return "AI_BounceNavMesh"; }
    // The share of the speed range the character walks at with its health.
    static float SpeedForHealth(uint8_t health);

    float m_Heading = 0.0f;
    float m_ProbeRadius = 0.0f;
    int32_t m_ReboundDelay = 0;
    float m_TurnRate = 0.0f;
    int32_t m_LastHitSequence = -1;
    HashCode m_HitAnimation = 0;
    uint8_t m_Phase = kRoam;
};
