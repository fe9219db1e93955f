// Level table lookups, the loading-screen table and the front end's clip record.
#include "Code/Game/app/XLevelTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <vector>

// Checks the game's constant tables through their lookup functions: level rows, loading-screen
// rows and the front end's clip record. The first test probes edge cases, including unknown
// levels, out-of-range rows and the current row index, which FindLevelTableRow changes as a side
// effect. The later tests hold expected copies of the tables and walk them, so a changed table
// entry has to be changed here too. Level rows are matched by position, while loading screens are
// found by a level and language pair, with separate rows for the default.
TEST(XLevelTable, LookupsAndTheCurrentRowIndex)
{
    // The last valid index is 14, since the table has fifteen rows, so 15 below is the first index
    // past the end and must give null, just as -1 does.
    EXPECT_EQ(GetLevelTableIndex(0x01000074), 14);
    EXPECT_EQ(GetLevelTableIndex(0x0100000d), -1);  // the front end has no level row
    EXPECT_EQ(GetLevelTableRow(-1), nullptr);
    EXPECT_EQ(GetLevelTableRow(15), nullptr);
    ASSERT_NE(GetLevelTableRow(0), nullptr);
    EXPECT_EQ(GetLevelTableRow(0)->m_Level, 0x01000012u);

    // This lookup also records the row it found as the current one. The checks down to the last
    // GetCurrentLevelRowIndex depend on their order, because each reads the state left by the
    // lookup before it.
    const XLevelTableRow* hub = FindLevelTableRow(0x01000071);
    ASSERT_NE(hub, nullptr);
    EXPECT_EQ(GetCurrentLevelRowIndex(), 2);
    EXPECT_STREQ(hub->m_Name, "!HUB1!");
    EXPECT_STREQ(hub->m_ExitMovie, "ExitM03");
    // This row lists four weapons, so slot 3 holds the last one and slot 4 is the first zero after
    // the list.
    EXPECT_EQ(hub->m_Weapons[3], 0x48000008);
    EXPECT_EQ(hub->m_Weapons[4], 0);
    // The thirteenth and last mission of this row, at zero-based index 12.
    EXPECT_EQ(hub->m_Missions[12], 0x5400000d);
    EXPECT_EQ(hub->m_EntrySubFiles[1].m_Entry, 10);
    EXPECT_EQ(hub->m_SharedSubFile, 0x08000003);
    // A failed find doesn't keep the earlier row: the current index goes from 2 back to -1.
    EXPECT_EQ(FindLevelTableRow(0x0100000d), nullptr);
    EXPECT_EQ(GetCurrentLevelRowIndex(), -1);
    // Run while the current index is -1, so that a lookup which wrongly stored its result would
    // show up as 2 in the next check.
    EXPECT_EQ(GetLevelTableIndex(0x01000071), 2);
    EXPECT_EQ(GetCurrentLevelRowIndex(), -1);  // the plain index lookup leaves it

    // The rate is 60 divided by the row's divisor: 60 / 2 = 30 here and 60 / 1 = 60 on the next
    // line. A level without a row, such as 0x0100000d, gets 60.
    EXPECT_EQ(GetLevelLogicRate(0x01000071), 30);
    EXPECT_EQ(GetLevelLogicRate(0x01000001), 60);
    EXPECT_EQ(GetLevelLogicRate(0x0100000d), 60);
    EXPECT_EQ(GetLevelTableRow(10)->m_ExitMovie, nullptr);
    EXPECT_EQ(GetLevelTableRow(14)->m_CommonBank, -1);
}

// Every level's logic rate, from its row's divisor: a wrong divisor runs that level's logic at
// twice or half the speed of its animation and sound.
TEST(XLevelTable, EachLevelRunsItsLogicAtItsOwnRate)
{
    // Expected values are steps per second, not divisors, so the conversion in GetLevelLogicRate
    // is tested along with the table data.
    const struct
    {
        HashCode level;
        int32_t stepsPerSecond;
    } rows[] = {
        {0x01000012, 30}, {0x0100001d, 30}, {0x01000071, 30}, {0x01000015, 60}, {0x01000050, 60},
        {0x01000072, 30}, {0x01000053, 60}, {0x01000073, 60}, {0x0100006e, 30}, {0x0100006f, 30},
        {0x0100001a, 30}, {0x010000bb, 30}, {0x01000001, 60}, {0x0100000f, 60}, {0x01000074, 60},
    };
    for (const auto& row : rows)
        EXPECT_EQ(GetLevelLogicRate(row.level), row.stepsPerSecond) << std::hex << row.level;
}

// Spot checks of the loading-screen lookups, covering languages that share a screen, a language
// with no row, a level with no row, and the default rows, which have a lookup of their own.
TEST(XLevelTable, LoadingScreensAndTheFrontEndClip)
{
    const XLoadingScreenRow* usa = FindLoadingScreenRow(0x01000012, 0);
    const XLoadingScreenRow* uk = FindLoadingScreenRow(0x01000012, 1);
    ASSERT_NE(usa, nullptr);
    ASSERT_NE(uk, nullptr);
    // Languages 0 and 1 must lead to the same script and sub-file. The contents are compared, not
    // the row pointers, so the test doesn't care whether one row or two supply them.
    EXPECT_EQ(usa->m_Script, uk->m_Script);
    EXPECT_EQ(usa->m_SubFile, uk->m_SubFile);
    EXPECT_EQ(usa->m_Script, 0x04000348u);
    EXPECT_EQ(FindLoadingScreenRow(0x01000012, 2), nullptr);
    // 0x100 | 11 is 0x10b, whose low byte is 0x0b, so this finds the row for language 11.
    EXPECT_EQ(FindLoadingScreenRow(0x01000012, 0x100 | 11)->m_Script, 0x04000353u);  // compared as a byte
    // The front end has loading screens although it has no row in the level table, so the two
    // tables don't cover the same set of levels.
    const XLoadingScreenRow* frontEnd = FindLoadingScreenRow(0x0100000d, 7);
    ASSERT_NE(frontEnd, nullptr);
    EXPECT_EQ(frontEnd->m_Script, 0x04000319u);
    EXPECT_EQ(frontEnd->m_SubFile, 0x0800003fu);
    // This level does have a level row but no loading screen. The lookup returns null and doesn't
    // fall back to the default rows by itself; a caller has to ask for those separately.
    EXPECT_EQ(FindLoadingScreenRow(0x01000001, 0), nullptr);

    const XLoadingScreenRow* fallback = FindDefaultLoadingScreenRow(8);
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(fallback->m_Level, -1);
    EXPECT_EQ(fallback->m_Script, 0x04000334u);
    EXPECT_EQ(FindDefaultLoadingScreenRow(0)->m_SubFile, 0x08000042u);
    EXPECT_EQ(FindDefaultLoadingScreenRow(3), nullptr);

    EXPECT_EQ(XLevelTable::s_FrontEndClip.m_Level, 0x0100000du);
    EXPECT_STREQ(XLevelTable::s_FrontEndClip.m_Clip, "EnterM01");
}

// Every row as the level flow, the save slots and the front end read it: a wrong word
// loads another level's texts, banks or movie, or lists another level's weapons.
TEST(XLevelTable, EveryRowHoldsItsLevelsFilesAndLists)
{
    // One expected entry sub-file triple; entry is compared with the low 16 bits of m_Entry.
    struct Extra {
        int32_t entry;
        int32_t file, subFile;
    };
    // Expected contents of one level row. The initialisers below are positional, so the member
    // order here must match them. An id of -1 and a null exitMovie mean the level has none, and
    // the lists may be shorter than the arrays they are compared with.
    struct Row {
        HashCode level;
        int32_t title;
        const char* name;
        int32_t textSubFile, levelBank, commonBank;
        const char* exitMovie;
        int32_t inventoryEntity, sharedSubFile, slotPicture;
        std::vector<int32_t> weapons;   // low 16 bits of 0x4800xxxx
        std::vector<int32_t> missions;  // low 16 bits of 0x5400xxxx
        std::vector<Extra> extras;
        int32_t divisor;
    };
    // The full list of nine weapons. Order matters, because the lists are compared slot by slot.
    const std::vector<int32_t> all{0x26, 5, 1, 8, 3, 0xc, 4, 0xb, 6};
    const std::vector<int32_t> hub{2, 1, 3, 0x15, 4, 0x19, 5, 7, 9, 0xa, 0xb, 0xc, 0xd};
    // The same missions as hub without the leading 2 and with 8 added at the end, so both lists
    // have thirteen entries.
    const std::vector<int32_t> hub2{1, 3, 0x15, 4, 0x19, 5, 7, 9, 0xa, 0xb, 0xc, 0xd, 8};
    const std::vector<Extra> hubExtras{{9, 0x1000006, 0x8000009}, {10, 0x1000006, 0x8000009}};
    // Listed in table order: the position here is the row index that GetLevelTableRow and
    // GetLevelTableIndex are checked against.
    const Row rows[] = {
        {0x1000012, 0x450002d8, "!VILLAGE!", 0x8010001, 0x1ae00002, 0x1ae00001, "ExitM01", 0x2000198, 0x8000001,
         0x20001b5, {}, {0x17, 0x18, 0x1a, 0x16}, {}, 2},
        {0x100001d, 0x450002d9, "!BRASSWICK!", 0x8010002, 0x1ae00003, 0x1ae00001, "ExitM02", 0x200019d, 0x8000002,
         0x20001b6, {0x26, 5, 1}, {0x10}, {}, 2},
        {0x1000071, 0x450002da, "!HUB1!", 0x8010003, 0x1ae00004, 0x1ae00001, "ExitM03", 0x200019e, 0x8000003,
         0x20001b7, {0x26, 5, 1, 8}, hub, hubExtras, 2},
        {0x1000015, 0x450002db, "!COURTYARD!", 0x8010004, 0x1ae00005, 0x1ae00001, "ExitM04", 0x200019f, 0x8000004,
         0x20001ba, {0x26, 5, 1, 8, 3}, {0x11, 0x12}, {{9, 0x1000006, 0x800000a}}, 1},
        {0x1000050, 0x450002dc, "!RUSTLINGS!", 0x8010005, 0x1ae00006, 0x1ae00001, "ExitM05", 0x20001a0, 0x8000005,
         0x20001bb, {0x26, 5, 1, 8, 3, 0xc}, {0x13, 0xf}, {}, 1},
        {0x1000072, 0x450002dd, "!HUB 2!", 0x8010006, 0x1ae00004, 0x1ae00001, "ExitM10", 0x20001a1, 0x800000a,
         0x20001b8, {0x26, 5, 1, 8, 3, 0xc, 4}, hub2, hubExtras, 2},
        {0x1000053, 0x450002de, "!SEWER!", 0x8010007, 0x1ae00007, 0x1ae00001, "ExitM06", 0x20001a3, 0x8000006,
         0x20001bc, {0x26, 5, 1, 8, 3, 0xc, 4}, {0x14, 8}, {}, 1},
        {0x1000073, 0x450002df, "!HUB 3!", 0x8010008, 0x1ae0000c, 0x1ae00001, "ExitM11", 0x20001a2, 0x800000b,
         0x20001b9, {0x26, 5, 1, 8, 3, 0xc, 4, 0xb}, {0xe}, {{1, 0x1000006, 0x800000b}}, 1},
        {0x100006e, 0x450002e0, "!MANSION!", 0x8010009, 0x1ae00008, 0x1ae00001, "ExitM07", 0x20001a4, 0x8000007,
         0x20001bd, all, {}, {}, 2},
        {0x100006f, 0x450002e1, "!CHASE!", 0x801000a, 0x1ae00009, 0x1ae00001, "ExitM08", 0x20001a5, 0x8000008,
         0x20001be, all, {}, {}, 2},
        {0x100001a, 0x450002e2, "!SCRAP WORKS!", 0x801000b, 0x1ae0000a, 0x1ae00001, nullptr, 0x20001a6, 0x8000009,
         0x20001bf, all, {}, {}, 2},
        {0x10000bb, 0x450002e3, "!FINAL BOSS!", 0x801000c, 0x1ae0000b, 0x1ae00001, "ExitM12", -1, -1, 0x20001c2, all,
         {}, {}, 2},
        {0x1000001, -1, "Testmap", -1, 0x1ae00010, 0x1ae00001, nullptr, -1, -1, -1, {0x26}, {}, {}, 1},
        {0x100000f, -1, "Enemies Testmap", -1, 0x1ae00010, 0x1ae00001, nullptr, -1, -1, -1, all, {}, {}, 1},
        {0x1000074, -1, "Ball Test", -1, 0x1ae00010, -1, nullptr, -1, -1, -1, {0x26, 5, 8, 3, 0xc, 4, 0xb, 6}, {}, {},
         1},
    };
    // Fatal on a mismatch, because the loop below indexes rows up to kRowCount and would read past
    // its end if the table were longer.
    ASSERT_EQ(std::size(rows), size_t(XLevelTable::kRowCount));
    for (int32_t i = 0; i < XLevelTable::kRowCount; ++i) {
        SCOPED_TRACE(i);
        const Row& want = rows[i];
        const XLevelTableRow* row = GetLevelTableRow(i);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->m_Level, want.level);
        // Looking up the row's own level must lead back to the same index, which also rules out
        // two rows sharing one level id.
        EXPECT_EQ(GetLevelTableIndex(want.level), i);
        EXPECT_EQ(row->m_Title, want.title);
        EXPECT_STREQ(row->m_Name, want.name);
        EXPECT_EQ(row->m_TextSubFile, want.textSubFile);
        EXPECT_EQ(row->m_LevelBank, want.levelBank);
        EXPECT_EQ(row->m_CommonBank, want.commonBank);
        // A level without an exit movie must hold a null pointer; an empty string would fail.
        if (want.exitMovie) {
            EXPECT_STREQ(row->m_ExitMovie, want.exitMovie);
        } else {
            EXPECT_EQ(row->m_ExitMovie, nullptr);
        }
        EXPECT_EQ(row->m_InventoryEntity, want.inventoryEntity);
        EXPECT_EQ(row->m_SharedSubFile, want.sharedSubFile);
        EXPECT_EQ(row->m_SlotPicture, want.slotPicture);
        for (int w = 0; w < XLevelTableRow::kWeapons; ++w) {
            // Rebuilds the full id from its low bits, so 8 becomes 0x48000008. The loop runs over
            // the whole array and not just the list, so slots after the last weapon must be zero.
            const int32_t id = w < int(want.weapons.size()) ? 0x48000000 | want.weapons[size_t(w)] : 0;
            EXPECT_EQ(row->m_Weapons[w], id) << "weapon " << w;
        }
        for (int m = 0; m < XLevelTableRow::kMissions; ++m) {
            // Same scheme with the mission prefix: 0x17 becomes 0x54000017, and slots past the
            // list must be 0.
            const int32_t id = m < int(want.missions.size()) ? 0x54000000 | want.missions[size_t(m)] : 0;
            EXPECT_EQ(row->m_Missions[m], id) << "mission " << m;
        }
        for (int e = 0; e < XLevelTableRow::kEntrySubFiles; ++e) {
            const XLevelEntrySubFile& extra = row->m_EntrySubFiles[e];
            if (e < int(want.extras.size())) {
                // The upper 16 bits of m_Entry are masked off and not checked here.
                EXPECT_EQ(extra.m_Entry & 0xffff, want.extras[size_t(e)].entry) << "extra " << e;
                EXPECT_EQ(extra.m_File, want.extras[size_t(e)].file) << "extra " << e;
                EXPECT_EQ(extra.m_SubFile, want.extras[size_t(e)].subFile) << "extra " << e;
            } else {
                // An unused triple: its file or its sub-file is 0 or -1.
                const bool unused = extra.m_File == 0 || extra.m_File == -1 || extra.m_SubFile == 0 ||
                                    extra.m_SubFile == -1;
                EXPECT_TRUE(unused) << "extra " << e;
            }
        }
        EXPECT_EQ(row->m_Divisor, want.divisor);
    }
}

// The whole loading-screen table through its lookups: thirteen levels and the default
// rows, each for the language indices 0, 1, 6, 7, 8 and 11 (0 and 1 share one pair), and
// nothing for the other languages.
TEST(XLevelTable, EveryLevelAndLanguageFindsItsLoadingScreen)
{
    struct Pair {
        HashCode script, subFile;
    };
    // Expected screens of one level: five pairs serve six languages, because 0 and 1 use the first
    // pair together.
    struct Level {
        int32_t level;  // -1: the default rows
        Pair byLanguage[5];  // 0 and 1, 6, 7, 8, 11
    };
    const Level levels[] = {
        {0x1000012, {{0x4000348, 0x8000004}, {0x400034c, 0x8000008}, {0x400034f, 0x800000c}, {0x4000357, 0x8000014}, {0x4000353, 0x8000010}}},
        {0x100001d, {{0x40001c9, 0x8000006}, {0x40002ff, 0x8000007}, {0x400031b, 0x8000008}, {0x4000329, 0x8000009}, {0x400030d, 0x800000a}}},
        {0x1000071, {{0x40001ca, 0x800000b}, {0x4000300, 0x800000c}, {0x400031c, 0x800000d}, {0x400032a, 0x800000e}, {0x400030e, 0x800000f}}},
        {0x1000015, {{0x40001cd, 0x8000010}, {0x4000303, 0x8000011}, {0x400031f, 0x8000012}, {0x400032d, 0x8000013}, {0x4000311, 0x8000014}}},
        {0x1000050, {{0x40001ce, 0x8000015}, {0x4000304, 0x8000016}, {0x4000320, 0x8000017}, {0x400032e, 0x8000018}, {0x4000312, 0x8000019}}},
        {0x1000072, {{0x40001cb, 0x800001a}, {0x4000301, 0x800001b}, {0x400031d, 0x800001c}, {0x400032b, 0x800001d}, {0x400030f, 0x800001e}}},
        {0x1000053, {{0x40001d2, 0x800001f}, {0x4000305, 0x8000020}, {0x4000321, 0x8000021}, {0x400032f, 0x8000022}, {0x4000313, 0x8000023}}},
        {0x1000073, {{0x40001cc, 0x8000024}, {0x4000302, 0x8000025}, {0x400031e, 0x8000026}, {0x400032c, 0x8000027}, {0x4000310, 0x8000028}}},
        {0x100006e, {{0x40001cf, 0x8000029}, {0x4000306, 0x800002a}, {0x4000322, 0x800002b}, {0x4000330, 0x800002c}, {0x4000314, 0x800002d}}},
        {0x100006f, {{0x40002b4, 0x800002e}, {0x4000307, 0x800002f}, {0x4000323, 0x8000030}, {0x4000331, 0x8000031}, {0x4000315, 0x8000032}}},
        {0x100001a, {{0x40001d0, 0x8000033}, {0x4000308, 0x8000034}, {0x4000324, 0x8000035}, {0x4000332, 0x8000036}, {0x4000316, 0x8000037}}},
        {0x10000bb, {{0x40002b5, 0x8000038}, {0x4000309, 0x8000039}, {0x4000325, 0x800003a}, {0x4000333, 0x800003b}, {0x4000317, 0x800003c}}},
        {0x100000d, {{0x40002f0, 0x800003d}, {0x40002fd, 0x800003e}, {0x4000319, 0x800003f}, {0x4000327, 0x8000040}, {0x400030b, 0x8000041}}},
        {-1, {{0x4000072, 0x8000042}, {0x400030a, 0x8000043}, {0x4000326, 0x8000044}, {0x4000334, 0x8000045}, {0x4000318, 0x8000046}}},
    };
    // Parallel to pairOf, which gives each language its slot in byLanguage: li = 3 is language 7
    // and slot 2. The loop bound of 6 must stay equal to the length of both arrays.
    const uint32_t languages[] = {0, 1, 6, 7, 8, 11};
    const int pairOf[] = {0, 0, 1, 2, 3, 4};
    for (const Level& l : levels) {
        for (int li = 0; li < 6; ++li) {
            SCOPED_TRACE(testing::Message() << std::hex << l.level << " language " << std::dec << languages[li]);
            // The default rows carry -1 as their level but are reached through their own function,
            // so -1 is never passed as a level here.
            const XLoadingScreenRow* row = l.level == -1 ? FindDefaultLoadingScreenRow(languages[li])
                                                         : FindLoadingScreenRow(HashCode(l.level), languages[li]);
            ASSERT_NE(row, nullptr);
            EXPECT_EQ(row->m_Level, l.level);
            // Script and sub-file are both checked because a sub-file id alone doesn't identify a
            // screen: 0x8000008 appears under both 0x1000012 and 0x100001d with different scripts.
            EXPECT_EQ(row->m_Script, l.byLanguage[pairOf[li]].script);
            EXPECT_EQ(row->m_SubFile, l.byLanguage[pairOf[li]].subFile);
        }
        // The gaps between the supported language indices, plus 12 as the first value above the
        // highest one. The default rows have the same gaps.
        for (uint32_t other : {2u, 3u, 4u, 5u, 9u, 10u, 12u}) {
            EXPECT_EQ(l.level == -1 ? FindDefaultLoadingScreenRow(other) : FindLoadingScreenRow(HashCode(l.level), other),
                      nullptr)
                << std::hex << l.level << " language " << std::dec << other;
        }
    }
}
