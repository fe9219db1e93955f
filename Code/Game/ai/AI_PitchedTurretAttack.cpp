/*
 * Three phases carry the shot: raising, firing and lowering. PitchTowards moves the owner's aim
 * pitch for the first and last and reports when it is there, while the end of the attack animation
 * leads from firing to lowering. The turret's own aim is updated separately, before the phase is
 * handled, so it follows the target in all three.
 */
#include "Code/Game/ai/AI_PitchedTurretAttack.h"

#include "Code/Game/ai/AI_TurnStep.h"
#include "Code/Game/ai/XItemHandler_AI_Character.h"
#include "Code/Game/ai/XTurretAim.h"
#include "Code/Game/items/XItem.h"
#include "Kordwell/math/KWAngle.h"

#include <cmath>

void AI_PitchedTurretAttack::Setup(XTurretAim* turret, HashCode pitch, HashCode attack, float minRange,
                                   float maxRange, float maxAngle, float restPitch, float firingPitch, float pitchRate,
                                   HashCode raiseSound, HashCode lowerSound)
{
    // Without a turret the owner is null too.
    AI_Attack::Setup(turret ? turret->GetTurretCharacter() : nullptr, attack, minRange, maxRange, maxAngle, 1, 0, 0.0f,
                     kNoHeightLimit);
    m_pTurret = turret;
    m_Pitch = pitch;
    m_RestPitch = restPitch;
    m_FiringPitch = firingPitch;
    m_PitchRate = pitchRate;
    m_RaiseSound = raiseSound;
    m_LowerSound = lowerSound;
}

void AI_PitchedTurretAttack::Enter()
{
    // The base Enter only: the gun is raised before the attack animation plays.
    AI_Controller::Enter();
    m_Phase = kRaising;
}

bool AI_PitchedTurretAttack::PitchTowards(float pitch, HashCode sound)
{
    XItemHandler_AI_Character* c = m_pOwner;
    // This runs every frame of the pitching, so the sound is started only when no voice is already
    // playing it.
    if (const XItem* item = c->GetItem(); item && !c->m_Sounds.FindVoice(sound))
        c->m_Sounds.PlayAt(sound, item->m_Position, 100);
    RequestAnimation(m_Pitch);
    c->m_AimPitch += AI_TurnStep(AngleDelta(c->m_AimPitch, pitch), m_PitchRate);
    // The difference is measured again after the step, so the phase can advance in the same frame
    // the pitch is reached.
    if (std::fabs(AngleDelta(c->m_AimPitch, pitch)) >= kPitchReached) return false;
    c->m_Sounds.StopSound(sound);
    return true;
}

void AI_PitchedTurretAttack::Update()
{
    if (const XItem* target = m_pOwner->GetTarget(); target && m_pTurret) {
        if (const XItem* item = m_pOwner->GetItem()) m_pTurret->AimFromTo(item->m_Position, target->m_Position);
        m_pTurret->TurnAimTowardsTarget();
    }
    switch (m_Phase) {
    case kRaising:
        if (PitchTowards(m_FiringPitch, m_RaiseSound)) m_Phase = kFiring;
        break;
    case kFiring:
        RequestAnimation(m_Attack);
        break;
    default:
        if (PitchTowards(m_RestPitch, m_LowerSound)) m_Finished = 1;
        break;
    }
}

void AI_PitchedTurretAttack::OnAnimationEnd()
{
    // An animation end while the gun is raising or lowering changes nothing; those phases end by
    // pitch alone.
    if (m_Phase == kFiring) m_Phase = kLowering;
}

void AI_PitchedTurretAttack::Exit()
{
    AI_Attack::Exit();
    // Leaving before the lowering is done would otherwise keep the gun raised; a step of 4 pi, two
    // full turns, replaces the pitch rate here.
    m_pOwner->m_AimPitch += AI_TurnStep(AngleDelta(m_pOwner->m_AimPitch, m_RestPitch), kSnapStep);
}
