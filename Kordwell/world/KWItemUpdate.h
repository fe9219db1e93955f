#pragma once
// The update KWItem::UpdateItem runs, inline: for a caller that knows an item runs
// exactly that update, so that the world's walk over its items makes no call through
// the item's class. The animator walk is skipped for an item without animators.
#include "Kordwell/world/KWItem.h"
#include "Kordwell/world/KWItemHandler.h"

inline void RunItemUpdate(KWItem& item)
{
    if (item.m_Flags & KWItem::FLAG_ACTIVE) {
        if (item.m_pHandler) item.m_pHandler->Update();
        if (!(item.m_Flags & KWItem::FLAG_FROZEN) && item.m_Animators.m_pFirst) item.UpdateAnimators();
        if ((item.m_Flags & KWItem::FLAG_POST_UPDATE) && item.m_pHandler) item.m_pHandler->PostUpdate();
    }
    item.m_Flags &= ~KWItem::FLAG_FRESH;
}
