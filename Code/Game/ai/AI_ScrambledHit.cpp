/*
 * The current animation doubles as the state: Update counts only while it is the loop, and OnEvent
 * moves on when the start or the end animation is over.
 */
#include "Code/Game/ai/AI_ScrambledHit.h"

#include "Code/Game/ai/AI_Hit.h"
#include "Code/Game/ai/XItemHandler_AI_Character.h"
#include "Code/Game/items/XItemHandler.h"
#include "Kordwell/app/KWFrameRate.h"

void AI_ScrambledHit::Setup(XItemHandler_AI_Character* owner, HashCode start, HashCode loop, HashCode end,
                            float loopTime)
{
    m_pOwner = owner;
    SetBasePriority(kPriority);
    m_Start = start;
    m_Loop = loop;
    m_End = end;
    // Two seconds become 120 frames at a frame factor of 1 and 60 at a factor of 2.
    m_LoopFrames = int32_t(loopTime * 60.0f / g_FrameRate.frameFactor);
}

uint8_t AI_ScrambledHit::GetBasePriority()
{
    // Once begun, the state holds its priority until finished, whatever becomes of the hit flags.
    if (m_Active && !m_Finished) return kPriority;
    if (m_pOwner && m_pOwner->m_WasHit && (m_pOwner->m_HitTest.m_Flags & AI_Hit::kHitScrambler)) return kPriority;
    return kNotEligible;
}

void AI_ScrambledHit::Enter()
{
    AI_Controller::Enter();
    m_Current = m_Start ? m_Start : m_Loop;
    m_Counter = m_LoopFrames;
}

void AI_ScrambledHit::FinishScramble()
{
    m_Finished = 1;
    // Left set, the flag would make the same hit start the state again.
    m_pOwner->m_WasHit = 0;
}

void AI_ScrambledHit::Update()
{
    // The test is below zero, so a count of 120 ends the loop on the 121st update.
    if (m_Current == m_Loop && --m_Counter < 0) {
        if (m_End)
            m_Current = m_End;
        else
            FinishScramble();
    }
    RequestAnimation(m_Current);
}

uint32_t AI_ScrambledHit::OnEvent(const uint8_t* record, uintptr_t source)
{
    (void)source;
    if (!record || XItemHandlerEvent(record).Id() != XItemHandler_AI_Character::kEventAnimEnd) return 0;
    // The check for a non-zero start keeps an absent animation from matching.
    if (m_Start && m_Current == m_Start)
        m_Current = m_Loop;
    else if (m_End && m_Current == m_End)
        FinishScramble();
    return 0;
}
