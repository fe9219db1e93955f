/*
 * Walks around the target by aiming at it and then turning the heading aside by an angle that
 * depends on the radius and the present distance. The heading is worked out afresh on each update,
 * so the path follows a moving target.
 */
#include "Code/Game/ai/AI_CircleTarget.h"

#include "Code/Game/ai/XItemHandler_AI_Character.h"
#include "Code/Game/items/XItem.h"
#include "Kordwell/math/KWRandom.h"

#include <cmath>

void AI_CircleTarget::Setup(XItemHandler_AI_Character* owner, float enterDistance, float stayDistance, float radius,
                            uint8_t direction)
{
    m_pOwner = owner;
    SetBasePriority(kPriority);
    m_EnterDistanceSq = enterDistance * enterDistance;
    m_StayDistanceSq = stayDistance * stayDistance;
    m_Radius = radius;
    m_Setting = direction;
}

uint8_t AI_CircleTarget::GetBasePriority()
{
    if (!m_pOwner || !m_pOwner->GetTarget() || !m_pOwner->IsOnPlayerMesh()) return kNotEligible;
    const float d = m_pOwner->GetDistanceSquaredToTarget();
    // With enter 5 and stay 8, a target 6 away (36 against 25 and 64) keeps the circling going but
    // does not start it.
    return (m_Active ? d < m_StayDistanceSq : d <= m_EnterDistanceSq) ? kPriority : kNotEligible;
}

void AI_CircleTarget::Enter()
{
    AI_Controller::Enter();
    // Setting 2 draws a side anew on each start.
    m_Direction = m_Setting == 2 ? uint8_t(g_Random.Next() & 1) : m_Setting;
}

void AI_CircleTarget::Update()
{
    const XItem* target = m_pOwner->GetTarget();
    if (!target) return;
    const float w = std::fabs(
        XItemHandler_AI_Character::TangentHalfAngle(m_Radius, std::sqrt(m_pOwner->GetDistanceSquaredToTarget())));
    m_pOwner->SetDesiredHeadingTo(target->m_Position);
    // Added to the heading set just above, so that call must come first; 1 turns to the positive
    // side, other values to the negative.
    m_pOwner->m_DesiredHeading += m_Direction == 1 ? w : -w;
    m_pOwner->MoveForward(1.0f, -1.0f);
}
