/*
 * Holds missions by id with a state, where 1 is listed as active and CompleteMission sets 2. It
 * keeps its own array and a count that hides the base table's, and saves each mission as two
 * 32-bit words.
 */
#include "Code/Game/XMissionTable.h"

#include "Code/Game/XBinaryBuffer.h"
#include "Code/Game/XStandInLog.h"

void XMissionTable::Clear()
{
    XStandInLog::Note("Clear", 0x54);
    m_Count = 0;
}

int XMissionTable::ListActiveMissions(HashCode* out, int max) const
{
    int n = 0;
    for (int i = 0; i < m_Count && n < max; ++i)
        if (m_Missions[i].m_State == 1) out[n++] = m_Missions[i].m_Id;
    return n;
}

void XMissionTable::CompleteMission(HashCode id)
{
    XStandInLog::Note("CompleteMission", 0x54, id);
    // The loop does not stop at a match, because ReadRecords can add the same id more than once.
    for (int i = 0; i < m_Count; ++i)
        if (m_Missions[i].m_Id == id) m_Missions[i].m_State = 2;
}

int32_t XMissionTable::WriteRecords(XBinaryBuffer& buffer)
{
    XStandInLog::Note("WriteRecords", 0x54, uint32_t(m_Count));
    for (int i = 0; i < m_Count; ++i) {
        // Only the low byte of the state is saved, so 0x102 would be written as 2.
        const uint32_t words[2] = {m_Missions[i].m_Id, uint32_t(m_Missions[i].m_State) & 0xFF};
        buffer.Append(words, 8);
    }
    return m_Count;
}

bool XMissionTable::ReadRecords(XBinaryBuffer& buffer, int32_t n)
{
    XStandInLog::Note("ReadRecords", 0x54, uint32_t(n));
    for (int32_t i = 0; i < n; ++i) {
        uint32_t words[2];
        if (!buffer.ReadPairs(words, 1, "XMissionStatusData")) return false;
        // When 16 missions are held, further records are read but discarded.
        if (m_Count < kMaxMissions) m_Missions[m_Count++] = {words[0], int32_t(words[1] & 0xFF)};
    }
    return true;
}
