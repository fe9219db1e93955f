// Track balls and their lanes: lane segments, positions, advances that wrap and lanes
// that cannot carry balls; the throttle's rounds; balls hiding on unseen segments and
// coming back unsmoothed, smoothing and its snap, bumps and their cooldown, pattern
// balls parking at the lane end; race balls waiting for the start mode, catching up,
// counting laps and choosing their map marker; joy-ride points sending link values.
#include "Code/Game/app/XGameApp.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemHandler_TBall.h"
#include "Code/Game/items/XItemHandler_TBall_JoyRide.h"
#include "Code/Game/items/XItemHandler_TBall_Race.h"
#include "Code/Game/items/XItemHandler_TBall_Traffic.h"
#include "Code/Game/items/XItemHandler_TBall_TrafficPattern.h"
#include "Code/Game/items/XPath.h"
#include "Code/Game/items/XPathManager.h"
#include "Code/Game/items/XTBallThrottle.h"
#include "Code/Game/items/XTrackLane.h"
#include "Code/Game/player/XCameraMode.h"
#include "Code/Game/player/XItemHandler_Camera.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/world/KWItemAnimator_Map.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/InventoryDefinitions.h"
#include "tests/support/RecordingTrigger.h"
#include "tests/support/engine/TestItemEnv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using TestSupport::MapFileFixture;
using TestSupport::MapSpec;

namespace {

constexpr HashCode kTBallLoop = 0x0B000301, kTBallOpen = 0x0B000302, kTBallOnePoint = 0x0B000303,
                   kTBallFlat = 0x0B000304, kTBallEntity = 0x02000301;

// Zone 0 covers x 0..10, zone 1 x 10..20. The looped square has segments of 16, 6, 16
// and 6 units; segments 0 and 3 start in zone 0, segments 1 and 2 in zone 1. The open
// lane runs along z = 5 in zone 0 and has a lap marker at point 1 and a value point
// (0x100 to links 0 and 2) at point 2.
MapSpec TBallMap()
{
    MapSpec m = MapSpec::Row(2);
    MapSpec::Path open = MapSpec::Path::Through(kTBallOpen, {{1, 0, 5}, {3, 0, 5}, {5, 0, 5}, {7, 0, 5}});
    open.points[1].dataKind = XItemHandler_TBall::kPointLapMarker;
    open.points[2].dataKind = XItemHandler_TBall::kPointSendValue;
    open.points[2].dataValue = 0x100;
    open.points[2].dataMask = 0x05;
    m.paths = {MapSpec::Path::Through(kTBallLoop, {{2, 0, 2}, {18, 0, 2}, {18, 0, 8}, {2, 0, 8}}, MapSpec::Path::kLooped),
               open, MapSpec::Path::Through(kTBallOnePoint, {{5, 0, 5}}),
               MapSpec::Path::Through(kTBallFlat, {{5, 0, 5}, {5, 0, 5}, {5, 0, 5}}, MapSpec::Path::kLooped)};
    return m;
}

class TBallRig : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto ballEntity = [](TestSupport::GeoFileBuilder& b) {
            const float lo[3] = {-0.5f, 0.0f, -0.5f}, hi[3] = {0.5f, 1.0f, 0.5f};
            b.AddEntityEntry(kTBallEntity, b.AddEntity(0, 0x601, 148, 1.0f, lo, hi));
        };
        maps = std::make_unique<MapFileFixture>(std::vector<MapSpec>{TBallMap()}, "LEVEL1", ballEntity);
        ASSERT_TRUE(maps->Linked());
        map = g_GameItemEnv.AddMap(maps->File(), MapFileFixture::Code(0), nullptr);
        ASSERT_NE(map, nullptr);
        ShowZones(true, true);
        g_GameItemEnv.m_PathManager.CreateLists();
        g_GameItemEnv.m_PathManager.Build();
        savedFactor = g_FrameRate.frameFactor;
        g_FrameRate.frameFactor = 1.0f;
        XTBallThrottle::Reset();
        loop = std::make_unique<XTrackLane>(kTBallLoop);
        open = std::make_unique<XTrackLane>(kTBallOpen);
    }
    void TearDown() override
    {
        loop.reset();
        open.reset();
        g_GameItemEnv.ClearLevelItems();
        g_GameItemEnv.m_PathManager.Clear();
        g_GameItemEnv.ReleaseMaps();
        g_FrameRate.frameFactor = savedFactor;
        g_PlayerItem = nullptr;
        XTBallThrottle::Reset();
    }
    void ShowZones(bool zone0, bool zone1)
    {
        map->m_State.m_Zones[0].m_Visible = zone0 ? 1 : 0;
        map->m_State.m_Zones[1].m_Visible = zone1 ? 1 : 0;
    }
    template <typename Kind>
    Kind* MakeBall()
    {
        XItem* item = XGameItemEnv::CreateItem(maps->File(), int32_t(kTBallEntity), &Kind::s_Class);
        g_GameItemEnv.AddItem(item, 4, 0);
        return static_cast<Kind*>(item->m_pHandler);
    }
    static void Start(XItemHandler_TBall* ball, XTrackLane* lane, float t, float speed)
    {
        ball->m_pLane = lane;
        ball->m_pPath = lane->m_pPath;
        ball->m_LaneParameter = t;
        ball->m_Speed = speed;
        ball->StartOnLane();
    }

    std::unique_ptr<MapFileFixture> maps;
    KWItemAnimator_Map* map = nullptr;
    float savedFactor = 1.0f;
    std::unique_ptr<XTrackLane> loop, open;
};

TEST_F(TBallRig, LaneSegmentsPositionsAndWrappingAdvances)
{
    ASSERT_EQ(loop->m_PointCount, 4);
    EXPECT_TRUE(loop->IsUsable());
    const float lengths[] = {16, 6, 16, 6};
    for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(loop->m_Segments[k].length, lengths[k]) << k;
    EXPECT_EQ(loop->m_Segments[0].zone, g_GameItemEnv.GetZoneCode({2, 0, 2, 0}));
    EXPECT_EQ(loop->m_Segments[1].zone, g_GameItemEnv.GetZoneCode({18, 0, 2, 0}));
    EXPECT_NE(loop->m_Segments[0].zone, loop->m_Segments[1].zone);

    KWVector p, d;
    loop->PositionAt(0.25f, &p, &d);
    EXPECT_FLOAT_EQ(p.x, 6.0f);
    EXPECT_FLOAT_EQ(d.x, 16.0f);
    loop->PositionAt(3.5f, &p);  // the closing segment, back to point 0
    EXPECT_FLOAT_EQ(p.x, 2.0f);
    EXPECT_FLOAT_EQ(p.z, 5.0f);

    struct Case {
        float t, d, expected;
    } cases[] = {
        {0.0f, 8.0f, 0.5f},      // within a segment
        {0.5f, 20.0f, 2.16667f},  // whole segment lengths are taken while walking on
        {3.9f, 1.2f, 0.1f},      // past the count: wraps
        {3.99999f, 0.5f, 0.08333f},  // just below the count: the start of segment 0
        {1.0f, 44.0f, 1.0f},     // a whole lap
    };
    for (const Case& c : cases) EXPECT_NEAR(loop->AdvanceByDistance(c.t, c.d), c.expected, 1e-3f) << c.t << " " << c.d;
}

TEST_F(TBallRig, LanesThatCannotCarryBallsLeaveTheParameterAlone)
{
    XTrackLane missing(0x0B0003FF), one(kTBallOnePoint), flat(kTBallFlat);
    EXPECT_EQ(missing.m_PointCount, 0);
    EXPECT_EQ(one.m_PointCount, 1);
    EXPECT_EQ(flat.m_PointCount, 3);
    for (const XTrackLane* lane : {&missing, &one, &flat}) {
        EXPECT_FALSE(lane->IsUsable());
        EXPECT_EQ(lane->AdvanceByDistance(0.5f, 3.0f), 0.5f);
    }
    EXPECT_FALSE(missing.IsSegmentVisible(0.0f));
    KWVector p;
    missing.PositionAt(1.0f, &p);
    EXPECT_EQ(p.x, 0.0f);
}

TEST_F(TBallRig, SegmentVisibilityFallsBackToTheNextSegment)
{
    ShowZones(false, true);
    EXPECT_TRUE(loop->IsSegmentVisible(0.5f));   // segment 0 unseen, segment 1 seen
    EXPECT_TRUE(loop->IsSegmentVisible(1.5f));
    EXPECT_FALSE(loop->IsSegmentVisible(3.5f));  // segments 3 and 0 both unseen
    EXPECT_TRUE(loop->IsSegmentVisible(0.0f));
    EXPECT_FALSE(loop->IsSegmentVisible(-0.5f));  // below 0: segment 0 alone
}

TEST_F(TBallRig, ThrottleAdmitsTwoARoundInTicketOrder)
{
    for (int i = 0; i < 5; ++i) EXPECT_EQ(XTBallThrottle::NextTicket(), i);
    // Five balls ask every frame; two are served per round, going on after the last one.
    const std::vector<std::vector<int>> rounds = {{0, 1}, {2, 3}, {4}, {0, 1}, {2, 3}};
    for (const std::vector<int>& expected : rounds) {
        std::vector<int> admitted;
        for (int ticket = 0; ticket < 5; ++ticket)
            if (XTBallThrottle::Admit(ticket, 2)) admitted.push_back(ticket);
        EXPECT_EQ(admitted, expected);
    }
}

TEST_F(TBallRig, SetUpParksTheBallWithItsRadiusAndTicket)
{
    auto* a = MakeBall<XItemHandler_TBall_Traffic>();
    auto* b = MakeBall<XItemHandler_TBall_Race>();
    EXPECT_EQ(a->m_Ticket, 0);
    EXPECT_EQ(b->m_Ticket, 1);
    EXPECT_FLOAT_EQ(a->m_Radius, 0.5f);
    EXPECT_FALSE(a->IsRunning());
    EXPECT_EQ(a->GetItem()->m_Flags & (XItem::FLAG_ACTIVE | XItem::FLAG_VISIBLE), 0);
    EXPECT_NE(a->GetItem()->GetFirstAnimator(), nullptr);
    // The hum, kept while in earshot, at level 100.
    ASSERT_EQ(a->m_Sounds.GetRecordCount(), 1);
    EXPECT_EQ(a->m_Sounds.GetRecord(0)->m_Id, HashCode(0x1AF00159));
    EXPECT_EQ(a->m_Sounds.GetRecord(0)->m_Volume, 100u);
    EXPECT_EQ(a->m_KindFlags, 0x10);
    EXPECT_EQ(b->m_KindFlags, 0x15);
    EXPECT_EQ(MakeBall<XItemHandler_TBall_JoyRide>()->m_KindFlags, 0x15);
    EXPECT_EQ(MakeBall<XItemHandler_TBall_TrafficPattern>()->m_KindFlags, 0x1A);
}

TEST_F(TBallRig, StartingPlacesTheBallOnItsLaneHeadingAlongIt)
{
    constexpr float kPi = 3.14159265f;
    // The loop runs +x along z = 2, +z along x = 18, then -x along z = 8. A side push
    // of 1 shifts the ball one unit to the right of its way: (d.z, 0, -d.x).
    struct Case {
        float t, side;
        KWVector at;
        float heading;
    } cases[] = {
        {0.5f, 0.0f, {10, 0.5f, 2, 0}, kPi / 2 + 2 * kPi},
        {1.5f, 0.0f, {18, 0.5f, 5, 0}, 2 * kPi},
        {2.5f, 0.0f, {10, 0.5f, 8, 0}, -kPi / 2 + 2 * kPi},
        {0.5f, 1.0f, {10, 0.5f, 1, 0}, kPi / 2 + 2 * kPi},
        {1.5f, -1.0f, {17, 0.5f, 5, 0}, 2 * kPi},
    };
    for (const Case& c : cases) {
        auto* ball = MakeBall<XItemHandler_TBall_Traffic>();
        XItem* item = ball->GetItem();
        ball->m_SidePush = c.side;
        ball->m_LateralOffset = 0.7f;  // left from an earlier run: cleared by the start
        item->m_Rotation.x = 0.25f;
        item->m_WorldValid = 1;
        Start(ball, loop.get(), c.t, 60.0f);
        EXPECT_NEAR(item->m_Position.x, c.at.x, 1e-4f) << c.t << " " << c.side;
        EXPECT_NEAR(item->m_Position.y, c.at.y, 1e-4f) << c.t << " " << c.side;
        EXPECT_NEAR(item->m_Position.z, c.at.z, 1e-4f) << c.t << " " << c.side;
        EXPECT_NEAR(item->m_Rotation.y, c.heading, 1e-4f) << c.t << " " << c.side;
        EXPECT_FLOAT_EQ(item->m_Rotation.x, 0.25f);
        EXPECT_EQ(item->m_RotationOrder, KW_EULER_XZY);
        EXPECT_EQ(ball->m_LateralOffset, 0.0f);
        EXPECT_EQ(item->m_WorldValid, 0);
        EXPECT_EQ(item->m_Flags & (XItem::FLAG_ACTIVE | XItem::FLAG_VISIBLE), XItem::FLAG_ACTIVE | XItem::FLAG_VISIBLE);
        EXPECT_TRUE(ball->IsRunning());
    }
}

TEST_F(TBallRig, BallsHideOnUnseenSegmentsAndComeBackUnsmoothed)
{
    auto* ball = MakeBall<XItemHandler_TBall_Traffic>();
    XItem* item = ball->GetItem();
    Start(ball, loop.get(), 0.5f, 60.0f);  // one unit a frame
    EXPECT_TRUE(ball->IsRunning());
    EXPECT_FLOAT_EQ(item->m_Position.x, 10.0f);
    EXPECT_FLOAT_EQ(item->m_Position.y, 0.5f);  // raised by the radius
    EXPECT_EQ(item->m_RotationOrder, KW_EULER_XZY);

    // Seen: the item moves a tenth of the way toward the lane position each frame.
    ball->UpdateActive();
    EXPECT_NEAR(ball->m_TargetPosition.x, 11.0f, 1e-4f);
    EXPECT_NEAR(item->m_Position.x, 10.1f, 1e-4f);
    EXPECT_GT(item->m_Rotation.x, 0.0f);  // rolled
    // 0.1 units on a ball of radius 0.5: atan2(0.2, 1) about the x axis; heading +x.
    EXPECT_NEAR(item->m_Rotation.x, 0.19739556f, 1e-5f);
    EXPECT_NEAR(item->m_Rotation.y, 1.5707963f, 1e-5f);
    EXPECT_EQ(ball->m_SegmentIndex, 0);
    // Admitted by the throttle: the floor probe runs from one unit above the ball,
    // down to four radii below it and up to two radii above.
    const KWShadowCastQuery& probe = ball->m_ShadowQuery;
    EXPECT_NEAR(probe.m_Position.x, 10.1f, 1e-4f);
    EXPECT_NEAR(probe.m_Position.y, 1.5f, 1e-5f);
    EXPECT_NEAR(probe.m_Position.z, 2.0f, 1e-5f);
    EXPECT_NEAR(probe.m_Lower, -1.5f, 1e-5f);
    EXPECT_NEAR(probe.m_Upper, 1.5f, 1e-5f);

    ShowZones(false, false);
    ball->UpdateActive();
    EXPECT_EQ(item->m_Position.y, XItemHandler_TBall::kHiddenY);
    EXPECT_EQ(item->m_Flags & XItem::FLAG_VISIBLE, 0);
    ball->UpdateActive();
    EXPECT_EQ(item->m_Position.y, XItemHandler_TBall::kHiddenY);

    ShowZones(true, true);
    ball->UpdateActive();
    EXPECT_NEAR(item->m_Position.x, 14.0f, 1e-4f);  // at its lane position at once
    EXPECT_FLOAT_EQ(item->m_Position.y, 0.5f);
    EXPECT_NE(item->m_Flags & XItem::FLAG_VISIBLE, 0);
}

TEST_F(TBallRig, ALargeFrameFactorSnapsToTheTarget)
{
    auto* ball = MakeBall<XItemHandler_TBall_Traffic>();
    Start(ball, loop.get(), 0.0f, 6.0f);
    g_FrameRate.frameFactor = 10.0f;
    ball->UpdateActive();  // ten frames of 0.1 units
    EXPECT_NEAR(ball->GetItem()->m_Position.x, 3.0f, 1e-4f);
    EXPECT_NEAR(ball->m_Movement.x, 1.0f, 1e-4f);
}

TEST_F(TBallRig, AnOpenLaneSendsItsTrafficBackToTheStart)
{
    auto* ball = MakeBall<XItemHandler_TBall_Traffic>();
    Start(ball, open.get(), 2.9f, 60.0f);  // two units a frame: past the last point
    ball->UpdateActive();
    EXPECT_LT(ball->m_LaneParameter, 0.0f);
    EXPECT_NEAR(ball->GetItem()->m_Position.x, ball->m_TargetPosition.x, 1e-5f);  // placed, not smoothed
    EXPECT_TRUE(ball->IsRunning());
}

TEST_F(TBallRig, BumpsTakeOneShoveASecond)
{
    TestSupport::InventoryApp app;
    XItemHandler_Camera camera;
    XItemHandler_Camera* savedCamera = g_CameraHandler;
    g_CameraHandler = &camera;
    auto* player = static_cast<XItem*>(XItem::Create());
    g_PlayerItem = player;

    auto* ball = MakeBall<XItemHandler_TBall_Traffic>();
    Start(ball, loop.get(), 0.25f, 60.0f);
    ball->UpdateActive();  // moving along +x
    XItem* item = ball->GetItem();
    const KWVector before = item->m_Position;
    player->m_Position = {item->m_Position.x, 0.5f, item->m_Position.z - 3.0f, 0};  // on its right

    item->m_WorldValid = 1;
    EXPECT_TRUE(ball->OnBumped());
    EXPECT_FLOAT_EQ(std::fabs(ball->m_SidePush), XItemHandler_TBall::kBumpPush);
    EXPECT_EQ(item->m_WorldValid, 0);  // moved: its matrix is rebuilt
    EXPECT_NEAR(std::fabs(item->m_Position.z - before.z), 0.8f, 1e-4f);
    ASSERT_NE(camera.GetCurrentMode(), nullptr);
    EXPECT_FLOAT_EQ(camera.GetCurrentMode()->m_ShakeAmplitude[2], 5.0f);  // strength 50
    EXPECT_FLOAT_EQ(camera.GetCurrentMode()->m_ShakeDuration, 15.0f / 60.0f);
    for (int i = 0; i < 60; ++i) {
        EXPECT_FALSE(ball->OnBumped()) << i;
        ball->UpdateActive();
    }
    // The push is sideways only: on the flat lane the ball keeps its height.
    EXPECT_NE(ball->m_SidePush, 0.0f);
    EXPECT_NEAR(std::fabs(ball->m_SidePush), 1.0f, 1e-4f);  // 1.6 less 0.01 a frame
    EXPECT_NEAR(item->m_Position.y, before.y, 1e-5f);
    EXPECT_TRUE(ball->OnBumped());

    // The side push decays to exactly 0.
    for (int i = 0; i < 200; ++i) ball->UpdateActive();
    EXPECT_EQ(ball->m_SidePush, 0.0f);

    // The shove takes the ball away from the player's side, whichever side that is;
    // a player dead ahead counts as on the left (the ball goes right, +z).
    struct Side {
        float dx, dz, shift;
    } sides[] = {{0.0f, -3.0f, 0.8f}, {0.0f, 3.0f, -0.8f}, {3.0f, 0.0f, 0.8f}};
    for (const Side& c : sides) {
        auto* other = MakeBall<XItemHandler_TBall_Traffic>();
        Start(other, loop.get(), 0.25f, 60.0f);
        other->UpdateActive();  // moving along +x
        XItem* shoved = other->GetItem();
        const float z = shoved->m_Position.z;
        player->m_Position = other->m_TargetPosition + KWVector{c.dx, 0, c.dz, 0};
        EXPECT_TRUE(other->OnBumped());
        EXPECT_NEAR(shoved->m_Position.z - z, c.shift, 1e-4f) << c.dx << " " << c.dz;
    }

    g_CameraHandler = savedCamera;
    g_PlayerItem = nullptr;
    delete player;
}

TEST_F(TBallRig, PatternBallsParkAtTheirLaneEnd)
{
    auto* ball = MakeBall<XItemHandler_TBall_TrafficPattern>();
    Start(ball, open.get(), 2.0f, 60.0f);
    ball->UpdateActive();  // along the path's points: 2 + 1/2
    EXPECT_NEAR(ball->m_LaneParameter, 2.5f, 1e-4f);
    EXPECT_TRUE(ball->IsRunning());
    ball->m_SidePush = 1.0f;  // shoved on its way
    ball->m_BumpCooldown = 30;
    ball->UpdateActive();
    EXPECT_FALSE(ball->IsRunning());
    EXPECT_EQ(ball->GetItem()->m_Flags & (XItem::FLAG_ACTIVE | XItem::FLAG_VISIBLE), 0);
    EXPECT_EQ(ball->m_SidePush, 0.0f);
    EXPECT_EQ(ball->m_BumpCooldown, 0);
    Start(ball, open.get(), 0.0f, 60.0f);  // idle balls start again, on the lane line
    EXPECT_TRUE(ball->IsRunning());
    EXPECT_NEAR(ball->GetItem()->m_Position.x, 1.0f, 1e-5f);
    EXPECT_NEAR(ball->GetItem()->m_Position.z, 5.0f, 1e-5f);
}

constexpr HashCode kTBallRaceMission = 0x54000077;

struct TBallRaceApp : TestSupport::InventoryApp {
    const GrowableArray<XMissionDefinition>* GetMissionDefinitions() override { return &missions; }
    GrowableArray<XMissionDefinition> missions{0, 4};
};

class TBallRaceRig : public TBallRig {
protected:
    void SetUp() override
    {
        TBallRig::SetUp();
        TestSupport::AddMissionDefinition(app.missions, kTBallRaceMission, 0x47000077);
        owner = static_cast<TestSupport::RecordingTrigger*>(TestSupport::RecordingTrigger::Create());
        for (int i = 0; i < 3; ++i) {
            links[i] = static_cast<TestSupport::RecordingTrigger*>(TestSupport::RecordingTrigger::Create());
            owner->SetLink(i, links[i]);
        }
        player = new XItemHandler_Player;
        g_PlayerHandler = player;
    }
    void TearDown() override
    {
        delete owner;
        for (auto* l : links) delete l;
        g_PlayerHandler = nullptr;
        delete player;
        TBallRig::TearDown();
    }

    TBallRaceApp app;
    TestSupport::RecordingTrigger* owner = nullptr;
    TestSupport::RecordingTrigger* links[3] = {};
    XItemHandler_Player* player = nullptr;
};

TEST_F(TBallRaceRig, RaceBallsWaitForTheStartModeToPass)
{
    auto* ball = MakeBall<XItemHandler_TBall_Race>();
    Start(ball, loop.get(), 0.0f, 60.0f);
    for (int i = 0; i < 5; ++i) ball->UpdateActive();
    EXPECT_EQ(ball->m_LaneParameter, 0.0f);  // the start mode never showed

    app.PushMode(XItemHandler_TBall_Race::kStartMode);
    ball->UpdateActive();
    ball->UpdateActive();
    EXPECT_EQ(ball->m_StartCounter, 2);
    EXPECT_EQ(ball->m_LaneParameter, 0.0f);
    app.PopMode(XItemHandler_TBall_Race::kStartMode, true);
    ball->UpdateActive();
    EXPECT_GT(ball->m_LaneParameter, 0.0f);
}

TEST_F(TBallRaceRig, RaceBallsCatchUpWithAPlayerJustAhead)
{
    auto* playerItem = static_cast<XItem*>(XItem::Create());
    g_PlayerItem = playerItem;
    auto* ball = MakeBall<XItemHandler_TBall_Race>();
    ball->m_StartCounter = 2;
    Start(ball, loop.get(), 0.0f, 6.0f);
    struct Case {
        float ahead;
        bool boosted;
    } cases[] = {{-40.0f, false}, {20.0f, false}, {40.0f, true}, {60.0f, false}};
    for (const Case& c : cases) {
        ball->m_Speed = 6.0f;
        ball->m_CatchUpTimer = 0.0f;
        ball->m_Movement = {0.1f, 0, 0, 0};
        playerItem->m_Position = ball->GetItem()->m_Position + KWVector{c.ahead, 0, 0, 0};
        ball->UpdateActive();
        EXPECT_FLOAT_EQ(ball->m_Speed, c.boosted ? 6.0f * 1.4f : 6.0f) << c.ahead;
        EXPECT_FLOAT_EQ(ball->m_CatchUpTimer, c.boosted ? 60.0f : 0.0f) << c.ahead;
    }
    // The boost lasts 60 frames, then the saved speed returns.
    ball->m_Speed = 6.0f;
    ball->m_Movement = {0.1f, 0, 0, 0};
    playerItem->m_Position = ball->GetItem()->m_Position + KWVector{40.0f, 0, 0, 0};
    ball->UpdateActive();
    for (int i = 0; i < 59; ++i) ball->UpdateActive();
    EXPECT_FLOAT_EQ(ball->m_Speed, 6.0f * 1.4f);
    ball->UpdateActive();
    EXPECT_FLOAT_EQ(ball->m_Speed, 6.0f);
    g_PlayerItem = nullptr;
    delete playerItem;
}

TEST_F(TBallRaceRig, LapsAfterTheThirdTellLinkZeroUnlessTheRaceIsClosed)
{
    auto* ball = MakeBall<XItemHandler_TBall_Race>();
    ball->m_pOwnerTrigger = owner;
    ball->m_StartCounter = 2;
    Start(ball, open.get(), 0.0f, 0.0f);
    const auto lap = [&] {
        ball->m_SegmentIndex = 0;  // off the marker, then onto it
        ball->m_LastSegment = 0;
        ball->m_LaneParameter = 1.0f;
        ball->UpdateActive();
    };
    for (int i = 0; i < 3; ++i) lap();
    EXPECT_EQ(ball->m_LapCount, 3);
    EXPECT_TRUE(links[0]->messages.empty());
    lap();
    lap();
    ASSERT_EQ(links[0]->messages.size(), 2u);
    EXPECT_EQ(links[0]->messages[0].message, 0x100u);

    // Link 1 holds the race mission: closed, no more messages.
    links[1]->m_Parameters[0] = kTBallRaceMission;
    player->m_Missions.Set(kTBallRaceMission, XMissionTable::kCompleted);
    lap();
    EXPECT_EQ(links[0]->messages.size(), 3u);  // completed is not closed
    player->m_Missions.Set(kTBallRaceMission, XMissionTable::kClosed);
    ASSERT_TRUE(ball->IsRaceMissionClosed());
    lap();
    EXPECT_EQ(links[0]->messages.size(), 3u);
}

TEST_F(TBallRaceRig, TheMapMarkerFollowsLinkOnesMark)
{
    auto* ball = MakeBall<XItemHandler_TBall_Race>();
    EXPECT_EQ(ball->GetMarkerValue(), 2);  // no owner
    ball->m_pOwnerTrigger = owner;
    EXPECT_EQ(ball->GetMarkerValue(), 0);
    links[1]->m_State |= KWTrigger::STATE_MARKED;
    EXPECT_EQ(ball->GetMarkerValue(), 1);
    owner->SetLink(1, nullptr);
    EXPECT_EQ(ball->GetMarkerValue(), 2);
}

TEST_F(TBallRaceRig, JoyRideBallsStayShownOnUnseenSegments)
{
    auto* ball = MakeBall<XItemHandler_TBall_JoyRide>();
    ball->m_pOwnerTrigger = owner;
    Start(ball, loop.get(), 0.5f, 60.0f);
    ShowZones(false, false);
    ball->UpdateActive();
    XItem* item = ball->GetItem();
    EXPECT_NEAR(item->m_Position.x, 10.1f, 1e-4f);  // still smoothed toward its lane
    EXPECT_FLOAT_EQ(item->m_Position.y, 0.5f);
    EXPECT_NE(item->m_Flags & XItem::FLAG_VISIBLE, 0);
}

TEST_F(TBallRaceRig, JoyRidePointsSendTheirValueAlongTheMask)
{
    auto* ball = MakeBall<XItemHandler_TBall_JoyRide>();
    ball->m_pOwnerTrigger = owner;
    Start(ball, open.get(), 1.5f, 60.0f);  // half a unit a frame: segment 1, then 2
    ball->UpdateActive();
    EXPECT_EQ(ball->m_SegmentIndex, 2);
    ASSERT_EQ(links[0]->messages.size(), 1u);
    EXPECT_EQ(links[0]->messages[0].message, 0x100u);
    EXPECT_TRUE(links[1]->messages.empty());
    EXPECT_EQ(links[2]->messages.size(), 1u);
    ball->UpdateActive();  // the same segment: nothing new
    EXPECT_EQ(links[0]->messages.size(), 1u);
}

}  // namespace
