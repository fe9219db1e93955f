/*
 * Finds a mission's picture row by linear scan, with row 0 as the answer for no match.
 */
#include "Code/Game/app/XMissionPanelTable.h"

const XMissionPanelRow XMissionPanelTable::s_Rows[kRows] = {
    {{}, -1, -1, -1},
};

const XMissionPanelRow& XMissionPanelTable::FindRow(HashCode mission)
{
    for (const XMissionPanelRow& row : s_Rows)
        if (uint32_t(row.m_Mission) == mission) return row;
    return s_Rows[0];
}
