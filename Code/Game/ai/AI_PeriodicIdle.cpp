/*
 * The state is driven by its countdown: Tick runs it down, GetBasePriority offers the state once
 * it reaches 0, and the animation-end event marks the state finished.
 */
#include "Code/Game/ai/AI_PeriodicIdle.h"

#include "Code/Game/ai/XItemHandler_AI_Character.h"
#include "Code/Game/items/XItemHandler.h"
#include "Kordwell/math/KWRandom.h"

void AI_PeriodicIdle::Setup(XItemHandler_AI_Character* owner, int32_t interval, int32_t count,
                            const HashCode* animations)
{
    m_pOwner = owner;
    SetBasePriority(kPriority);
    m_Interval = interval;
    m_Animations.ClearGrowableArray(false);
    // A null list leaves the array empty, whatever the count.
    for (int32_t i = 0; animations && i < count; ++i) m_Animations.Add(animations[i]);
    DrawCountdown();
}

void AI_PeriodicIdle::DrawCountdown()
{
    // An interval of 300 gives a quarter of 75 and a countdown of 225 to 374. Below 4 the quarter
    // is 0 and the draw is skipped, avoiding a modulo by zero.
    const int32_t quarter = m_Interval / 4;
    m_Countdown = m_Interval - quarter;
    if (quarter > 0) m_Countdown += int32_t(g_Random.Next() % uint32_t(2 * quarter));
}

bool AI_PeriodicIdle::Tick()
{
    if (!m_Active && m_Countdown > 0) --m_Countdown;
    return m_Active != 0;
}

uint8_t AI_PeriodicIdle::GetBasePriority()
{
    if ((m_Active && !m_Finished) || m_Countdown < 1) return kPriority;
    return kNotEligible;
}

void AI_PeriodicIdle::Enter()
{
    AI_Controller::Enter();
    const int count = m_Animations.GetCount();
    m_Chosen = count ? m_Animations[int(g_Random.Next() % uint32_t(count))] : HashCode(0);
    ForceAnimation(m_Chosen);
    // Without a new countdown the old 0 would keep the state eligible after it finished.
    DrawCountdown();
}

uint32_t AI_PeriodicIdle::OnEvent(const uint8_t* record, uintptr_t source)
{
    (void)source;
    if (record && XItemHandlerEvent(record).Id() == XItemHandler_AI_Character::kEventAnimEnd) m_Finished = 1;
    return 0;
}
