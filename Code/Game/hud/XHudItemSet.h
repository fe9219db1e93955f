#pragma once
// XHudItemSet: a frame's set of item (or trigger) addresses, so that the overlays answer
// "is this item still in the world" and "has it an entry" for a thousand items without
// a list walk per question. The addresses go into an open-addressing hash table (twice
// as many slots as addresses, linear probing); they are compared, never read.
#include "Kordwell/core/GrowableArray.h"

#include <cstdint>

class XItem;

class XHudItemSet {
public:
    XHudItemSet() = default;
    ~XHudItemSet()
    {
        m_Addresses.ClearGrowableArray(true);
        m_Slots.ClearGrowableArray(true);
    }
    XHudItemSet(const XHudItemSet&) = delete;
    XHudItemSet& operator=(const XHudItemSet&) = delete;

    void Clear()
    {
        m_Count = 0;
        m_Mask = 0;
    }
    // The storage grows by doubling and is kept between frames.
    void Add(const void* address)
    {
        if (!address) return;
        if (m_Count == m_Addresses.GetCount()) {
            m_Addresses.SetCount(m_Count ? m_Count * 2 : 64);
            if (m_Count == m_Addresses.GetCount()) return;  // out of engine memory
        }
        m_Addresses[m_Count++] = uintptr_t(address);
    }
    // Builds the table of the added addresses: call once after the adds, before the first
    // Contains.
    void Seal();
    bool Contains(const void* address) const
    {
        if (!address || !m_Mask) return false;
        const uintptr_t key = uintptr_t(address);
        for (uint32_t at = Hash(key) & m_Mask;; at = (at + 1) & m_Mask) {
            const uintptr_t slot = m_Slots[int(at)];
            if (slot == key) return true;
            if (!slot) return false;
        }
    }
    // Every item of the game world's main list.
    void CollectWorldItems();
    // True for an item of the set that is not being removed: an item on its way out is no
    // overlay's target any more. The item is read only once the set holds it.
    bool ContainsStaying(const XItem* item) const;

private:
    static uint32_t Hash(uintptr_t key) { return uint32_t((uint64_t(key >> 3) * 0x9E3779B97F4A7C15ull) >> 32); }

    GrowableArray<uintptr_t> m_Addresses{0, 64};  // the first m_Count are the added ones
    int m_Count = 0;
    GrowableArray<uintptr_t> m_Slots{0, 64};
    uint32_t m_Mask = 0;  // slot count - 1; 0 while not sealed
};
