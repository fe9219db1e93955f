/*
 * Keeps a near target in front: UpdateState decides whether m_Turning is set and Act plays the
 * result, with separate start and stop limits so small movements do not flip it.
 */
#include "Code/Game/ai/AI_TurnIdle.h"

#include "Code/Game/ai/XItemHandler_AI_Character.h"

#include <cmath>

void AI_TurnIdle::Setup(XItemHandler_AI_Character* owner, float enterDistance, float stayDistance)
{
    m_pOwner = owner;
    SetBasePriority(kPriority);
    m_EnterDistanceSq = enterDistance * enterDistance;
    m_StayDistanceSq = stayDistance * stayDistance;
}

uint8_t AI_TurnIdle::GetBasePriority()
{
    if (!m_pOwner || !m_pOwner->GetTarget()) return kNotEligible;
    const float d = m_pOwner->GetDistanceSquaredToTarget();
    // With 5 to enter and 8 to stay, a target at 6 keeps an active state but does not start one.
    if (m_Active ? d >= m_StayDistanceSq : d > m_EnterDistanceSq) return kNotEligible;
    return kPriority;
}

void AI_TurnIdle::UpdateState()
{
    const float off = std::fabs(m_pOwner->GetAngleToTarget());
    if (!m_Turning) {
        if (m_pOwner->MayTurnInPlace() && off > kStartTurnAngle) m_Turning = 1;
    } else if (off < kStopTurnAngle) {
        m_Turning = 0;
    }
}

void AI_TurnIdle::Act()
{
    if (m_Turning)
        m_pOwner->TurnOnSpot(m_pOwner->GetAngleToTarget(), kTurnRate, XItemHandler_AI_Character::kTurnAnim);
    else
        RequestAnimation(XItemHandler_AI_Character::kIdleAnim);
}
