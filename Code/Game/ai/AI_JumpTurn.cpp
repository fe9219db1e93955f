/*
 * Starts a turning jump when the target lies far enough to the side and within a distance band,
 * and keeps the state until its animation ends. Enter fixes the heading to turn to, and Update
 * steps towards it in frames where the animation's flag byte is 1. A target that moves after entry
 * is not followed.
 */
#include "Code/Game/ai/AI_JumpTurn.h"

#include "Code/Game/ai/AI_TurnStep.h"
#include "Code/Game/ai/XItemHandler_AI_Character.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemHandler.h"
#include "Kordwell/math/KWAngle.h"

#include <cmath>

void AI_JumpTurn::Setup(XItemHandler_AI_Character* owner, HashCode animation, float minAngle, float turnStep,
                        float minDistance, float maxDistance)
{
    m_pOwner = owner;
    SetBasePriority(kPriority);
    m_Animation = animation;
    m_MinAngle = minAngle;
    m_TurnStep = turnStep;
    // Squares compare directly with the squared target distance: limits 2 and 5 become 4 and 25,
    // so a distance of 3 passes as 9.
    m_MinDistanceSq = minDistance * minDistance;
    m_MaxDistanceSq = maxDistance * maxDistance;
}

uint8_t AI_JumpTurn::GetBasePriority()
{
    // The turn itself brings the angle below the minimum, so a running jump must not be put to the
    // start conditions again.
    if (m_Active && !m_Finished) return kPriority;
    if (!m_pOwner || !m_pOwner->GetTarget()) return kNotEligible;
    const float d = m_pOwner->GetDistanceSquaredToTarget();
    if (std::fabs(m_pOwner->GetAngleToTarget()) > m_MinAngle && d >= m_MinDistanceSq && d <= m_MaxDistanceSq)
        return kPriority;
    return kNotEligible;
}

void AI_JumpTurn::Enter()
{
    AI_Controller::Enter();
    m_pOwner->ForceChannelAnimation(m_Animation, kMainChannel);
    const XItem* target = m_pOwner->GetTarget();
    const XItem* item = m_pOwner->GetItem();
    if (target && item)
        m_TargetHeading =
            std::atan2(target->m_Position.x - item->m_Position.x, target->m_Position.z - item->m_Position.z);
}

void AI_JumpTurn::Update()
{
    RequestAnimation(m_Animation);
    XItem* item = m_pOwner->GetItem();
    if (item && m_pOwner->m_AnimFlags[0] == 1)
        m_pOwner->SetHeading(item->m_Rotation.y + AI_TurnStep(AngleDelta(item->m_Rotation.y, m_TargetHeading), m_TurnStep));
}

uint32_t AI_JumpTurn::OnEvent(const uint8_t* record, uintptr_t source)
{
    (void)source;
    if (record && XItemHandlerEvent(record).Id() == XItemHandler_AI_Character::kEventAnimEnd) m_Finished = 1;
    return 0;
}
