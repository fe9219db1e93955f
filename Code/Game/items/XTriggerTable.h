#pragma once
// XTriggerTable: a checked view of a map's trigger table, read in place and never
// written. The map holds at byte 88 a self-relative offset to the table (0: none). The
// table: +0 entry count, +4 offset (from +4) of the entry array, +12 offset (from +12)
// of the class list. Entry i (8 bytes): +0 offset of record i from the entry, +4 a word
// that is negative when the record is present. Class-list entries are 16 bytes; the first
// word of entry c is the class-table row. Records: KWTriggerRecord.
//
// Opening checks the header and the entry array against the part that holds them; each
// record is checked when it is read (its head, its present fields and its class-list
// entry), so a bad record reads as malformed and the others stay usable.
#include "Code/Game/items/KWTrigger.h"
#include "Kordwell/core/KWDataExtent.h"

#include <cstddef>
#include <cstdint>

class XTriggerTable {
public:
    static constexpr int32_t kMaxCount = 32767;
    static constexpr size_t kHeaderSize = 16;
    static constexpr size_t kEntrySize = 8;
    static constexpr size_t kClassEntrySize = 16;
    enum Entry { kAbsent, kPresent, kMalformed };

    // Opens the table at `table` inside `part`; false (see GetError) for a bad header or
    // entry array.
    bool Open(const KWDataExtent& part, const uint8_t* table);
    int32_t GetCount() const { return m_Count; }
    // Entry i: absent (no record), present (decoded into record, with its class row) or
    // malformed (a record or class-list entry outside the part).
    Entry Read(int32_t i, KWTriggerRecord& record, int32_t& classRow) const;
    const char* GetError() const { return m_pError; }

    // Opens a table at the start of [data, data + size) and reads every entry; true
    // when the header and entry array hold (bad records only read as malformed).
    static bool Check(const uint8_t* data, size_t size);

private:
    // The `size` bytes at the self-relative offset from `field`, or null when they do not
    // lie inside the part.
    const uint8_t* At(const uint8_t* field, int32_t offset, size_t size) const;

    KWDataExtent m_Part;
    const uint8_t* m_pEntries = nullptr;
    const uint8_t* m_pClassListField = nullptr;
    int32_t m_Count = 0;
    const char* m_pError = "not opened";
};
