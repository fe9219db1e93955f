/*
 * Counts a bomb item's updates and, every tenth one, looks for the nearest item of two game lists,
 * going off when one is close enough. Update does the search and calls Explode, which spawns the
 * explosion and kills the item, so later updates stop at the killed test. HandleEvent answers only
 * the script's wait condition and hands other events to the base.
 */
#include "Code/Game/ai/XItemHandler_BossExecBomb.h"

#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"

#include <new>

const KWClassRecord XItemHandler_BossExecBomb::s_Class = {&XItemHandler::s_Class, "XItemHandler_BossExecBomb",
                                                          int32_t(sizeof(XItemHandler_BossExecBomb)),
                                                          &XItemHandler_BossExecBomb::Create, nullptr};

void* XItemHandler_BossExecBomb::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_BossExecBomb));
    return mem ? new (mem) XItemHandler_BossExecBomb() : nullptr;
}

bool XItemHandler_BossExecBomb::Update()
{
    const bool result = XItemHandler::Update();
    XItem* item = GetItem();
    if (!item || item->IsKilled()) return result;
    if (++m_FrameCount < kCheckPeriod) return result;
    m_FrameCount = 0;
    for (int list = 0; list < 2; ++list) {
        float distanceSq = -1.0f;
        // Both sides are squared distances, so no root is taken. The break keeps a near item of
        // list 1 from causing a second explosion.
        if (g_GameItemEnv.FindNearestItem(list, item->m_Position, true, &distanceSq) && distanceSq <= kReachSq) {
            Explode();
            break;
        }
    }
    return result;
}

int XItemHandler_BossExecBomb::HandleEvent(const uint8_t* record, uintptr_t value, KWTrigger* trigger)
{
    const XItemHandlerEvent e(record);
    if (e.Id() == kEventCondition && e.Arg(0) == 12) return m_Released == 0 ? 1 : 0;
    return XItemHandler::HandleEvent(record, value, trigger);
}

void XItemHandler_BossExecBomb::Explode()
{
    XItem* item = GetItem();
    if (!item) return;
    SpawnExplosion(kExplosion);
    item->Kill();
}
