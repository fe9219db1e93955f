/*
 * Runs an attack in two steps held in m_Current: idle while the owner's aim yaw turns to the
 * target, then the attack animation with its hit tests. Update makes the switch, and
 * OnAnimationEnd finishes the state. The item's own rotation is not touched here.
 */
#include "Code/Game/ai/AI_HeadtrackAttack.h"

#include "Code/Game/ai/AI_TurnStep.h"
#include "Code/Game/ai/XItemHandler_AI_Character.h"
#include "Code/Game/items/XItem.h"
#include "Kordwell/math/KWAngle.h"

#include <cmath>

void AI_HeadtrackAttack::Setup(XItemHandler_AI_Character* owner, HashCode attack, float minRange, float maxRange,
                               float maxAngle, float maxHeightDifference)
{
    AI_Attack::Setup(owner, attack, minRange, maxRange, maxAngle, 1, 0, 0.0f, maxHeightDifference);
}

void AI_HeadtrackAttack::Enter()
{
    AI_Controller::Enter();
    m_Current = XItemHandler_AI_Character::kIdleAnim;
}

void AI_HeadtrackAttack::Update()
{
    if (m_Current == XItemHandler_AI_Character::kIdleAnim) {
        const XItem* target = m_pOwner->GetTarget();
        const XItem* item = m_pOwner->GetItem();
        if (target && item) {
            const float heading = std::atan2(target->m_Position.x - item->m_Position.x,
                                             target->m_Position.z - item->m_Position.z);
            const float e = AngleDelta(m_pOwner->m_AimYaw, heading);
            m_pOwner->m_AimYaw += AI_TurnStep(e, kAimStep);
            // Measured again after the step, so an aim that has just come within the angle strikes
            // in this same update. From then on the aim no longer follows the target.
            if (std::fabs(AngleDelta(m_pOwner->m_AimYaw, heading)) <= m_MaxAngle) m_Current = m_Attack;
        } else {
            m_Current = m_Attack;
        }
    }
    if (m_Current == m_Attack) m_pOwner->RunRecordHitTests();
    RequestAnimation(m_Current);
}

void AI_HeadtrackAttack::OnAnimationEnd()
{
    // An idle that ends while the aim is still turning must not finish the state.
    if (m_Current == m_Attack) m_Finished = 1;
}
