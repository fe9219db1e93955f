#include "Code/Game/hud/XHudItemSet.h"

#include "Code/Game/items/XGameItemEnv.h"

void XHudItemSet::CollectWorldItems()
{
    Clear();
    for (KWListNode* node = g_GameItemEnv.GetMainList().m_pFirst; node; node = node->m_pNext)
        Add(KWItem::FromListNode(node));
    Sort();
}
