#pragma once
// Stand-in for the level table (the game-data issue builds it): rows of 32-bit words by
// level code; words 10-18 are the level's nine upgrade ids.
#include "Kordwell/core/HashCode.h"

#include <cstdint>

class XLevelTable {
public:
    static constexpr int kRowWords = 19;
    struct Row {
        HashCode m_Level;
        uint32_t m_Words[kRowWords];
    };

    // The row of a level, null when the table has none.
    const Row* FindRow(HashCode level) const;

    const Row* m_pRows = nullptr;
    int32_t m_RowCount = 0;
};

extern XLevelTable g_LevelTable;
