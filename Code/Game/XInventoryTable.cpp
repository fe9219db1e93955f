/*
 * Keeps counted records packed at the front of a fixed array. Add merges into a record with the
 * same id, RemoveRecordByKey finds a record and leaves closing the gap to RemoveAt, and
 * WriteRecords and ReadRecords move records through a buffer eight bytes at a time.
 */
#include "Code/Game/XInventoryTable.h"

#include "Code/Game/XBinaryBuffer.h"
#include "Code/Game/XStandInLog.h"

void XInventoryTable::Clear()
{
    XStandInLog::Note("Clear", m_Tag);
    m_Count = 0;
}

void XInventoryTable::RemoveRecordByKey(HashCode id)
{
    XStandInLog::Note("RemoveRecordByKey", m_Tag, id);
    for (int i = 0; i < m_Count; ++i)
        if (m_Records[i].m_Id == id) {
            RemoveAt(i);
            return;
        }
}

void XInventoryTable::Add(HashCode id, int32_t count)
{
    XStandInLog::Note("Add", m_Tag, id);
    for (int i = 0; i < m_Count; ++i)
        if (m_Records[i].m_Id == id) {
            m_Records[i].m_Count += count;
            return;
        }
    // A new id is dropped when all 32 records are in use.
    if (m_Count < kMaxRecords) m_Records[m_Count++] = {id, count};
}

void XInventoryTable::RemoveAt(int i)
{
    // The id is noted before the shift overwrites it. The index is not checked, so callers must
    // pass one from 0 to m_Count - 1.
    XStandInLog::Note("RemoveAt", m_Tag, m_Records[i].m_Id);
    // Removing index 1 of 4 copies 2 to 1 and 3 to 2, which keeps the order.
    for (int k = i; k + 1 < m_Count; ++k) m_Records[k] = m_Records[k + 1];
    --m_Count;
}

const XInventoryTable::Definition* XInventoryTable::FindDefinition(HashCode id) const
{
    for (int i = 0; i < m_DefinitionCount; ++i)
        if (m_pDefinitions[i].m_Id == id) return &m_pDefinitions[i];
    return nullptr;
}

int32_t XInventoryTable::WriteRecords(XBinaryBuffer& buffer)
{
    XStandInLog::Note("WriteRecords", m_Tag, uint32_t(m_Count));
    for (int i = 0; i < m_Count; ++i) buffer.Append(&m_Records[i], 8);
    return m_Count;
}

bool XInventoryTable::ReadRecords(XBinaryBuffer& buffer, int32_t n)
{
    XStandInLog::Note("ReadRecords", m_Tag, uint32_t(n));
    for (int32_t i = 0; i < n; ++i) {
        Record r;
        if (!buffer.ReadPairs(&r, 1, "XInventoryItemStatusData")) return false;
        // Records are added to those already held, without merging equal ids as Add does. A full
        // table still reads the remaining records but discards them.
        if (m_Count < kMaxRecords) m_Records[m_Count++] = r;
    }
    return true;
}
