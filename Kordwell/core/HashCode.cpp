/*
 * Resolves hash codes to entry indices and optional parts to addresses inside a loaded data image.
 * Both table lookups validate the table first, then either take the index straight from the code
 * or search sorted codes. Offsets are followed as integers and compared with the image bounds
 * before anything is read through them. Malformed data is logged and gives the same result as a
 * missing entry, so callers handle a single failure value.
 */
#include "Kordwell/core/HashCode.h"

#include "Kordwell/core/KWLog.h"

#include <bit>
#include <cstdio>
#include <cstring>

namespace {

bool IsAligned4(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 3) == 0; }

inline uint32_t Load32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The shared search over n sorted codes, the k-th at base + k x stride: linear for
// fewer than 4 codes, else a binary search whose probes go low = probe,
// probe = (low + high + 1) / 2 upwards and high = probe, probe = (low + high) / 2
// downwards, ending when a probe that is not the code equals low. Each step raises
// low or lowers the probe, so it ends whatever the codes hold.
int32_t SearchCodes(HashCode code, const uint8_t* base, uint32_t stride, int32_t n)
{
    if (n < 4) {
        for (int32_t i = 0; i < n; ++i) {
            if (Load32(base + size_t(i) * stride) == code) return i;
        }
        return -1;
    }
    // Rounding up on the way upwards lets the probe reach the last code. For codes 10, 20, 30, 40
    // and a search for 40, the probe goes from 2 to (2 + 3 + 1) / 2 = 3; rounding down would stay
    // at 2 and end the search too early.
    int32_t low = 0, high = n - 1, probe = n / 2;
    for (;;) {
        const uint32_t c = Load32(base + size_t(probe) * stride);
        if (c == code) return probe;
        if (probe == low) return -1;
        if (c < code) {
            low = probe;
            probe = (low + high + 1) / 2;
        } else {
            high = probe;
            probe = (low + high) / 2;
        }
    }
}

bool TableIsValid(const KWHashCodeTable* table, uint32_t stride, const KWDataExtent& extent, const char** why)
{
    // The header's own extent has to be proved first, since every later check reads its fields.
    if (!extent.Contains(table, sizeof(KWHashCodeTable)) || !IsAligned4(table)) {
        *why = "table header outside the image";
        return false;
    }
    if (table->m_Count < 0) {
        *why = "negative count";
        return false;
    }
    if (table->m_Offset == 0) return true;  // no entries
    if (stride < 4 || (stride & 3) != 0) {
        *why = "entry size";
        return false;
    }
    // The offset is applied in integer arithmetic: an offset that leaves the image
    // must not form a pointer there.
    const auto base = reinterpret_cast<uintptr_t>(&table->m_Offset) + uintptr_t(intptr_t(table->m_Offset));
    const auto b = reinterpret_cast<uintptr_t>(extent.begin), e = reinterpret_cast<uintptr_t>(extent.end);
    const size_t bytes = size_t(table->m_Count) * stride;
    // Comparing the size with the space left, e - base, avoids an end address that could wrap; the
    // base was already shown not to lie past e.
    if (base < b || base > e || bytes > e - base || (base & 3) != 0) {
        *why = "entries outside the image";
        return false;
    }
    // With no more codes than entries, the entry range checked above also covers the codes of a
    // positive mode, and any position found is a valid entry index.
    if (table->m_Mode > table->m_Count || -int32_t(table->m_Mode) > table->m_Count) {
        *why = "more searchable codes than entries";
        return false;
    }
    // A mode of -3 needs 12 bytes between the start of the image and the first entry.
    if (table->m_Mode < 0 && size_t(-int32_t(table->m_Mode)) * 4 > base - b) {
        *why = "codes in front of the entries outside the image";
        return false;
    }
    return true;
}

bool CheckOrReport(const KWHashCodeTable* table, uint32_t stride, const KWDataExtent& extent, const char* caller)
{
    const char* why = nullptr;
    if (TableIsValid(table, stride, extent, &why)) return true;
    KWLogError("%s - malformed hash-code table at %p (%s): treated as empty\n", caller, static_cast<const void*>(table),
                why);
    return false;
}

}  // namespace

bool CheckHashCodeTable(const KWHashCodeTable* table, uint32_t stride, const KWDataExtent& extent)
{
    return CheckOrReport(table, stride, extent, "CheckHashCodeTable");
}

int32_t FindHashCodeInTable(HashCode code, const KWHashCodeTable* table, uint32_t stride, const KWDataExtent& extent)
{
    if (!CheckOrReport(table, stride, extent, "FindHashCodeInTable") || table->m_Offset == 0) return -1;
    // A mode of 0 or below searches nothing and gives -1. Index-form codes get no special
    // treatment here; they are compared as whole words.
    return SearchCodes(code, table->Entries(), stride, table->m_Mode > 0 ? table->m_Mode : 0);
}

int32_t FindHashCodeIndex(HashCode code, const KWHashCodeTable* table, uint32_t stride, const KWDataExtent& extent)
{
    if (!CheckOrReport(table, stride, extent, "FindHashCodeIndex") || table->m_Offset == 0) return -1;
    // The type bits are ignored: 0x82000003 gives index 3 when the count is at least 4, else -1.
    if (HashCodeIsIndex(code)) {
        const int32_t index = int32_t(HashCodeIndex(code));
        return index < table->m_Count ? index : -1;
    }
    const uint8_t* entries = table->Entries();
    if (table->m_Mode > 0) return SearchCodes(code, entries, stride, table->m_Mode);
    const int32_t n = -int32_t(table->m_Mode);
    // For mode -3 the codes start 12 bytes before the entries, and the position found is the entry
    // index. Mode 0 leaves n at 0, so the result is -1.
    return SearchCodes(code, entries - size_t(n) * 4, 4, n);
}

const char* GetHashCodeName(HashCode) { return "HashCode Not Found"; }

void* FindOptionalBlock(uint32_t* word, int n, const KWDataExtent& extent)
{
    if (n < 0 || n > 7) return nullptr;
    if (!extent.Contains(word, 4) || !IsAligned4(word)) {
        KWLogError("FindOptionalBlock - optional-part word at %p outside the image\n", static_cast<void*>(word));
        return nullptr;
    }
    const uint32_t header = *word;
    const uint32_t mask = header & 0xFF;
    if ((mask & (1u << n)) == 0) return nullptr;
    // The shift works on a signed value to keep the distance's sign: header 0xFFFFF00B has mask
    // 0x0B and distance -16.
    const int32_t tableOffset = int32_t(header) >> 8;
    if (tableOffset == 0) {
        KWLogError("FindOptionalBlock - optional parts 0x%02x present but no part table\n", mask);
        return nullptr;
    }
    const auto b = reinterpret_cast<uintptr_t>(extent.begin), e = reinterpret_cast<uintptr_t>(extent.end);
    // Absent parts take no slot, so the slot number is the count of present parts below n. With
    // mask 0x0B and n 3, bits 0 and 1 are counted and the slot lies 8 bytes into the table.
    const uintptr_t slot = reinterpret_cast<uintptr_t>(word) + uintptr_t(intptr_t(tableOffset)) +
                           4u * uintptr_t(std::popcount(mask & ((1u << n) - 1)));
    if (slot < b || slot > e || e - slot < 4 || (slot & 3) != 0) {
        KWLogError("FindOptionalBlock - part table of the word at %p outside the image\n", static_cast<void*>(word));
        return nullptr;
    }
    const uint32_t slotValue = *reinterpret_cast<const uint32_t*>(slot);
    const uintptr_t part = slot + uintptr_t(intptr_t(int32_t(slotValue) >> 8));
    // Only the part's first byte is checked against the image; its size and alignment are not
    // known here and remain for the caller to check.
    if (part < b || part >= e) {
        KWLogError("FindOptionalBlock - part %d of the word at %p outside the image\n", n, static_cast<void*>(word));
        return nullptr;
    }
    return reinterpret_cast<void*>(part);
}
