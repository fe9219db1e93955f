#pragma once
// AI_PitchedTurretAttack: a turret's shot. While it runs the turret keeps turning
// towards the target; the gun pitches up to its firing pitch (with the raise sound),
// plays the attack animation, then pitches back to rest (with the lower sound) and
// finishes. Leaving it snaps the gun back to rest.
#include "Code/Game/ai/AI_Attack.h"

class XTurretAim;

class AI_PitchedTurretAttack : public AI_Attack {
public:
    enum : uint8_t { kRaising = 0, kFiring = 1, kLowering = 2 };
    static constexpr float kPitchReached = 0.001f;
    static constexpr float kSnapStep = 12.566371f;

    using AI_Attack::Setup;
    // The pitch rate is radians per frame.
    void Setup(XTurretAim* turret, HashCode pitch, HashCode attack, float minRange, float maxRange, float maxAngle,
               float restPitch, float firingPitch, float pitchRate, HashCode raiseSound, HashCode lowerSound);
    void Enter() override;
    void Update() override;
    void Exit() override;
    const char* GetName() const override { return "AI_PitchedTurretAttack"; }

    XTurretAim* m_pTurret = nullptr;
    HashCode m_Pitch = 0;
    float m_RestPitch = 0.0f, m_FiringPitch = 0.0f, m_PitchRate = 0.0f;
    HashCode m_RaiseSound = 0, m_LowerSound = 0;
    uint8_t m_Phase = kRaising;

protected:
    void OnAnimationEnd() override;

private:
    // One pitch step towards the pitch with the sound playing; true once it is reached
    // (the sound then stops).
    bool PitchTowards(float pitch, HashCode sound);
};
