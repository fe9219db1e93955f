#pragma once
// KWAnimCommandSet: a set of anim command lists of a geometry file (an entry of hash
// type 0x09), read in place. The entry's target is an array of pairs {u32 key index,
// u32 self-relative offset to a command block} whose count is the word at +16 of the
// entry. A block is {u32 count; count x u32 offsets relative to the offset's own
// position}, each to a command record.
#include "Kordwell/core/HashCode.h"
#include "Kordwell/core/KWDataExtent.h"

#include <cstdint>

struct KWGeoTableEntry;

struct KWAnimCommandSet {
    // A command: {u32 code, u32 hash code, u16 argument, u16 parameter presence mask},
    // then the present 32-bit parameters in bit order.
    struct Command {
        uint32_t m_Code;
        HashCode m_Hash;
        uint16_t m_Argument;
        uint16_t m_Mask;

        // Parameter n: the k-th stored value when bit n of the mask is set (k = set bits
        // below n), else 0.
        uint32_t Parameter(int n) const;
        size_t Size() const { return sizeof(Command) + 4 * size_t(__builtin_popcount(m_Mask)); }
    };
    static_assert(sizeof(Command) == 12);
    struct Block {
        uint32_t m_Count;
        const Command* Get(uint32_t i) const;
    };

    // The block of the key index in the set of the table entry, or null when the set
    // has no pair for it.
    static const Block* FindBlock(const KWGeoTableEntry* set, uint32_t keyIndex);
    // Null when the pairs, their blocks and the blocks' records with their parameters
    // lie inside the extent (4-byte aligned); else what is wrong.
    static const char* Check(const void* pairs, uint32_t pairCount, const KWDataExtent& extent);
};
