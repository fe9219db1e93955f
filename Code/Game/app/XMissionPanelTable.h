#pragma once
// The mission-panel table: per mission its objective models, its model and the sub-file
// they need. Row 0 means "none" and answers for a mission without a row of its own.
// The framework holds row 0 alone until the HUD gives the table its content.
#include "Kordwell/core/HashCode.h"

#include <cstdint>

struct XMissionPanelRow {
    static constexpr int kObjectives = 16;
    HashCode m_Objectives[kObjectives];
    int32_t m_Model;
    int32_t m_SubFile;   // -1 none
    int32_t m_Mission;
};

class XMissionPanelTable {
public:
    static constexpr int kRows = 1;
    static const XMissionPanelRow s_Rows[kRows];
    // The mission's row; row 0 when it has none.
    static const XMissionPanelRow& FindRow(HashCode mission);
};
