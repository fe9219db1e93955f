/*
 * Offers the alert idle while the target passes a distance test and then an angle test, both asked
 * anew on each priority query.
 */
#include "Code/Game/ai/AI_AlertIdle.h"

#include "Code/Game/ai/XItemHandler_AI_Character.h"

#include <cmath>

void AI_AlertIdle::Setup(XItemHandler_AI_Character* owner, HashCode animation, float ignoredDistance,
                         float enterDistance, float stayDistance, float maxAngle)
{
    AI_Idle::Setup(owner, animation);
    SetBasePriority(kAlertPriority);
    m_IgnoredDistanceSq = ignoredDistance * ignoredDistance;
    m_EnterDistanceSq = enterDistance * enterDistance;
    m_StayDistanceSq = stayDistance * stayDistance;
    m_MaxAngle = maxAngle;
}

uint8_t AI_AlertIdle::GetBasePriority()
{
    if (!m_pOwner || !m_pOwner->GetTarget()) return kNotEligible;
    const float d = m_pOwner->GetDistanceSquaredToTarget();
    // With enter 5 and stay 8 the limits are 25 and 64, so a target 6 away (36) keeps a running
    // idle but cannot start one.
    if (d > (m_Active ? m_StayDistanceSq : m_EnterDistanceSq)) return kNotEligible;
    if (std::fabs(m_pOwner->GetAngleToTarget()) > m_MaxAngle) return kNotEligible;
    return kAlertPriority;
}
