#include "Code/Game/XMissionTable.h"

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
    for (int i = 0; i < m_Count; ++i)
        if (m_Missions[i].m_Id == id) m_Missions[i].m_State = 2;
}
