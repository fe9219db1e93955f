/*
 * Eligibility and movement both read the owner's current target, with no path or state of their
 * own.
 */
#include "Code/Game/ai/AI_Pursue.h"

#include "Code/Game/ai/XItemHandler_AI_Character.h"
#include "Code/Game/items/XItem.h"

void AI_Pursue::Setup(XItemHandler_AI_Character* owner, float range, float speed)
{
    m_pOwner = owner;
    SetBasePriority(kPriority);
    // Squared to match the squared distance it is compared with: a range of 10 is stored as 100,
    // and exactly 10 still counts.
    m_RangeSq = range * range;
    m_Speed = speed;
}

uint8_t AI_Pursue::GetBasePriority()
{
    if (!m_pOwner || !m_pOwner->GetTarget()) return kNotEligible;
    return m_pOwner->GetDistanceSquaredToTarget() <= m_RangeSq ? kPriority : kNotEligible;
}

void AI_Pursue::Update()
{
    const XItem* target = m_pOwner->GetTarget();
    if (!target) return;
    m_pOwner->SetDesiredHeadingTo(target->m_Position);
    m_pOwner->MoveForward(m_Speed, -1.0f);
}
