#pragma once
// XHudItemSet: a frame's sorted set of item (or trigger) addresses, so that the overlays
// answer "is this item still in the world" and "has it an entry" for a thousand items
// without a list walk per question. Addresses are compared, never read.
#include "Kordwell/core/GrowableArray.h"

#include <algorithm>
#include <cstdint>

class XHudItemSet {
public:
    XHudItemSet() = default;
    ~XHudItemSet() { m_Addresses.ClearGrowableArray(true); }
    XHudItemSet(const XHudItemSet&) = delete;
    XHudItemSet& operator=(const XHudItemSet&) = delete;

    void Clear() { m_Addresses.ClearGrowableArray(false); }
    void Add(const void* address) { m_Addresses.Add(uintptr_t(address)); }
    // Call once after the adds, before the first Contains.
    void Sort() { std::sort(m_Addresses.begin(), m_Addresses.end()); }
    bool Contains(const void* address) const
    {
        return address && std::binary_search(m_Addresses.begin(), m_Addresses.end(), uintptr_t(address));
    }
    // Every item of the game world's main list.
    void CollectWorldItems();

private:
    GrowableArray<uintptr_t> m_Addresses{0, 64};
};
