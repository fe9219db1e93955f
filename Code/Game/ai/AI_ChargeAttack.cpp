/*
 * Runs a charge as a small state machine on top of the attack's priority and event handling.
 * Update first decides whether the phase changes and then requests the animation of the resulting
 * phase, so a change shows in the same update. Wind-up, impact and stop end with their animation,
 * the charge itself only by a hit or a failed ChargeGoesOn.
 */
#include "Code/Game/ai/AI_ChargeAttack.h"

#include "Code/Game/ai/XItemHandler_AI_Character.h"
#include "Code/Game/items/XItem.h"
#include "Kordwell/math/KWAngle.h"

#include <cmath>
#include <numbers>

void AI_ChargeAttack::Setup(XItemHandler_AI_Character* owner, float minRange, float maxRange, float maxAngle,
                            HashCode windUp, HashCode charge, HashCode impact, HashCode stop, uint8_t noAim)
{
    // Always committed, with no hold and no height limit; the attack animation is 0 because each
    // phase brings its own.
    AI_Attack::Setup(owner, 0, minRange, maxRange, maxAngle, 1, 0, 0.0f, kNoHeightLimit);
    m_WindUp = windUp;
    m_Charge = charge;
    m_Impact = impact;
    m_Stop = stop;
    m_NoAim = noAim;
}

uint8_t AI_ChargeAttack::GetBasePriority()
{
    // The mesh is required only for starting; a charge under way is ended by ChargeGoesOn instead.
    if (!(m_Active && m_Committed && !m_Finished) && !(m_pOwner && m_pOwner->IsOnPlayerMesh())) return kNotEligible;
    return AttackPriority(m_NoAim == 0, kNotEligible);
}

void AI_ChargeAttack::Enter()
{
    EnterAttack();
    // With m_NoAim set the priority ignored the angle, so the character may face elsewhere and
    // first turns on the spot.
    if (m_NoAim) {
        m_Phase = kAiming;
    } else {
        m_Phase = kWindUp;
        ForceAnimation(m_WindUp);
    }
}

bool AI_ChargeAttack::ChargeGoesOn()
{
    const XItem* item = m_pOwner->GetItem();
    if (!item || !m_pOwner->GetTarget() || std::fabs(m_pOwner->GetAngleToTarget()) > std::numbers::pi_v<float> / 2 ||
        !m_pOwner->IsOnPlayerMesh())
        return false;
    const KWVector& p = m_pOwner->m_PushBack;
    if (p.x * p.x + p.y * p.y + p.z * p.z <= 0.001f) return true;
    // The limit is 135 degrees: a push straight against the heading (180) stops the charge, a
    // sideways one (90) lets it slide along the edge.
    return std::fabs(AngleDelta(item->m_Rotation.y, std::atan2(p.x, p.z))) <= kMaxPushBackAngle;
}

void AI_ChargeAttack::Update()
{
    if (m_Phase == kAiming) {
        // A lost target also leaves the aiming phase, which could not end otherwise.
        if (!m_pOwner->GetTarget() || std::fabs(m_pOwner->GetAngleToTarget()) < m_MaxAngle) m_Phase = kWindUp;
    } else if (m_Phase == kCharging) {
        // The hit is tested first, so a charge that strikes and loses its way in one update plays
        // the impact.
        if (m_pOwner->RunRecordHitTests())
            m_Phase = kImpact;
        else if (!ChargeGoesOn())
            m_Phase = kStop;
    }
    switch (m_Phase) {
    case kAiming:
        m_pOwner->TurnOnSpot(m_pOwner->GetAngleToTarget(), std::numbers::pi_v<float> / 2,
                             XItemHandler_AI_Character::kTurnAnim);
        break;
    case kWindUp:
        RequestAnimation(m_WindUp);
        break;
    case kCharging:
        RequestAnimation(m_Charge);
        break;
    case kImpact:
        RequestAnimation(m_Impact);
        break;
    case kStop:
        RequestAnimation(m_Stop);
        break;
    default:
        break;
    }
}

void AI_ChargeAttack::OnAnimationEnd()
{
    if (m_Phase == kWindUp)
        m_Phase = kCharging;
    else if (m_Phase == kImpact || m_Phase == kStop)
        m_Finished = 1;
}
