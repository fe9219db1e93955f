/*
 * Searches the level rows in order and returns a pointer into them, not a copy.
 */
#include "Code/Game/XLevelTable.h"

XLevelTable g_LevelTable;

const XLevelTable::Row* XLevelTable::FindRow(HashCode level) const
{
    for (int i = 0; i < m_RowCount; ++i)
        if (m_pRows[i].m_Level == level) return &m_pRows[i];
    return nullptr;
}
