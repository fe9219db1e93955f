/*
 * Finds blocks through self-relative offsets in loaded data. The value and address functions both
 * go through BlockOf, which takes a checked count from OffsetTableCount and tests where the offset
 * leads before the block is read.
 */
#include "Kordwell/core/KWOffsetTable.h"

#include <cstring>

namespace {

int32_t ReadInt32(const uint8_t* p)
{
    int32_t v;
    // Copying bytes lets the word lie at any alignment.
    std::memcpy(&v, p, sizeof(v));
    return v;
}

// The block of entry n: null when absent or outside the extent.
const uint8_t* BlockOf(const void* table, int n, const KWDataExtent& extent)
{
    const int32_t count = OffsetTableCount(table, extent);
    if (n < 0 || n >= count) return nullptr;
    // Entry 2 starts at byte 12 of the table; an offset of 20 stored there leads to byte 32.
    const uint8_t* entry = static_cast<const uint8_t*>(table) + 4 + 4 * static_cast<size_t>(n);
    const int32_t offset = ReadInt32(entry);
    if (offset == 0) return nullptr;
    // Checked in integers: a pointer formed outside the data would already be undefined.
    const intptr_t target = reinterpret_cast<intptr_t>(entry) + offset;
    const intptr_t lo = reinterpret_cast<intptr_t>(extent.begin);
    const intptr_t hi = reinterpret_cast<intptr_t>(extent.end);
    // The block's leading 4-byte value must fit before the end.
    if (target < lo || target > hi - 4) return nullptr;
    return static_cast<const uint8_t*>(extent.begin) + (target - lo);
}

}  // namespace

int32_t OffsetTableCount(const void* table, const KWDataExtent& extent)
{
    if (!table || !extent.Contains(table, 4)) return 0;
    const int32_t count = ReadInt32(static_cast<const uint8_t*>(table));
    // Refused before the cast to size_t, which would turn a negative count into a huge one.
    if (count <= 0) return 0;
    if (!extent.Contains(table, 4 + 4 * static_cast<size_t>(count))) return 0;
    return count;
}

uint32_t OffsetTableValue(const void* table, int n, const KWDataExtent& extent)
{
    const uint8_t* block = BlockOf(table, n, extent);
    return block ? static_cast<uint32_t>(ReadInt32(block)) : 0;
}

const void* OffsetTableAddress(const void* table, int n, const KWDataExtent& extent)
{
    const uint8_t* block = BlockOf(table, n, extent);
    return block ? block + 4 : nullptr;
}
