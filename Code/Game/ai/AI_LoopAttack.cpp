/*
 * Steps m_Current through start, loop and end animations. OnAnimationEnd moves it from start to
 * loop, counts finished loops and finishes the state after the end animation, while Update can
 * send it to the end from either earlier step. Hits are tested during the loop, but tracking turns
 * run in all three steps.
 */
#include "Code/Game/ai/AI_LoopAttack.h"

#include "Code/Game/ai/AI_TurnStep.h"
#include "Code/Game/ai/XItemHandler_AI_Character.h"
#include "Code/Game/items/XItem.h"
#include "Kordwell/math/KWAngle.h"

#include <cmath>

void AI_LoopAttack::Setup(XItemHandler_AI_Character* owner, float minRange, float maxRange, float maxAngle,
                          HashCode start, HashCode loop, HashCode end, int32_t maxLoops, float headingOffset,
                          uint8_t track)
{
    AI_Attack::Setup(owner, loop, minRange, maxRange, maxAngle, 1, 0, 0.0f, kNoHeightLimit);
    m_Start = start;
    m_Loop = loop;
    m_End = end;
    m_MaxLoops = maxLoops;
    m_HeadingOffset = headingOffset;
    m_Track = track;
}

void AI_LoopAttack::Enter()
{
    AI_Controller::Enter();
    m_Current = m_Start;
    m_Loops = 0;
    ForceAnimation(m_Start);
}

void AI_LoopAttack::Update()
{
    if (m_Current == m_Loop) m_pOwner->RunRecordHitTests();
    XItem* item = m_pOwner->GetItem();
    const XItem* target = m_pOwner->GetTarget();
    if (m_Track && target && item) {
        const float heading =
            std::atan2(target->m_Position.x - item->m_Position.x, target->m_Position.z - item->m_Position.z);
        const float e = AngleDelta(item->m_Rotation.y, heading + m_HeadingOffset);
        m_pOwner->SetHeading(item->m_Rotation.y + AI_TurnStep(e, kTrackStep));
    }
    // With a maximum of 3, the third loop's end makes the count 3 and the next update asks for the
    // end animation. Leaving range does the same, even during the start.
    if (!InRange(false) || (m_MaxLoops > 0 && m_Loops >= m_MaxLoops)) m_Current = m_End;
    RequestAnimation(m_Current);
}

void AI_LoopAttack::OnAnimationEnd()
{
    if (m_Current == m_Start)
        m_Current = m_Loop;
    else if (m_Current == m_Loop)
        ++m_Loops;
    else if (m_Current == m_End)
        m_Finished = 1;
}
