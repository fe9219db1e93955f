/*
 * Reads a trigger table in place by following offsets that count from the field holding them. Open
 * must succeed first: it sets the part that bounds later reads and finds the entry array. Read
 * then follows one entry to its record and class row, and At checks the offsets on the way.
 */
#include "Code/Game/items/XTriggerTable.h"

#include "Kordwell/core/KWLittleEndian.h"

#include <cstring>

namespace {

int32_t Int(const uint8_t* p) { return int32_t(ReadLittleEndian32(p)); }

}  // namespace

const uint8_t* XTriggerTable::At(const uint8_t* field, int32_t offset, size_t size) const
{
    // The sum is done on integers, so a wild offset is rejected before a pointer is made from it.
    const auto lo = reinterpret_cast<intptr_t>(m_Part.begin), hi = reinterpret_cast<intptr_t>(m_Part.end);
    const intptr_t target = reinterpret_cast<intptr_t>(field) + offset;
    if (target < lo || target > hi || size_t(hi - target) < size) return nullptr;
    return static_cast<const uint8_t*>(m_Part.begin) + (target - lo);
}

bool XTriggerTable::Open(const KWDataExtent& part, const uint8_t* table)
{
    // Cleared first, so after a failed Open the count is 0 and Read answers kAbsent.
    m_Part = part;
    m_pEntries = nullptr;
    m_pClassListField = nullptr;
    m_Count = 0;
    if (!table || !part.Contains(table, kHeaderSize)) {
        m_pError = "its header lies outside the map's part";
        return false;
    }
    const int32_t count = Int(table);
    if (count < 0 || count > kMaxCount) {
        m_pError = "its entry count is out of range";
        return false;
    }
    // A field value of 12 puts the array at table + 16, right behind the header.
    const uint8_t* entries = count ? At(table + 4, Int(table + 4), size_t(count) * kEntrySize) : nullptr;
    if (count && !entries) {
        m_pError = "its entry array lies outside the map's part";
        return false;
    }
    m_Count = count;
    m_pEntries = entries;
    m_pClassListField = table + 12;
    m_pError = "";
    return true;
}

XTriggerTable::Entry XTriggerTable::Read(int32_t i, KWTriggerRecord& record, int32_t& classRow) const
{
    if (i < 0 || i >= m_Count) return kAbsent;
    const uint8_t* entry = m_pEntries + size_t(i) * kEntrySize;
    const int32_t offset = Int(entry);
    if (offset == 0 || Int(entry + 4) >= 0) return kAbsent;
    const uint8_t* head = At(entry, offset, KWTriggerRecord::kHeadSize);
    if (!head) return kMalformed;
    const auto end = reinterpret_cast<uintptr_t>(m_Part.end);
    if (!KWTriggerRecord::Decode(head, size_t(end - reinterpret_cast<uintptr_t>(head)), record)) return kMalformed;
    const int32_t classList = Int(m_pClassListField);
    if (classList == 0) return kMalformed;
    // Size 0 checks just the list's start; the entry is checked next, at byte 48 for class index
    // 3. The record is already decoded here, so callers use it only on kPresent.
    const uint8_t* list = At(m_pClassListField, classList, 0);
    const uint8_t* classEntry =
        list ? At(list, int32_t(size_t(record.m_ClassIndex) * kClassEntrySize), kClassEntrySize) : nullptr;
    if (!classEntry) return kMalformed;
    classRow = Int(classEntry);
    return kPresent;
}

bool XTriggerTable::Check(const uint8_t* data, size_t size)
{
    XTriggerTable table;
    if (!table.Open({data, data + size}, data)) return false;
    KWTriggerRecord record;
    int32_t row = 0;
    for (int32_t i = 0; i < table.GetCount(); ++i) table.Read(i, record, row);
    return true;
}
