// Ball tracks: lanes from the lane records, every ball made in the first update, the
// idle search, the random spread over lanes and where it stops, the pattern feed (rows,
// rounds, the pause and the degenerate lanes, rows and intervals), short tables, balls
// that cannot be made, and the kill of every ball with the track.
#include "Code/Game/items/XItemHandler_Track.h"

#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemHandler_TBall.h"
#include "Code/Game/items/XPathManager.h"
#include "Code/Game/items/XTBallThrottle.h"
#include "Code/Game/items/XTrackLane.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/core/KWHeap.h"
#include "Kordwell/math/KWRandom.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWItemAnimator_Map.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/InventoryDefinitions.h"
#include "tests/support/RecordingTrigger.h"
#include "tests/support/TrackDataBuilder.h"
#include "tests/support/engine/GeoFileSet.h"
#include "tests/support/engine/HeapWalker.h"
#include "tests/support/engine/TestItemEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

using TestSupport::MapFileFixture;
using TestSupport::MapSpec;
using TestSupport::TrackLaneSpec;
using TestSupport::TrackPatternRow;
using TestSupport::TrackSpawnSpec;

namespace {

constexpr HashCode kTrackFile = 0x01000061, kTrackBall = 0x02000401, kTrackLoop = 0x0B000401,
                   kTrackOpenA = 0x0B000402, kTrackOpenB = 0x0B000403, kTrackOnePoint = 0x0B000404;
constexpr uint16_t kTraffic = 0, kJoyRide = 1, kRace = 2, kPattern = 3;

// The looped square (segments 16, 6, 16, 6) and two parallel open lanes of three
// 2-unit segments (and a closing one of 6).
MapSpec TrackMap()
{
    MapSpec m = MapSpec::Row(2);
    m.paths = {MapSpec::Path::Through(kTrackLoop, {{2, 0, 2}, {18, 0, 2}, {18, 0, 8}, {2, 0, 8}}, MapSpec::Path::kLooped),
               MapSpec::Path::Through(kTrackOpenA, {{1, 0, 4}, {3, 0, 4}, {5, 0, 4}, {7, 0, 4}}),
               MapSpec::Path::Through(kTrackOpenB, {{1, 0, 6}, {3, 0, 6}, {5, 0, 6}, {7, 0, 6}}),
               MapSpec::Path::Through(kTrackOnePoint, {{5, 0, 5}})};
    return m;
}

uint32_t TrackHeapInUse()
{
    uint32_t used = 0;
    for (const HeapBlockInfo& b : HeapBlocks(*g_CurrentHeap)) used += b.free ? 0 : b.size;
    return used;
}

struct TrackData {
    std::vector<TrackSpawnSpec> spawns;
    std::vector<TrackLaneSpec> lanes;
    std::vector<TrackPatternRow> rows{};
    bool shortLanes = false;  // the lane item claims more records than its part holds
    bool rowTable = false;    // the pattern table is there even without rows
};

class BallTrackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        maps = std::make_unique<MapFileFixture>(std::vector<MapSpec>{TrackMap()});
        ASSERT_TRUE(maps->Linked());
        KWItemAnimator_Map* map = g_GameItemEnv.AddMap(maps->File(), MapFileFixture::Code(0), nullptr);
        ASSERT_NE(map, nullptr);
        map->m_State.m_Zones[0].m_Visible = 1;
        map->m_State.m_Zones[1].m_Visible = 1;
        g_GameItemEnv.m_PathManager.CreateLists();
        g_GameItemEnv.m_PathManager.Build();
        savedFactor = g_FrameRate.frameFactor;
        g_FrameRate.frameFactor = 1.0f;
        savedRandom = g_Random.GetState();
        g_Random.Seed(7);
        XTBallThrottle::Reset();
        owner = static_cast<TestSupport::RecordingTrigger*>(TestSupport::RecordingTrigger::Create());
        owner->m_Position = {6, 0, 8.5f, 0};
    }
    void TearDown() override
    {
        g_GameItemEnv.ClearLevelItems();
        delete owner;
        g_GameItemEnv.m_PathManager.Clear();
        g_GameItemEnv.ReleaseMaps();
        ReleaseGeoFileByHash(kTrackFile, true);
        files.reset();
        g_FrameRate.frameFactor = savedFactor;
        g_Random.Seed(savedRandom);
        XTBallThrottle::Reset();
    }
    // Mounts the data file and makes the track's item with a built track.
    XItemHandler_Track* Make(const TrackData& d, bool pattern = false, int32_t rounds = 0, float interval = 0.0f)
    {
        TestSupport::GeoFileBuilder b(kTrackFile);
        const float lo[3] = {-0.5f, 0.0f, -0.5f}, hi[3] = {0.5f, 1.0f, 0.5f};
        b.AddEntityEntry(kTrackBall, b.AddEntity(0, 0x601, 148, 1.0f, lo, hi));
        TestSupport::GeoFileBuilder::DataItem lanes = TestSupport::TrackLaneItem(d.lanes);
        if (d.shortLanes) lanes.count = 0x10000000;
        b.AddEntry(TestSupport::kGeoType20, XItemHandler_Track::kSpawnEntity,
                   b.AddItemList(0, {TestSupport::TrackSpawnItem(d.spawns), lanes}));
        if (!d.rows.empty() || d.rowTable)
            b.AddEntry(TestSupport::kGeoType20, XItemHandler_Track::kPatternEntity, b.AddItemList(0, {TestSupport::TrackPatternItem(d.rows)}));
        files.reset();  // one mounted set at a time
        files = std::make_unique<TestSupport::GeoFileSet>();
        files->Mount({{kTrackFile, TestSupport::GeoFileSet::Bytes(b)}});
        trackItem = XGameItemEnv::CreateItem(nullptr, 0, &XItemHandler_Track::s_Class);
        trackItem->SetOwnerTrigger(owner);
        g_GameItemEnv.AddItem(trackItem, 1, 0);
        auto* track = static_cast<XItemHandler_Track*>(trackItem->m_pHandler);
        EXPECT_TRUE(track->Build(owner, kTrackFile, pattern, 0, 0, rounds, interval));
        return track;
    }
    static int Running(const XItemHandler_Track* track)
    {
        int n = 0;
        for (const XTrackBallRecord& b : track->m_Balls) n += b.handler->IsRunning() ? 1 : 0;
        return n;
    }
    // The running balls' lane parameters on a lane, lowest first.
    static std::vector<float> OnLane(const XItemHandler_Track* track, int lane)
    {
        std::vector<float> out;
        for (const XTrackBallRecord& b : track->m_Balls)
            if (b.handler->IsRunning() && b.handler->m_pLane == track->m_Lanes[lane]) out.push_back(b.handler->m_LaneParameter);
        std::sort(out.begin(), out.end());
        return out;
    }

    std::unique_ptr<MapFileFixture> maps;
    std::unique_ptr<TestSupport::GeoFileSet> files;
    TestSupport::InventoryApp app;
    TestSupport::RecordingTrigger* owner = nullptr;
    XItem* trackItem = nullptr;
    float savedFactor = 1.0f;
    uint32_t savedRandom = 0;
};

TEST_F(BallTrackTest, EveryBallIsMadeInTheFirstUpdate)
{
    XItemHandler_Track* track = Make({{{kTrackBall, 3, kTraffic}, {0x02000000, 0, kTraffic}, {kTrackBall, 1, kRace}},
                                      {{0x0B000000}, {kTrackLoop, 2.0f, 30.0f, 30.0f}}});
    // The first record names no path: no lane, and the loop is matched to record 0.
    ASSERT_EQ(track->m_Lanes.GetCount(), 1);
    EXPECT_EQ(track->m_LaneCount, 1);
    EXPECT_EQ(track->m_Lanes[0]->m_PointCount, 4);
    ASSERT_EQ(track->m_CreatedCounts.GetCount(), 3);

    track->UpdateActive();
    ASSERT_EQ(track->m_Balls.GetCount(), 4);
    EXPECT_EQ(track->m_BallCount, 4);
    EXPECT_EQ(track->m_Distributed, 1);
    for (const XTrackBallRecord& b : track->m_Balls) {
        ASSERT_NE(b.item, nullptr);
        EXPECT_EQ(g_GameItemEnv.ValidateItem(b.item), b.item);
        EXPECT_EQ(b.item->GetKind(), 91);
        EXPECT_EQ(b.item->m_GameListMask, 0x4000u);
        EXPECT_EQ(b.item->m_CategoryMask, 0x4u);  // environment list 2
        EXPECT_EQ(b.handler->m_pOwnerTrigger, owner);
    }
    EXPECT_EQ(track->m_Balls[3].kind, kRace);
    EXPECT_EQ(track->m_CreatedCounts[0], 3);
    EXPECT_EQ(track->m_CreatedCounts[2], 1);
    track->UpdateActive();
    EXPECT_EQ(track->m_Balls.GetCount(), 4);
}

// A spawn record naming 0x02000000 means entity 0: the file's first entity, the ball.
TEST_F(BallTrackTest, EntityZeroMakesBallsFromTheFilesFirstEntity)
{
    XItemHandler_Track* track = Make({{{0x02000000, 2, kTraffic}}, {{kTrackOnePoint}}});
    track->UpdateActive();
    ASSERT_EQ(track->m_Balls.GetCount(), 2);
    for (const XTrackBallRecord& b : track->m_Balls) EXPECT_EQ(b.item->GetKind(), 91);
}

TEST_F(BallTrackTest, TheIdleSearchNeverStartsAtTheLastBallYetReachesIt)
{
    XItemHandler_Track* track = Make({{{kTrackBall, 4, kTraffic}}, {{kTrackOnePoint}}});
    track->UpdateActive();  // the lane carries no balls: all stay idle
    ASSERT_EQ(track->m_Balls.GetCount(), 4);
    EXPECT_EQ(Running(track), 0);
    for (int i = 0; i < 200; ++i) EXPECT_NE(track->FindIdleBall(), 3);
    for (int k = 0; k < 3; ++k) track->m_Balls[k].handler->m_Running = 1;
    EXPECT_EQ(track->FindIdleBall(), 3);
    track->m_Balls[3].handler->m_Running = 1;
    EXPECT_EQ(track->FindIdleBall(), -1);
}

TEST_F(BallTrackTest, OneBallIsFoundFromIndexZero)
{
    XItemHandler_Track* track = Make({{{kTrackBall, 1, kTraffic}}, {{kTrackOnePoint}}});
    track->UpdateActive();
    const uint32_t before = g_Random.GetState();
    EXPECT_EQ(track->FindIdleBall(), 0);
    EXPECT_EQ(g_Random.GetState(), before);  // no draw
}

TEST_F(BallTrackTest, SpreadingStopsOnAWrapOrBeforeTheLastPoint)
{
    // Spacing 10 on the loop of 44: 10, 20, 30, 40 and the wrap to 6 (the last one
    // placed); spacing 1 on the open lane: 0.5 to 3.0, none past the last point.
    XItemHandler_Track* track = Make({{{kTrackBall, 16, kTraffic}},
                                      {{kTrackLoop, 2.0f, 10.0f, 10.0f}, {kTrackOpenA, 2.0f, 1.0f, 1.0f}}});
    track->UpdateActive();
    const std::vector<float> loop = OnLane(track, 0), open = OnLane(track, 1);
    ASSERT_EQ(loop.size(), 5u);
    const float expected[] = {0.375f, 0.625f, 1.25f, 2.5f, 3.125f};
    for (size_t i = 0; i < 5; ++i) EXPECT_NEAR(loop[i], expected[i], 1e-4f) << i;
    ASSERT_EQ(open.size(), 6u);
    EXPECT_FLOAT_EQ(open.back(), 3.0f);
    EXPECT_EQ(Running(track), 11);
}

TEST_F(BallTrackTest, RidersStartTogetherAtThePointNearestTheTrigger)
{
    XItemHandler_Track* track = Make({{{kTrackBall, 2, kRace}, {kTrackBall, 1, kJoyRide}}, {{kTrackLoop}}});
    track->UpdateActive();
    // Point 3 (2, 0, 8) is nearest: every rider starts there (the spread goes back to
    // the previous parameter for each one), without a lateral offset.
    EXPECT_EQ(OnLane(track, 0), (std::vector<float>{3.0f, 3.0f, 3.0f}));
    EXPECT_EQ(track->m_Balls[0].handler->m_LateralOffset + track->m_Balls[1].handler->m_LateralOffset +
                  track->m_Balls[2].handler->m_LateralOffset,
              0.0f);
}

// Riders mixed with traffic (spacing 1, never reaching the wrap): a rider that comes after
// a rider and then a traffic ball finds the spread already past its point 3 and ends it,
// leaving the rest idle. Which order the idle search takes depends on the draw, so over
// the seeds some spreads end early; whenever one does, a traffic ball sits beyond point 3.
TEST_F(BallTrackTest, ARiderAfterTrafficPastItsPointEndsTheSpread)
{
    bool sawEarlyEnd = false;
    for (uint32_t k = 1; k < 40; ++k) {
        g_Random.Seed(k * 0x9E3779B9u);
        XItemHandler_Track* track =
            Make({{{kTrackBall, 3, kRace}, {kTrackBall, 2, kTraffic}}, {{kTrackLoop, 2.0f, 1.0f, 1.0f}}});
        track->UpdateActive();
        ASSERT_EQ(track->m_Balls.GetCount(), 5);
        bool trafficPastRiders = false;
        for (const XTrackBallRecord& b : track->m_Balls) {
            if (!b.handler->IsRunning()) continue;
            if (b.kind == kRace) { EXPECT_EQ(b.handler->m_LaneParameter, 3.0f) << k; }
            trafficPastRiders |= b.kind == kTraffic && b.handler->m_LaneParameter > 3.0f;
        }
        if (Running(track) < 5) {
            sawEarlyEnd = true;
            EXPECT_TRUE(trafficPastRiders) << k;
            EXPECT_GE(Running(track), 3) << k;  // a rider, a traffic ball and the rider that ends it
        }
        trackItem->Kill();
        g_GameItemEnv.ClearLevelItems();
        ReleaseGeoFileByHash(kTrackFile, true);
    }
    EXPECT_TRUE(sawEarlyEnd) << "some order puts a rider after a rider and a traffic ball";
}

TEST_F(BallTrackTest, LateralOffsetsKeepTheOuterLanesInside)
{
    bool sawLeft = false, sawRight = false;
    for (uint32_t seed = 1; seed < 40; ++seed) {
        g_Random.Seed(seed);
        XItemHandler_Track* track = Make({{{kTrackBall, 12, kTraffic}},
                                          {{kTrackLoop, 2.0f, 8.0f, 12.0f}, {kTrackLoop, 2.0f, 8.0f, 12.0f},
                                           {kTrackLoop, 2.0f, 8.0f, 12.0f}}});
        track->UpdateActive();
        for (const XTrackBallRecord& b : track->m_Balls) {
            const float e = b.handler->m_LateralOffset;
            if (!b.handler->IsRunning()) continue;
            EXPECT_TRUE(e == 0.0f || std::fabs(e) > 0.1f) << e;
            EXPECT_LE(std::fabs(e), 0.3f) << e;  // within 0.3 of the lane
            EXPECT_EQ(b.handler->m_Speed, 2.0f);  // the lane's speed, not its spacing
            if (b.handler->m_pLane == track->m_Lanes[0]) { EXPECT_GE(e, 0.0f); }
            if (b.handler->m_pLane == track->m_Lanes[2]) { EXPECT_LE(e, 0.0f); }
            sawLeft |= e < 0.0f;
            sawRight |= e > 0.0f;
        }
        trackItem->Kill();
        g_GameItemEnv.ClearLevelItems();
        ReleaseGeoFileByHash(kTrackFile, true);
    }
    EXPECT_TRUE(sawLeft && sawRight);
}

TEST_F(BallTrackTest, TheGapIsDrawnBetweenTheLanesSpacings)
{
    // Spacing 1 to 1.5 on 2-unit segments: the first ball lands 1 to 1.5 units in, at a
    // parameter of 0.5 up to 0.75; over the seeds both halves of the range turn up.
    bool sawShort = false, sawLong = false;
    for (uint32_t k = 1; k < 30; ++k) {
        const uint32_t seed = k * 0x9E3779B9u;  // seeds far apart: small ones draw alike at first
        g_Random.Seed(seed);
        XItemHandler_Track* track = Make({{{kTrackBall, 1, kTraffic}}, {{kTrackOpenA, 2.0f, 1.0f, 1.5f}}});
        track->UpdateActive();
        const std::vector<float> on = OnLane(track, 0);
        ASSERT_EQ(on.size(), 1u) << seed;
        EXPECT_GE(on[0], 0.5f) << seed;
        EXPECT_LT(on[0], 0.75f) << seed;
        sawShort |= on[0] < 0.625f;
        sawLong |= on[0] > 0.625f;
        trackItem->Kill();
        g_GameItemEnv.ClearLevelItems();
        ReleaseGeoFileByHash(kTrackFile, true);
    }
    EXPECT_TRUE(sawShort && sawLong);
}

TEST_F(BallTrackTest, OnlyTheFirstEightLanesTakePartInThePattern)
{
    // Nine lanes, every row full: lanes 0-7 get a ball per row, the ninth none.
    const TrackPatternRow full{1, 1, 1, 1, 1, 1, 1, 1};
    XItemHandler_Track* track = Make({{{kTrackBall, 40, kPattern}}, std::vector<TrackLaneSpec>(9, {kTrackOpenA, 60.0f}),
                                      {full, full}},
                                     true, 1, 1.0f);
    track->UpdateActive();
    for (int n = 0; n < 8; ++n) EXPECT_FALSE(OnLane(track, n).empty()) << n;
    EXPECT_TRUE(OnLane(track, 8).empty());
    // Nothing was fed from a ninth pattern state that does not exist.
    EXPECT_EQ(track->m_ItemB, 0);
    EXPECT_EQ(track->m_ItemC, 0);
}

TEST_F(BallTrackTest, ThePatternFillsBackFromTheFarEndAndFeedsTheStart)
{
    // Rows for lanes 0 and 1, the last row first: row 2 at t = 2, row 1 at t = 1; then
    // row 0 enters at the start once the balls rolled one interval.
    XItemHandler_Track* track = Make({{{kTrackBall, 10, kPattern}},
                                      {{kTrackOpenA, 60.0f}, {kTrackOpenB, 60.0f}},
                                      {{1, 1}, {1, 0}, {0, 1}}},
                                     true, 3, 2.0f);
    track->UpdateActive();
    EXPECT_EQ(OnLane(track, 0), std::vector<float>{1.0f});
    EXPECT_EQ(OnLane(track, 1), std::vector<float>{2.0f});
    const XTrackPatternState& p = track->m_PatternStates[0];
    EXPECT_EQ(p.row, 0);
    EXPECT_EQ(p.round, 0);
    EXPECT_FLOAT_EQ(p.timer, 2.0f);  // two feeds in the first update, one unit each

    track->UpdateActive();  // the timer passes the interval: row 0 at the start
    EXPECT_EQ(OnLane(track, 0), (std::vector<float>{0.0f, 1.0f}));
    EXPECT_EQ(OnLane(track, 1), (std::vector<float>{0.0f, 2.0f}));
    EXPECT_EQ(p.row, 2);
    EXPECT_EQ(p.round, 1);
    for (const XTrackBallRecord& b : track->m_Balls)
        if (b.handler->IsRunning()) { EXPECT_EQ(b.handler->m_pPath, track->m_Lanes[0]->m_pPath); }

    // Paused: no feed, no timer.
    track->m_Paused = 1;
    for (int i = 0; i < 10; ++i) track->UpdateActive();
    EXPECT_FLOAT_EQ(track->m_PatternStates[0].timer, 0.0f);
    EXPECT_EQ(Running(track), 4);
}

TEST_F(BallTrackTest, AllZeroRowsStillCountRoundsUpToTheLimit)
{
    XItemHandler_Track* track = Make({{{kTrackBall, 4, kPattern}}, {{kTrackOpenA, 60.0f}}, {{0}, {0}}}, true, 2, 0.5f);
    for (int i = 0; i < 50; ++i) track->UpdateActive();
    EXPECT_EQ(Running(track), 0);
    EXPECT_EQ(track->m_PatternStates[0].round, 2);
    const float timer = track->m_PatternStates[0].timer;
    track->UpdateActive();  // over the limit: the feed has stopped
    EXPECT_EQ(track->m_PatternStates[0].timer, timer);
}

TEST_F(BallTrackTest, DegenerateLanesRowsAndIntervalsFeedNothingAndEnd)
{
    struct Case {
        const char* name;
        std::vector<TrackLaneSpec> lanes;
        std::vector<TrackPatternRow> rows;
        float interval;
        int running;
        bool rowTable = false;
        uint16_t balls = 8;
    } cases[] = {
        {"one-point lane", {{kTrackOnePoint, 60.0f}}, {{1}}, 1.0f, 0},
        {"no rows", {{kTrackOpenA, 60.0f}}, {}, 1.0f, 0},
        {"empty row table", {{kTrackOpenA, 60.0f}}, {}, 1.0f, 0, true},
        {"negative interval", {{kTrackOpenA, 60.0f}}, {{1}}, -1.0f, 0},
        {"zero interval", {{kTrackOpenA, 60.0f}}, {{1}}, 0.0f, 2},         // one ball a feed, never a hang
        {"looped first lane", {{kTrackLoop, 60.0f}}, {{1}}, 5.0f, 5},      // the backward wrap ends the fill at 0
        {"a single ball is fed", {{kTrackOpenA, 60.0f}}, {{1}}, 1.0f, 1, false, 1},
        // Balls follow the first lane's path: without it no lane is fed, nor a lane of its own
        // that has nowhere to go.
        {"one-point first lane", {{kTrackOnePoint, 60.0f}, {kTrackOpenA, 60.0f}}, {{1, 1}}, 1.0f, 0},
        {"one-point second lane", {{kTrackOpenA, 60.0f}, {kTrackOnePoint, 60.0f}}, {{0, 1}}, 1.0f, 0},
    };
    for (const Case& c : cases) {
        XItemHandler_Track* track = Make({{{kTrackBall, c.balls, kPattern}}, c.lanes, c.rows, false, c.rowTable}, true, 100, c.interval);
        track->UpdateActive();
        EXPECT_EQ(Running(track), c.running) << c.name;
        if (c.rows.empty()) { EXPECT_EQ(track->m_PatternStates[0].started, 0) << "without rows no pattern starts"; }
        trackItem->Kill();
        g_GameItemEnv.ClearLevelItems();
        ReleaseGeoFileByHash(kTrackFile, true);
    }
}

TEST_F(BallTrackTest, RecordsAreTakenAgainWhenTheFileImageMoves)
{
    XItemHandler_Track* track = Make({{{kTrackBall, 2, kTraffic}}, {{kTrackLoop, 2.0f, 5.0f, 5.0f}}});
    const uint8_t* spawns = track->m_pSpawnRecords;
    const uint8_t* lanes = track->m_pLaneRecords;
    ASSERT_NE(spawns, nullptr);
    // Stale pointers of an image that moved: the next update reads the file again.
    static const uint8_t kStale[20] = {};
    track->m_pSpawnRecords = kStale;
    track->m_pLaneRecords = kStale;
    ++track->m_pDataFile->m_Generation;
    track->UpdateActive();
    EXPECT_EQ(track->m_pSpawnRecords, spawns);
    EXPECT_EQ(track->m_pLaneRecords, lanes);
    EXPECT_EQ(track->m_Balls.GetCount(), 2);
}

TEST_F(BallTrackTest, AShortTableReadsAsAbsent)
{
    XItemHandler_Track* track = Make({{{kTrackBall, 2, kTraffic}}, {{kTrackLoop}}, {}, true});
    EXPECT_EQ(track->m_LaneRecordCount, 0);
    EXPECT_EQ(track->m_Lanes.GetCount(), 0);
    EXPECT_EQ(track->m_SpawnRecordCount, 1);
    track->UpdateActive();
    EXPECT_EQ(track->m_Balls.GetCount(), 0);  // no lane records: no balls
    // A lane count left from an earlier image does not outlive a new image whose table
    // is short: the lanes read as absent again.
    track->m_LaneRecordCount = 1;
    ++track->m_pDataFile->m_Generation;
    track->UpdateActive();
    EXPECT_EQ(track->m_pLaneRecords, nullptr);
    EXPECT_EQ(track->m_LaneRecordCount, 0);
    EXPECT_EQ(track->m_SpawnRecordCount, 1);
    EXPECT_EQ(track->m_Balls.GetCount(), 0);
}

TEST_F(BallTrackTest, ABallThatCannotBeMadeIsSkippedButCounted)
{
    XItemHandler_Track* track = Make({{{0x02000499, 2, kTraffic}, {kTrackBall, 1, kTraffic}, {kTrackBall, 1, 7}},
                                      {{kTrackLoop, 2.0f, 5.0f, 5.0f}}});
    track->UpdateActive();
    ASSERT_EQ(track->m_Balls.GetCount(), 1);  // the unknown entity and the unknown kind make none
    EXPECT_EQ(track->m_CreatedCounts[0], 2);
    EXPECT_EQ(track->m_CreatedCounts[2], 1);
    EXPECT_EQ(track->m_Distributed, 1);
    EXPECT_EQ(Running(track), 1);
}

TEST_F(BallTrackTest, TheTrackKillsEveryBallWhenItGoes)
{
    const uint32_t before = TrackHeapInUse();
    XItemHandler_Track* track = Make({{{kTrackBall, 5, kTraffic}}, {{kTrackLoop, 2.0f, 5.0f, 5.0f}}});
    track->UpdateActive();
    std::vector<XItem*> balls;
    for (const XTrackBallRecord& b : track->m_Balls) balls.push_back(b.item);
    ASSERT_EQ(balls.size(), 5u);
    // The track behind its balls in the world: they are still updated once after the
    // track went (killed, not yet removed).
    g_GameItemEnv.RemoveItem(trackItem);
    g_GameItemEnv.AddItemLast(trackItem, 1);
    trackItem->Kill();
    // Two removal passes for the track (marked, then deleted), two for its balls.
    for (int i = 0; i < 4; ++i) g_GameItemEnv.Update();
    for (XItem* ball : balls) EXPECT_EQ(g_GameItemEnv.ValidateItem(ball), nullptr);
    EXPECT_EQ(g_GameItemEnv.ValidateItem(trackItem), nullptr);
    ReleaseGeoFileByHash(kTrackFile, true);
    files.reset();
    EXPECT_TRUE(HeapIsConsistent(*g_CurrentHeap));
    EXPECT_LE(TrackHeapInUse(), before);
}

}  // namespace
