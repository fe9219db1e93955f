#pragma once
// XPlayerVariantTable: the player variants' geometry files and handler classes, one row
// per variant: 0 the standard player, 1 the watch-bot, 2-4 the ball, ball race and ball
// chase, 5 the young player, 6 the final-boss player. Row 0's file is the player's and
// row 1's the watch-bot's wherever they are needed. Each row names its form's handler
// class.
#include "Kordwell/core/HashCode.h"
#include "Kordwell/core/KWClassRecord.h"

#include <cstdint>

struct XPlayerVariantRow {
    HashCode m_File;
    const KWClassRecord* m_HandlerClass;
};

class XPlayerVariantTable {
public:
    static constexpr int32_t kRowCount = 7;
    enum : int32_t {
        ROW_PLAYER = 0,
        ROW_WATCH_BOT = 1,
        ROW_BALL = 2,
        ROW_BALL_RACE = 3,
        ROW_BALL_CHASE = 4,
        ROW_YOUNG = 5,
        ROW_FINAL_BOSS = 6,
    };

    // Row i; row 0 for an index outside the table.
    static const XPlayerVariantRow& GetRow(int32_t i);
    static HashCode GetPlayerFile() { return GetRow(ROW_PLAYER).m_File; }
    static HashCode GetWatchBotFile() { return GetRow(ROW_WATCH_BOT).m_File; }

private:
    static const XPlayerVariantRow s_Rows[kRowCount];
};
