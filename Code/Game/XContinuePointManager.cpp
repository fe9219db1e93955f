/*
 * Keeps game variables in an unsorted array searched from the front, and copies stored inventory
 * and mission blocks back into live tables. SetVariable fills the array that GetVariable reads,
 * and StartNewGame empties it by resetting the count alone. A gather is a countdown that
 * StartGather sets and GatherTriggerState lowers to zero.
 */
#include "Code/Game/XContinuePointManager.h"

#include "Code/Game/XInventoryTable.h"
#include "Code/Game/XStandInLog.h"

XContinuePointManager g_ContinuePointManager;

uint32_t XContinuePointManager::GetVariable(HashCode key, uint32_t defaultValue) const
{
    for (int i = 0; i < m_VariableCount; ++i)
        if (m_Variables[i].m_Key == key) return m_Variables[i].m_Value;
    return defaultValue;
}

void XContinuePointManager::SetVariable(HashCode key, uint32_t value)
{
    for (int i = 0; i < m_VariableCount; ++i)
        if (m_Variables[i].m_Key == key) {
            m_Variables[i].m_Value = value;
            return;
        }
    // Once 64 variables are held a new key is dropped, and GetVariable goes on returning the
    // caller's default for it.
    if (m_VariableCount < kMaxVariables) m_Variables[m_VariableCount++] = {key, value};
}

void XContinuePointManager::StartNewGame()
{
    XStandInLog::Note("StartNewGame");
    m_VariableCount = 0;
    m_GatherSteps = 0;
}

void XContinuePointManager::GatherTriggerState()
{
    XStandInLog::Note("GatherStep");
    if (m_GatherSteps > 0) --m_GatherSteps;
}

void XContinuePointManager::RestoreInventoryTable(XInventoryTable& table, uint32_t key)
{
    XStandInLog::Note("RestoreInventoryTable", table.m_Tag, key);
    if (key > 1) return;
    // Only the records and their count are copied, so the table keeps its own tag and definitions.
    for (int i = 0; i < m_Stored[key].m_Count; ++i) table.m_Records[i] = m_Stored[key].m_Records[i];
    table.m_Count = m_Stored[key].m_Count;
}

void XContinuePointManager::RestoreMissionTable(XMissionTable& table)
{
    XStandInLog::Note("RestoreMissionTable", 2);
    table = m_StoredMissions;
}
