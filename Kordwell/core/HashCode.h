#pragma once
// HashCode: the 32-bit identifier of every asset, event, option and text.
//
//   bit 31      index form: the low 24 bits are an index into the table of the type
//   bits 24-30  type
//   bits 0-23   identity within the type, or the index in the index form
//
// A value whose bits 24-31 are all 0 is a plain index too.
//
// This file also holds the lookups in loaded data that everything reading geometry
// files builds on: the search of a hash-code table and the optional-part block.
// Loaded data is outside input: every lookup first checks the table or block
// against the extent of the image it lies in.
#include <cstddef>
#include <cstdint>

#include "Kordwell/core/KWDataExtent.h"

using HashCode = uint32_t;

// Hash-code types (bits 24-30).
enum KWHashType : uint32_t {
    KW_HASH_GEOFILE = 0x01,
    KW_HASH_ENTITY = 0x02,
    KW_HASH_ANIM = 0x03,
    KW_HASH_SCRIPT = 0x04,
    KW_HASH_MAP = 0x05,
    KW_HASH_TEXTURE = 0x06,
    KW_HASH_FONT = 0x07,
    KW_HASH_SUBFILE = 0x08,
    KW_HASH_CHARACTER_ANIM = 0x09,
    KW_HASH_TYPE10 = 0x0a,
    KW_HASH_ANIM_SKIN = 0x0d,
    KW_HASH_MARKER = 0x0e,
    KW_HASH_LOCATOR = 0x10,
    KW_HASH_PARTICLE = 0x11,
    KW_HASH_DYNLIGHT = 0x13,
    KW_HASH_DATA = 0x14,
    KW_HASH_HANDLER_QUERY = 0x15,
    KW_HASH_HANDLER_EVENT = 0x16,
    KW_HASH_SWOOSH = 0x19,
    KW_HASH_SOUND = 0x1a,
    KW_HASH_MUSIC = 0x1b,
    KW_HASH_STREAM = 0x21,
    KW_HASH_SUBZONE = 0x23,
    KW_HASH_FORCE_FEEDBACK = 0x24,
    KW_HASH_TYPE37 = 0x25,
    KW_HASH_TEXT = 0x45,
    KW_HASH_FRONTEND_EVENT = 0x46,
    KW_HASH_PICKUP = 0x47,
    KW_HASH_WEAPON = 0x48,
    KW_HASH_CONTROL_NAME = 0x49,
    KW_HASH_EXPLOSION = 0x52,
    KW_HASH_MISSION = 0x54,
    KW_HASH_OPTION = 0x58,
};

constexpr uint32_t HashCodeType(HashCode code) { return (code >> 24) & 0x7F; }
// True for the index form (bit 31) and for plain indices (bits 24-31 all 0).
constexpr bool HashCodeIsIndex(HashCode code) { return (code & 0x80000000u) != 0 || (code >> 24) == 0; }
constexpr uint32_t HashCodeIndex(HashCode code) { return code & 0x00FFFFFFu; }
// The index form of an entry: bit 31, the code's own bits 24-31, the entry's index.
constexpr HashCode MakeIndexHashCode(HashCode code, uint32_t index)
{
    return 0x80000000u | (code & 0xFF000000u) | (index & 0x00FFFFFFu);
}

// The address `offset` bytes from `field` (a self-relative offset of loaded data),
// computed on integers so that an offset from a malformed file never overflows a
// pointer; check the result against the data's extent before reading it.
template <typename T = uint8_t>
inline T* SelfRelative(const void* field, int64_t offset)
{
    return reinterpret_cast<T*>(reinterpret_cast<uintptr_t>(field) + uintptr_t(offset));
}

// Hash-code table inside loaded data. The entries start at the address of the
// offset field plus the offset (0: no entries), have a fixed stride that the
// caller knows and carry their code in their first 32-bit word. Searchable codes:
// mode > 0: the first `mode` entries, sorted by their first word; mode <= 0:
// -mode sorted codes lie directly in front of the first entry (code k belongs to
// entry k). Codes are sorted ascending as unsigned numbers.
struct KWHashCodeTable {
    int16_t m_Count;
    int16_t m_Mode;
    int32_t m_Offset;

    // The first entry, or null when the offset is 0.
    const uint8_t* Entries() const
    {
        return m_Offset ? reinterpret_cast<const uint8_t*>(&m_Offset) + m_Offset : nullptr;
    }
};
static_assert(sizeof(KWHashCodeTable) == 8);

// True when the table, its entries (count x stride) and its searchable codes lie
// inside the extent, 4-byte aligned, with a stride of at least 4 and no more
// searchable codes than entries. Reports a table that fails.
bool CheckHashCodeTable(const KWHashCodeTable* table, uint32_t stride, const KWDataExtent& extent);

// The entry index of a code in a table, or -1. Index-form codes and plain indices
// give their index when it is below the count. A table that fails the extent check
// is treated as empty (and reported); a table without entries (offset 0) is empty.
int32_t FindHashCodeIndex(HashCode code, const KWHashCodeTable* table, uint32_t stride, const KWDataExtent& extent);

// The search over the first `mode` entries by their first word (the mode > 0 case),
// after the same check.
int32_t FindHashCodeInTable(HashCode code, const KWHashCodeTable* table, uint32_t stride,
                            const KWDataExtent& extent);

// The display name of a code: this build keeps no names.
const char* GetHashCodeName(HashCode code);

// Optional-part block: a 32-bit header word whose low 8 bits are a presence mask
// (bit n: part n exists) and whose upper 24 bits are the signed distance from the
// word to a table of 32-bit slots, one per present part in part order; each slot
// holds in its upper 24 bits the signed distance from the slot to the part.
// Returns part n's address, or null when the part is absent. A block whose word,
// table slot or part lies outside the extent (or that has parts but no table)
// gives null and is reported.
void* FindOptionalBlock(uint32_t* word, int n, const KWDataExtent& extent);
