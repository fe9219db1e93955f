/*
 * Resolves anim command lists in place, following self-relative offsets through the loaded words
 * and copying nothing. A lookup goes from FindBlock to a block, through Get to a record, then
 * through Parameter to a value. These steps follow the offsets untested, so a set must pass Check
 * first, which walks the same offsets against the extent.
 */
#include "Kordwell/anim/KWAnimCommandSet.h"

#include "Kordwell/world/KWGeoFileHeader.h"

#include <cstring>

uint32_t KWAnimCommandSet::Command::Parameter(int n) const
{
    if (n < 0 || n > 15 || !(m_Mask & (1u << n))) return 0;
    // The stored values are packed, so the number of set bits below n is the index: for mask
    // 0b1011 and n = 3 two lower bits are set and the third word is read.
    const int k = __builtin_popcount(m_Mask & ((1u << n) - 1));
    return reinterpret_cast<const uint32_t*>(this + 1)[k];
}

const KWAnimCommandSet::Command* KWAnimCommandSet::Block::Get(uint32_t i) const
{
    // Precondition: i is below m_Count.
    const uint32_t* offset = &m_Count + 1 + i;
    return SelfRelative<const Command>(offset, int32_t(*offset));
}

const KWAnimCommandSet::Block* KWAnimCommandSet::FindBlock(const KWGeoTableEntry* set, uint32_t keyIndex)
{
    const auto* pairs = set ? set->Target<const uint32_t>() : nullptr;
    if (!pairs) return nullptr;
    uint32_t count;
    std::memcpy(&count, reinterpret_cast<const uint8_t*>(set) + 16, 4);
    for (uint32_t k = 0; k < count; ++k)
        if (pairs[2 * k] == keyIndex) return SelfRelative<const Block>(&pairs[2 * k + 1], int32_t(pairs[2 * k + 1]));
    return nullptr;
}

const char* KWAnimCommandSet::Check(const void* data, uint32_t pairCount, const KWDataExtent& extent)
{
    const auto* pairs = static_cast<const uint32_t*>(data);
    if (pairCount == 0) return nullptr;
    if ((reinterpret_cast<uintptr_t>(pairs) & 3) || !extent.Contains(pairs, uint64_t(pairCount) * 8))
        return "command-set pairs lie outside their part";
    // Pairs may share blocks, but all of them together cannot name more records than
    // the part has words: that bounds the work on a malformed set.
    const uint64_t words = (reinterpret_cast<uintptr_t>(extent.end) - reinterpret_cast<uintptr_t>(extent.begin)) / 4;
    uint64_t records = 0;
    for (uint32_t k = 0; k < pairCount; ++k) {
        const auto* block = SelfRelative<const Block>(&pairs[2 * k + 1], int32_t(pairs[2 * k + 1]));
        // The count word must be proven inside the extent before the second test reads it; the
        // 64-bit product keeps a huge count from wrapping.
        if ((reinterpret_cast<uintptr_t>(block) & 3) || !extent.Contains(block, 4) ||
            !extent.Contains(block, 4 + uint64_t(block->m_Count) * 4))
            return "a command block lies outside its part";
        records += block->m_Count;
        if (records > words) return "command blocks name more records than their part holds";
        for (uint32_t i = 0; i < block->m_Count; ++i) {
            const Command* c = block->Get(i);
            if ((reinterpret_cast<uintptr_t>(c) & 3) || !extent.Contains(c, sizeof(Command)) ||
                !extent.Contains(c, c->Size()))
                return "a command record lies outside its part";
        }
    }
    return nullptr;
}
