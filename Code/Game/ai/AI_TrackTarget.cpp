/*
 * Turns the owner's target into a yaw through AimAt and then steps the turret's aim, unless Setup
 * was given an animation to play.
 */
#include "Code/Game/ai/AI_TrackTarget.h"

#include "Code/Game/ai/XItemHandler_AI_Character.h"
#include "Code/Game/ai/XTurretAim.h"
#include "Code/Game/items/XItem.h"

void AI_TrackTarget::Setup(XTurretAim* turret, float ignoredDistance, HashCode animation)
{
    AI_TurretController::Setup(turret);
    m_IgnoredDistanceSq = ignoredDistance * ignoredDistance;
    m_Animation = animation;
}

void AI_TrackTarget::Update()
{
    if (m_Animation) {
        RequestAnimation(m_Animation);
        return;
    }
    if (!m_pTurret) return;
    if (const XItem* target = m_pOwner->GetTarget()) AimAt(target->m_Position);
    // Runs without a target too, so a turn already begun can finish.
    m_pTurret->TurnAimTowardsTarget();
}
