// The chase boss on its roads: it settles its distance ahead of the player, takes each
// road point's data as it passes (running back applies only the point jumped to),
// switches roads, and rolls its wheel only while it drives.

#include "Code/Game/ai/XItemHandler_Boss_Corvax.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemHandler_Character.h"
#include "Code/Game/items/XPath.h"
#include "Code/Game/items/XPathManager.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/math/KWAngle.h"
#include "tests/support/engine/TestItemEnv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace {

using TestSupport::MapFileFixture;
using TestSupport::MapSpec;

constexpr HashCode kCorvaxRoad = 0x0B000071, kCorvaxSide = 0x0B000072;

// Points every 4 units along x. Point 2: type 12, value 8, flag 1 (distance 4); point 4:
// value 8, flag 0 (20); point 6: value 2 (14); point 8 switches to the side road.
MapSpec CorvaxRoads()
{
    MapSpec m = MapSpec::Row(2);
    std::vector<std::array<float, 3>> road;
    for (int i = 0; i < 10; ++i) road.push_back({4.0f * float(i), 0.0f, 0.0f});
    MapSpec::Path main = MapSpec::Path::Through(kCorvaxRoad, road);
    auto offset = [&](int i, uint16_t value, uint8_t flag) {
        main.points[size_t(i)].dataKind = XItemHandler_Boss_Corvax::kDataOffset;
        main.points[size_t(i)].dataValue = value;
        main.points[size_t(i)].dataMask = flag;
    };
    offset(2, 8, 1);
    offset(4, 8, 0);
    offset(6, 2, 0);
    main.points[8].dataKind = XItemHandler_Boss_Corvax::kDataSwitchPath;
    main.points[8].dataValue = uint16_t(kCorvaxSide - XItemHandler_Boss_Corvax::kPathBase);
    m.paths = {main, MapSpec::Path::Through(kCorvaxSide, {{0, 0, 10}, {0, 0, 20}, {0, 0, 30}})};
    return m;
}

class CorvaxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = g_FrameRate;
        g_FrameRate.frameFactor = 1.0f;
        maps = std::make_unique<MapFileFixture>(std::vector<MapSpec>{CorvaxRoads()});
        ASSERT_TRUE(maps->Linked());
        ASSERT_NE(g_GameItemEnv.AddMap(maps->File(), MapFileFixture::Code(0), nullptr), nullptr);
        g_GameItemEnv.m_PathManager.CreateLists();
        g_GameItemEnv.m_PathManager.Build();
        player = static_cast<XItem*>(XItem::Create());
        g_PlayerItem = player;
        item = static_cast<XItem*>(XItem::Create());
        boss = static_cast<XItemHandler_Boss_Corvax*>(XItemHandler_Boss_Corvax::Create());
        item->SetHandler(boss);
    }
    void TearDown() override
    {
        g_PlayerItem = nullptr;
        delete item;
        delete player;
        g_GameItemEnv.m_PathManager.Clear();
        g_GameItemEnv.ReleaseMaps();
        g_FrameRate = saved;
    }
    void PlayerAt(float x) { player->m_Position = {x, 0, 0, 1}; }
    // Frames of the drive with the boss kept where it is.
    void Drive(int frames)
    {
        for (int i = 0; i < frames; ++i) boss->Drive();
    }

    KWFrameRate saved;
    std::unique_ptr<MapFileFixture> maps;
    XItem* player = nullptr;
    XItem* item = nullptr;
    XItemHandler_Boss_Corvax* boss = nullptr;
};

}  // namespace

TEST_F(CorvaxTest, SettlesOffsetAheadOfThePlayer)
{
    EXPECT_FALSE(IsKindOf(boss, &XItemHandler_Character::s_Class));
    EXPECT_FALSE(boss->OnHit());
    PlayerAt(2.0f);
    ASSERT_TRUE(boss->SetPath(kCorvaxRoad));
    ASSERT_NE(boss->m_pPath, nullptr);
    EXPECT_NEAR(AngleDelta(item->m_Rotation.y, -std::numbers::pi_v<float> / 2), 0.0f, 1e-4f) << "faces back along +x";
    boss->m_Offset = boss->m_TargetOffset = 5.0f;
    Drive(200);
    EXPECT_NEAR(boss->m_PathParam, 0.5f, 1e-3f);
    EXPECT_NEAR(boss->m_PathTarget.x, 7.0f, 1e-2f);
    EXPECT_NEAR(boss->m_Offset, 5.0f, 1e-6f);
}

// Passing forward applies each point's data; the distance moves at most 0.1 a frame.
TEST_F(CorvaxTest, PointDataSetTheDistance)
{
    PlayerAt(0.0f);
    ASSERT_TRUE(boss->SetPath(kCorvaxRoad));
    struct Case {
        float playerX;
        float target;
    };
    const Case cases[] = {{1.0f, 0.0f}, {9.0f, 4.0f}, {17.0f, 20.0f}, {25.0f, 14.0f}};
    for (const Case& c : cases) {
        PlayerAt(c.playerX);
        Drive(120);
        EXPECT_FLOAT_EQ(boss->m_TargetOffset, c.target) << c.playerX;
    }
    const float before = boss->m_Offset;
    boss->m_TargetOffset = before + 10.0f;
    boss->Drive();
    EXPECT_NEAR(boss->m_Offset - before, 0.1f, 1e-5f);
}

// Running back from point 6 to point 2's span applies point 2's data only; the points
// passed over (4) are not applied.
TEST_F(CorvaxTest, RunningBackAppliesOnlyThePointJumpedTo)
{
    PlayerAt(26.0f);
    ASSERT_TRUE(boss->SetPath(kCorvaxRoad));
    Drive(200);
    ASSERT_EQ(boss->m_PointIndex, 6);
    ASSERT_FLOAT_EQ(boss->m_TargetOffset, 14.0f);
    g_FrameRate.frameFactor = 10.0f;  // the parameter jumps straight to the player
    PlayerAt(10.0f);
    boss->Drive();
    EXPECT_EQ(boss->m_PointIndex, 2);
    EXPECT_FLOAT_EQ(boss->m_TargetOffset, 4.0f);
}

TEST_F(CorvaxTest, SwitchesPathAtTypeNine)
{
    PlayerAt(30.0f);
    ASSERT_TRUE(boss->SetPath(kCorvaxRoad));
    Drive(200);
    ASSERT_EQ(boss->m_pPath->GetId(), kCorvaxRoad) << "point 8 not reached yet";
    PlayerAt(33.0f);
    Drive(200);
    ASSERT_NE(boss->m_pPath, nullptr);
    EXPECT_EQ(boss->m_pPath->GetId(), kCorvaxSide);
}

// Without a path nothing drives; with one the wheel rolls back as the boss is pulled on.
TEST_F(CorvaxTest, WheelRollsOnlyWhileDriving)
{
    boss->UpdateActive();
    EXPECT_EQ(boss->m_WheelAngle, 0.0f);
    EXPECT_EQ(boss->m_PointIndex, -1);
    PlayerAt(0.0f);
    ASSERT_TRUE(boss->SetPath(kCorvaxRoad));
    item->m_Position = {-5.0f, 0, 0, 1};
    boss->Drive();
    const float step = 0.08f * 5.0f;
    EXPECT_NEAR(boss->m_WheelAngle, -std::atan(XItemHandler_Boss_Corvax::kWheelRoll * step), 1e-5f);
}
