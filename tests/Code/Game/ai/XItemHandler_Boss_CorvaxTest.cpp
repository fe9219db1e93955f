// The chase boss on its roads: it settles its distance ahead of the player, takes each
// road point's data as it passes (running back applies only the point jumped to),
// switches roads, rolls its wheel only while it drives, keeps its engine sound going and
// takes its light from the floor under it.

#include "Code/Game/ai/XItemHandler_Boss_Corvax.h"
#include "Code/Game/app/XLevelTable.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemHandler_Character.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Code/Game/items/XPath.h"
#include "Code/Game/items/XPathManager.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/math/KWAngle.h"
#include "Kordwell/world/KWItemAnimator.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/FloorFaceMap.h"
#include "tests/support/engine/RegisteredGeoFile.h"
#include "tests/support/engine/TestItemEnv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <tuple>
#include <vector>

namespace {

using TestSupport::FloorFaceMap;
using TestSupport::MapFileFixture;
using TestSupport::MapSpec;

constexpr HashCode kCorvaxRoad = 0x0B000071, kCorvaxSide = 0x0B000072, kCorvaxFloor = 0x02000070;
constexpr HashCode kCorvaxSigned = 0x0B000073;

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
    // Along z = 50, points every 4 units: point 1 value 3 with the sign word 0x8000 (its
    // high byte alone), point 2 value 5 with 0x0100, point 3 a switch to road 0 (ignored).
    MapSpec::Path sign = MapSpec::Path::Through(
        kCorvaxSigned, {{0, 0, 50}, {4, 0, 50}, {8, 0, 50}, {12, 0, 50}, {16, 0, 50}, {20, 0, 50}});
    for (const auto& [i, value, high] : {std::tuple{1, 3, 0x80}, std::tuple{2, 5, 0x01}}) {
        sign.points[size_t(i)].dataKind = XItemHandler_Boss_Corvax::kDataOffset;
        sign.points[size_t(i)].dataValue = uint16_t(value);
        sign.points[size_t(i)].dataRest[0] = uint8_t(high);
    }
    sign.points[3].dataKind = XItemHandler_Boss_Corvax::kDataSwitchPath;
    m.paths = {main, MapSpec::Path::Through(kCorvaxSide, {{0, 0, 10}, {0, 0, 20}, {0, 0, 30}}), sign};
    return m;
}

class CorvaxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = g_FrameRate;
        g_FrameRate.frameFactor = 1.0f;
        // The roads' map also holds a floor, which its shadow casts find once a test names it.
        maps = std::make_unique<MapFileFixture>(std::vector<MapSpec>{CorvaxRoads()}, "LEVEL1", [](auto& b) {
            FloorFaceMap::AddFloorMesh(b, kCorvaxFloor);
        });
        ASSERT_TRUE(maps->Linked());
        floorMap = new FloorFaceMap;
        ASSERT_TRUE(floorMap->Bind(maps->File(), MapFileFixture::Code(0)));
        ASSERT_EQ(g_GameItemEnv.AddMap(maps->File(), MapFileFixture::Code(0), floorMap), floorMap);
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
    FloorFaceMap* floorMap = nullptr;  // the item environment's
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
    item->m_Rotation = {0.25f, 0.0f, -0.5f, 0.0f};
    item->m_WorldValid = 1;
    ASSERT_TRUE(boss->SetPath(kCorvaxRoad));
    EXPECT_EQ(item->m_WorldValid, 0) << "turned: placed again";
    EXPECT_EQ(item->m_Rotation.x, 0.25f) << "pitch kept";
    EXPECT_EQ(item->m_Rotation.z, -0.5f) << "roll kept";
    boss->m_Offset = boss->m_TargetOffset = 5.0f;
    Drive(200);
    EXPECT_NEAR(boss->m_PathParam, 0.5f, 1e-3f);
    EXPECT_NEAR(boss->m_PathTarget.x, 7.0f, 1e-2f);
    EXPECT_NEAR(boss->m_Offset, 5.0f, 1e-6f);
    // Driving, it keeps facing back at the player; turned off that line it comes back a
    // tenth of the way a frame.
    const float back = -std::numbers::pi_v<float> / 2;
    EXPECT_NEAR(AngleDelta(item->m_Rotation.y, back), 0.0f, 1e-3f);
    item->m_Rotation.y = back + 0.5f;
    boss->Drive();
    EXPECT_NEAR(AngleDelta(back, item->m_Rotation.y), 0.45f, 1e-3f);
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

// The sign word is a whole 16-bit word: either byte set negates the value. A switch to
// road value 0 is ignored.
TEST_F(CorvaxTest, SignWordNegatesTheDistanceAndSwitchZeroIsIgnored)
{
    PlayerAt(0.0f);
    player->m_Position.z = 50.0f;
    ASSERT_TRUE(boss->SetPath(kCorvaxSigned));
    const std::pair<float, float> cases[] = {{5.0f, 12.0f - 3.0f}, {9.0f, 12.0f - 5.0f}, {13.0f, 7.0f}};
    for (const auto& [x, target] : cases) {
        player->m_Position.x = x;
        Drive(120);
        EXPECT_FLOAT_EQ(boss->m_TargetOffset, target) << x;
    }
    ASSERT_NE(boss->m_pPath, nullptr);
    EXPECT_EQ(boss->m_pPath->GetId(), kCorvaxSigned);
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

// The drive pulls the boss 8 % of the way to its road point each frame, as its physics'
// velocity (a frame's move times 60); at a frame factor of 12.5 or more the whole way.
TEST_F(CorvaxTest, PulledTowardsItsRoadPointByItsVelocity)
{
    auto* physics = static_cast<XItemPhysics*>(XItemPhysics::Create());
    item->SetPhysics(physics);
    PlayerAt(0.0f);
    ASSERT_TRUE(boss->SetPath(kCorvaxRoad));
    struct Case {
        float frameFactor, share;
    } const cases[] = {{1.0f, 0.08f}, {2.0f, 0.16f}, {12.5f, 1.0f}, {20.0f, 1.0f}};
    for (const Case& k : cases) {
        g_FrameRate.frameFactor = k.frameFactor;
        item->m_Position = {-5.0f, 2.0f, 3.0f, 1};
        boss->Drive();
        const KWVector target = boss->m_PathTarget;
        EXPECT_NEAR(target.z, 0.0f, 1e-4f) << "on the road";
        EXPECT_NEAR(physics->m_Velocity.x, (target.x + 5.0f) * k.share * 60.0f, 1e-3f) << k.frameFactor;
        EXPECT_NEAR(physics->m_Velocity.y, (target.y - 2.0f) * k.share * 60.0f, 1e-3f) << k.frameFactor;
        EXPECT_NEAR(physics->m_Velocity.z, -3.0f * k.share * 60.0f, 1e-3f) << k.frameFactor;
    }
}

// Set up, it keeps its engine sound looping at volume 100: a kept record, which starts
// again whenever the player comes back within earshot, not a sound played once.
TEST_F(CorvaxTest, SetUpKeepsItsEngineSoundLooping)
{
    ASSERT_TRUE(boss->SetUp());
    ASSERT_EQ(boss->m_Sounds.GetRecordCount(), 1);
    EXPECT_EQ(boss->m_Sounds.GetRecord(0)->m_Id, XItemHandler_Boss_Corvax::kEngineSound);
    EXPECT_EQ(boss->m_Sounds.GetRecord(0)->m_Volume, 100u);
}

// Set up on its file, it carries the wheel (3.156 up, placed relative to the item) and
// the body, and fades in; the drive rolls the wheel about its axle. A file without the
// wheel gives neither.
TEST_F(CorvaxTest, SetUpMountsTheWheelThatTheDriveRolls)
{
    using Corvax = XItemHandler_Boss_Corvax;
    const auto animators = [this] {
        std::vector<KWItemAnimator*> all;
        for (KWItemAnimator* a = item->GetFirstAnimator(); a; a = a->GetNextAnimator()) all.push_back(a);
        return all;
    };
    {
        TestSupport::GeoFileBuilder b(0x01000098);
        b.AddEntityEntry(Corvax::kBodyEntity, b.AddEntity(0));
        TestSupport::RegisteredGeoFile file(b);
        ASSERT_TRUE(file.linked);
        item->m_GeoRef.Set(file.image.GeoFile(), 0x0300000E);
        ASSERT_TRUE(boss->SetUp());
        EXPECT_TRUE(animators().empty()) << "no wheel, no body";
        EXPECT_EQ(boss->m_pWheel, nullptr);
        EXPECT_EQ(item->m_TargetFade, 1.0f);
        item->m_GeoRef.Set(nullptr, 0);
    }
    TestSupport::GeoFileBuilder b(0x01000099);
    b.AddEntityEntry(Corvax::kWheelEntity, b.AddEntity(0));
    b.AddEntityEntry(Corvax::kBodyEntity, b.AddEntity(0));
    TestSupport::RegisteredGeoFile file(b);
    ASSERT_TRUE(file.linked);
    item->m_GeoRef.Set(file.image.GeoFile(), 0x0300000E);
    boss->m_Sounds.RemoveAllSounds();
    ASSERT_TRUE(boss->SetUp());
    const std::vector<KWItemAnimator*> on = animators();
    ASSERT_EQ(on.size(), 2u);
    KWItemAnimator* wheel = boss->m_pWheel;
    ASSERT_NE(wheel, nullptr);
    EXPECT_EQ(wheel->m_GeoRef.m_Code, Corvax::kWheelEntity);
    EXPECT_EQ(on[0] == wheel ? on[1]->m_GeoRef.m_Code : on[0]->m_GeoRef.m_Code, Corvax::kBodyEntity);
    EXPECT_EQ(wheel->m_Position.x, 0.0f);
    EXPECT_FLOAT_EQ(wheel->m_Position.y, 3.1559999f);
    EXPECT_EQ(wheel->m_Position.z, 0.0f);
    EXPECT_NE(wheel->m_TransformFlags & 1, 0);
    EXPECT_EQ(wheel->m_WorldValid, 0);

    PlayerAt(0.0f);
    ASSERT_TRUE(boss->SetPath(kCorvaxRoad));
    item->m_Position = {-5.0f, 0, 0, 1};
    for (int frame = 0; frame < 3; ++frame) {
        item->m_WorldValid = wheel->m_WorldValid = 1;
        boss->Drive();
        EXPECT_EQ(item->m_WorldValid, 0);
        EXPECT_EQ(wheel->m_WorldValid, 0);
        EXPECT_LT(boss->m_WheelAngle, 0.0f);
        EXPECT_EQ(wheel->m_Rotation.x, boss->m_WheelAngle);
        EXPECT_EQ(wheel->m_Rotation.y, 0.0f);
        EXPECT_EQ(wheel->m_Rotation.z, 0.0f);
    }
    for (KWItemAnimator* a : on) item->RemoveAnimator(a);
    item->m_GeoRef.Set(nullptr, 0);
}

// Every frame, even without a road, the boss is lit from the floor under it: the floor's
// colour (0.75, 0.25, 0) through the level's lighting row (scale 1, weight 0.5) becomes
// its ambient at once; the row's floor (0.4) still holds the darker components.
TEST_F(CorvaxTest, LitFromTheFloorUnderIt)
{
    FindLevelTableRow(0x0100000d);
    KWGeoBaseEntity* floor = FloorFaceMap::Floor(*maps, kCorvaxFloor);
    floorMap->SetFloor(floor);
    FloorFaceMap::SetFloorColour(floor, 0x7F602000u);
    item->m_Position = {0, 1, 0, 1};
    boss->UpdateActive();
    const KWVector& target = boss->m_Lighting.m_TargetAmbient;
    EXPECT_NEAR(target.x, 0.5726424f, 1e-5f);
    EXPECT_NEAR(target.y, 0.3226424f, 1e-5f);
    EXPECT_NEAR(target.z, 0.1976424f, 1e-5f);
    const float* ambient = boss->m_Lighting.m_LightSet.m_Ambient;
    EXPECT_NEAR(ambient[0], 0.5726424f, 1e-5f);
    EXPECT_NEAR(ambient[1], 0.4f, 1e-6f);
    EXPECT_NEAR(ambient[2], 0.4f, 1e-6f);
}
