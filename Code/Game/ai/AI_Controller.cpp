/*
 * Keeps the flags and frame counters behind a state's effective priority: Enter and Exit each
 * restart one counter, Tick advances one a frame, and GetPriority weighs them against the cooldown
 * and the maximum before it asks for the base priority.
 */
#include "Code/Game/ai/AI_Controller.h"

#include "Code/Game/ai/XItemHandler_AI_Character.h"

void AI_Controller::Reset()
{
    m_pOwner = nullptr;
    m_BasePriority = kNotEligible;
    m_Active = 0;
    m_Finished = 0;
    m_pGroupParent = nullptr;
    m_Cooldown = 0;
    m_MaxActiveFrames = 0;
    m_FramesInactive = kLongInactive;
    m_Channel = kMainChannel;
}

void AI_Controller::Enter()
{
    m_Active = 1;
    m_Finished = 0;
    m_FramesActive = 0;
}

void AI_Controller::Exit()
{
    m_Active = 0;
    m_FramesInactive = 0;
}

bool AI_Controller::Tick()
{
    if (m_Active)
        ++m_FramesActive;
    else
        ++m_FramesInactive;
    return m_Active != 0;
}

uint8_t AI_Controller::GetPriority()
{
    if (m_Active) {
        if (IsFinished() && m_Cooldown != 0) return kNotEligible;
        if (m_MaxActiveFrames != 0 && m_FramesActive >= m_MaxActiveFrames) return kNotEligible;
    } else if (m_FramesInactive < m_Cooldown) {
        // Exit zeroes the counter and the list ticks in that same frame, so a cooldown of 3 loses
        // the next two selections and is eligible at the third.
        return kNotEligible;
    }
    return GetBasePriority();
}

void AI_Controller::RequestAnimation(HashCode animation)
{
    if (m_pOwner) m_pOwner->RequestChannelAnimation(animation, m_Channel);
}

void AI_Controller::ForceAnimation(HashCode animation)
{
    if (m_pOwner) m_pOwner->ForceChannelAnimation(animation, m_Channel);
}
