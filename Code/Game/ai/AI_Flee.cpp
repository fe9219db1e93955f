/*
 * Steers a character directly away from a near target, using two distances so that it doesn't
 * flicker at the edge.
 */
#include "Code/Game/ai/AI_Flee.h"

#include "Code/Game/ai/XItemHandler_AI_Character.h"
#include "Code/Game/items/XItem.h"

#include <numbers>

void AI_Flee::Setup(XItemHandler_AI_Character* owner, float enterDistance, float stayDistance)
{
    m_pOwner = owner;
    SetBasePriority(kPriority);
    m_EnterDistanceSq = enterDistance * enterDistance;
    m_StayDistanceSq = stayDistance * stayDistance;
}

uint8_t AI_Flee::GetBasePriority()
{
    if (!m_pOwner || !m_pOwner->GetTarget()) return kNotEligible;
    const float d = m_pOwner->GetDistanceSquaredToTarget();
    // With distances 5 and 8, fleeing starts at a squared distance of 25 or less and goes on while
    // it is below 64.
    return (m_Active ? d < m_StayDistanceSq : d <= m_EnterDistanceSq) ? kPriority : kNotEligible;
}

void AI_Flee::Update()
{
    const XItem* target = m_pOwner->GetTarget();
    const XItem* item = m_pOwner->GetItem();
    if (!target || !item) return;
    // The heading to the target turned round.
    m_pOwner->SetDesiredHeadingTo(target->m_Position);
    // The half turn must follow the call above, which sets the heading it is added to.
    m_pOwner->m_DesiredHeading += std::numbers::pi_v<float>;
    m_pOwner->MoveForward(1.0f, -1.0f);
}
