/*
 * Runs an attack in two steps named by m_Current: Enter starts the turn, Update hands over to the
 * strike, and the strike's end finishes the state.
 */
#include "Code/Game/ai/AI_TurnAttack.h"

#include "Code/Game/ai/XItemHandler_AI_Character.h"

#include <cmath>

void AI_TurnAttack::Setup(XItemHandler_AI_Character* owner, HashCode attack, HashCode turn, float minRange,
                          float maxRange, float maxAngle, float turnRate, float maxHeightDifference)
{
    AI_Attack::Setup(owner, attack, minRange, maxRange, maxAngle, 1, 0, 0.0f, maxHeightDifference);
    m_Turn = turn;
    m_TurnRate = turnRate;
}

void AI_TurnAttack::Enter()
{
    EnterAttack();
    m_Current = m_Turn;
    ForceAnimation(m_Turn);
}

void AI_TurnAttack::Update()
{
    if (m_Current == m_Turn) {
        m_pOwner->TurnOnSpot(m_pOwner->GetAngleToTarget(), m_TurnRate, m_Turn);
        // Measured after this frame's turn; the strike is first requested next frame, and turning
        // does not come back until Enter.
        if (std::fabs(m_pOwner->GetAngleToTarget()) <= m_MaxAngle) m_Current = m_Attack;
        return;
    }
    RequestAnimation(m_Current);
    m_pOwner->RunRecordHitTests();
}

void AI_TurnAttack::OnAnimationEnd()
{
    if (m_Current == m_Attack) m_Finished = 1;
}
