#pragma once
// The mission picture table: per mission (or counter item) the 16 models of its
// collected pieces (all 0 when it has none), its picture, the HUD sub-file they need and
// its key. Rows without a mission answer for keys that match no row (row 0).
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
    static constexpr int kRows = 19;
    static const XMissionPanelRow s_Rows[kRows];
    // The row FindMissionPictureRow answers for the mission.
    static const XMissionPanelRow& FindRow(HashCode mission);
};
