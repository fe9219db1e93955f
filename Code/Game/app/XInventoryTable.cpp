/*
 * Keeps the id/value records in one growable array that may hold the same id twice, since
 * appending makes no duplicate check. Lookups and removals by id act on the first match, and
 * reading a stream appends to what is already there, so a caller that wants a replacement clears
 * first.
 */
#include "Code/Game/app/XInventoryTable.h"

#include "Code/Game/app/XBinaryBuffer.h"

#include <bit>

XInventoryTable::~XInventoryTable() { m_Records.ClearGrowableArray(true); }

XInventoryStatus* XInventoryTable::FindRecord(HashCode id)
{
    for (XInventoryStatus& r : m_Records)
        if (r.m_Id == id) return &r;
    return nullptr;
}

int32_t XInventoryTable::AppendRecord(HashCode id, uint32_t value)
{
    const int32_t before = m_Records.GetCount();
    m_Records.Add({id, value});
    // Success is judged by the count growing, so the new index equals the old count.
    return m_Records.GetCount() == before + 1 ? before : -1;
}

int32_t XInventoryTable::WriteRecords(XBinaryBuffer& buffer)
{
    for (const XInventoryStatus& r : m_Records) {
        const XInventoryStatus out{r.m_Id, StoredValue(r.m_Value)};
        buffer.Append(&out, 8);
    }
    return m_Records.GetCount();
}

bool XInventoryTable::ReadRecords(XBinaryBuffer& buffer, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) {
        XInventoryStatus r;
        if (!buffer.ReadPairs(&r, 1, m_pRecordLabel)) return false;
        r.m_Value = StoredValue(r.m_Value);
        if (AppendRecord(r.m_Id, r.m_Value) < 0) return false;
        // Looked up again by id, so with duplicates the hook sees the first record's value: 3
        // stored, then 2 read, reports 3.
        if (XInventoryStatus* first = FindRecord(r.m_Id); first && HasDefinition(r.m_Id))
            OnChanged(r.m_Id, int32_t(first->m_Value));
    }
    return true;
}

int32_t XInventoryTable::GetCount(HashCode id)
{
    const XInventoryStatus* r = FindRecord(id);
    return r ? int32_t(r->m_Value) : 0;
}

// Depends on GetRawValue, whose base version gives 0; a raw value of 0xB gives 3.
int32_t XInventoryTable::CountPieces(HashCode id) { return std::popcount(GetRawValue(id)); }

void XInventoryTable::Clear() { m_Records.ClearGrowableArray(true); }

int32_t XInventoryTable::RemoveRecordByKey(HashCode id)
{
    for (int32_t i = 0; i < m_Records.GetCount(); ++i)
        if (m_Records[i].m_Id == id) {
            RemoveAt(i);
            return 1;
        }
    return 0;
}
