#pragma once
// Byte patterns keyed by id, read at level load for the pattern triggers.
#include "Code/Game/app/XOwnedObjectList.h"

#include <cstdint>

class XPattern : public XOwnedObject {
public:
    GrowableArray<uint8_t> m_Bytes{0, 16};
    uint32_t m_Value = 0;  // item 0's second word (a period, as float bits)
};

class XPatternTable {
public:
    static constexpr uint32_t kSourceFile = 0x01000026;
    static constexpr uint32_t kSourceEntity = 0x14000009;

    // Item 0: pairs {key, value} create the patterns (keys -1 and 0x51000000 skipped);
    // item 1: pairs {key, byte} append the byte's low 8 bits to the key's pattern (no
    // pattern: skipped). Nothing happens when the entity cannot be opened.
    void Load();
    XPattern* Find(int32_t key) const;

    XOwnedObjectList m_Patterns;
};

// The pattern's byte at index; 0 past its end (or for no pattern).
uint8_t GetByteAt(const XPattern* pattern, int32_t index);
