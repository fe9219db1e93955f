// Path controllers on a map's paths: the walk's ping-pong and wrap, placement and
// reversal, the timed hop with the point data it reaches (messages along the owning
// trigger's links, the trigger's switch-off, a switch to another path), random branches
// of a network, the path switch's settlement with the trigger, the vehicle's facing and
// its speed in turns, and the trigger's controller factory.
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemHandler.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Code/Game/items/XPath.h"
#include "Code/Game/items/XPath_Spline.h"
#include "Code/Game/items/XSpline.h"
#include "Code/Game/items/XPathController.h"
#include "Code/Game/items/XPathController_Lift.h"
#include "Code/Game/items/XPathController_Platform.h"
#include "Code/Game/items/XPathController_Vehicle.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/math/KWRandom.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/RecordingTrigger.h"
#include "tests/support/engine/TestItemEnv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

using TestSupport::MapFileFixture;
using TestSupport::MapSpec;
using TestSupport::RecordingTrigger;

namespace {

constexpr HashCode kOpen = 0x0B000021, kLoop = 0x0B000022, kBranch = 0x0B000023, kFar = 0x0B000024,
                   kNet = 0x0B000025, kLift = 0x0B000026, kCurve = 0x0B000027,
                   kLoopCurve = 0x0B000028, kFlagged = 0x0B000029, kFlaggedBranch = 0x0B00002A,
                   kOffByQuarter = 0x0B00002B, kOffByThird = 0x0B00002C;

MapSpec ControllerMap()
{
    MapSpec m = MapSpec::Row(2);
    MapSpec::Path open = MapSpec::Path::Through(kOpen, {{0, 0, 0}, {10, 0, 0}, {20, 0, 0}}, 0x4);
    open.points[1].dataKind = 4;
    open.points[1].dataValue = 0x100;
    open.points[1].dataMask = 0x05;
    open.points[2].dataKind = 8;
    MapSpec::Path loop =
        MapSpec::Path::Through(kLoop, {{0, 0, 0}, {10, 0, 0}, {10, 0, 10}, {0, 0, 10}}, MapSpec::Path::kLooped);
    loop.points[1].dataKind = 9;
    loop.points[1].dataValue = 0x23;  // kBranch
    loop.points[3].dataKind = 9;
    loop.points[3].dataValue = 0x24;  // kFar: shares no point
    m.paths = {open, loop, MapSpec::Path::Through(kBranch, {{10, 0, 0.1f}, {10, 0, -10}}),
               MapSpec::Path::Through(kFar, {{50, 0, 0}, {60, 0, 0}}),
               MapSpec::Path::Network(kNet, {{0, 0, 0}, {5, 0, 0}, {5, 0, 5}, {9, 0, 0}, {30, 0, 0}},
                                      {{0, 1}, {1, 2}, {3, 1}})};
    // A lift shaft: point 1 a stop point, point 2 a call point (also a stop point).
    MapSpec::Path lift = MapSpec::Path::Through(kLift, {{100, 0, 0}, {100, 10, 0}, {100, 20, 0}});
    lift.points[1].flags = 0x30;
    lift.points[2].flags = 16;
    m.paths.push_back(lift);
    m.paths.push_back(MapSpec::Path::Through(kCurve, {{200, 0, 0}, {210, 0, 0}, {210, 0, 10}, {200, 0, 10}},
                                             MapSpec::Path::kSpline));
    m.paths.push_back(MapSpec::Path::Through(kLoopCurve, {{300, 0, 0}, {310, 0, 0}, {310, 0, 10}, {300, 0, 10}},
                                             MapSpec::Path::kSpline | MapSpec::Path::kLooped));
    // Point 1 carries flag bit 3 (a re-attach point), which the branch touches.
    MapSpec::Path flagged = MapSpec::Path::Through(kFlagged, {{400, 0, 0}, {410, 0, 0}, {420, 0, 0}});
    flagged.points[1].flags = 0x8;
    m.paths.push_back(flagged);
    m.paths.push_back(MapSpec::Path::Through(kFlaggedBranch, {{410, 0, 0.1f}, {410, 0, -10}}));
    // Paths whose first points lie 0.25 (0.0625 squared) and 0.3 (0.09) from the loop's point 1.
    m.paths.push_back(MapSpec::Path::Through(kOffByQuarter, {{10, 0, -0.25f}, {10, 0, -10}}));
    m.paths.push_back(MapSpec::Path::Through(kOffByThird, {{10.3f, 0, 0}, {20, 0, -10}}));
    return m;
}

// An owning trigger that also records the path it is told of and its point.
class PathOwner : public RecordingTrigger {
public:
    void SetPathOverride(HashCode path) override { overrides.push_back(path); }
    void SetPathPoint(int32_t point) override { points.push_back(point); }
    std::vector<HashCode> overrides;
    std::vector<int32_t> points;
};

class PathControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Maps = std::make_unique<MapFileFixture>(std::vector<MapSpec>{ControllerMap()});
        ASSERT_TRUE(m_Maps->Linked());
        ASSERT_NE(g_GameItemEnv.AddMap(m_Maps->File(), MapFileFixture::Code(0), nullptr), nullptr);
        g_GameItemEnv.m_PathManager.CreateLists();
        g_GameItemEnv.m_PathManager.Build();
        item = static_cast<XItem*>(XItem::Create());
        owner = new PathOwner;
        for (int i = 0; i < 3; ++i) {
            links[i] = new RecordingTrigger;
            links[i]->m_MapIndex = int16_t(10 + i);
            owner->SetLink(i, links[i]);
        }
        owner->m_MapIndex = 5;
        item->m_pOwnerTrigger = owner;
        SetFrameRate(60);
        m_RandomState = g_Random.GetState();
    }
    void TearDown() override
    {
        delete controller;
        delete item;
        delete owner;
        for (RecordingTrigger* l : links) delete l;
        g_GameItemEnv.m_PathManager.Clear();
        g_GameItemEnv.ReleaseMaps();
        g_Random.Seed(m_RandomState);  // branches draw from the shared generator
        SetFrameRate(60);
    }
    // The item's game physics (the item owns it).
    XItemPhysics* AddPhysics()
    {
        auto* physics = new XItemPhysics();
        item->SetPhysics(physics);
        return physics;
    }
    // A controller of the class on the path, placed at point `at`.
    template <typename T = XPathController>
    T* Make(HashCode path, int32_t at, const KWClassRecord* record = &XPathController::s_Class)
    {
        controller = static_cast<XPathController*>(record->Create());
        controller->m_pItem = item;
        controller->m_PathId = path;
        EXPECT_TRUE(controller->AttachPath());
        controller->PlaceAtPoint(at);
        return static_cast<T*>(controller);
    }

    // A controller on the spline path from point 0 at speed 10, its item on physics
    // without gravity; answers the path's spline.
    const XSpline* StartOnSpline(HashCode path, XItemPhysics** physics)
    {
        Make(path, 0);
        *physics = AddPhysics();
        (*physics)->m_Flags |= XItemPhysics::PHYS_NO_GRAVITY;
        controller->ComputeHeading();
        controller->m_Speed = controller->m_TargetSpeed = 10.0f;
        return controller->GetPath()->GetSpline();
    }

    std::unique_ptr<MapFileFixture> m_Maps;
    XItem* item = nullptr;
    PathOwner* owner = nullptr;
    RecordingTrigger* links[3] = {};
    XPathController* controller = nullptr;
    uint32_t m_RandomState = 0;
};

}  // namespace

TEST_F(PathControllerTest, WalkPingPongsOnOpenPathsAndWrapsOnLoopedOnes)
{
    // The reversing flag (0 or 1) as each target is taken: set at an open path's end,
    // cleared at its start, never set on a loop.
    for (const auto& [path, expected, reversing] :
         {std::tuple{kOpen, std::vector<int32_t>{1, 2, 1, 0, 1, 2, 1}, std::vector<int>{0, 0, 1, 1, 0, 0, 1}},
          std::tuple{kLoop, std::vector<int32_t>{1, 2, 3, 0, 1, 2}, std::vector<int>{0, 0, 0, 0, 0, 0}}}) {
        SCOPED_TRACE(path);
        Make(path, 0);
        std::vector<int32_t> visited{controller->m_TargetPoint};
        std::vector<int> flags{controller->m_Reversing};
        while (visited.size() < expected.size()) {
            visited.push_back(controller->AdvanceToNextPoint());
            flags.push_back(controller->m_Reversing);
        }
        EXPECT_EQ(visited, expected);
        EXPECT_EQ(flags, reversing);
        // Backward, a loop wraps from point 0 to its last point.
        if (path == kLoop) {
            controller->m_Reversing = 1;
            std::vector<int32_t> back;
            for (int k = 0; k < 5; ++k) back.push_back(controller->AdvanceToNextPoint());
            EXPECT_EQ(back, (std::vector<int32_t>{1, 0, 3, 2, 1}));
            EXPECT_EQ(controller->m_Reversing, 1);
        }
        delete controller;
        controller = nullptr;
    }
    // Placement puts the item on the point; reversal turns the walk and the heading.
    Make(kOpen, 1);
    EXPECT_FLOAT_EQ(item->m_Position.x, 10.0f);
    EXPECT_EQ(item->m_WorldValid, 0);
    EXPECT_EQ(controller->m_PreviousPoint, 1);
    EXPECT_EQ(controller->m_TargetPoint, 2);
    EXPECT_TRUE(controller->IsAtEnd(false) == false);
    item->m_Position = {14, 3, 0, 1};
    controller->Reverse();
    // Heading: the unit vector toward the new target (10, 0, 0), w 0.
    EXPECT_NEAR(controller->m_Heading.x, -0.8f, 1e-6f);
    EXPECT_NEAR(controller->m_Heading.y, -0.6f, 1e-6f);
    EXPECT_EQ(controller->m_Heading.z, 0.0f);
    EXPECT_EQ(controller->m_Heading.w, 0.0f);
    EXPECT_EQ(controller->m_TargetPoint, 1);
    EXPECT_EQ(controller->m_PreviousPoint, 2);
    EXPECT_TRUE(controller->IsAtEnd(false));
    EXPECT_FALSE(controller->IsAtEnd(true));  // reversing: the end is point 0
    EXPECT_EQ(controller->GetPreviousPointIndex(), 2u);
    // Reversed again, the walk goes forward: on from point 1 to 2.
    controller->Reverse();
    EXPECT_EQ(controller->m_Reversing, 0);
    EXPECT_EQ(controller->m_PreviousPoint, 1);
    EXPECT_EQ(controller->m_TargetPoint, 2);
    item->m_Position = {3, 0, 0, 1};
    controller->PlaceAtNearestPoint();
    EXPECT_EQ(controller->m_PreviousPoint, 0);
    controller->m_pPath = nullptr;
    EXPECT_EQ(controller->GetPreviousPointIndex(), 0xFFFFu);
    KWVector p;
    EXPECT_FALSE(controller->GetTargetPoint(&p));
}

TEST_F(PathControllerTest, TimedHopActsOnPointDataOncePerArrival)
{
    Make(kOpen, 0);
    controller->m_Speed = controller->m_TargetSpeed = 5.0f;
    // First hop: onto point 1 (kind 4, value 0x100, links 0 and 2), then toward point 2.
    ASSERT_TRUE(controller->Update(2, 0));
    EXPECT_FLOAT_EQ(item->m_Position.x, 10.0f);
    EXPECT_EQ(controller->m_TargetPoint, 2);
    EXPECT_EQ(controller->m_Arrived, 1);
    EXPECT_NEAR(controller->m_Timer, std::sqrt(101.0f) / 5.0f, 1e-5f);
    EXPECT_EQ(links[0]->messages, (std::vector<RecordingTrigger::Message>{{0x100, 5}}));
    EXPECT_TRUE(links[1]->messages.empty());
    EXPECT_EQ(links[2]->messages.size(), 1u);
    // The timer runs down before the next hop; a second handling of the same target
    // point sends nothing.
    controller->Update(3, 0);
    EXPECT_FLOAT_EQ(item->m_Position.x, 10.0f);
    controller->m_TargetPoint = 1;
    controller->m_Timer = 0.0f;
    controller->Update(2, 0);
    EXPECT_EQ(links[0]->messages.size(), 1u);
    // Point 2 (kind 8) switches the own trigger off.
    controller->m_TargetPoint = 2;
    controller->m_Timer = 0.0f;
    controller->Update(2, 0);
    EXPECT_FLOAT_EQ(item->m_Position.x, 20.0f);
    EXPECT_EQ(owner->messages, (std::vector<RecordingTrigger::Message>{{KWTrigger::MSG_OFF, 5}}));
    EXPECT_EQ(controller->m_TargetPoint, 1);  // turned back at the open end
}

TEST_F(PathControllerTest, PathSwitchWaitsForASharedPointAndTellsTheTrigger)
{
    Make(kLoop, 0);
    // Point 1 (kind 9, 0x23): the branch path touches it, so the switch happens there.
    controller->m_Timer = 0.0f;
    controller->Update(2, 0);
    EXPECT_EQ(controller->m_PathId, kBranch);
    EXPECT_EQ(controller->GetPath()->GetId(), kBranch);
    EXPECT_EQ(controller->m_PendingPathId, 0xFFFFFFFFu);
    EXPECT_EQ(owner->overrides, std::vector<HashCode>{kBranch});
    EXPECT_EQ(owner->points, std::vector<int32_t>{-1});

    // A path that shares no point with the target stays pending; the same path is
    // only confirmed to the trigger.
    delete controller;
    controller = nullptr;
    Make(kLoop, 2);
    controller->m_PendingPathId = kFar;
    controller->SwitchPath();
    EXPECT_EQ(controller->m_PathId, kLoop);
    EXPECT_EQ(controller->m_PendingPathId, kFar);
    controller->m_PendingPathId = kLoop;
    controller->SwitchPath();
    EXPECT_EQ(owner->overrides, (std::vector<HashCode>{kBranch, kLoop}));
    EXPECT_EQ(controller->m_PendingPathId, 0xFFFFFFFFu);

    // Shared means within 0.075 squared of the target point.
    for (const auto& [pending, switched] : {std::pair{kOffByThird, false}, std::pair{kOffByQuarter, true}}) {
        SCOPED_TRACE(pending);
        delete controller;
        controller = nullptr;
        Make(kLoop, 0);  // target: point 1 at (10, 0, 0)
        item->m_Position = {10, 0, 0, 1};
        controller->m_PendingPathId = pending;
        controller->SwitchPath();
        EXPECT_EQ(controller->m_PathId, switched ? pending : kLoop);
        EXPECT_EQ(controller->m_PendingPathId, switched ? 0xFFFFFFFFu : pending);
    }
}

// Flag bit 3 of the point reached takes the pending path there; a point without it keeps
// the path and the request.
TEST_F(PathControllerTest, PointFlagBitThreeSwitchesToThePendingPath)
{
    for (const auto& [path, pending, switched] :
         {std::tuple{kFlagged, kFlaggedBranch, true}, std::tuple{kOpen, kBranch, false}}) {
        SCOPED_TRACE(path);
        owner->overrides.clear();
        Make(path, 0);
        controller->m_PendingPathId = pending;
        controller->m_Timer = 0.0f;
        controller->Update(2, 0);
        EXPECT_EQ(controller->m_PreviousPoint, 1);
        EXPECT_EQ(controller->m_PathId, switched ? pending : path);
        EXPECT_EQ(controller->m_PendingPathId, switched ? 0xFFFFFFFFu : pending);
        EXPECT_EQ(owner->overrides, switched ? std::vector<HashCode>{pending} : std::vector<HashCode>{});
        delete controller;
        controller = nullptr;
    }
}

TEST_F(PathControllerTest, NetworkBranchesPickALinkedPoint)
{
    Make(kNet, 0);  // target 1, linked to 0, 2 and 3
    std::vector<int> seen(5, 0);
    for (int k = 0; k < 40; ++k) {
        controller->m_TargetPoint = 1;
        const int32_t next = controller->ChooseRandomBranch();
        ASSERT_TRUE(next == 0 || next == 2 || next == 3) << next;
        EXPECT_EQ(controller->m_PreviousPoint, 1);
        ++seen[size_t(next)];
    }
    EXPECT_GT(seen[0] * seen[2] * seen[3], 0);
    // A point without links keeps its target.
    controller->m_TargetPoint = 4;
    controller->m_PreviousPoint = 3;
    EXPECT_EQ(controller->ChooseRandomBranch(), 4);
    EXPECT_EQ(controller->m_PreviousPoint, 3);
}

TEST_F(PathControllerTest, AttachFindsTheNearestPathOfKindFourWithoutAnId)
{
    controller = static_cast<XPathController*>(XPathController::Create());
    controller->m_pItem = item;
    item->m_Position = {12, 0, 1, 1};
    ASSERT_TRUE(controller->AttachPath());
    EXPECT_EQ(controller->m_PathId, kOpen);  // the one path of list 2
    HashCode none = 0;
    controller->AttachPathById(&none);
    controller->AttachPathById(nullptr);
    EXPECT_EQ(controller->m_PathId, kOpen);
    const HashCode far = kFar;
    controller->AttachPathById(&far);
    EXPECT_EQ(controller->GetPath()->GetId(), kFar);
    // An id of 0 is none as well: the nearest path again.
    controller->m_PathId = 0;
    ASSERT_TRUE(controller->AttachPath());
    EXPECT_EQ(controller->m_PathId, kOpen);
    EXPECT_EQ(controller->GetPath()->GetId(), kOpen);
    // The trigger's factory: the record's kind, or the plain controller.
    XPathController* made = owner->CreatePathController(&XPathController_Vehicle::s_Class);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetClass(), &XPathController_Vehicle::s_Class);
    delete made;
    made = owner->CreatePathController(nullptr);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetClass(), &XPathController::s_Class);
    delete made;
}

TEST_F(PathControllerTest, VehicleFacesItsHeadingAndSlowsInPositiveTurns)
{
    auto* v = Make<XPathController_Vehicle>(kOpen, 0, &XPathController_Vehicle::s_Class);
    // Full speed from the trigger's parameter word 2 as a float × 0.1 (1.0 when 0).
    EXPECT_FLOAT_EQ(v->GetFullSpeed(), 1.0f);
    const float twenty = 20.0f;
    std::memcpy(&owner->m_Parameters[2], &twenty, 4);
    EXPECT_FLOAT_EQ(v->GetFullSpeed(), 2.0f);
    const struct {
        float turn;
        uint8_t keep;
        float expected;  // fraction of full speed (target speed before: 0.5 of full)
    } cases[] = {
        {0.5f, 0, 0.8903f}, {-0.5f, 0, 1.0f}, {0.1f, 0, 1.0f}, {0.1f, 1, 0.5f}, {4.0f, 0, 0.0f}, {-4.0f, 1, 0.5f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.turn);
        v->m_TargetSpeed = 1.0f;
        v->m_KeepTargetSpeed = c.keep;
        v->AdaptSpeedToTurn(c.turn);
        EXPECT_NEAR(v->m_TargetSpeed / 2.0f, c.expected, 1e-3f);
    }
    // With option 0x10 the vehicle faces along its heading (from point 0 toward 1: +x).
    v->m_Flags |= XPathController::FLAG_10;
    v->ComputeHeading();
    EXPECT_NEAR(item->m_Rotation.y, -1.5707964f, 1e-5f);
    v->m_Reversing = 1;
    v->ComputeHeading();
    EXPECT_NEAR(item->m_Rotation.y, 1.5707964f, 1e-5f);
    // Past its target the heading runs along -x: reversed, 3 pi / 2 wraps to -pi / 2.
    item->m_Position = {20, 0, 0, 1};
    v->ComputeHeading();
    EXPECT_NEAR(item->m_Rotation.y, -1.5707964f, 1e-5f);
    // The platform kind keeps the heading's yaw only with option 0x10.
    v->StoreHeading({0, 0, -1, 0});
    EXPECT_NEAR(v->m_HeadingYaw, 3.1415927f, 1e-5f);
}

TEST_F(PathControllerTest, MovementStepAddsTheHeadingVelocityAndSmoothsTheSpeed)
{
    Make(kOpen, 0);
    EXPECT_FALSE(controller->FollowPath());  // no physics: nothing moves
    XItemPhysics* physics = AddPhysics();
    controller->ComputeHeading();
    const float hx = controller->m_Heading.x;  // toward point 1 (4-component normalised)
    EXPECT_NEAR(hx, 10.0f / std::sqrt(101.0f), 1e-5f);
    controller->m_Speed = 4.0f;
    controller->m_TargetSpeed = 8.0f;
    controller->m_SpeedSmoothing = 0.25f;
    ASSERT_TRUE(controller->FollowPath());
    EXPECT_NEAR(physics->m_Velocity.x, hx * 4.0f, 1e-5f);
    EXPECT_FLOAT_EQ(controller->m_Speed, 5.0f);
    // The jump variant steps `count` (the argument's low byte) times and takes the target
    // speed at once.
    physics->m_Velocity = {0, 0, 0, 0};
    ASSERT_TRUE(controller->Update(1, 0x103));
    EXPECT_NEAR(physics->m_Velocity.x, hx * 5.0f * 3.0f, 1e-4f);
    EXPECT_FLOAT_EQ(controller->m_Speed, 8.0f);
    EXPECT_EQ(controller->m_Flags & XPathController::FLAG_HEADING, 0);
    // An invalid target moves nothing.
    controller->m_TargetPoint = 7;
    EXPECT_FALSE(controller->FollowPath());
}

TEST_F(PathControllerTest, StepLongerThanTheRemainingDistanceLandsOnThePoint)
{
    const struct {
        uint32_t rate;
        float speed;
        float expectedX;  // the velocity added
    } cases[] = {
        {60, 60.0f, 0.4f * 60.0f},  // about 1 unit a frame, 0.4 left: lands
        {30, 60.0f, 0.4f * 30.0f},  // a frame unit of 2: the landing velocity halves
        {60, 3.0f, -1.0f},          // 0.05 a frame: an ordinary step (checked below)
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        SetFrameRate(c.rate);
        Make(kOpen, 0);
        XItemPhysics* physics = AddPhysics();
        controller->ComputeHeading();
        item->m_Position = {9.6f, 0, 0, 1};
        controller->m_Speed = controller->m_TargetSpeed = c.speed;
        ASSERT_TRUE(controller->FollowPath());
        EXPECT_EQ(controller->m_TargetPoint, 1);  // not arrived (0.16 from the point)
        const float expected = c.expectedX >= 0.0f ? c.expectedX : controller->m_Heading.x * c.speed;
        EXPECT_NEAR(physics->m_Velocity.x, expected, 1e-3f);
        EXPECT_FLOAT_EQ(physics->m_Velocity.y, 0.0f);
        delete controller;
        controller = nullptr;
    }
    // Moved by the physics, the landing step puts the item on the point.
    SetFrameRate(60);
    Make(kOpen, 0);
    XItemPhysics* physics = AddPhysics();
    physics->m_Flags |= XItemPhysics::PHYS_NO_GRAVITY;
    controller->ComputeHeading();
    item->m_Position = {9.6f, 0, 0, 1};
    controller->m_Speed = controller->m_TargetSpeed = 60.0f;
    controller->FollowPath();
    physics->Update();
    EXPECT_NEAR(item->m_Position.x, 10.0f, 1e-4f);
}

// On an open spline path the controller walks the spline's parameter (a hundredth of
// the speed a frame) and gives the item the velocity toward the curve's point there
// (the gap times the speed): the item, moved by its physics, trails that point closely
// and swings out with the curve. It reaches the points in order, turning back at the
// ends.
TEST_F(PathControllerTest, MovementFollowsASplinePath)
{
    XItemPhysics* physics = nullptr;
    const XSpline* spline = StartOnSpline(kCurve, &physics);
    ASSERT_NE(spline, nullptr);
    ASSERT_EQ(spline->GetCount(), 4);
    std::vector<int32_t> targets{controller->m_TargetPoint};
    float farthest = 0.0f, lowestZ = 0.0f;
    for (int frame = 0; frame < 600 && targets.size() < 7; ++frame) {
        ASSERT_TRUE(controller->Update(0, 0));
        physics->Update();
        if (controller->m_TargetPoint != targets.back()) targets.push_back(controller->m_TargetPoint);
        const KWVector d = item->m_Position - spline->Evaluate(controller->m_Parameter);
        farthest = std::fmax(farthest, std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z));
        lowestZ = std::fmin(lowestZ, item->m_Position.z);
    }
    EXPECT_EQ(targets, (std::vector<int32_t>{1, 2, 3, 2, 1, 0, 1}));
    EXPECT_LT(farthest, 6.0f);  // a tenth of a segment a frame, closed by a sixth of the gap
    EXPECT_LT(lowestZ, -0.1f);  // the curve swings out past the straight line z = 0
}

// On a looped spline path the walk goes round and round: on through the closing segment
// from the last point to the first, lap after lap, the curve's point moving on smoothly
// where the walk goes back a lap; turned back, it goes round the other way.
TEST_F(PathControllerTest, MovementGoesRoundALoopedSplinePath)
{
    XItemPhysics* physics = nullptr;
    const XSpline* spline = StartOnSpline(kLoopCurve, &physics);
    ASSERT_NE(spline, nullptr);
    ASSERT_EQ(spline->GetCount(), 7);
    std::vector<int32_t> reached;  // the path points reached, in order
    float farthest = 0.0f, longestMove = 0.0f;
    KWVector on = spline->Evaluate(controller->m_Parameter);
    const auto run = [&](size_t count) {
        for (int frame = 0; frame < 2000 && reached.size() < count; ++frame) {
            const int32_t target = controller->m_TargetPoint;
            ASSERT_TRUE(controller->Update(0, 0));
            physics->Update();
            if (controller->m_TargetPoint != target) reached.push_back(target % 4);
            const KWVector now = spline->Evaluate(controller->m_Parameter);
            const KWVector step = now - on, d = item->m_Position - now;
            on = now;
            longestMove = std::fmax(longestMove, std::sqrt(step.x * step.x + step.y * step.y + step.z * step.z));
            farthest = std::fmax(farthest, std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z));
        }
    };
    run(9);
    EXPECT_EQ(reached, (std::vector<int32_t>{1, 2, 3, 0, 1, 2, 3, 0, 1}));
    controller->Reverse();
    reached.clear();
    run(6);
    EXPECT_EQ(reached, (std::vector<int32_t>{1, 0, 3, 2, 1, 0}));
    EXPECT_LT(longestMove, 2.0f);  // a tenth of a parameter a frame on sides of 10
    EXPECT_LT(farthest, 6.0f);
}

// On a spline path the heading is the curve's tangent, taken again after an arrival at
// the same place and with the same sense: a platform turning to it does not flip round
// on the frame it reaches a point.
TEST_F(PathControllerTest, SplineHeadingKeepsItsSenseThroughAnArrival)
{
    auto* p = Make<XPathController_Platform>(kCurve, 0, &XPathController_Platform::s_Class);
    AddPhysics()->m_Flags |= XItemPhysics::PHYS_NO_GRAVITY;
    p->m_Flags |= XPathController::FLAG_10;
    const XSpline* spline = p->GetPath()->GetSpline();
    ASSERT_NE(spline, nullptr);
    const float reach = static_cast<XPath_Spline*>(p->GetPath())->GetPointParameter(1);
    const auto stepAt = [&](float parameter) {
        p->m_Parameter = parameter;
        item->m_Position = spline->Evaluate(parameter);
        p->FollowPath();
        return p->m_HeadingYaw;
    };
    const float before = stepAt(reach - 0.2f);
    ASSERT_EQ(p->m_TargetPoint, 1);
    const float after = stepAt(reach);
    EXPECT_EQ(p->m_TargetPoint, 2);
    EXPECT_LT(std::fabs(std::remainder(after - before, 6.2831855f)), 0.6f) << before << " " << after;
}

TEST_F(PathControllerTest, ArrivalActsOnThePointOnceAndTurnsTowardTheNext)
{
    Make(kOpen, 0);
    XItemPhysics* physics = AddPhysics();
    controller->m_Speed = controller->m_TargetSpeed = 2.0f;
    // Within 0.075 (squared) of point 1: its data (kind 4, links 0 and 2) and the turn
    // toward point 2; the step leaves along the new heading.
    item->m_Position = {9.9f, 0, 0, 1};
    ASSERT_TRUE(controller->FollowPath());
    EXPECT_EQ(controller->m_TargetPoint, 2);
    EXPECT_EQ(controller->m_PreviousPoint, 1);
    EXPECT_EQ(controller->m_Flags & XPathController::FLAG_HEADING, XPathController::FLAG_HEADING);
    EXPECT_GT(physics->m_Velocity.x, 1.9f);
    EXPECT_EQ(links[0]->messages.size(), 1u);
    EXPECT_EQ(links[2]->messages.size(), 1u);
    // Passing a point without coming within reach: the latch closes under 0.2 and
    // arrival follows once the item is beyond 0.2 again.
    controller->m_TargetPoint = 1;
    controller->m_PreviousPoint = 0;
    item->m_Position = {9.65f, 0, 0, 1};  // 0.1225: latched
    controller->FollowPath();
    EXPECT_EQ(controller->m_TargetPoint, 1);
    EXPECT_EQ(controller->m_Latch, 1);
    item->m_Position = {10.5f, 0, 0, 1};  // 0.25: passed
    controller->FollowPath();
    EXPECT_EQ(controller->m_TargetPoint, 2);
    EXPECT_EQ(controller->m_Latch, 0);
    EXPECT_EQ(links[0]->messages.size(), 1u);  // the same point's data is not sent again
    // Height counts once the item is off the point's level: half a unit above the point
    // is not there, though it is over it.
    controller->m_TargetPoint = 2;
    controller->m_PreviousPoint = 1;
    controller->m_Latch = 0;
    item->m_Position = {20, 0.5f, 0, 1};
    controller->FollowPath();
    EXPECT_EQ(controller->m_TargetPoint, 2);
    EXPECT_EQ(controller->m_Arrived, 0);
}

TEST_F(PathControllerTest, PlatformWaitsForSpinUpAndTurnsTowardItsHeading)
{
    auto* p = Make<XPathController_Platform>(kOpen, 0, &XPathController_Platform::s_Class);
    EXPECT_TRUE(p->CanMove());  // without physics
    XItemPhysics* physics = AddPhysics();
    const float degPerSecond = XPathController_Platform::kOneDegree / 60.0f;  // turn velocity of 1 deg/s
    const struct {
        float spinY;
        uint8_t flags;
        float previousTurnY;
        bool expected;
    } cases[] = {
        {90.0f, 0, 0.0f, true},
        {90.0f, XPathController::FLAG_20, 0.0f, false},
        {90.0f, XPathController::FLAG_20, 85.0f * degPerSecond, false},
        {90.0f, XPathController::FLAG_20, 95.0f * degPerSecond, true},
        {0.0f, XPathController::FLAG_20, 0.0005f, true},  // the turn has finished
        {0.0f, XPathController::FLAG_20, 0.01f, false},
        {0.0f, 0, 0.5f, true},
        // Spun up within 0.001 of the squared rate: 1 deg/s against 0.9995 and 0.9986.
        {1.0f, XPathController::FLAG_20, 0.99975f * degPerSecond, true},
        {1.0f, XPathController::FLAG_20, 0.9993f * degPerSecond, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.spinY << " " << int(c.flags) << " " << c.previousTurnY);
        p->m_SpinRate[1] = c.spinY;
        p->m_Flags = c.flags;
        physics->m_PreviousTurnVelocity = {0, c.previousTurnY, 0, 0};
        EXPECT_EQ(p->CanMove(), c.expected);
    }
    // A spin about x or z alone is a spin too: standing still, the platform waits for it.
    for (int axis : {0, 2}) {
        p->m_SpinRate[0] = p->m_SpinRate[1] = p->m_SpinRate[2] = 0.0f;
        p->m_SpinRate[axis] = 90.0f;
        p->m_Flags = XPathController::FLAG_20;
        physics->m_PreviousTurnVelocity = {0, 0, 0, 0};
        EXPECT_FALSE(p->CanMove()) << axis;
    }
    p->m_SpinRate[0] = p->m_SpinRate[2] = 0.0f;

    // TurnToward: the wrapped yaw difference per frame unit, one degree at most unless
    // forced or the heading was computed this frame.
    p->m_SpinRate[1] = 0.0f;
    const struct {
        float yaw, headingYaw;
        uint8_t reversing, flags;
        bool forced;
        uint32_t rate;
        float expected;
    } turns[] = {
        {0.0f, 0.5f, 0, 0, false, 60, 0.017453292f},
        {0.0f, -0.5f, 0, 0, false, 60, -0.017453292f},
        {0.0f, 0.5f, 0, 0, true, 60, 0.5f},
        {0.0f, 0.5f, 0, XPathController::FLAG_HEADING, false, 60, 0.5f},
        {0.0f, 0.5f, 0, 0, true, 30, 0.25f},
        {0.0f, 0.5f, 1, 0, true, 60, 0.5f - 3.14159265f},  // reversing: the opposite yaw
        {3.0f, -3.0f, 0, 0, true, 60, 2.0f * 3.14159265f - 6.0f},  // the short way round
        {0.0f, 0.0f, 1, 0, true, 60, 3.14159265f},  // a half turn wraps into (-pi, pi]: +pi
    };
    for (const auto& t : turns) {
        SCOPED_TRACE(testing::Message() << t.yaw << " " << t.headingYaw << " " << t.forced << " " << t.rate);
        SetFrameRate(t.rate);
        item->m_Rotation.y = t.yaw;
        p->m_HeadingYaw = t.headingYaw;
        p->m_Reversing = t.reversing;
        p->m_Flags = t.flags;
        physics->m_TurnVelocity = {0, 0, 0, 0};
        p->TurnToward(physics, t.forced);
        EXPECT_NEAR(physics->m_TurnVelocity.y, t.expected, 1e-5f);
    }
    SetFrameRate(60);
    p->m_Reversing = 0;
    // Option 0x10 without spin turns in CanMove (limited) and in CanMoveTo (forced).
    item->m_Rotation.y = 0.0f;
    p->m_HeadingYaw = 0.5f;
    p->m_Flags = XPathController::FLAG_10;
    EXPECT_TRUE(p->CanMove());
    EXPECT_NEAR(physics->m_TurnVelocity.y, 0.017453292f, 1e-6f);
    EXPECT_TRUE(p->CanMoveTo());
    EXPECT_NEAR(physics->m_TurnVelocity.y, 0.5f, 1e-6f);
}

// The physics clears its turn velocity after every update: the spin eases up from the
// turn the last update made, frame after frame, until the item turns at the spin rate,
// and a platform that waits for its spin-up (option 0x20) then moves.
TEST_F(PathControllerTest, PlatformSpinEasesUpToItsRateAndSnaps)
{
    auto* p = Make<XPathController_Platform>(kOpen, 0, &XPathController_Platform::s_Class);
    XItemPhysics* physics = AddPhysics();
    physics->m_Flags |= XItemPhysics::PHYS_NO_GRAVITY;
    p->m_SpinRate[1] = 60.0f;  // degrees per second
    p->m_SpeedSmoothing = 0.5f;
    p->m_Flags = XPathController::FLAG_20;
    for (const uint32_t rate : {60u, 30u}) {
        SCOPED_TRACE(rate);
        SetFrameRate(rate);
        const float perFrame = 60.0f * 0.017453292f / float(rate);  // the rate's turn a frame
        physics->m_PreviousTurnVelocity = {0, 0, 0, 0};
        std::vector<float> turned;  // the item's yaw change each frame
        for (int frame = 0; frame < 8; ++frame) {
            p->ApplySpin(physics);
            const float yaw = item->m_Rotation.y;
            physics->Update();
            turned.push_back(item->m_Rotation.y - yaw);
        }
        // Halving the gap: 0.5, 0.75, 0.875, 0.9375 of the rate, ..., then within 0.001:
        // snapped (the fifth frame at 60, the sixth at 30) and kept at the rate.
        EXPECT_NEAR(turned[0], perFrame * 0.5f, 1e-6f);
        EXPECT_NEAR(turned[3], perFrame * 0.9375f, 1e-6f);
        for (int frame = rate == 60 ? 4 : 5; frame < 8; ++frame) EXPECT_NEAR(turned[frame], perFrame, 1e-6f) << frame;
        EXPECT_EQ(physics->m_PreviousTurnVelocity.w, 1.0f);
        if (rate == 60) { EXPECT_TRUE(p->CanMove()); }  // spun up: the platform may move
        // Spinning down eases off the same way.
        p->ApplySpinDown(physics);
        EXPECT_NEAR(physics->m_TurnVelocity.y * g_FrameRate.frameFactor, perFrame * 0.5f, 1e-6f);
        physics->Update();
    }
    SetFrameRate(60);
    physics->m_TurnVelocity = {0, 0, 0, 0};
    p->m_Flags = 0;
    const float target = 60.0f * 0.017453292f / 60.0f;
    // A turn already within 0.001 of the rate (w 1) is kept as it was; the same turn
    // without w 1 is eased and, then within 0.001, snaps to the rate.
    physics->m_PreviousTurnVelocity = {0, target + 0.0005f, 0, 1};
    p->ApplySpin(physics);
    EXPECT_NEAR(physics->m_TurnVelocity.y, target + 0.0005f, 1e-7f);
    physics->m_PreviousTurnVelocity = {0, target + 0.0005f, 0, 0};
    p->ApplySpin(physics);
    EXPECT_NEAR(physics->m_TurnVelocity.y, target, 1e-7f);
    physics->m_TurnVelocity = {0, 0, 0, 0};
    // SetSpin: the rate at once, or stopped.
    p->m_SpinRate[0] = 30.0f;
    p->SetSpin(physics, true);
    EXPECT_NEAR(physics->m_TurnVelocity.x, 30.0f * 0.017453292f / 60.0f, 1e-7f);
    EXPECT_NEAR(physics->m_TurnVelocity.y, target, 1e-7f);
    p->SetSpin(physics, false);
    EXPECT_EQ(physics->m_TurnVelocity.x, 0.0f);
    EXPECT_EQ(physics->m_TurnVelocity.y, 0.0f);
    EXPECT_EQ(physics->m_TurnVelocity.w, 1.0f);
}

TEST_F(PathControllerTest, VehicleTurnSlowsItOnlyWhenMovingAndUnforced)
{
    auto* v = Make<XPathController_Vehicle>(kOpen, 0, &XPathController_Vehicle::s_Class);
    XItemPhysics* physics = AddPhysics();
    item->m_Rotation.y = 0.0f;
    v->m_HeadingYaw = 0.5f;
    v->m_TargetSpeed = 0.7f;
    v->m_Speed = 0.05f;  // standing: no turn
    v->TurnToward(physics, false);
    EXPECT_EQ(physics->m_TurnVelocity.y, 0.0f);
    v->m_Speed = 1.0f;
    v->TurnToward(physics, false);
    EXPECT_NEAR(v->m_TargetSpeed, 0.8903f, 1e-3f);  // full speed 1.0, turn 0.5
    EXPECT_NEAR(physics->m_TurnVelocity.y, 0.017453292f, 1e-6f);
    v->m_TargetSpeed = 0.7f;
    v->m_Speed = 0.0f;
    v->TurnToward(physics, true);  // forced: the whole turn, the speed untouched
    EXPECT_NEAR(physics->m_TurnVelocity.y, 0.5f, 1e-6f);
    EXPECT_FLOAT_EQ(v->m_TargetSpeed, 0.7f);
}

namespace {

// The lift's handler, recording its stops and starts.
class StopStartRecorder : public XItemHandler {
public:
    void OnPathStop() override { events += 'S'; }
    void OnPathStart() override { events += 'G'; }
    std::string events;  // S stop, G start
};

}  // namespace

TEST_F(PathControllerTest, LiftStopRules)
{
    constexpr uint8_t F10 = XPathController::FLAG_10, F20 = XPathController::FLAG_20, F40 = XPathController::FLAG_40;
    enum { Plain = 0, Stop = 1, Call = 2 };
    const struct {
        bool callPoint;
        int16_t target;
        uint8_t flags;
        bool physics, rider;
        uint8_t waiting;
        bool expectedPass;
        const char* expectedEvents;
        uint8_t expectedWaiting;
    } cases[] = {
        // Without a call point.
        {false, Stop, 0, true, false, 1, true, "", 1},
        {false, Stop, F40, true, false, 1, true, "G", 1},
        {false, Plain, F20, true, false, 1, true, "", 1},
        {false, Stop, F20, true, false, 1, false, "", 1},  // waits for a rider
        {false, Stop, F20, false, false, 1, true, "", 1},  // no physics: no rider to wait for
        {false, Stop, F20, true, true, 1, true, "", 1},
        {false, Stop, F10 | F20, true, true, 1, false, "S", 1},  // the timed stop begins
        // At the call point.
        {true, Call, 0, true, false, 1, false, "S", 1},
        {true, Call, F40, true, false, 0, false, "S", 1},
        {true, Call, F40, true, true, 0, false, "S", 0},
        {true, Call, F40, true, true, 1, true, "G", 0},
        {true, Call, 0, true, true, 1, true, "G", 1},
        {true, Call, F10 | F20, true, true, 1, false, "S", 1},  // call cleared: the timed stop
        // Elsewhere with a call point.
        {true, Plain, F10, true, false, 1, true, "", 1},
        {true, Stop, F10 | F20, true, true, 1, true, "", 1},
        {true, Stop, F10 | F40, true, true, 1, false, "S", 1},
        {true, Stop, F40, true, false, 0, true, "G", 0},
        {true, Stop, F40, true, true, 0, true, "", 0},
        {true, Stop, F40, true, true, 1, true, "G", 0},
    };
    for (size_t k = 0; k < std::size(cases); ++k) {
        const auto& c = cases[k];
        SCOPED_TRACE(k);
        auto* lift = Make<XPathController_Lift>(kLift, 0, &XPathController_Lift::s_Class);
        auto* handler = new StopStartRecorder;
        item->SetHandler(handler);
        // A rider is the physics' first rider of the frame.
        if (c.physics) AddPhysics()->m_pFirstRider = c.rider ? item : nullptr;
        lift->m_Flags = c.flags;
        lift->m_Waiting = c.waiting;
        lift->m_TargetPoint = c.target;
        lift->m_pCallPoint = c.callPoint ? lift->GetPath()->GetPointRecord(Call) : nullptr;
        EXPECT_EQ(lift->PassStop(), c.expectedPass);
        EXPECT_EQ(handler->events, c.expectedEvents);
        EXPECT_EQ(lift->m_Waiting, c.expectedWaiting);
        delete controller;
        controller = nullptr;
        delete item;
        item = static_cast<XItem*>(XItem::Create());
        item->m_pOwnerTrigger = owner;
    }
}

TEST_F(PathControllerTest, LiftWaitsTheStopTimeAndHoldsItsTarget)
{
    auto* lift = Make<XPathController_Lift>(kLift, 0, &XPathController_Lift::s_Class);
    auto* handler = new StopStartRecorder;
    item->SetHandler(handler);
    AddPhysics()->m_pFirstRider = item;
    lift->m_Flags = XPathController::FLAG_10 | XPathController::FLAG_20;
    ASSERT_EQ(lift->m_TargetPoint, 1);  // the stop point
    int frames = 1;
    while (!lift->OnArrive() && frames < 200) {
        EXPECT_EQ(lift->m_TargetPoint, 1);
        ++frames;
    }
    EXPECT_GE(frames, 120);  // 2.0 seconds at 60 frames a second
    EXPECT_LE(frames, 121);
    EXPECT_EQ(handler->events, "SG");
    EXPECT_EQ(lift->m_TargetPoint, 2);
    EXPECT_EQ(lift->m_StopTimer, lift->m_StopTime);

    // At 4 frames a second each frame is exactly a quarter second: the lift goes on on
    // the eighth frame, when the 2.0 seconds are used up to the last.
    SetFrameRate(4);
    lift->m_TargetPoint = 1;
    handler->events.clear();
    std::string passes;
    for (int frame = 1; frame <= 8; ++frame) passes += lift->OnArrive() ? '+' : '-';
    EXPECT_EQ(passes, "-------+");
    EXPECT_EQ(handler->events, "SG");
}

TEST_F(PathControllerTest, LiftTakesTheCallPointAndReversesWhenBlockedFromBelow)
{
    auto* lift = Make<XPathController_Lift>(kLift, 0, &XPathController_Lift::s_Class);
    XItemPhysics* physics = AddPhysics();
    XItem* player = static_cast<XItem*>(XItem::Create());
    g_PlayerItem = player;
    const XPathPoint* call = lift->GetPath()->GetPointRecord(2);
    const struct {
        float playerY;
        uint8_t flags, request;
        const XPathPoint* before;
        const XPathPoint* expected;
    } cases[] = {
        {18.0f, 0, 0, nullptr, call},   // within the call radius (5)
        {10.0f, 0, 0, call, nullptr},   // 10 away: cleared
        {18.0f, XPathController::FLAG_20, 0, nullptr, nullptr},  // only on request
        {10.0f, XPathController::FLAG_20, 1, nullptr, call},
        {10.0f, XPathController::FLAG_20, 0, call, call},  // kept without a request
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.playerY);
        player->m_Position = {100, c.playerY, 0, 1};
        lift->m_Flags = c.flags;
        lift->m_CallRequest = c.request;
        lift->m_pCallPoint = c.before;
        lift->UpdateCallPoint();
        EXPECT_EQ(lift->m_pCallPoint, c.expected);
        EXPECT_EQ(lift->m_CallRequest, 0);
    }
    g_PlayerItem = nullptr;
    delete player;

    // Blocked from below while moving down: the walk turns; moving up it does not.
    lift->m_Flags = 0;
    physics->m_Flags2 = XPathController_Lift::kContactBelow;
    physics->m_VelocityOut = {0, 1, 0, 0};
    lift->Update(4, 0);
    EXPECT_EQ(lift->m_TargetPoint, 1);
    physics->m_VelocityOut = {0, -1, 0, 0};
    EXPECT_TRUE(lift->Update(4, 0));  // and the walk's own step runs on
    EXPECT_EQ(lift->m_Reversing, 1);
    EXPECT_EQ(lift->m_TargetPoint, 0);
}

// Without a path nothing moves and nothing turns: the timed hop, the reversal and the step
// (also on physics that is not the game's) leave the item and the heading as they were.
TEST_F(PathControllerTest, WithoutAPathOrGamePhysicsNothingMoves)
{
    controller = static_cast<XPathController*>(XPathController::Create());
    controller->m_pItem = item;
    item->m_Position = {3, 4, 5, 1};
    controller->m_Heading = {1, 0, 0, 0};
    controller->m_Speed = controller->m_TargetSpeed = 5.0f;
    controller->Update(2, 0);
    EXPECT_EQ(item->m_Position.x, 3.0f);
    EXPECT_EQ(item->m_Position.y, 4.0f);
    EXPECT_EQ(item->m_Position.z, 5.0f);
    EXPECT_EQ(controller->m_Arrived, 0);
    controller->Reverse();
    EXPECT_EQ(controller->m_Heading.x, 1.0f);
    EXPECT_EQ(controller->m_Heading.y, 0.0f);
    EXPECT_EQ(controller->m_Heading.z, 0.0f);
    EXPECT_FALSE(controller->FollowPath());
    delete controller;
    controller = nullptr;

    // On a path, with physics that is not the game's: no step.
    Make(kOpen, 0);
    item->SetPhysics(new KWItemPhysics());
    item->m_Position = {3, 0, 0, 1};
    EXPECT_FALSE(controller->FollowPath());
    EXPECT_FALSE(controller->FollowPathTo(1));
    EXPECT_EQ(controller->m_TargetPoint, 1);
}

// The timed hop happens on the frame its timer reaches zero, not a frame later.
TEST_F(PathControllerTest, TimedHopOnTheFrameItsTimerRunsOut)
{
    Make(kOpen, 0);
    controller->m_Speed = controller->m_TargetSpeed = 5.0f;
    controller->m_Timer = 2.0f / 60.0f;
    controller->Update(3, 0);
    EXPECT_EQ(item->m_Position.x, 0.0f) << "one frame left";
    controller->Update(3, 0);
    EXPECT_FLOAT_EQ(item->m_Position.x, 10.0f);
    EXPECT_EQ(controller->m_TargetPoint, 2);
}

// Reset leaves a used controller as a new one: no path, item or heading, no speeds, the
// path ids and the last handled points unset, everything else zero.
TEST_F(PathControllerTest, ResetForgetsTheWalk)
{
    Make(kOpen, 1);
    AddPhysics();
    controller->m_Speed = controller->m_TargetSpeed = 2.0f;
    controller->m_SpeedSmoothing = 0.5f;
    controller->m_Timer = 3.0f;
    controller->m_PendingPathId = kBranch;
    controller->m_Flags = XPathController::FLAG_10;
    controller->Reverse();
    controller->m_TargetPoint = 2;
    item->m_Position = {19.9f, 0, 0, 1};
    ASSERT_TRUE(controller->FollowPath());  // arrives at 2: its data and flags handled
    controller->m_Latch = 1;
    controller->m_PointFlags = 0x8;

    controller->Reset();
    for (float v : {controller->m_Heading.x, controller->m_Heading.y, controller->m_Heading.z, controller->m_Heading.w,
                    controller->m_SpeedSmoothing, controller->m_Timer, controller->m_Speed, controller->m_TargetSpeed,
                    controller->m_Parameter})
        EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(controller->GetPath(), nullptr);
    EXPECT_EQ(controller->m_pItem, nullptr);
    EXPECT_EQ(controller->m_PathId, 0xFFFFFFFFu);
    EXPECT_EQ(controller->m_PendingPathId, 0xFFFFFFFFu);
    EXPECT_EQ(controller->m_PointFlags, 0u);
    EXPECT_EQ(controller->m_Latch, 0);
    EXPECT_EQ(controller->m_Arrived, 0);
    EXPECT_EQ(controller->m_Reversing, 0);
    EXPECT_EQ(controller->m_LastDataPoint, -1);
    EXPECT_EQ(controller->m_LastFlagsPoint, -1);
    EXPECT_EQ(controller->m_PreviousPoint, 0);
    EXPECT_EQ(controller->m_TargetPoint, 0);
    EXPECT_EQ(controller->m_Flags, 0);
}
