/*
 * Builds the hash table behind XHudItemSet and fills the set from the world's main item list.
 */
#include "Code/Game/hud/XHudItemSet.h"

#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"

#include <cstring>

void XHudItemSet::Seal()
{
    const int count = m_Count;
    // The slot count is a power of two so that the mask works: 100 addresses give 256 slots. The
    // table is at most half full, so probing here and in Contains ends at an empty slot.
    uint32_t slots = 16;
    while (slots < uint32_t(count) * 2u) slots *= 2u;
    m_Slots.SetCount(int(slots));
    if (m_Slots.GetCount() != int(slots)) {
        // Out of engine memory: an empty set (nothing found) rather than an overrun.
        m_Mask = 0;
        return;
    }
    std::memset(&m_Slots[0], 0, slots * sizeof(uintptr_t));
    m_Mask = slots - 1u;
    for (int i = 0; i < count; ++i) {
        const uintptr_t key = m_Addresses[i];
        uint32_t at = Hash(key) & m_Mask;
        while (m_Slots[int(at)] && m_Slots[int(at)] != key) at = (at + 1) & m_Mask;
        m_Slots[int(at)] = key;
    }
}

void XHudItemSet::CollectWorldItems()
{
    Clear();
    for (KWListNode* node = g_GameItemEnv.GetMainList().m_pFirst; node; node = node->m_pNext)
        Add(KWItem::FromListNode(node));
    Seal();
}

bool XHudItemSet::ContainsStaying(const XItem* item) const
{
    return Contains(item) && !(item->m_Flags & KWPlacementItem::FLAG_REMOVE);
}
