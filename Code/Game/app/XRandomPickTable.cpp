/*
 * Groups values from a data entity into lists by key and draws random values from them. AddValue
 * creates a key's list on first use, and Pick remembers its last result across all keys to avoid
 * handing out the same value twice running.
 */
#include "Code/Game/app/XRandomPickTable.h"

#include "Code/Game/app/XGameUtilities.h"
#include "Code/Game/app/XGeoFileHandle.h"

#include <cstring>

XOwnedObject* XRandomPickTable::FindList(const XOwnedObjectList& lists, int32_t key)
{
    for (int32_t i = 0; i < lists.GetCount(); ++i)
        if (XOwnedObject* o = lists.Get(i); o && o->m_Key == key) return o;
    return nullptr;
}

void XRandomPickTable::AddValue(int32_t key, uint32_t value)
{
    XRandomPickList* list = FindList(key);
    if (!list) {
        list = new XRandomPickList();
        if (!list) return;
        list->m_Key = key;
        if (!m_Lists.Add(list)) return;
    }
    list->m_Values.Add(value);
}

void XRandomPickTable::Load()
{
    XGeoFileHandle handle;
    if (!handle.Open(kSourceFile, kSourceEntity, true)) {
        handle.Release();
        return;
    }
    // The value comes first in these pairs and the key second, so the arguments swap on the way to
    // AddValue.
    handle.ForEachPair(0, [&](uint32_t value, uint32_t key) {
        if (value != 0xFFFFFFFFu && key != 0xFFFFFFFFu && key != 0x45080000u) AddValue(int32_t(key), value);
        return true;
    });
    handle.Release();
}

int32_t XRandomPickTable::Pick(int32_t key)
{
    const XRandomPickList* list = FindList(key);
    if (!list) {
        // A miss also overwrites the previous pick. Load skips the value -1, so this marker equals
        // no loaded value.
        m_PreviousPick = -1;
        return -1;
    }
    const int32_t n = list->m_Values.GetCount();
    int32_t result;
    if (n == 0) {
        result = -1;
    } else if (n == 1) {
        result = int32_t(list->m_Values[0]);
    } else {
        // A list whose values all equal the previous pick keeps the last draw.
        result = int32_t(list->m_Values[int32_t(RandomBelow(uint32_t(n)))]);
        // The first draw counts towards kMaxDraws, so 16 allows 15 redraws. With two different
        // values, a repeat survives only if all 16 draws hit it.
        for (int draws = 1; draws < kMaxDraws && result == m_PreviousPick; ++draws)
            result = int32_t(list->m_Values[int32_t(RandomBelow(uint32_t(n)))]);
    }
    m_PreviousPick = result;
    return result;
}
