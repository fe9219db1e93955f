/*
 * Varies the inherited path walk in where it starts, how it picks the next point and when it
 * stops. The base update calls Advance on reaching a point, which raises the passed count, and
 * GetBasePriority compares that count with the drawn one to withdraw the state. Entering again
 * picks a new start but keeps the count.
 */
#include "Code/Game/ai/AI_FollowNetworkPath.h"

#include "Code/Game/ai/XItemHandler_AI_Character.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XPath.h"
#include "Kordwell/math/KWRandom.h"

void AI_FollowNetworkPath::Setup(XItemHandler_AI_Character* owner, HashCode path, float speed, int32_t count,
                                 int32_t spread)
{
    AI_FollowPath::Setup(owner, path, speed);
    const uint32_t r = g_Random.Next();
    // A negative spread draws from an empty range: the count stays as given.
    const int64_t span = 2 * int64_t(spread) + 1;
    // With count 5 and spread 2 the span is 5, so a draw of 13 gives 5 - 2 + 3 = 6.
    m_PointCount = span > 0 ? int32_t(count - spread + int64_t(r % uint64_t(span))) : count;
    m_PointsPassed = 0;
}

void AI_FollowNetworkPath::Reset()
{
    AI_FollowPath::Reset();
    m_PointsPassed = 0;
}

uint8_t AI_FollowNetworkPath::GetBasePriority()
{
    return m_PointsPassed < m_PointCount ? AI_FollowPath::GetBasePriority() : kNotEligible;
}

void AI_FollowNetworkPath::Enter()
{
    EnterWalk();
    m_Controller.SetTargetPointIndex(int32_t(g_Random.Next() % 2));
    XPath* path = m_Controller.GetPath();
    const XItem* item = m_pOwner->GetItem();
    if (path && item) {
        const int32_t nearest = path->FindNearestPointIndex(item->m_Position);
        if (nearest >= 0) m_Controller.SetTargetPointIndex(nearest);
    }
    // EnterWalk read the target before the start was chosen, so it is read again.
    m_Controller.GetTargetPoint(&m_TargetPoint);
}

void AI_FollowNetworkPath::Advance()
{
    m_Controller.ChooseRandomBranch();
    m_Controller.GetTargetPoint(&m_TargetPoint);
    ++m_PointsPassed;
}
