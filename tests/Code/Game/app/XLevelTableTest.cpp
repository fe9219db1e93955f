// Level table lookups, the loading-screen table and the front end's clip record.
#include "Code/Game/app/XLevelTable.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(XLevelTable, LookupsAndTheCurrentRowIndex)
{
    EXPECT_EQ(GetLevelTableIndex(0x01000074), 14);
    EXPECT_EQ(GetLevelTableIndex(0x0100000d), -1);  // the front end has no level row
    EXPECT_EQ(GetLevelTableRow(-1), nullptr);
    EXPECT_EQ(GetLevelTableRow(15), nullptr);
    ASSERT_NE(GetLevelTableRow(0), nullptr);
    EXPECT_EQ(GetLevelTableRow(0)->m_Level, 0x01000012u);

    const XLevelTableRow* hub = FindLevelTableRow(0x01000071);
    ASSERT_NE(hub, nullptr);
    EXPECT_EQ(GetCurrentLevelRowIndex(), 2);
    EXPECT_STREQ(hub->m_Name, "!HUB1!");
    EXPECT_STREQ(hub->m_ExitMovie, "ExitM03");
    EXPECT_EQ(hub->m_Weapons[3], 0x48000008);
    EXPECT_EQ(hub->m_Weapons[4], 0);
    EXPECT_EQ(hub->m_Missions[12], 0x5400000d);
    EXPECT_EQ(hub->m_EntrySubFiles[1].m_Entry, 10);
    EXPECT_EQ(hub->m_SharedSubFile, 0x08000003);
    EXPECT_EQ(FindLevelTableRow(0x0100000d), nullptr);
    EXPECT_EQ(GetCurrentLevelRowIndex(), -1);
    EXPECT_EQ(GetLevelTableIndex(0x01000071), 2);
    EXPECT_EQ(GetCurrentLevelRowIndex(), -1);  // the plain index lookup leaves it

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

TEST(XLevelTable, LoadingScreensAndTheFrontEndClip)
{
    const XLoadingScreenRow* usa = FindLoadingScreenRow(0x01000012, 0);
    const XLoadingScreenRow* uk = FindLoadingScreenRow(0x01000012, 1);
    ASSERT_NE(usa, nullptr);
    ASSERT_NE(uk, nullptr);
    EXPECT_EQ(usa->m_Script, uk->m_Script);
    EXPECT_EQ(usa->m_SubFile, uk->m_SubFile);
    EXPECT_EQ(usa->m_Script, 0x04000348u);
    EXPECT_EQ(FindLoadingScreenRow(0x01000012, 2), nullptr);
    EXPECT_EQ(FindLoadingScreenRow(0x01000012, 0x100 | 11)->m_Script, 0x04000353u);  // compared as a byte
    const XLoadingScreenRow* frontEnd = FindLoadingScreenRow(0x0100000d, 7);
    ASSERT_NE(frontEnd, nullptr);
    EXPECT_EQ(frontEnd->m_Script, 0x04000319u);
    EXPECT_EQ(frontEnd->m_SubFile, 0x0800003fu);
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
