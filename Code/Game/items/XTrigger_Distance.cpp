/*
 * Answers the range test of its base class in two steps: FindActivator picks one candidate and its
 * squared distance, then IsActivatorInRange compares that with the squared range and, in modes 2
 * and 3, checks the heading. Subclasses change the source of candidates by overriding
 * FindActivator alone. Distances stay squared throughout, and d carries the best one so far from
 * call to call.
 */
#include "Code/Game/items/XTrigger_Distance.h"

#include "Code/Game/app/XGameUtilities.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Kordwell/math/KWAngle.h"

#include <cmath>
#include <numbers>

const KWClassRecord XTrigger_Distance::s_Class = {&XTrigger_RangeActivated::s_Class, "XTrigger_Distance",
                                                  int32_t(sizeof(XTrigger_Distance)), &XTrigger_Distance::Create,
                                                  nullptr};

void* XTrigger_Distance::Create() { return CreateOf<XTrigger_Distance>(); }

uint32_t XTrigger_Distance::ReceiveMessage(uint32_t message, KWTrigger* sender)
{
    (void)sender;
    // Re-armed: fires again at the next entry, also when once only.
    if (message & MSG_OFF) m_Triggered = 0;
    return kNothing;
}

bool XTrigger_Distance::IsActivatorInRange()
{
    const uint32_t mode = m_Parameters[1];
    if (mode > 3) return false;
    float d = kNoDistance;
    const XItem* candidate = FindActivator(mode == 0 || mode == 2, d);
    // Strictly below: an item exactly at the range is outside. With no candidate d keeps its
    // starting kNoDistance.
    if (!(d < GetRangeSquared())) return false;
    // The heading is tested on the nearest candidate only; if that one is behind, a farther item
    // in front is not tried.
    return mode < 2 || IsInFront(candidate);
}

XItem* XTrigger_Distance::TakeNearest(int list, int32_t kind, bool horizontal, float& d, XItem* result) const
{
    float d2 = 0.0f;
    XItem* item = kind < 0 ? g_GameItemEnv.FindNearestItem(list, m_Position, horizontal, &d2)
                           : g_GameItemEnv.FindNearestItemOfKind(list, m_Position, uint32_t(kind), horizontal, &d2);
    // Without a nearer item both d and the earlier result stay, which lets calls be chained over
    // several lists.
    if (!item || !(d2 < d)) return result;
    d = d2;
    return item;
}

XItem* XTrigger_Distance::FindActivator(bool horizontal, float& d)
{
    switch (m_Parameters[2]) {
    case 0: {
        XItem* player = g_PlayerItem;
        if (!player) return nullptr;
        const float d2 = horizontal ? player->GetDistanceSquaredXZ(m_Position) : player->GetDistanceSquared(m_Position);
        if (!(d2 < d)) return nullptr;
        d = d2;
        return player;
    }
    case 1: return TakeNearest(0, -1, horizontal, d, nullptr);
    case 2: return TakeNearest(1, -1, horizontal, d, nullptr);
    case 3: return TakeNearest(3, -1, horizontal, d, nullptr);
    case 4: {
        // In list order: a tie keeps the earlier list's item.
        XItem* result = TakeNearest(0, -1, horizontal, d, nullptr);
        result = TakeNearest(1, -1, horizontal, d, result);
        return TakeNearest(3, -1, horizontal, d, result);
    }
    default: return nullptr;
    }
}

bool XTrigger_Distance::IsInFront(const XItem* item) const
{
    if (!item) return false;
    // Height is ignored. With heading 0, an offset of x 1, z 1 gives 45 degrees and passes, while
    // x 1, z -1 gives 135 and fails.
    const float a = std::atan2(item->m_Position.x - m_Position.x, item->m_Position.z - m_Position.z);
    const float delta = WrapAngle(AngleDelta(m_Rotation.y, a));
    constexpr float kQuarter = std::numbers::pi_v<float> / 2.0f;
    return delta > -kQuarter && delta < kQuarter;
}
