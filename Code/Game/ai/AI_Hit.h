#pragma once
// AI_Hit: the flinch from a blow. On entry it picks the reaction by where the attacker
// stood (front, one of the sides or back), faces the way that reaction wants (or flees
// from the attacker) and plays it until the animation ends, which clears the
// character's was-hit flag. A newer blow while it runs starts it again. Scrambler,
// electric and magnet hits and a blow that took the last health go to other states.
#include "Code/Game/ai/AI_Controller.h"

#include <cstdint>

class AI_Hit : public AI_Controller {
public:
    static constexpr uint8_t kPriority = 100;
    // Hit-test flags.
    static constexpr uint32_t kHitScrambler = 0x8, kHitElectric = 0x10, kHitMagnet = 0x4000, kHitRootMotion = 0x40;
    static constexpr uint16_t kNoSequence = 0xFFFF;

    void Setup(XItemHandler_AI_Character* owner, HashCode front, HashCode back, HashCode firstSide, HashCode secondSide,
               float turnRate, uint8_t flee, float fleeSpeed);
    void Reset() override;
    uint8_t GetBasePriority() override;
    void Enter() override;
    void Update() override;
    uint32_t OnEvent(const uint8_t* record, uintptr_t source) override;
    void Exit() override;
    const char* GetName() const override { return "AI_Hit"; }

    HashCode m_Front = 0, m_Back = 0, m_FirstSide = 0, m_SecondSide = 0;
    float m_TurnRate = 0.0f;
    uint8_t m_Flee = 0;
    float m_FleeSpeed = 0.0f;
    HashCode m_Chosen = 0;
    uint16_t m_SequenceTaken = kNoSequence;
    float m_TargetHeading = 0.0f;
    uint8_t m_Turning = 1;

    // What leaving a hit reaction restores: the hit sequence and the character's last
    // one become 0, root motion comes back.
    static void EndHitReaction(XItemHandler_AI_Character* character);
};
