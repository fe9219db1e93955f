/*
 * Shuts a turret down in two stages: while its yaw is above the rest value the state only waits or
 * steers the aim to the item's yaw, and after that each update deactivates the turret and requests
 * the animation.
 */
#include "Code/Game/ai/AI_Deactivate.h"

#include "Code/Game/ai/XItemHandler_AI_Character.h"
#include "Code/Game/ai/XTurretAim.h"
#include "Code/Game/items/XItem.h"

void AI_Deactivate::Setup(XTurretAim* turret, HashCode animation, float range, uint8_t keepAiming)
{
    AI_TurretController::Setup(turret);
    SetBasePriority(kPriority);
    m_Animation = animation;
    m_RangeSq = range * range;
    m_KeepAiming = keepAiming;
}

uint8_t AI_Deactivate::GetBasePriority()
{
    if (!m_pOwner) return kNotEligible;
    // The limit itself counts as in range: with a range of 10, a squared distance of 100 is not
    // eligible and 101 is.
    if (!m_pOwner->GetTarget() || m_pOwner->GetDistanceSquaredToTarget() > m_RangeSq) return kPriority;
    return kNotEligible;
}

void AI_Deactivate::Update()
{
    if (!m_pTurret) return;
    if (m_pTurret->m_TurretYaw > kRestYaw) {
        if (m_KeepAiming) {
            if (const XItem* item = m_pOwner->GetItem()) m_pTurret->m_TargetYaw = item->m_Rotation.y;
            m_pTurret->TurnAimTowardsTarget();
        }
        return;
    }
    m_pTurret->SetDeactivated();
    RequestAnimation(m_Animation);
}
