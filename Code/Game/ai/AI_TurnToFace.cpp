/*
 * Offers its priority while the target is in the distance band and off the heading, and then turns
 * the owner a step each frame until that offer lapses.
 */
#include "Code/Game/ai/AI_TurnToFace.h"

#include "Code/Game/ai/XItemHandler_AI_Character.h"

#include <cmath>

void AI_TurnToFace::Setup(XItemHandler_AI_Character* owner, float tolerance, float turnRate, float minDistance,
                          float enterDistance, float stayDistance)
{
    m_pOwner = owner;
    SetBasePriority(kPriority);
    m_Tolerance = tolerance;
    m_TurnRate = turnRate;
    m_MinDistanceSq = minDistance * minDistance;
    m_EnterDistanceSq = enterDistance * enterDistance;
    m_StayDistanceSq = stayDistance * stayDistance;
}

uint8_t AI_TurnToFace::GetBasePriority()
{
    if (!m_pOwner || !m_pOwner->GetTarget()) return kNotEligible;
    const float d = m_pOwner->GetDistanceSquaredToTarget();
    // The near limit is the same whether active or not; just the far one widens while active.
    if (d < m_MinDistanceSq || d > (m_Active ? m_StayDistanceSq : m_EnterDistanceSq)) return kNotEligible;
    return std::fabs(m_pOwner->GetAngleToTarget()) > m_Tolerance ? kPriority : kNotEligible;
}

void AI_TurnToFace::Update()
{
    m_pOwner->TurnOnSpot(m_pOwner->GetAngleToTarget(), m_TurnRate, XItemHandler_AI_Character::kTurnAnim);
}
