/*
 * Maps a variant's index to its geometry file and handler class.
 */
#include "Code/Game/player/XPlayerVariantTable.h"

#include "Code/Game/ai/XItemHandler_WatchBot.h"
#include "Code/Game/player/XItemHandler_FinalBoss_Player.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Code/Game/player/XItemHandler_PlayerBallChase.h"
#include "Code/Game/player/XItemHandler_PlayerYoung.h"

// The order must match the ROW_ constants, because GetRow indexes by position. Rows may share a
// file and differ in the class, as 0 and 6 do.
const XPlayerVariantRow XPlayerVariantTable::s_Rows[kRowCount] = {
    {0x01000002, &XItemHandler_Player::s_Class},   {0x0100001E, &XItemHandler_WatchBot::s_Class},
    {0x01000049, &XItemHandler_PlayerBall::s_Class},   {0x01000049, &XItemHandler_PlayerBallRace::s_Class},
    {0x01000086, &XItemHandler_PlayerBallChase::s_Class},   {0x0100007C, &XItemHandler_PlayerYoung::s_Class},
    {0x01000002, &XItemHandler_FinalBoss_Player::s_Class},
};

// Both -1 and 7 give row 0.
const XPlayerVariantRow& XPlayerVariantTable::GetRow(int32_t i) { return s_Rows[i >= 0 && i < kRowCount ? i : 0]; }
