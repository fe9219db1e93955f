#pragma once
// The level table: the game's levels in story order (row 0 starts a new game; row n to
// row n + 1 is going on to the next level), with their titles, text sub-files, sound
// banks, exit movies, weapons, missions, extra sub-files by entry and logic rates; and
// the loading-screen table beside it. Constant data; lookups by level code search from
// row 0 and the first match wins.
#include "Kordwell/core/HashCode.h"

#include <cstdint>

// Extra sub-file wanted when a level is entered through an entry number.
struct XLevelEntrySubFile {
    int32_t m_Entry;     // low 16 bits: the entry number, 0xffff every entry
    int32_t m_File;      // 0 or -1: unused
    int32_t m_SubFile;   // 0 or -1: unused
};

struct XLevelTableRow {
    static constexpr int kWeapons = 9;
    static constexpr int kMissions = 13;
    static constexpr int kEntrySubFiles = 10;

    HashCode m_Level;              // the level's geometry file: the row's key
    int32_t m_Title;               // title text id, -1 none
    const char* m_Name;            // short name, shown when the title text is missing
    int32_t m_TextSubFile;         // sub-file of the language text file, -1 none
    int32_t m_LevelBank;           // sound bank ids, -1 none
    int32_t m_CommonBank;
    const char* m_ExitMovie;       // played when going on to the next row; null none
    int32_t m_InventoryEntity;     // entity of the inventory screen's 3D view, -1 none
    int32_t m_SharedSubFile;       // sub-file of the shared file 0x010000c2, -1 none
    int32_t m_SlotPicture;         // entity of the save-slot picture, -1 none
    int32_t m_Weapons[kWeapons];   // weapon and gadget ids; 0 ends or fills
    int32_t m_Missions[kMissions]; // mission ids; 0 fills
    XLevelEntrySubFile m_EntrySubFiles[kEntrySubFiles];
    int32_t m_Divisor;             // the logic runs at 60 / divisor steps a second
};

// {level code (-1: default row), language index, loading-screen script, sub-file of the
// loading-screen file 0x010000d8}.
struct XLoadingScreenRow {
    int32_t m_Level;
    uint32_t m_Language;
    HashCode m_Script;
    HashCode m_SubFile;
};

// A clip played on leaving a level that has no row of its own (the front end).
struct XLevelClipRecord {
    HashCode m_Level;
    const char* m_Clip;
};

class XLevelTable {
public:
    static constexpr int32_t kRowCount = 15;
    static constexpr int32_t kLoadingScreenRows = 84;
    static constexpr HashCode kSharedFile = 0x010000c2;
    static constexpr HashCode kLoadingScreenFile = 0x010000d8;

    static const XLevelTableRow s_Rows[kRowCount];
    static const XLoadingScreenRow s_LoadingScreens[kLoadingScreenRows];
    // The front end's clip {0x0100000d, "EnterM01"}, played on going to row 0.
    static const XLevelClipRecord s_FrontEndClip;
};

// The row at an index; null outside 0..14.
const XLevelTableRow* GetLevelTableRow(int32_t index);
// The row index of a level code, -1 when no row has it (the current row index stays).
int32_t GetLevelTableIndex(HashCode level);
// The row of a level code (null when none); stores its index (or -1) as the current
// level row index.
const XLevelTableRow* FindLevelTableRow(HashCode level);
// The index the last FindLevelTableRow stored (-1 at start).
int32_t GetCurrentLevelRowIndex();
// The first loading-screen row of the level and language index (compared as a byte).
const XLoadingScreenRow* FindLoadingScreenRow(HashCode level, uint32_t language);
// The first default loading-screen row of the language index.
const XLoadingScreenRow* FindDefaultLoadingScreenRow(uint32_t language);
// 60 / the row's divisor; 60 for a level without a row.
int32_t GetLevelLogicRate(HashCode level);
