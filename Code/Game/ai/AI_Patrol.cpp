/*
 * A counter of updates times the legs; when it runs out, the side flips and the owner's desired
 * heading is rewritten.
 */
#include "Code/Game/ai/AI_Patrol.h"

#include "Code/Game/ai/XItemHandler_AI_Character.h"
#include "Code/Game/ai/AI_MenuModeOnTop.h"

#include <numbers>

void AI_Patrol::Setup(XItemHandler_AI_Character* owner, float heading, int32_t legTime, float speed, float turnRate)
{
    m_pOwner = owner;
    SetBasePriority(kPriority);
    m_Heading = heading;
    // A leg time of 3 gives 180 updates.
    m_LegFrames = legTime * 60;
    m_Counter = m_LegFrames;
    m_Speed = speed;
    m_TurnRate = turnRate;
}

uint8_t AI_Patrol::GetBasePriority()
{
    return AI_MenuModeOnTop() ? kNotEligible : kPriority;
}

void AI_Patrol::Update()
{
    if (m_Counter == 0) {
        // The side starts at 0, so the first flip selects the turned-round heading.
        m_Side ^= 1;
        m_pOwner->m_DesiredHeading = m_Side ? m_Heading + std::numbers::pi_v<float> : m_Heading;
        m_Counter = m_LegFrames;
    }
    --m_Counter;
    m_pOwner->MoveForward(m_Speed, m_TurnRate);
}
