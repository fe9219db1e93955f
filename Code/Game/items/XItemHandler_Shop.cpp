/*
 * Measures the player's distance in the active and dormant updates and keeps the answer in m_Near.
 * The script's wait events read only that flag, so they answer from the latest range test.
 */
#include "Code/Game/items/XItemHandler_Shop.h"

#include "Code/Game/items/KWTrigger.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"

#include <cmath>
#include <new>

const KWClassRecord XItemHandler_Shop::s_Class = {&XItemHandler_Interactive::s_Class, "XItemHandler_Shop",
                                                  int32_t(sizeof(XItemHandler_Shop)), &XItemHandler_Shop::Create,
                                                  nullptr};

void* XItemHandler_Shop::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_Shop));
    return mem ? new (mem) XItemHandler_Shop() : nullptr;
}

bool XItemHandler_Shop::UpdateActive()
{
    const XItem* item = GetItem();
    auto* trigger = item ? static_cast<KWTrigger*>(item->m_pOwnerTrigger) : nullptr;
    // Returns before m_Near is written, so the waits go on with the last answer.
    if (!trigger || !g_PlayerItem) return true;
    // The word is read as signed tenths: 25 and -25 both give 2.5.
    const float range = std::fabs(float(int32_t(trigger->m_Parameters[2])) * 0.1f);
    const float d2 = (trigger->m_Parameters[4] & OPT_3D) ? g_PlayerItem->GetDistanceSquared(item->m_Position)
                                                          : g_PlayerItem->GetDistanceSquaredXZ(item->m_Position);
    // Squares are compared to avoid a root; a range of 0 is never near.
    if (d2 < range * range) {
        m_Near = true;
        return OfferInteraction();
    }
    m_Near = false;
    return true;
}

int XItemHandler_Shop::HandleEvent(const uint8_t* record, uintptr_t value, KWTrigger* trigger)
{
    const XItemHandlerEvent e(record);
    if (e.Id() == kEventWaitNear) {
        if (e.Arg(0) == WAIT_UNTIL_NEAR) return m_Near ? 0 : 1;
        if (e.Arg(0) == WAIT_UNTIL_GONE) return m_Near ? 1 : 0;
    }
    // A wait event with another a0 also ends here.
    return HandleDeviceEvent(record, value, trigger);
}
