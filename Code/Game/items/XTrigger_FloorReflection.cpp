/*
 * On each dormant pass, sorts the main list's items into or out of the reflection list by testing
 * them against an upright cylinder, and publishes the floor height. The player's position gates
 * membership for all items together, while the height depends on the items alone.
 */
#include "Code/Game/items/XTrigger_FloorReflection.h"

#include "Code/Game/items/XGameItemEnv.h"
#include "Kordwell/render/KWDistanceFade.h"
#include "Kordwell/world/KWItemEnv.h"

#include <cmath>

const KWClassRecord XTrigger_FloorReflection::s_Class = {&XTrigger::s_Class, "XTrigger_FloorReflection",
                                                         int32_t(sizeof(XTrigger_FloorReflection)),
                                                         &XTrigger_FloorReflection::Create, nullptr};

void* XTrigger_FloorReflection::Create() { return CreateOf<XTrigger_FloorReflection>(); }

uint32_t XTrigger_FloorReflection::ProcessDormant()
{
    const float r2 = GetRangeSquared();
    const float h = float(m_Parameters[1]) * 0.1f;
    const float tx = m_Position.x, ty = m_Position.y, tz = m_Position.z;
    // Starting from true lets the items be reflected when no player exists. The player test has no
    // lower limit, so a player below the floor still counts as inside.
    bool playerInside = true;
    if (const XItem* player = g_PlayerItem) {
        const float dx = player->m_Position.x - tx, dz = player->m_Position.z - tz;
        playerInside = player->m_Position.y - ty < h && dx * dx + dz * dz < r2;
    }
    KWItemEnv* env = KWItemEnv::GetInstance();
    if (!env) return kNothing;
    bool anyInside = false;
    for (KWListNode* node = env->GetMainList().m_pFirst; node; node = node->m_pNext) {
        KWItem* item = KWItem::FromListNode(node);
        const float dx = item->m_Position.x - tx, dy = item->m_Position.y - ty, dz = item->m_Position.z - tz;
        // With the trigger at y 10 and word 1 at 25, an item counts between 9.9 and 12.5; the
        // small margin below keeps one that dips slightly under the floor.
        const bool inside = dy > -0.1f && dy < h && dx * dx + dz * dz < r2;
        anyInside |= inside;
        const bool member = (item->m_CategoryMask & kReflectionList) != 0;
        if (inside && playerInside) {
            // Membership is set only when it changes, and the other bits of the mask are carried
            // over.
            if (!member) item->SetEnvListMembership(env, item->m_CategoryMask | kReflectionList);
        } else if (member) {
            item->SetEnvListMembership(env, item->m_CategoryMask & ~kReflectionList);
        }
    }
    if (anyInside) g_ReflectionHeight = ty;
    return kNothing;
}
