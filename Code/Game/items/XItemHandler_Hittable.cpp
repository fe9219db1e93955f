/*
 * Asks the item for its contact point when needed, then hands over to the base update.
 */
#include "Code/Game/items/XItemHandler_Hittable.h"

#include "Code/Game/items/XItem.h"

#include <new>

const KWClassRecord XItemHandler_Hittable::s_Class = {&XItemHandler::s_Class, "XItemHandler_Hittable",
                                                      int32_t(sizeof(XItemHandler_Hittable)),
                                                      &XItemHandler_Hittable::Create, nullptr};

void* XItemHandler_Hittable::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_Hittable));
    return mem ? new (mem) XItemHandler_Hittable() : nullptr;
}

bool XItemHandler_Hittable::Update()
{
    // Without an item just the probe is skipped. The base update still runs, and its result is the
    // one returned.
    if (XItem* item = GetItem(); item && !(item->m_Flags & KWPlacementItem::FLAG_FRESH) && !item->m_ProbeFlag)
        item->ProbeContactPoint();
    return XItemHandler::Update();
}
