#pragma once
// AI_MagneticHit: the character is lifted by the player's magnet. While held it rises
// towards 2 units above where it was caught and, once there, bobs (with a glow at its
// reach marker) and spins at its spin rate; released, it falls until it is back near
// the catch height or 2 seconds have passed. A monster weighs its magnet weight and,
// while it bobs, sheds its scrap one pickup at a time, each sooner than the last; other
// characters weigh 40 and shed nothing. A weight above 100 is never lifted.
#include "Code/Game/ai/AI_Hit.h"

class KWBaseParticleSys;

class AI_MagneticHit : public AI_Controller {
public:
    static constexpr uint8_t kPriority = 105;
    enum : uint8_t { kNone = 0, kHeld = 1, kDropped = 2 };
    static constexpr HashCode kEffectFile = 0x0100004a, kHeldParticles = 0x1100000b, kBobEntity = 0x020000b1,
                              kBobMarker = 0x10000027;
    static constexpr float kLiftHeight = 2.0f;
    static constexpr float kDefaultWeight = 40.0f;
    static constexpr float kMaxDropTime = 2.0f;
    static constexpr HashCode kScrapPickup = 0x47000001;
    static constexpr int32_t kFirstDropInterval = 20, kLastDropInterval = 5, kDropIntervalStep = 3;
    static constexpr int32_t kScrapAttractRange = 50;

    void Setup(XItemHandler_AI_Character* owner, HashCode animation, float spinRate);
    void Reset() override;
    uint8_t GetBasePriority() override;
    void Enter() override;
    void Update() override;
    // As the flinch's, and the held particles go when they are still the animator's.
    void Exit() override;
    const char* GetName() const override { return "AI_MagneticHit"; }

    // The character's weight on the magnet: a monster's magnet weight, else 40.
    float GetWeight() const;

    HashCode m_Animation = 0;
    float m_StartHeight = 0.0f;
    uint8_t m_Bobbing = 0;
    float m_BobVelocity = 0.0f;
    float m_BobPhase = 0.0f;
    uint8_t m_Phase = kNone;
    int32_t m_DropInterval = 20;
    float m_SpinRate = 0.0f;
    float m_DropTimer = 0.0f;
    KWBaseParticleSys* m_pParticles = nullptr;
    // Frames since the last scrap pickup (or since bobbing began).
    int32_t m_FramesSinceDrop = 0;
    // Set by a builder: the state only requests its animation on its channel each frame.
    uint8_t m_AnimationOnly = 0;

private:
    void UpdateState();
    void Lift();
    // One scrap pickup from a monster that has scrap left, every drop interval frames.
    void ShedScrap();
};
