#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "Code/Game/app/XGameOptions.h"
#include "Code/Game/items/XPath.h"
#include "Code/Game/items/XPathManager.h"
#include "Code/Game/player/XCameraMode_Follow.h"
#include "Code/Game/player/XCameraState.h"
#include "Code/Game/player/XCameraSubject.h"
#include "Code/Game/player/XItemHandler_Camera.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/math/KWAngle.h"
#include "tests/support/PlayerRig.h"

namespace {

using TestSupport::PlayerRig;

constexpr float kFollowTestPi = std::numbers::pi_v<float>;
constexpr float kFollowTestDeg = kFollowTestPi / 180.0f;

// The follow camera on the player's test world, following a bare player at the origin
// (heading 0, focus 1.3 below the goal target). Slabs are horizontal collidable planes
// whose faces carry a material word; the camera stands above its target, so a slab
// between the two heights blocks the probes that cross it.
class FollowCameraTest : public PlayerRig {
protected:
    void SetUp() override
    {
        PlayerRig::SetUp();
        g_CameraState.Reset();
        g_CameraSubject.Reset();
        m_Camera = XItemHandler_Camera::CreateCameraItem(3, 1, 100);
        ASSERT_NE(m_Camera, nullptr);
        m_Subject = std::make_unique<TestSupport::BarePlayer>(KWVector{0, 0.5f, 0, 1});
        ASSERT_TRUE(m_Camera->SetMode(XItemHandler_Camera::MODE_FOLLOW, false, 0));
    }
    void TearDown() override
    {
        XItemHandler_Camera::DestroyCameraItem();
        m_Subject.reset();
        PlayerRig::TearDown();
    }
    XItem* SubjectItem() { return m_Subject->player->GetItem(); }
    // Makes the bare player the subject, which activates the follow mode.
    void Start() { m_Camera->SetTargetItem(SubjectItem()); }
    // A horizontal slab at height y over x0..x0 + columns x cell, z0..z0 + rows x cell.
    void AddSlab(float y, float x0, float z0, int columns, int rows, float cell, uint16_t material = 0)
    {
        TestSupport::MeshSpec::FloorSpec spec;
        spec.corner = {x0, y, z0};
        spec.columns = columns, spec.rows = rows, spec.cell = cell;
        spec.faceFlags.assign(size_t(columns * rows), material);
        m_Slabs.push_back(AddFloor(spec));
    }
    void RemoveSlabs()
    {
        for (XItem* slab : m_Slabs) {
            g_GameItemEnv.RemoveItem(slab);
            delete slab;
        }
        m_Slabs.clear();
    }
    // The camera's frame; with `physics` the proxy's physics step after it.
    void CameraFrame(bool physics = true)
    {
        m_Camera->UpdateActive();
        m_Camera->PostUpdate();
        if (physics) Frame(g_CameraState.m_pProxyPhysics);
    }
    // The point the follow mode wants the proxy at this frame (before the physics step).
    KWVector Wanted() const
    {
        return Follow()->m_FrameStartPosition +
               g_CameraState.m_pProxyPhysics->m_Velocity * (g_FrameRate.frameFactor / 60.0f);
    }
    XCameraMode_Follow* Follow() const
    {
        return static_cast<XCameraMode_Follow*>(m_Camera->GetMode(XItemHandler_Camera::MODE_FOLLOW));
    }
    // The view yaw of a camera point toward the goal target.
    static float ViewYaw(const KWVector& at)
    {
        const KWVector d = g_CameraState.m_GoalTarget - at;
        return std::atan2(d.x, d.z);
    }
    // Puts the proxy (and the camera) on the orbit at the view yaw (radians).
    void PlaceAt(float yaw, float distance = 4.8f)
    {
        const KWVector at = XCameraMode::OrbitPoint(g_CameraState.m_GoalTarget, yaw + kFollowTestPi,
                                                    11.0f * kFollowTestDeg, distance);
        g_CameraState.SetGoalPosition(at, false);
    }

    XItemHandler_Camera* m_Camera = nullptr;
    std::unique_ptr<TestSupport::BarePlayer> m_Subject;
    std::vector<XItem*> m_Slabs;
};

const KWVector kFollowTestTarget{0, 1.8f, 0, 1};

void ExpectNear(const KWVector& a, const KWVector& b, float tolerance = 0.001f)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// The first activation stands three quarters of the preset distance behind the
// subject's heading at the preset elevation, with the proxy there.
TEST_F(FollowCameraTest, TheFirstActivationStandsBehindTheHeading)
{
    // Activated before it has a subject (the set-up's), the camera waits at (0, 1, 0).
    ExpectNear(g_CameraState.m_GoalPosition, {0, 1, 0, 0});
    ExpectNear(g_CameraState.m_Position, {0, 1, 0, 0});
    const float headings[] = {0.0f, kFollowTestPi * 0.5f, -2.0f};
    for (float heading : headings) {
        SCOPED_TRACE(heading);
        Follow()->m_FirstActivation = 1;
        SubjectItem()->m_Rotation.y = heading;
        Start();
        const KWVector want = XCameraMode::OrbitPoint(kFollowTestTarget, heading + kFollowTestPi,
                                                      11.0f * kFollowTestDeg, 4.8f);
        ExpectNear(g_CameraState.m_GoalTarget, kFollowTestTarget);
        ExpectNear(g_CameraState.m_Position, want);
        ExpectNear(g_CameraState.m_pProxyItem->m_Position, want);
    }
}

// Activation sets the FOV to the FOV factor times the preset's 45 degrees (a transient
// one only as the goal), and remembers whether the camera came from the follow or the
// scripted mode.
TEST_F(FollowCameraTest, ActivationSetsTheFOVAndRemembersAFollowOrScriptedPredecessor)
{
    Start();
    g_CameraState.m_FOVFactor = 1.5f;
    for (bool transient : {false, true}) {
        g_CameraState.m_FOV = g_CameraState.m_GoalFOV = 10.0f;
        Follow()->Activate(transient);
        EXPECT_FLOAT_EQ(g_CameraState.m_GoalFOV, 67.5f) << transient;
        EXPECT_FLOAT_EQ(g_CameraState.m_FOV, transient ? 10.0f : 67.5f) << transient;
    }
    g_CameraState.m_FOVFactor = 1.0f;
    const struct {
        int32_t previous;
        bool fromFollow;
    } cases[] = {{XItemHandler_Camera::MODE_FIXED, false},  {XItemHandler_Camera::MODE_FOLLOW, true},
                 {XItemHandler_Camera::MODE_TRACK, false},  {XItemHandler_Camera::MODE_SPLINE, false},
                 {XItemHandler_Camera::MODE_SCRIPT, true},  {XItemHandler_Camera::MODE_LOOK_AROUND, false}};
    for (const auto& c : cases) {
        m_Camera->m_PreviousMode = c.previous;
        Follow()->Activate(false);
        EXPECT_EQ(Follow()->m_CameFromFollow != 0, c.fromFollow) << c.previous;
    }
}

// A proxy closer to the goal target than sqrt(4 x distance factor) lifts the orbit by
// (4 x distance factor - squared distance) x 10 degrees over the preset's 11.
TEST_F(FollowCameraTest, AProxyCloseToTheTargetRaisesTheElevation)
{
    const struct {
        float factor, near, elevation;  // degrees
    } cases[] = {{1.0f, 1.0f, 41.0f}, {1.0f, 1.9f, 14.9f}, {1.0f, 2.5f, 11.0f}, {1.5f, 2.2f, 22.6f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.near);
        Start();
        g_CameraState.m_DistanceFactor = c.factor;
        g_CameraState.m_pProxyItem->m_Position = kFollowTestTarget - KWVector{0, 0, c.near, 0};
        CameraFrame(false);
        const KWVector want = XCameraMode::OrbitPoint(g_CameraState.m_GoalTarget, kFollowTestPi,
                                                      c.elevation * kFollowTestDeg, Follow()->m_Distance);
        ExpectNear(Wanted(), want, 0.01f);
        g_CameraState.m_DistanceFactor = 1.0f;
    }
}

// While the stick is held toward a remembered blocked direction the camera pulls in: the
// distance offset falls by frame factor x distance factor x 0.08 a frame while it is above
// 3 - FOV factor less the distance (2 - 4.8 here).
TEST_F(FollowCameraTest, AStickHeldAgainstABlockPullsTheCameraIn)
{
    // The pull stops once the offset has reached 2 - distance (3 - FOV factor, at least 1):
    // an offset exactly there stays.
    const struct {
        float frameFactor, distanceFactor, offset, after, distance = 4.8f;
    } cases[] = {{1.0f, 1.0f, 0.0f, -0.08f}, {2.0f, 1.5f, -1.0f, -1.24f}, {1.0f, 1.0f, -2.7f, -2.78f},
                 {1.0f, 1.0f, -2.9f, -2.9f},  {1.0f, 1.0f, -2.5f, -2.5f, 4.5f}};
    Start();
    XCameraMode_Follow* follow = Follow();
    m_Controls->analog[kActionCameraDown] = 1.0f;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        g_FrameRate.frameFactor = c.frameFactor;
        g_CameraState.m_DistanceFactor = c.distanceFactor;
        follow->m_Distance = c.distance;
        follow->m_PlusBlocked = 1;  // a blocked side keeps the remembered y
        follow->m_BlockedStickY = 1.0f;  // CameraDown pushes the stick's y positive
        follow->m_DistanceOffset = c.offset;
        CameraFrame(false);
        ASSERT_EQ(follow->m_StickBlocked, 1);
        EXPECT_NEAR(follow->m_DistanceOffset, c.after, 1e-5f);
    }
    m_Controls->analog.clear();
    g_FrameRate.frameFactor = 1.0f;
    g_CameraState.m_DistanceFactor = 1.0f;
}

// A transient activation keeps the yaw of the current view (current target - current
// position) at the current distance and glides there; a jump stands behind the heading.
TEST_F(FollowCameraTest, ATransientActivationKeepsTheCurrentViewsYaw)
{
    SubjectItem()->m_Rotation.y = 0.0f;
    Start();
    const KWVector from = XCameraMode::OrbitPoint(kFollowTestTarget, 1.0f + kFollowTestPi, 11.0f * kFollowTestDeg, 4.0f);
    g_CameraState.SetGoalPosition(from, false);
    g_CameraState.SetGoalTarget(kFollowTestTarget, false);
    ASSERT_TRUE(m_Camera->SetMode(XItemHandler_Camera::MODE_FOLLOW, true, 0));
    ExpectNear(g_CameraState.m_Position, from);
    ExpectNear(g_CameraState.m_GoalPosition,
               XCameraMode::OrbitPoint(kFollowTestTarget, 1.0f + kFollowTestPi, 11.0f * kFollowTestDeg, 4.0f));
    ASSERT_TRUE(m_Camera->SetMode(XItemHandler_Camera::MODE_FOLLOW, false, 0));
    EXPECT_NEAR(ViewYaw(g_CameraState.m_Position), 0.0f, 0.001f);
}

// Remembered blocked stick directions are forgotten once the stick no longer pushes that
// way (y too while no side is blocked), and the stick is free again.
TEST_F(FollowCameraTest, ARememberedBlockedStickIsForgottenWhenNotPushedThatWay)
{
    Start();
    Follow()->m_BlockedStickX = -1.0f;
    Follow()->m_BlockedStickY = 1.0f;
    Follow()->m_StickBlocked = 1;
    CameraFrame();
    EXPECT_EQ(Follow()->m_BlockedStickX, 0.0f);
    EXPECT_EQ(Follow()->m_BlockedStickY, 0.0f);
    EXPECT_EQ(Follow()->m_StickBlocked, 0);

    // With one side blocked a remembered y outlives x, but pushing the stick the other
    // way (CameraUp, y negative) still forgets it and frees the stick.
    m_Controls->analog[kActionCameraUp] = 1.0f;
    Follow()->m_PlusBlocked = 1;
    Follow()->m_BlockedStickY = 1.0f;
    Follow()->m_StickBlocked = 1;
    CameraFrame();
    EXPECT_EQ(Follow()->m_BlockedStickY, 0.0f);
    EXPECT_EQ(Follow()->m_StickBlocked, 0);
    m_Controls->analog.clear();
}

// The stick's directions are remembered while both sides or the path are blocked or the
// proxy touches something: the vertical stick pushed on (with the horizontal one, whose
// way is clear here) is then cancelled and the stick counts as blocked. One blocked side
// alone remembers nothing.
TEST_F(FollowCameraTest, TheStickIsHeldBackWhileBothSidesOrThePathAreBlockedOrTheProxyTouches)
{
    Start();
    XCameraMode_Follow* follow = Follow();
    m_Controls->analog[kActionCameraDown] = 1.0f;  // the stick's y positive
    m_Controls->analog[kActionCameraRight] = 1.0f;
    const struct {
        uint8_t plus, minus, path, touching;
        bool held;
    } cases[] = {
        {1, 1, 0, 0, true}, {0, 0, 1, 0, true}, {0, 0, 0, 1, true},
        {1, 0, 0, 0, false}, {0, 1, 0, 0, false}, {0, 0, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.plus) << int(c.minus) << int(c.path) << int(c.touching));
        follow->m_BlockedStickX = follow->m_BlockedStickY = 0.0f;
        follow->m_StickBlocked = 0;
        follow->m_PlusBlocked = c.plus, follow->m_MinusBlocked = c.minus, follow->m_PathBlocked = c.path;
        follow->m_Touching = c.touching;
        CameraFrame(false);
        EXPECT_EQ(follow->m_BlockedStickX != 0.0f, c.held);
        EXPECT_EQ(follow->m_BlockedStickY, c.held ? 1.0f : 0.0f);
        EXPECT_EQ(follow->m_StickBlocked, c.held ? 1 : 0);
    }
    m_Controls->analog.clear();
}

// The camera keys turn the view by f5 x 0.02 radians a frame at full value (the
// keyboard's 1.0) with the frame factor, the right key to smaller yaws: with preset 1
// (f5 2) 0.04 radians a frame at 60 frames a second, the same per second at 30 (at the
// first activation's distance, 4.8, the proxy's step limit does not cut it). A camera
// trigger's start heading (a guide without a path) holds the view only while the keys
// rest. Camera modifier 0x04 locks the yaw: the keys turn nothing. The third-person
// camera's "Invert Camera X" option turns the other way; the first-person one does not
// count here.
TEST_F(FollowCameraTest, TheCameraKeysTurnTheViewAtTheStickRate)
{
    const struct {
        int action;
        float frameFactor, sign, guideHeading;
        bool yawLocked = false;
        int32_t invertX = 1;
        float firstPersonInvertX = 1.0f;
    } cases[] = {
        {kActionCameraRight, 1.0f, 1.0f, -1.0f, false, -1, 1.0f},
        {kActionCameraLeft, 1.0f, -1.0f, -1.0f, false, -1, 1.0f},
        {kActionCameraRight, 1.0f, -1.0f, -1.0f, false, 1, -1.0f},
        {kActionCameraRight, 1.0f, -1.0f, -1.0f},
        {kActionCameraLeft, 1.0f, 1.0f, -1.0f},
        {kActionCameraRight, 2.0f, -1.0f, -1.0f},
        {kActionCameraRight, 1.0f, -1.0f, 2.0f * kFollowTestPi},
        {kActionCameraLeft, 2.0f, 1.0f, 2.0f * kFollowTestPi},
        {kActionCameraRight, 1.0f, 0.0f, -1.0f, true},
        {kActionCameraLeft, 1.0f, 0.0f, -1.0f, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        SCOPED_TRACE(c.frameFactor);
        SCOPED_TRACE(c.guideHeading);
        SCOPED_TRACE(c.yawLocked);
        SCOPED_TRACE(testing::Message() << "invert " << c.invertX << " " << c.firstPersonInvertX);
        g_CameraSign[0] = c.invertX;
        g_FirstPersonCameraSign[0] = c.firstPersonInvertX;
        Follow()->SetFollowPath(c.guideHeading, false, false, false, nullptr);
        Follow()->m_FirstActivation = 1;
        Start();
        g_CameraState.m_Switches[1] = c.yawLocked;
        g_FrameRate.frameFactor = c.frameFactor;
        CameraFrame();
        m_Controls->analog[c.action] = 1.0f;
        CameraFrame();
        const float before = ViewYaw(g_CameraState.m_pProxyItem->m_Position);
        const int frames = int(20 / c.frameFactor);
        for (int i = 0; i < frames; ++i) CameraFrame();
        const float turned = AngleDelta(before, ViewYaw(g_CameraState.m_pProxyItem->m_Position));
        EXPECT_NEAR(turned, c.sign * 20 * 0.04f, 0.01f);
        // Let go, the guide wants the view at its heading again.
        m_Controls->analog.clear();
        for (int i = 0; i < 2; ++i) CameraFrame(false);
        if (c.guideHeading >= 0.0f) { EXPECT_NEAR(ViewYaw(Wanted()), 0.0f, 0.001f); }
        Follow()->SetFollowPath(-1.0f, false, false, false, nullptr);
        g_FrameRate.frameFactor = 1.0f;
        g_CameraState.m_Switches[1] = 0;
        g_CameraSign[0] = 1;
        g_FirstPersonCameraSign[0] = 1.0f;
    }
}

// The keys turn the view more slowly when it looks steeply down or up: by 1 - (e - 45) x 0.01
// of the full turn above 45 degrees of elevation e and by 1 + e x 0.01 below 0, e held
// within 88 degrees either way; between 0 and 45 the turn is whole.
TEST_F(FollowCameraTest, TheKeysTurnMoreSlowlyAboveFortyFiveAndBelowZeroDegrees)
{
    Start();
    XCameraMode_Follow* follow = Follow();
    auto turnAtElevation = [&](float elevation) {
        follow->m_Elevation = elevation;
        follow->m_ElevationOffset = follow->m_ElevationOffsetB = 0.0f;
        follow->m_AppliedOffset = follow->m_BlendStart = 0.0f;
        follow->m_StickActive = 0;
        PlaceAt(0.0f);
        m_Controls->analog[kActionCameraRight] = 1.0f;
        CameraFrame(false);
        m_Controls->analog.clear();
        return AngleDelta(0.0f, ViewYaw(Wanted()));
    };
    const float whole = turnAtElevation(11.0f);
    ASSERT_GT(std::fabs(whole), 0.01f);
    const struct {
        float elevation, share;
    } cases[] = {{0.0f, 1.0f},    {45.0f, 1.0f},   {30.0f, 1.0f},    {60.0f, 0.85f}, {88.0f, 0.57f},
                 {100.0f, 0.57f}, {-30.0f, 0.7f},  {-88.0f, 0.12f},  {-100.0f, 0.12f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.elevation);
        EXPECT_NEAR(turnAtElevation(c.elevation), c.share * whole, 0.002f * std::fabs(whole));
    }
}

// Only the camera keys turn the follow view: the move stick, however far it is pushed,
// leaves it alone.
TEST_F(FollowCameraTest, TheMoveStickDoesNotTurnTheView)
{
    Start();
    CameraFrame();
    m_Controls->analog[kActionMoveRight] = 1.0f;
    CameraFrame();
    const float before = ViewYaw(g_CameraState.m_pProxyItem->m_Position);
    for (int i = 0; i < 20; ++i) CameraFrame();
    EXPECT_FALSE(Follow()->m_StickActive);
    EXPECT_NEAR(AngleDelta(before, ViewYaw(g_CameraState.m_pProxyItem->m_Position)), 0.0f, 0.001f);
}

// Preset effects: presets 10 and 15 bob (phase +0.03 a frame) and sway the roll by 4 x
// sin(phase), the phase +0.02823 a frame; preset 13 sways by 2 without bobbing; presets
// 17 and 19 roll by the mean of the subject's lean (degrees, within 80) along the view.
TEST_F(FollowCameraTest, PresetEffectsBobSwayAndLean)
{
    Start();
    g_FrameRate.frameFactor = 2.0f;
    const struct {
        int32_t preset;
        float sway, bob;
    } cases[] = {{10, 4.0f, 0.03f}, {15, 4.0f, 0.03f}, {13, 2.0f, 0.0f}, {1, 0.0f, 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.preset);
        m_Camera->SelectModePreset(XItemHandler_Camera::MODE_FOLLOW, c.preset);
        ASSERT_TRUE(m_Camera->SetMode(XItemHandler_Camera::MODE_FOLLOW, false, 0));
        Follow()->m_SwayPhase = 0.5f;
        Follow()->m_BobPhase = 0.25f;
        g_CameraState.m_GoalRoll = 7.0f;
        CameraFrame(false);
        const float phase = c.sway != 0.0f ? 0.5f + 0.02823f * 2.0f : 0.5f;
        EXPECT_NEAR(Follow()->m_SwayPhase, phase, 1e-6f);
        EXPECT_NEAR(Follow()->m_BobPhase, 0.25f + c.bob * 2.0f, 1e-6f);
        if (c.sway != 0.0f) { EXPECT_NEAR(g_CameraState.m_GoalRoll, c.sway * std::sin(phase), 1e-5f); }
    }
    // The lean: a subject leaning 2 radians (held at 80 degrees) with the view along its
    // heading; the mean runs over the 10 samples the activation leaves.
    for (const int32_t preset : {17, 19}) {
        SCOPED_TRACE(preset);
        m_Camera->SelectModePreset(XItemHandler_Camera::MODE_FOLLOW, preset);
        ASSERT_TRUE(m_Camera->SetMode(XItemHandler_Camera::MODE_FOLLOW, false, 0));
        SubjectItem()->m_Rotation = {0, 0, 2.0f, 0};
        float sum = 0.0f;
        for (int frame = 1; frame <= 3; ++frame) {
            CameraFrame(false);
            KWVector d = g_CameraState.m_GoalTarget - g_CameraState.m_GoalPosition;
            d = d * (1.0f / Length4(d));
            sum += 80.0f * d.z;  // heading 0: (0, 0, 1)
            EXPECT_NEAR(g_CameraState.m_GoalRoll, sum / 10.0f, 1e-3f) << frame;
        }
        SubjectItem()->m_Rotation = {0, 0, 0, 0};
    }
    g_FrameRate.frameFactor = 1.0f;
}

// Placement: the first clear yaw of 0, +22, -44, ... wins; with all nine blocked the
// furthest probe's yaw, just short of its hit but never nearer than 1.0.
TEST_F(FollowCameraTest, ThePlacementSearchTakesTheFirstClearYawOrTheFurthest)
{
    // A strip over the line behind the subject: yaw 0 is blocked, +22 degrees clears it.
    AddSlab(2.2f, -0.5f, -10.0f, 1, 10, 1.0f);
    Start();
    EXPECT_NEAR(ViewYaw(g_CameraState.m_Position), 22.0f * kFollowTestDeg, 0.001f);
}

TEST_F(FollowCameraTest, WithEveryPlacementYawBlockedTheFurthestHitWins)
{
    const struct {
        float slabY, distance;
    } cases[] = {
        // Hit at 0.4 / (4.8 sin 11) of the way: that far less the collision radius.
        {2.2f, 0.4f / (4.8f * std::sin(11.0f * kFollowTestDeg)) * 4.8f - 0.75f},
        // A hit right at the target: not nearer than 1.0 (never past the target).
        {1.85f, 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slabY);
        RemoveSlabs();
        AddSlab(c.slabY, -20.0f, -20.0f, 1, 1, 40.0f);
        Follow()->m_FirstActivation = 1;
        Start();
        EXPECT_NEAR(Follow()->m_Distance, c.distance, 0.01f);
        // Every fraction is the same: the first yaw (straight behind) wins.
        ExpectNear(g_CameraState.m_Position, XCameraMode::OrbitPoint(kFollowTestTarget, kFollowTestPi,
                                                                     11.0f * kFollowTestDeg, c.distance),
                   0.01f);
    }
    // Blocked at the very start of every probe: the last yaw tried (-176 degrees) at the
    // full distance.
    RemoveSlabs();
    AddSlab(kFollowTestTarget.y, -20.0f, -20.0f, 1, 1, 40.0f);
    Follow()->m_FirstActivation = 1;
    Start();
    ExpectNear(g_CameraState.m_Position, XCameraMode::OrbitPoint(kFollowTestTarget, kFollowTestPi - 176.0f * kFollowTestDeg,
                                                                 11.0f * kFollowTestDeg, 4.8f),
               0.01f);
}

// The proxy drive covers the gap in one frame whatever the frame rate: a ball subject
// (proxy mode 2: swept, not limited) lands on the wanted point at 60 and 30 frames a
// second.
TEST_F(FollowCameraTest, TheProxyLandsOnTheWantedPointInOneFrameInBallMode)
{
    for (uint32_t rate : {60u, 30u}) {
        SCOPED_TRACE(rate);
        SetFrameRate(rate);
        SubjectItem()->m_Position = {0, 0.5f, 0, 1};
        Start();
        // A ball subject's focus is not this item's to set: move it by hand.
        g_CameraSubject.m_Kind = XCameraSubject::KIND_BALL;
        g_CameraSubject.m_Focus.z += 1.0f;
        CameraFrame(false);
        EXPECT_EQ(Follow()->m_ProxyMode, XCameraMode_Follow::PROXY_BALL);
        const KWVector want = XCameraMode::OrbitPoint(g_CameraState.m_GoalTarget, kFollowTestPi,
                                                      11.0f * kFollowTestDeg, Follow()->m_Distance);
        ExpectNear(Wanted(), want, 0.002f);
        Frame(g_CameraState.m_pProxyPhysics);
        // The sweep moves in whole sub-steps (a count rounded up), so it may carry the
        // proxy a few hundredths past; twice the gap would be a whole unit off.
        ExpectNear(g_CameraState.m_pProxyItem->m_Position, want, 0.1f);
    }
}

// A free proxy moves at most 0.3 x frame factor of its radius a frame (0.6 during a high
// search); preset 19 is never cut; modifier bit 0x100 stops the horizontal move and
// keeps the proxy out of the contact step.
TEST_F(FollowCameraTest, TheProxyStepLimitFollowsTheProxyModeAndPreset)
{
    Start();
    XItemPhysics* physics = g_CameraState.m_pProxyPhysics;
    CameraFrame(false);
    EXPECT_FLOAT_EQ(physics->m_StepLimit, 0.3f);
    EXPECT_EQ(physics->m_GameFlags & (XItemPhysics::GAME_SWEEP | XItemPhysics::GAME_NO_STEP_LIMIT), 0u);
    SetFrameRate(30);
    CameraFrame(false);
    EXPECT_FLOAT_EQ(physics->m_StepLimit, 0.6f);
    SetFrameRate(60);
    m_Camera->SelectModePreset(XItemHandler_Camera::MODE_FOLLOW, 19);
    CameraFrame(false);
    EXPECT_EQ(physics->m_GameFlags & (XItemPhysics::GAME_SWEEP | XItemPhysics::GAME_NO_STEP_LIMIT),
              uint32_t(XItemPhysics::GAME_NO_STEP_LIMIT));
    g_CameraState.m_Switches[3] = 1;
    SubjectItem()->m_Position = {0, 0.5f, 1.0f, 1};
    CameraFrame(false);
    EXPECT_EQ(physics->m_Velocity.x, 0.0f);
    EXPECT_EQ(physics->m_Velocity.z, 0.0f);
    EXPECT_TRUE(physics->m_Flags & KWItemPhysics::FLAG_NO_RESOLVE);
    g_CameraState.m_Switches[3] = 0;
    CameraFrame(false);
    EXPECT_FALSE(physics->m_Flags & KWItemPhysics::FLAG_NO_RESOLVE);
}

// Side probes alternate (minus side first); a blocked side slides the goal away from it
// by s x k x (1 - fraction) with k = frame factor x collision radius x 0.5. One path
// probe and one side probe at most a frame.
TEST_F(FollowCameraTest, ABlockedSideSlidesTheGoalAwayFromIt)
{
    // Over the -x side of the view, near the target: the plus side's probe crosses it.
    AddSlab(2.0f, -5.0f, -1.5f, 1, 1, 4.7f);
    Start();
    XCameraMode_Follow* follow = Follow();
    uint32_t probes = follow->m_ProbeCount;
    CameraFrame(false);
    EXPECT_LE(follow->m_ProbeCount - probes, 2u);
    EXPECT_FALSE(follow->m_MinusBlocked);
    EXPECT_FALSE(follow->m_PlusBlocked);
    ExpectNear(Wanted(), follow->m_FrameStartPosition);
    probes = follow->m_ProbeCount;
    CameraFrame(false);
    EXPECT_LE(follow->m_ProbeCount - probes, 2u);
    ASSERT_TRUE(follow->m_PlusBlocked);
    const float fraction = follow->m_PlusFraction;
    EXPECT_GT(fraction, 0.1f);
    EXPECT_LT(fraction, 0.4f);
    const KWVector slide = Wanted() - follow->m_FrameStartPosition;
    EXPECT_NEAR(slide.x, -follow->m_Side.x * 0.375f * (1.0f - fraction), 0.001f);
    EXPECT_GT(slide.x, 0.0f);  // away from the slab
    // The next frame probes the minus side again; the plus side's result stays.
    CameraFrame(false);
    EXPECT_FALSE(follow->m_MinusBlocked);
    EXPECT_TRUE(follow->m_PlusBlocked);
}

// The side probes drop by 0.4 while the stick pushes up and rise by 0.4 while it pulls
// down; a stick held only sideways leaves them level. A slab just above the goal is crossed
// only by raised probes.
TEST_F(FollowCameraTest, AStickHeldUpOrDownMovesTheSideProbesAndSidewaysKeepsThemLevel)
{
    Start();
    CameraFrame(false);
    AddSlab(g_CameraState.m_GoalPosition.y + 0.2f, -10.0f, -10.0f, 1, 1, 20.0f);
    m_Controls->analog[kActionCameraRight] = 1.0f;
    for (int i = 0; i < 2; ++i) {
        CameraFrame(false);
        ASSERT_TRUE(Follow()->m_StickActive);
        EXPECT_FALSE(Follow()->m_MinusBlocked) << i;
        EXPECT_FALSE(Follow()->m_PlusBlocked) << i;
    }
    m_Controls->analog.clear();
    // Held up or down, the whole probe (both ends) moves: raised it crosses the slab on
    // either side, lowered it passes under. One of the two keys raises it.
    int raised = 0;
    for (int key : {kActionCameraUp, kActionCameraDown}) {
        SCOPED_TRACE(key);
        Follow()->m_MinusBlocked = Follow()->m_PlusBlocked = 0;
        m_Controls->analog[key] = 1.0f;
        for (int i = 0; i < 2; ++i) CameraFrame(false);
        ASSERT_TRUE(Follow()->m_StickActive);
        ASSERT_NE(Follow()->m_PitchInput, 0.0f);
        const bool raise = Follow()->m_PitchInput < 0.0f;
        raised += raise;
        EXPECT_EQ(Follow()->m_MinusBlocked != 0, raise);
        EXPECT_EQ(Follow()->m_PlusBlocked != 0, raise);
        m_Controls->analog.clear();
    }
    EXPECT_EQ(raised, 1);
}

// The occlusion search flips the yaw offset every try and grows it every second one: by
// 10 degrees growing by 5, or 45 degrees four tries a frame for a high search; a clear
// probe takes its end point and keeps the search where it was.
TEST_F(FollowCameraTest, TheOcclusionSearchSwingsByGrowingAngles)
{
    AddSlab(2.2f, -20.0f, -20.0f, 1, 1, 40.0f);
    Start();
    XCameraMode_Follow* follow = Follow();
    const struct {
        bool high;
        int tries;
        std::vector<float> offsets;  // degrees after each call
    } cases[] = {
        {false, 1, {10, -10, 25, -25, 45, -45, 70}},
        {true, 4, {-90, -180}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.high);
        g_CameraState.m_GoalPosition = XCameraMode::OrbitPoint(kFollowTestTarget, kFollowTestPi, 11.0f * kFollowTestDeg, 4.8f);
        follow->m_HighSearch = c.high;
        follow->m_SearchStep = c.high ? 45.0f : 10.0f;
        follow->m_SearchStepGrowth = c.high ? 0.0f : 5.0f;
        follow->m_SearchTries = 1;
        follow->m_SearchYawOffset = -0.0001f;
        for (float want : c.offsets) {
            const uint32_t probes = follow->m_ProbeCount;
            follow->SearchClearYaw(c.tries);
            EXPECT_EQ(follow->m_ProbeCount - probes, uint32_t(c.tries));
            EXPECT_NEAR(follow->m_SearchYawOffset / kFollowTestDeg, want, 0.01f);
        }
    }
    // Past half a turn the search stops probing.
    const uint32_t probes = follow->m_ProbeCount;
    follow->m_SearchYawOffset = 3.2f;
    follow->SearchClearYaw(4);
    EXPECT_EQ(follow->m_ProbeCount, probes);
}

// The occlusion search starts when both sides or the path are blocked, not for one
// blocked side; a running search ends only once neither side is blocked. Outside a search
// one blocked side slides the goal away from it by s x k x (1 - fraction), the plus side
// first (k = 0.375, half the collision radius, at frame factor 1).
TEST_F(FollowCameraTest, TheOcclusionSearchStartsWhenBothSidesOrThePathAreBlocked)
{
    Start();
    XCameraMode_Follow* follow = Follow();
    // A stick turning the view while the subject stands neither starts a search nor slides
    // the goal; once the subject moves both happen again.
    const struct {
        uint8_t plus, minus, path, searching;
        bool search;
        float slide;  // along s, outside a search
        uint8_t stick = 0, moved = 0;
    } cases[] = {
        {0, 0, 1, 0, true, 0.0f},     {1, 1, 0, 0, true, 0.0f},     {1, 0, 0, 0, false, -0.1875f},
        {0, 1, 0, 0, false, 0.1875f}, {0, 0, 0, 0, false, 0.0f},    {0, 0, 0, 1, false, 0.0f},
        {1, 0, 0, 1, true, 0.0f},     {0, 1, 0, 1, true, 0.0f},
        {1, 1, 0, 0, false, 0.0f, 1, 0},     {0, 0, 1, 0, false, 0.0f, 1, 0},  {1, 1, 0, 0, true, 0.0f, 1, 1},
        {1, 0, 0, 0, false, 0.0f, 1, 0},     {1, 0, 0, 0, false, -0.1875f, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.plus) << int(c.minus) << int(c.path) << int(c.searching)
                                        << " stick " << int(c.stick) << " moved " << int(c.moved));
        const KWVector goal = XCameraMode::OrbitPoint(kFollowTestTarget, kFollowTestPi, 11.0f * kFollowTestDeg, 4.8f);
        g_CameraState.SetGoalPosition(goal, false);
        follow->m_Searching = c.searching;
        follow->m_StickActive = c.stick;
        g_CameraSubject.m_Moved = c.moved;
        follow->m_Side = {1.0f, 0.0f, 0.0f, 0.0f};
        follow->m_PlusBlocked = c.plus, follow->m_MinusBlocked = c.minus, follow->m_PathBlocked = c.path;
        follow->m_PlusFraction = follow->m_MinusFraction = 0.5f;
        follow->OcclusionResponse();
        EXPECT_EQ(follow->m_Searching != 0, c.search);
        if (!c.search) ExpectNear(g_CameraState.m_GoalPosition, goal + KWVector{c.slide, 0.0f, 0.0f, 0.0f});
    }
    follow->m_StickActive = 0;
    g_CameraSubject.m_Moved = 0;
    // A new search swings first to the minus side unless the last one ended there, in
    // steps of 10 degrees growing by 5, or of 45 degrees when the subject last moved more
    // up or down than across (a high search). Nothing blocks the first try here, so the
    // search keeps its starting values.
    // The last movement counts as vertical only when y^2 is above x^2 + z^2 (not at equal).
    const struct {
        float before;
        KWVector lastMove;
        bool vertical;
        float after, step, growth;
    } starts[] = {{0.0f, {1.0f, 0.1f, 0, 0}, false, -0.0001f, 10.0f, 5.0f},
                  {0.3f, {1.0f, 0.1f, 0, 0}, false, -0.0001f, 10.0f, 5.0f},
                  {-0.3f, {1.0f, 0.1f, 0, 0}, false, 0.0001f, 10.0f, 5.0f},
                  {0.0f, {0.1f, 1.0f, 0, 0}, true, -0.0001f, 45.0f, 0.0f},
                  {0.0f, {0.3f, 0.5f, 1.0f, 0}, false, -0.0001f, 10.0f, 5.0f},
                  {0.0f, {0.1f, -0.5f, -0.2f, 0}, true, -0.0001f, 45.0f, 0.0f},
                  {0.0f, {0.0f, 1.0f, -1.0f, 0}, false, -0.0001f, 10.0f, 5.0f}};
    for (const auto& c : starts) {
        SCOPED_TRACE(testing::Message() << c.before << " " << c.lastMove.x << "," << c.lastMove.y << ","
                                        << c.lastMove.z);
        g_CameraState.SetGoalPosition(
            XCameraMode::OrbitPoint(kFollowTestTarget, kFollowTestPi, 11.0f * kFollowTestDeg, 4.8f), false);
        g_CameraSubject.m_PreviousPosition = g_CameraSubject.m_Position - c.lastMove;
        follow->m_Searching = 0;
        follow->m_HighSearch = 0;
        follow->m_PlusBlocked = follow->m_MinusBlocked = 1, follow->m_PathBlocked = 0;
        follow->m_SearchYawOffset = c.before;
        follow->OcclusionResponse();
        ASSERT_TRUE(follow->m_Searching);
        EXPECT_EQ(follow->m_HighSearch != 0, c.vertical);
        EXPECT_FLOAT_EQ(follow->m_SearchYawOffset, c.after);
        EXPECT_FLOAT_EQ(follow->m_SearchStep, c.step);
        EXPECT_FLOAT_EQ(follow->m_SearchStepGrowth, c.growth);
        EXPECT_EQ(follow->m_SearchTries, 1);
    }
    // A camera left more than 1.5 follow distances from the target while its proxy touches
    // something is put back on the goal at once, with no search; far alone or touching
    // alone searches as above.
    const struct {
        float away;
        uint16_t contact;
        bool putBack;
    } strays[] = {{8.0f, 1, true}, {8.0f, 0, false}, {7.0f, 1, false}};
    follow->m_Distance = 5.0f;
    for (const auto& c : strays) {
        SCOPED_TRACE(testing::Message() << c.away << " " << c.contact);
        const KWVector goal = XCameraMode::OrbitPoint(kFollowTestTarget, kFollowTestPi, 11.0f * kFollowTestDeg, 4.8f);
        g_CameraState.SetGoalPosition(goal, false);
        g_CameraState.MoveProxy(goal + KWVector{1.0f, 0.0f, 0.0f, 0.0f});
        g_CameraState.m_Position = g_CameraState.m_GoalTarget - KWVector{0.0f, 0.0f, c.away, 0.0f};
        g_CameraState.m_pProxyPhysics->m_Flags2 = c.contact;
        follow->m_Searching = 0;
        follow->m_PlusBlocked = follow->m_MinusBlocked = 1, follow->m_PathBlocked = 0;
        follow->OcclusionResponse();
        EXPECT_EQ(follow->m_Searching != 0, !c.putBack);
        if (c.putBack) ExpectNear(g_CameraState.m_pProxyItem->m_Position, goal);
    }
    g_CameraState.m_pProxyPhysics->m_Flags2 = 0;
}

TEST_F(FollowCameraTest, TheOcclusionSearchTakesTheFirstClearYaw)
{
    // A strip behind the subject: 10 degrees either way still crosses it, 25 clears it.
    AddSlab(2.2f, -0.5f, -10.0f, 1, 10, 1.0f);
    PlaceAt(0.0f);
    XCameraMode_Follow* follow = Follow();
    Start();
    g_CameraState.m_GoalPosition = XCameraMode::OrbitPoint(kFollowTestTarget, kFollowTestPi, 11.0f * kFollowTestDeg, 4.8f);
    follow->m_HighSearch = 0;
    follow->m_SearchStep = 10.0f, follow->m_SearchStepGrowth = 5.0f;
    follow->m_SearchTries = 1, follow->m_SearchYawOffset = -0.0001f;
    for (int i = 0; i < 3; ++i) follow->SearchClearYaw(1);
    EXPECT_NEAR(ViewYaw(g_CameraState.m_GoalPosition), 25.0f * kFollowTestDeg, 0.001f);
    EXPECT_NEAR(follow->m_SearchYawOffset / kFollowTestDeg, -10.0f, 0.01f);
    EXPECT_FLOAT_EQ(follow->m_SearchStep, 15.0f);
    EXPECT_EQ(follow->m_SearchTries, 3);
    // Nothing in the way: the first try turns the goal about the target by the offset
    // (10 degrees), at the same horizontal distance and height, from views off the axes too.
    RemoveSlabs();
    for (float startYaw : {0.0f, 30.0f, -100.0f, 165.0f}) {
        SCOPED_TRACE(startYaw);
        const KWVector goal = XCameraMode::OrbitPoint(kFollowTestTarget, startYaw * kFollowTestDeg + kFollowTestPi,
                                                      11.0f * kFollowTestDeg, 4.8f);
        g_CameraState.m_GoalPosition = goal;
        follow->m_SearchStep = 10.0f;
        follow->m_SearchTries = 1, follow->m_SearchYawOffset = -0.0001f;
        follow->SearchClearYaw(1);
        const KWVector moved = g_CameraState.m_GoalPosition;
        EXPECT_NEAR(AngleDelta(startYaw * kFollowTestDeg, ViewYaw(moved)), 10.0f * kFollowTestDeg, 0.001f);
        const float before = std::hypot(goal.x - kFollowTestTarget.x, goal.z - kFollowTestTarget.z);
        EXPECT_NEAR(std::hypot(moved.x - kFollowTestTarget.x, moved.z - kFollowTestTarget.z), before, 0.001f);
        EXPECT_NEAR(moved.y, goal.y, 0.001f);
    }
}

// A guide's yaw settles the search at once: the goal goes round the goal target to the
// guide's yaw at its horizontal distance and height (raised by 0.4 x that distance in a
// high search), or at the follow distance with the distance offset cleared under guide
// flag b. Target and goal off the axes, so no symmetry hides a wrong sign.
TEST_F(FollowCameraTest, AGuideYawPlacesTheSearchingCameraAtOnce)
{
    Start();
    XCameraMode_Follow* follow = Follow();
    const KWVector target{3.0f, 1.8f, -2.0f, 1.0f};
    const KWVector goal = target + KWVector{1.2f, 0.7f, 1.6f, 0.0f};  // 2.0 away across
    const struct {
        bool flagB, high;
        float distance, height;
    } cases[] = {
        {false, false, 2.0f, goal.y},
        {false, true, 2.0f, goal.y + 0.8f},
        {true, false, 4.5f, goal.y},
        {true, true, 4.5f, goal.y + 1.8f},
    };
    const float guide = 0.5f;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "b " << c.flagB << " high " << c.high);
        follow->SetFollowPath(guide, false, c.flagB, false, nullptr);
        follow->m_Distance = 4.5f;
        follow->m_DistanceOffset = -0.5f;
        follow->m_HighSearch = c.high;
        g_CameraState.m_GoalTarget = target;
        g_CameraState.m_GoalPosition = goal;
        const uint32_t probes = follow->m_ProbeCount;
        follow->SearchClearYaw(4);
        EXPECT_EQ(follow->m_ProbeCount, probes);
        const KWVector at = g_CameraState.m_GoalPosition;
        EXPECT_NEAR(ViewYaw(at), guide, 0.001f);
        EXPECT_NEAR(std::hypot(at.x - target.x, at.z - target.z), c.distance, 0.001f);
        EXPECT_NEAR(at.y, c.height, 0.001f);
        EXPECT_EQ(follow->m_DistanceOffset, c.flagB ? 0.0f : -0.5f);
    }
    follow->SetFollowPath(-1.0f, false, false, false, nullptr);
    follow->m_HighSearch = 0;
}

// Faces of kind 0x48 or 0x20, or with bit 0x4000, never block the camera.
TEST_F(FollowCameraTest, PassableMaterialsDoNotBlockTheProbes)
{
    const struct {
        uint16_t material;
        bool blocks;
    } cases[] = {{0x0000, true}, {0x0048, false}, {0x0020, false}, {0x4001, false}, {0x0008, true}, {0x0068, true}};
    Start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.material);
        RemoveSlabs();
        AddSlab(2.2f, -20.0f, -20.0f, 1, 1, 40.0f, c.material);
        EXPECT_EQ(Follow()->Probe(kFollowTestTarget, {0, 2, 0, 0}), c.blocks);
    }
}

// Presets 8 and 29 hold the yaw within 80 degrees of the heading; 11 and 28 at least 12
// away, turning back by 0.008 a frame when more than 90 away; other presets leave it.
TEST_F(FollowCameraTest, PresetsHoldTheYawAgainstTheHeading)
{
    const struct {
        int32_t preset;
        float from, want;  // degrees
    } cases[] = {
        {8, 100, 80}, {29, -120, -80}, {11, 5, 12}, {28, -3, -12},
        {11, 120, 120 - 0.008f / kFollowTestDeg}, {1, 100, 100}, {8, 40, 40},
    };
    Start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.preset);
        SCOPED_TRACE(c.from);
        m_Camera->SelectModePreset(XItemHandler_Camera::MODE_FOLLOW, c.preset);
        Follow()->m_Distance = 4.8f;
        PlaceAt(c.from * kFollowTestDeg);
        CameraFrame(false);
        EXPECT_NEAR(ViewYaw(Wanted()) / kFollowTestDeg, c.want, 0.01f);
    }
}

// Preset 20 sits 20 degrees off the heading at its own distance and ignores the align
// button, which otherwise starts a turn back behind the subject.
TEST_F(FollowCameraTest, TheAlignButtonRecentresExceptInPreset20)
{
    Start();
    PlaceAt(90.0f * kFollowTestDeg);
    CameraFrame();
    EXPECT_GT(ViewYaw(g_CameraState.m_pProxyItem->m_Position), 80.0f * kFollowTestDeg);
    m_Controls->pressed.insert(kActionCameraAlign);
    CameraFrame();
    m_Controls->pressed.clear();
    EXPECT_TRUE(Follow()->m_Recentring);
    EXPECT_NEAR(Follow()->m_RecentreYaw, 0.0f, 0.001f);
    for (int i = 0; i < 120; ++i) CameraFrame();
    EXPECT_NEAR(ViewYaw(g_CameraState.m_pProxyItem->m_Position), 0.0f, 2.0f * kFollowTestDeg);

    m_Camera->SelectModePreset(XItemHandler_Camera::MODE_FOLLOW, 20);
    Start();
    EXPECT_NEAR(Follow()->m_Distance, 2.5f, 0.001f);
    EXPECT_NEAR(ViewYaw(g_CameraState.m_Position), -20.0f * kFollowTestDeg, 0.001f);
    m_Controls->pressed.insert(kActionCameraAlign);
    CameraFrame();
    EXPECT_FALSE(Follow()->m_Recentring);
    EXPECT_NEAR(ViewYaw(g_CameraState.m_pProxyItem->m_Position), -20.0f * kFollowTestDeg, 0.01f);
    // Preset 20 keeps turning the view toward the subject's heading less 20 degrees.
    m_Controls->pressed.clear();
    SubjectItem()->m_Rotation.y = 30.0f * kFollowTestDeg;
    for (int i = 0; i < 120; ++i) CameraFrame();
    EXPECT_NEAR(ViewYaw(g_CameraState.m_pProxyItem->m_Position), 10.0f * kFollowTestDeg, 1.0f * kFollowTestDeg);
}

// A running re-centre stops at stick input, a search, a touch or a blocked side; while
// it runs a pulled-in camera eases back out, 0.05 a frame in the stick step and 0.2 in
// the distance recovery, never past 0.
TEST_F(FollowCameraTest, ARecentreStopsAtInputOrABlockAndEasesTheCameraBackOut)
{
    enum Stop { kNone, kStick, kSearching, kTouching, kPlus, kMinus };
    const struct {
        Stop stop;
        float offset, after;
        bool recentring;
    } cases[] = {
        {kNone, -1.0f, -0.75f, true}, {kNone, -0.1f, 0.0f, true},      {kStick, -1.0f, -1.0f, false},
        {kSearching, -1.0f, -1.0f, false}, {kTouching, -1.0f, -1.0f, false}, {kPlus, -1.0f, -1.0f, false},
        {kMinus, -1.0f, -1.0f, false},
    };
    Start();
    XCameraMode_Follow* follow = Follow();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.stop) << " " << c.offset);
        PlaceAt(0.0f);
        follow->m_Distance = 4.8f;
        follow->m_Recentring = 1;
        follow->m_RecentreYaw = 0.0f;
        follow->m_DistanceOffset = c.offset;
        follow->m_Searching = c.stop == kSearching;
        follow->m_Touching = c.stop == kTouching;
        follow->m_PlusBlocked = c.stop == kPlus;
        follow->m_MinusBlocked = c.stop == kMinus;
        follow->m_PathBlocked = 0;
        if (c.stop == kStick) m_Controls->analog[kActionCameraLeft] = 1.0f;
        CameraFrame(false);
        m_Controls->analog.clear();
        EXPECT_EQ(follow->m_Recentring != 0, c.recentring);
        EXPECT_NEAR(follow->m_DistanceOffset, c.after, 1e-5f);
    }
}

// Preset 19 snaps x and z of the camera to their goals; heights ease.
TEST_F(FollowCameraTest, Preset19LocksXAndZ)
{
    Start();
    m_Camera->SelectModePreset(XItemHandler_Camera::MODE_FOLLOW, 19);
    XCameraState& s = g_CameraState;
    s.m_Position = {0, 0, 0, 0}, s.m_GoalPosition = {4, 2, 6, 0};
    s.m_Target = {0, 0, 0, 0}, s.m_GoalTarget = {1, 3, 5, 0};
    Follow()->Approach();
    ExpectNear(s.m_Position, {4, 2 * 0.08f, 6, 0});
    ExpectNear(s.m_Target, {1, 3 * 0.08f, 5, 0});
}

// The offset state machine.
TEST_F(FollowCameraTest, TheOffsetStateFollowsPresetAndModifier)
{
    using F = XCameraMode_Follow;
    const struct {
        int32_t from, preset;
        uint8_t bit20;
        int32_t want;
    } cases[] = {
        {F::OFFSET_OWN, 1, 0, F::OFFSET_OWN},   {F::OFFSET_OWN, 8, 0, F::OFFSET_NONE},
        {F::OFFSET_OWN, 27, 1, F::OFFSET_B},    {F::OFFSET_NONE, 14, 0, F::OFFSET_OWN},
        {F::OFFSET_NONE, 17, 1, F::OFFSET_B},   {F::OFFSET_NONE, 8, 0, F::OFFSET_NONE},
        {F::OFFSET_B, 22, 0, F::OFFSET_B},      {F::OFFSET_B, 8, 1, F::OFFSET_NONE},
        {F::OFFSET_B, 1, 0, F::OFFSET_OWN},     {F::OFFSET_B, 1, 1, F::OFFSET_B},
        {F::OFFSET_CLOSE, 24, 0, F::OFFSET_CLOSE}, {F::OFFSET_CLOSE, 1, 0, F::OFFSET_OWN},
        // From state 0 each later test overrides the one before.
        {F::OFFSET_OWN, 8, 1, F::OFFSET_B},     {F::OFFSET_OWN, 24, 0, F::OFFSET_CLOSE},
        {F::OFFSET_OWN, 26, 1, F::OFFSET_CLOSE}, {F::OFFSET_OWN, 22, 0, F::OFFSET_CLOSE},
        // So from state 2: without the modifier a preset other than 22 leaves for 0.
        {F::OFFSET_B, 8, 0, F::OFFSET_OWN},     {F::OFFSET_B, 24, 0, F::OFFSET_OWN},
    };
    Start();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " " << c.preset << " " << int(c.bit20));
        m_Camera->SelectModePreset(XItemHandler_Camera::MODE_FOLLOW, c.preset);
        g_CameraState.m_Switches[2] = c.bit20;
        Follow()->m_OffsetState = c.from;
        Follow()->m_OffsetBlend = 0.5f;
        // The offset applied so far: a change of state blends on from it, without a jump.
        Follow()->m_AppliedOffset = 7.5f;
        Follow()->m_BlendStart = 0.0f;
        CameraFrame(false);
        EXPECT_EQ(Follow()->m_OffsetState, c.want);
        if (c.want != c.from) {
            EXPECT_EQ(Follow()->m_OffsetBlend, 0.0f);
            EXPECT_EQ(Follow()->m_BlendStart, 7.5f);
            EXPECT_EQ(Follow()->m_AppliedOffset, 7.5f);
        }
    }
}

// A stick tilt outlives the death and drowning presets (24, 25, 26): they take offset
// state 3, where the tilt still applies, so the camera keeps looking down at the moving
// subject from the preset's 11 degrees plus the tilt. Another preset outside the
// standard ones (8) lets the tilt go over 50 frames.
TEST_F(FollowCameraTest, TheDeathAndDrowningPresetsKeepTheStickTilt)
{
    const struct {
        int32_t preset;
        float tilt;  // degrees the camera keeps
    } cases[] = {{24, 15.0f}, {25, 15.0f}, {26, 15.0f}, {8, 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.preset);
        SubjectItem()->m_Position = {0, 0.5f, 0, 1};
        m_Camera->SelectModePreset(XItemHandler_Camera::MODE_FOLLOW, 1);
        XCameraMode_Follow* follow = Follow();
        follow->m_OffsetState = XCameraMode_Follow::OFFSET_OWN;
        Start();
        follow->m_ElevationOffset = 15.0f;  // the stick's tilt
        CameraFrame(false);
        ASSERT_NEAR(follow->m_AppliedOffset, 15.0f, 1e-4f);
        m_Camera->SelectModePreset(XItemHandler_Camera::MODE_FOLLOW, c.preset);
        for (int i = 0; i < 60; ++i) {
            SubjectItem()->m_Position.x += 0.02f;
            CameraFrame(false);
        }
        EXPECT_NEAR(follow->m_AppliedOffset, c.tilt, 1e-3f);
        const KWVector d = Wanted() - g_CameraState.m_GoalTarget;
        EXPECT_NEAR(std::atan2(d.y, std::sqrt(d.x * d.x + d.z * d.z)) / kFollowTestDeg, 11.0f + c.tilt, 0.01f);
    }
}

// The vertical stick moves the elevation offset by f4 x pitch x -0.03 a frame, or offset B
// instead while modifier bit 0x20 is set (not 0x100); the other offset stays where it was.
// The subject stands, so neither offset eases back.
TEST_F(FollowCameraTest, TheVerticalStickMovesOffsetBOnlyWhileModifier20IsSet)
{
    Start();
    XCameraMode_Follow* follow = Follow();
    const float step = std::fabs(follow->Preset()[XCameraPreset::kStickY] * 0.03f);
    ASSERT_GT(step, 0.0f);
    m_Controls->analog[kActionCameraDown] = 1.0f;
    for (const uint16_t modifiers : {uint16_t(0), uint16_t(0x20), uint16_t(0x100)}) {
        SCOPED_TRACE(modifiers);
        g_CameraState.ApplyModifiers(modifiers, 0.0f, 0.0f, 0.0f);
        follow->m_ElevationOffset = follow->m_ElevationOffsetB = 0.0f;
        CameraFrame(false);
        const bool b = (modifiers & 0x20) != 0;
        EXPECT_FLOAT_EQ(std::fabs(b ? follow->m_ElevationOffsetB : follow->m_ElevationOffset), step);
        EXPECT_EQ(b ? follow->m_ElevationOffset : follow->m_ElevationOffsetB, 0.0f);
    }
    m_Controls->analog.clear();
}

// After 240 seconds of idling the ring check runs (one probe a frame, 90 in all), then
// the camera circles and moves in; a blocked ring probe stops it. At 60 and 30 frames a
// second.
TEST_F(FollowCameraTest, TheIdleOrbitStartsAfter240SecondsUnlessTheRingIsBlocked)
{
    for (bool blocked : {false, true}) {
        for (uint32_t rate : {60u, 30u}) {
            SCOPED_TRACE(testing::Message() << blocked << " " << rate);
            RemoveSlabs();
            // Crosses the raised probe from the first ring point to the target.
            if (blocked) AddSlab(2.2f, 0.5f, -1.0f, 1, 1, 1.5f);
            SetFrameRate(rate);
            Start();
            XCameraMode_Follow* follow = Follow();
            const float f = g_FrameRate.frameFactor;
            follow->m_IdleTime = 240.0f - 1.5f * f / 60.0f;
            CameraFrame();
            EXPECT_FALSE(follow->m_IdleOrbit);
            CameraFrame();
            ASSERT_TRUE(follow->m_IdleOrbit);
            for (int i = 0; i < 89; ++i) {
                const uint32_t probes = follow->m_ProbeCount;
                CameraFrame();
                EXPECT_LE(follow->m_ProbeCount - probes, 3u);
            }
            EXPECT_EQ(follow->m_RingStep, XCameraMode_Follow::kRingSteps);
            EXPECT_EQ(follow->m_OrbitAllowed, !blocked);
            const float yaw = ViewYaw(g_CameraState.m_pProxyItem->m_Position);
            const float offset = follow->m_DistanceOffset;
            for (int i = 0; i < 10; ++i) CameraFrame();
            if (blocked) {
                EXPECT_NEAR(ViewYaw(g_CameraState.m_pProxyItem->m_Position), yaw, 0.001f);
                EXPECT_EQ(follow->m_DistanceOffset, offset);
            } else {
                EXPECT_LT(ViewYaw(g_CameraState.m_pProxyItem->m_Position), yaw - 0.01f);
                EXPECT_LT(follow->m_DistanceOffset, offset);
            }
        }
    }
}

// Only the player standing still with both camera axes at rest idles toward the orbit,
// and not in preset 22: anything else starts the idle time again.
TEST_F(FollowCameraTest, OnlyAStillPlayerWithTheCameraStickAtRestIdles)
{
    const struct {
        const char* name;
        int32_t kind;
        bool moves;
        int key;
        int32_t preset;
        bool idles;
    } cases[] = {
        {"still", XCameraSubject::KIND_PLAYER, false, -1, 1, true},
        {"moved", XCameraSubject::KIND_PLAYER, true, -1, 1, false},
        {"camera turned", XCameraSubject::KIND_PLAYER, false, kActionCameraRight, 1, false},
        {"camera tilted", XCameraSubject::KIND_PLAYER, false, kActionCameraUp, 1, false},
        {"young player", XCameraSubject::KIND_YOUNG_PLAYER, false, -1, 1, false},
        {"preset 22", XCameraSubject::KIND_PLAYER, false, -1, 22, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Start();
        m_Camera->SelectModePreset(XItemHandler_Camera::MODE_FOLLOW, c.preset);
        XCameraMode_Follow* follow = Follow();
        follow->m_IdleTime = 240.0f - 0.5f / 60.0f;
        follow->m_IdleOrbit = 0;
        g_CameraSubject.m_Kind = c.kind;
        if (c.key >= 0) m_Controls->analog[c.key] = 1.0f;
        if (c.moves) SubjectItem()->m_Position.x += 1.0f;
        CameraFrame();
        EXPECT_EQ(follow->m_IdleOrbit, c.idles ? 1 : 0);
        if (!c.idles) {
            EXPECT_EQ(follow->m_IdleTime, 0.0f);
        }
        m_Controls->analog.clear();
        m_Camera->SelectModePreset(XItemHandler_Camera::MODE_FOLLOW, 1);
        SubjectItem()->m_Position.x = 0.0f;
    }
}

// The guide path's yaw without a path: the start heading (wrapped); with flag a only
// while a side or the path is blocked; with flag c only when entered from mode 1 or 5.
TEST_F(FollowCameraTest, TheGuideGivesAYawOnlyWhenItsFlagsAllow)
{
    const struct {
        float heading;
        bool a, c, blocked, fromFollow, gives;
    } cases[] = {
        {-1, false, false, false, false, false}, {1, false, false, false, false, true},
        {1, true, false, false, false, false},   {1, true, false, true, false, true},
        {1, false, true, false, false, false},   {1, false, true, false, true, true},
        {7, false, false, false, false, true},
    };
    Start();
    XCameraMode_Follow* follow = Follow();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.heading << c.a << c.c << c.blocked << c.fromFollow);
        follow->SetFollowPath(c.heading, c.a, false, c.c, nullptr);
        follow->m_PlusBlocked = c.blocked;
        follow->m_CameFromFollow = c.fromFollow;
        float yaw = 100.0f;
        EXPECT_EQ(follow->GuideYaw(&yaw), c.gives);
        if (c.gives) { EXPECT_NEAR(yaw, AngleDelta(0.0f, c.heading), 0.0001f); }
    }
    follow->m_PlusBlocked = 0;
}

// The follow camera with a guide path along x, 3 units behind the subject.
class FollowCameraGuideTest : public FollowCameraTest {
protected:
    static constexpr HashCode kGuidePath = 0x0B000651;
    void EditMap(TestSupport::MapSpec& map) override
    {
        map.paths.push_back(TestSupport::MapSpec::Path::Through(kGuidePath, {{-20, 0, -3}, {20, 0, -3}}));
    }
    void SetUp() override
    {
        FollowCameraTest::SetUp();
        g_GameItemEnv.m_PathManager.CreateLists();
        g_GameItemEnv.m_PathManager.Build();
    }
    void TearDown() override
    {
        g_GameItemEnv.m_PathManager.Clear();
        FollowCameraTest::TearDown();
    }
};

// The path point nearest the focus, moved back along the path by the distance when the
// view runs along the path's direction (forward when against it): the yaw puts the
// camera toward that point.
TEST_F(FollowCameraGuideTest, WithAPathTheYawPointsTowardThePathPointMovedByTheDistance)
{
    XPath* path = g_GameItemEnv.m_PathManager.FindPath(kGuidePath);
    ASSERT_NE(path, nullptr);
    Start();
    XCameraMode_Follow* follow = Follow();
    follow->SetFollowPath(0.0f, false, false, false, path);
    follow->m_Distance = 4.8f;
    const struct {
        float viewX;    // the view's x direction: along the path (+) or against it (-)
        float targetX;  // the focus and the goal target stand at this x (z = 0)
        float pointX;   // where the path point lands
    } cases[] = {{1.0f, 0.0f, -4.8f}, {-1.0f, 0.0f, 4.8f}, {1.0f, 2.0f, -2.8f}, {-1.0f, -1.5f, 3.3f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.viewX << " at " << c.targetX);
        const KWVector target = kFollowTestTarget + KWVector{c.targetX, 0.0f, 0.0f, 0.0f};
        g_CameraSubject.m_Focus = target;
        g_CameraState.m_GoalTarget = target;
        g_CameraState.m_GoalPosition = target - KWVector{c.viewX, 0.5f, 1.0f, 0.0f};
        float yaw = 0.0f;
        ASSERT_TRUE(follow->GuideYaw(&yaw));
        EXPECT_NEAR(AngleDelta(0.0f, yaw),
                    AngleDelta(0.0f, std::atan2(c.pointX - c.targetX, -3.0f) + kFollowTestPi), 0.001f);
    }
}

// The follow camera with a wall in the map itself (the zones' sub-zone mesh): the plane
// z = -3 behind the subject, facing it, 6 high, in four 2-unit columns from x = -4 whose
// faces carry the materials of kWallMaterials.
class FollowCameraWallMapTest : public FollowCameraTest {
protected:
    static constexpr HashCode kWallMesh = 0x23000651;
    static constexpr uint16_t kWallMaterials[4] = {0x0000, 0x0048, 0x0020, 0x4001};
    void EditMap(TestSupport::MapSpec& map) override
    {
        for (TestSupport::MapSpec::Zone& zone : map.zones) zone.subZone = kWallMesh;
    }
    void EditMapFile(TestSupport::GeoFileBuilder& b) override
    {
        // A floor of 4 x 3 two-unit cells turned up about x (y' = -z, z' = y) and moved
        // to z = -3: its faces turn from up to +z.
        TestSupport::MeshSpec::FloorSpec floor;
        floor.columns = 4, floor.rows = 3, floor.cell = 2.0f;
        floor.corner = {-4.0f, 0.0f, -6.0f};
        for (int row = 0; row < 3; ++row) floor.faceFlags.insert(floor.faceFlags.end(), kWallMaterials, kWallMaterials + 4);
        TestSupport::MeshSpec mesh = TestSupport::MeshSpec::Floor(floor);
        for (auto& v : mesh.vertices) {
            const float y = -v[2];
            v[1] = y, v[2] = -3.0f;
            v[3] = 0, v[4] = 0, v[5] = 1;
        }
        mesh.boxMin[1] = 0.0f, mesh.boxMax[1] = 6.0f;
        mesh.boxMin[2] = -3.1f, mesh.boxMax[2] = -2.9f;
        b.AddEntry(TestSupport::kGeoSubZones, kWallMesh, b.AddMesh(0, mesh));
    }
};

// The probes meet the map's faces: a wall of kind 0 blocks at its fraction, the
// passable kinds do not; and the follow camera stands in front of the blocking column.
TEST_F(FollowCameraWallMapTest, TheMapsWallBlocksTheProbesExceptItsPassableFaces)
{
    Start();
    XCameraMode_Follow* follow = Follow();
    for (int column = 0; column < 4; ++column) {
        SCOPED_TRACE(column);
        const float x = -3.0f + 2.0f * float(column);
        const bool blocks = !XCameraMode_Follow::IsPassable(kWallMaterials[column]);
        EXPECT_EQ(blocks, column == 0);
        EXPECT_EQ(follow->Probe({x, 1.8f, 0, 1}, {0, 0, -6, 0}), blocks);
        if (blocks) { EXPECT_NEAR(follow->m_Query.m_HitFraction, 0.5f, 0.001f); }
    }
    // The subject before the blocking column: the placement search's first yaw (straight
    // behind) meets it, the next (22 degrees off) passes beside it.
    SubjectItem()->m_Position = {-3.0f, 0.5f, 0, 1};
    follow->m_FirstActivation = 1;
    Start();
    EXPECT_NEAR(ViewYaw(g_CameraState.m_Position), 22.0f * kFollowTestDeg, 0.001f);
}

}  // namespace
