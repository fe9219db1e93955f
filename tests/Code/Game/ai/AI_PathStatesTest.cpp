// The path states on the AI arena with a map of paths: walking a straight path with
// point data (play once, play for a time), turning back at its end, a missing path; a
// network walk of a drawn number of points, once; flying a looped and an open curve.
#include "Code/Game/ai/AI_FollowFlyingPath.h"
#include "Code/Game/ai/AI_FollowNetworkPath.h"
#include "Code/Game/ai/AI_FollowPath.h"
#include "Code/Game/items/XItem.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/math/KWAngle.h"
#include "Kordwell/math/KWRandom.h"
#include "tests/support/engine/AIStateFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr float kPathTestPi = std::numbers::pi_v<float>;
constexpr HashCode kStraightPath = 0x0B000031, kLoopedPath = 0x0B000032, kNetworkPath = 0x0B000033,
                   kOpenFlyPath = 0x0B000034, kEmptyPath = 0x0B000035, kMissingPath = 0x0B000036;

// A straight 10-point path along +x, 2 units apart (point 3 plays 0x09000021 once, point 6 plays
// 0x09000022 for half a second), a looped 6-point ring at height 2, a small network (a
// square round a centre point), an open 4-point flight and a path without points.
std::vector<TestSupport::MapSpec::Path> PathStatesMap()
{
    using Path = TestSupport::MapSpec::Path;
    std::vector<std::array<float, 3>> straight;
    for (int i = 0; i < 10; ++i) straight.push_back({1.0f + 2.0f * float(i), 0.0f, 0.0f});
    Path line = Path::Through(kStraightPath, straight);
    line.points[3].dataKind = 1;
    line.points[3].dataValue = 0x21;
    line.points[6].dataKind = 2;
    line.points[6].dataValue = 0x22;
    line.points[6].SetDataTime(0.5f);
    std::vector<std::array<float, 3>> ring;
    for (int i = 0; i < 6; ++i) {
        const float a = float(i) * kPathTestPi / 3.0f;
        ring.push_back({5.0f + 3.0f * std::sin(a), 2.0f, 3.0f * std::cos(a)});
    }
    return {line, Path::Through(kLoopedPath, ring, Path::kLooped),
            Path::Network(kNetworkPath, {{5, 0, 0}, {3, 0, -2}, {7, 0, -2}, {7, 0, 2}, {3, 0, 2}},
                          {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 2}, {2, 3}, {3, 4}, {4, 1}}),
            Path::Through(kOpenFlyPath, {{2, 1, 0}, {4, 1, 0}, {6, 1, 0}, {8, 1, 0}}), Path(kEmptyPath)};
}

class AIPathStatesTest : public TestSupport::AIStateFixture {
protected:
    // The character on the straight path's first point.
    AIPathStatesTest() : AIStateFixture(0, 4, PathStatesMap()) {}
    // The character on the point, then one frame of the list.
    void ArriveAt(const KWVector& point)
    {
        item->m_Position = {point.x, point.y, point.z, 1.0f};
        c->m_MainList.Update();
    }
    KWVector StraightPoint(int i) const { return {1.0f + 2.0f * float(i), 0.0f, 0.0f, 1.0f}; }
};

}  // namespace

// The walk: each point reached sets the next target (the heading follows); the data of
// point 3 plays its animation until the animation ends, that of point 6 for 30 frames;
// at the last point the walk turns back.
TEST_F(AIPathStatesTest, FollowPathAppliesPointDataAndTurnsBack)
{
    auto* f = new AI_FollowPath;
    f->Setup(c, kStraightPath, 0.5f);
    ASSERT_TRUE(f->IsSetUp());
    ASSERT_TRUE(c->AddController(f, 0));
    c->m_MainList.Update();
    ASSERT_EQ(c->m_MainList.GetCurrent(), f);
    EXPECT_EQ(f->m_Controller.m_TargetPoint, 1) << "standing on point 0";
    EXPECT_NEAR(c->m_DesiredHeading, kPathTestPi / 2, 1e-5f);
    for (int i = 1; i < 3; ++i) ArriveAt(StraightPoint(i));
    EXPECT_EQ(f->m_Phase, AI_FollowPath::kWalk);
    ArriveAt(StraightPoint(3));
    EXPECT_EQ(f->m_Phase, AI_FollowPath::kPlayOnce);
    EXPECT_EQ(c->m_NextAnim, 0x09000021u);
    c->m_DesiredHeading = 0.0f;
    for (int frame = 0; frame < 50; ++frame) c->m_MainList.Update();
    EXPECT_EQ(f->m_Phase, AI_FollowPath::kPlayOnce) << "until the animation ends";
    EXPECT_FLOAT_EQ(c->m_DesiredHeading, 0.0f) << "no walking meanwhile";
    SendAnimEnd();
    c->m_MainList.Update();
    EXPECT_EQ(f->m_Phase, AI_FollowPath::kWalk);
    EXPECT_NEAR(c->m_DesiredHeading, kPathTestPi / 2, 1e-5f);
    ArriveAt(StraightPoint(4));
    ArriveAt(StraightPoint(5));
    ArriveAt(StraightPoint(6));
    EXPECT_EQ(f->m_Phase, AI_FollowPath::kPlayForTime);
    int frames = 1;
    while (f->m_Phase == AI_FollowPath::kPlayForTime && frames < 100) {
        EXPECT_EQ(c->m_NextAnim, 0x09000022u);
        c->m_MainList.Update();
        ++frames;
    }
    EXPECT_EQ(frames, 31) << "the arrival and 29 more frames play, the 31st walks";
    for (int i = 7; i < 10; ++i) ArriveAt(StraightPoint(i));
    EXPECT_EQ(f->m_Controller.m_TargetPoint, 8) << "back from the end";
    EXPECT_NEAR(AngleDelta(c->m_DesiredHeading, -kPathTestPi / 2), 0.0f, 1e-5f);
}

// A path that cannot be found is logged; the state never runs, the idle goes on.
TEST_F(AIPathStatesTest, MissingPathNeverRuns)
{
    auto* f = new AI_FollowPath;
    testing::internal::CaptureStderr();
    f->Setup(c, kMissingPath, 0.5f);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Failed to find path"), std::string::npos) << log;
    EXPECT_FALSE(f->IsSetUp());
    ASSERT_TRUE(c->AddController(f, 0));
    for (int frame = 0; frame < 3; ++frame) c->m_MainList.Update();
    EXPECT_NE(c->m_MainList.GetCurrent(), f);
    EXPECT_EQ(f->GetPriority(), 1);
}

// A network walk with count 5 and spread 2 starts at the point nearest the character,
// takes linked points, and passes 3 to 7 points (as drawn) before it never runs again.
TEST_F(AIPathStatesTest, NetworkWalkPassesItsDrawnCountOnce)
{
    std::set<int32_t> counts;
    for (int draw = 0; draw < 12; ++draw) {
        AI_FollowNetworkPath probe;
        probe.Setup(c, kNetworkPath, 0.5f, 5, 2);
        EXPECT_GE(probe.m_PointCount, 3);
        EXPECT_LE(probe.m_PointCount, 7);
        counts.insert(probe.m_PointCount);
    }
    EXPECT_GE(counts.size(), 3u) << "the count is drawn";
    auto* n = new AI_FollowNetworkPath;
    n->Setup(c, kNetworkPath, 0.5f, 5, 2);
    ASSERT_TRUE(c->AddController(n, 0));
    item->m_Position = {6.2f, 0.0f, 1.3f, 1.0f};  // nearest the network's point 3, outside its radius
    c->m_MainList.Update();
    ASSERT_EQ(c->m_MainList.GetCurrent(), n);
    EXPECT_EQ(n->m_Controller.m_TargetPoint, 3);
    XPath* path = n->m_Controller.GetPath();
    ASSERT_NE(path, nullptr);
    int previous = 3;
    for (int visited = 0; visited < n->m_PointCount; ++visited) {
        ASSERT_EQ(c->m_MainList.GetCurrent(), n) << visited;
        const XPathPoint* p = path->GetPointRecord(n->m_Controller.m_TargetPoint);
        ASSERT_NE(p, nullptr);
        ArriveAt({p->x, p->y, p->z, 1.0f});
        // Each new target is linked to the point reached.
        GrowableArray<int16_t> linked{0, 8};
        path->ListLinkedPoints(previous, &linked);
        bool isLinked = false;
        for (int i = 0; i < linked.GetCount(); ++i) isLinked |= linked[i] == n->m_Controller.m_TargetPoint;
        EXPECT_TRUE(isLinked) << previous << " -> " << n->m_Controller.m_TargetPoint;
        previous = n->m_Controller.m_TargetPoint;
    }
    EXPECT_EQ(n->m_PointsPassed, n->m_PointCount);
    for (int frame = 0; frame < 5; ++frame) c->m_MainList.Update();
    EXPECT_NE(c->m_MainList.GetCurrent(), n) << "walked once";
    EXPECT_EQ(n->GetPriority(), 1);
}

// Flying a looped curve: the character is placed on the curve, faces along it, and wraps
// round to the start; an open curve is flown to its end, where the character turns about
// (at most pi/120 a frame at frame factor 1) and flies back. A path without points is
// never flown.
TEST_F(AIPathStatesTest, FlyingPathLoopsOrTurnsBack)
{
    AI_FollowFlyingPath empty;
    empty.Setup(c, kEmptyPath, 0.2f, 0.0f, 0);
    EXPECT_EQ(empty.GetBasePriority(), 1);

    AI_FollowFlyingPath ring;
    ring.Setup(c, kLoopedPath, 0.3f, 0.0f, 0x090000d0);
    EXPECT_EQ(ring.GetBasePriority(), 15);
    EXPECT_EQ(ring.m_Spline.GetCount(), 9) << "6 points and the first three again";
    ring.Enter();
    EXPECT_EQ(c->m_NextAnim, 0x090000d0u);
    float last = 0.0f;
    bool wrapped = false;
    for (int frame = 0; frame < 400 && !wrapped; ++frame) {
        ring.Update();
        wrapped = ring.m_Parameter < last;
        last = ring.m_Parameter;
        EXPECT_EQ(ring.m_Reverse, 0);
    }
    EXPECT_TRUE(wrapped);
    EXPECT_NEAR(item->m_Position.y, 2.0f, 0.2f) << "on the ring";
    for (int frame = 0; frame < 60; ++frame) ring.Update();
    const KWVector on = ring.m_Spline.Evaluate(ring.m_Parameter);
    EXPECT_NEAR(item->m_Position.x, on.x, 1e-4f);
    EXPECT_NEAR(item->m_Position.z, on.z, 1e-4f);
    // Turning towards the curve's direction, at most pi/120 a frame.
    const float heading = ring.m_Spline.GetHeading(ring.m_Parameter, 0.01f);
    const float before = std::fabs(AngleDelta(item->m_Rotation.y, heading));
    const float yaw = item->m_Rotation.y;
    ring.Update();
    EXPECT_LE(std::fabs(AngleDelta(yaw, item->m_Rotation.y)), kPathTestPi / 120.0f + 1e-5f);
    EXPECT_LT(std::fabs(AngleDelta(item->m_Rotation.y, ring.m_Spline.GetHeading(ring.m_Parameter, 0.01f))),
              before + kPathTestPi / 30.0f);

    for (float factor : {1.0f, 2.0f}) {
        g_FrameRate.frameFactor = factor;
        AI_FollowFlyingPath open;
        open.Setup(c, kOpenFlyPath, 0.25f, 0.0f, 0);
        open.Enter();
        item->m_Rotation.y = kPathTestPi / 2;
        int frames = 0;
        while (open.m_Phase == AI_FollowFlyingPath::kFly && frames < 200) {
            open.Update();
            ++frames;
        }
        ASSERT_EQ(open.m_Phase, AI_FollowFlyingPath::kTurnBack) << factor;
        EXPECT_EQ(open.m_Reverse, 1);
        EXPECT_NEAR(item->m_Position.x, 8.0f, 0.3f) << "at the end";
        int turning = 0;
        while (open.m_Phase == AI_FollowFlyingPath::kTurnBack && turning < 300) {
            const float before = item->m_Rotation.y;
            open.Update();
            EXPECT_LE(std::fabs(AngleDelta(before, item->m_Rotation.y)), kPathTestPi * factor / 120.0f + 1e-5f);
            ++turning;
        }
        EXPECT_EQ(turning, factor == 1.0f ? 120 : 60) << "half a turn at pi/2 a second";
        const float x = item->m_Position.x;
        open.Update();
        EXPECT_LT(item->m_Position.x, x) << "flying back";
    }
    g_FrameRate.frameFactor = 1.0f;

    // The ends of the open curve (4 points: parameters 0 to 3) lie 0.0001 inside: flying
    // back turns about only below 0.0001, flying forward only beyond 2.9999.
    struct End {
        uint8_t reverse;
        float parameter;
        bool turns;
    } ends[] = {{1, 0.0001f, false}, {1, 0.00009f, true}, {0, 2.9998f, false}, {0, 2.99995f, true}};
    for (const End& e : ends) {
        AI_FollowFlyingPath open;
        open.Setup(c, kOpenFlyPath, 0.25f, 0.0f, 0);
        open.Enter();
        open.m_Reverse = e.reverse;
        open.m_Parameter = e.parameter;
        open.Update();
        EXPECT_EQ(open.m_Phase, e.turns ? AI_FollowFlyingPath::kTurnBack : AI_FollowFlyingPath::kFly)
            << int(e.reverse) << " " << e.parameter;
        EXPECT_EQ(open.m_Reverse, e.turns ? 1 - e.reverse : e.reverse) << e.parameter;
    }
}
