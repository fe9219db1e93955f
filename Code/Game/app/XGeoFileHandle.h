#pragma once
// A handle on one data entity (hash type 0x14) of a geometry file, loading the file on
// demand. It reads two layouts of data objects:
// - item lists: {u32 count, count self-relative offsets (from each offset word; 0
//   none)}, each leading to {u32 record count, the records};
// - keyed tables: {u32 count, u32, count pairs {u32 sub-zone index, u32}}; each listed
//   sub-zone object holds {class word, u32 n, n sorted 16-byte entries {u32 code,
//   self-relative offset to a 16-bit text, self-relative offset to data, u32}}; the
//   objects are searched in list order and the first match wins.
// Everything read is checked against the loaded part that holds it: a bad offset,
// index or count reads as absent, and a text ends at its part's end at the latest.
#include "Kordwell/core/HashCode.h"
#include "Kordwell/core/KWDataExtent.h"

#include <cstdint>
#include <cstring>

class KWWideString;
struct KWGeoFileHeader;
struct KWGeoTableEntry;

class XGeoFileHandle {
public:
    // The first text sub-file the application loads through a text handle.
    static HashCode GetFirstTextSubFile() { return 0x0801003C; }

    // Binds the handle to {file, entity}. A loaded file binds at once; otherwise, with
    // load, the file is loaded now (and this handle releases it later). True when bound
    // and the entity exists.
    bool Open(HashCode file, HashCode entity, bool load);
    // A bound handle that loaded its file releases it (at once) and unbinds; a handle
    // on a file that was loaded already stays bound.
    void Release();
    bool IsBound() const { return m_Bound != 0; }

    // The entity's data object; null when unbound, not loaded or absent.
    const uint8_t* GetEntityRecord() const;
    // The same, with the bytes from the object to the end of its part in `room` (null and
    // 0 when the part is not in memory or the object lies outside it).
    const uint8_t* GetEntityRecord(size_t& room) const;
    // Item n of an item list: its records (after the count word) and the count in
    // `count`; null and -1 when there is no such item.
    const uint8_t* GetItem(int32_t index, int32_t& count) const;
    // As GetItem, and the count x recordSize bytes must lie in the part; a negative
    // count or one whose records pass the part reads as absent.
    const uint8_t* GetItemRecords(int32_t index, uint32_t recordSize, int32_t& count) const;
    // Calls visit(first, second) for each two-word record of item `index` in order;
    // nothing when the item is missing or does not fit its part. Stops early when
    // visit returns false.
    template <typename Visit>
    void ForEachPair(int32_t index, Visit visit) const
    {
        int32_t count = 0;
        const uint8_t* pairs = GetItemRecords(index, 8, count);
        for (int32_t i = 0; pairs && i < count; ++i) {
            uint32_t pair[2];
            std::memcpy(pair, pairs + 8 * size_t(i), 8);
            if (!visit(pair[0], pair[1])) return;
        }
    }
    // The 16-byte entry of a code in a keyed table, null when no listed object has it.
    const uint8_t* GetItemRecord(HashCode code) const;
    // The entry's data (its offset resolved), null when absent.
    const uint8_t* GetItemData(HashCode code) const;
    // The same, with the bytes from the data to the end of its part in `room`.
    const uint8_t* GetItemData(HashCode code, size_t& room) const;
    // Appends the entry's 16-bit text; false when there is no entry or no text.
    bool AppendText(HashCode code, KWWideString& out) const;
    // The resident bytes of the part that holds an entry's target; false when the part
    // is not in memory.
    static bool PartExtent(const KWGeoFileHeader* header, const KWGeoTableEntry* entry, KWDataExtent& out);

    // Asks the bound file to load the sub-file of a code for a language index.
    bool LoadIndexedSubFile(HashCode code, uint8_t language, bool async);

    HashCode m_File = 0xFFFFFFFFu;
    HashCode m_Entity = 0xFFFFFFFFu;
    uint8_t m_AlreadyLoaded = 0;
    uint8_t m_Bound = 0;

private:
    KWGeoFileHeader* Image() const;
    // A keyed-table entry and the extent of the part that holds it.
    const uint8_t* FindKeyed(HashCode code, KWDataExtent& part) const;
};
