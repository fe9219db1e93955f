// The follow camera in the whole program on the generated data (the flow harness): the
// trail behind a running player and the view that holds it, the re-centre on the align
// key (Q), and the test level's wall, which turns the re-centre aside and keeps the
// camera's view of the player clear. With the camera behind, the player runs at each of
// the walls round the test level's floor and stays on it.
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XTriggerManager.h"
#include "Code/Game/items/XTrigger_Camera.h"
#include "Code/Game/player/XCameraMode_Follow.h"
#include "Code/Game/player/XCameraState.h"
#include "Code/Game/player/XCameraSubject.h"
#include "Code/Game/player/XItemHandler_Camera.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Code/Game/view/XGameView.h"
#include "Kordwell/physics/KWCollisionList.h"
#include "tests/support/GameDataSet.h"
#include "tests/support/engine/FlowHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using TestSupport::FlowHarness;
using TestSupport::GameDataSet;

namespace {

constexpr int kFollowFlowKeyW = 0x1a, kFollowFlowKeyQ = 0x14;
constexpr float kFollowFlowPi = std::numbers::pi_v<float>;
constexpr float kFollowFlowDeg = kFollowFlowPi / 180.0f;
// Preset 1's distance; the test level's zone 1 (x 10..20) adds half of it.
constexpr float kFollowFlowPresetDistance = 6.4f;

// The yaw of the view from the camera to its target (0: looking along +z).
float FollowFlowViewYaw()
{
    const KWVector d = g_CameraState.m_Target - g_CameraState.m_Position;
    return std::atan2(d.x, d.z);
}

// The player put at (x, floor, z) facing the heading, then one frame.
void FollowFlowPlace(FlowHarness& h, float x, float z, float heading)
{
    g_PlayerItem->m_Position = {x, GameDataSet::kFloorHeight, z, 1.0f};
    g_PlayerItem->m_Rotation.y = heading;
    g_PlayerItem->m_WorldValid = 0;
    h.Frame();
}

// The program started and the test level entered; 30 frames later the player and the
// camera are there.
testing::AssertionResult FollowFlowEnter(FlowHarness& h)
{
    if (!h.Start() || !h.EnterLevel()) return testing::AssertionFailure() << "the test level was not entered";
    h.Frame(30);
    if (!g_PlayerItem || !g_CameraHandler) return testing::AssertionFailure() << "no player or no camera";
    return testing::AssertionSuccess();
}

// One press of the align key: down for a frame, then up.
void FollowFlowPressAlign(FlowHarness& h)
{
    h.HoldKey(kFollowFlowKeyQ);
    h.Frame();
    h.HoldKey(kFollowFlowKeyQ, false);
}

// Whether the map's faces leave the line from the camera's target to the camera clear.
bool FollowFlowViewIsClear()
{
    KWRayQuery query;
    query.Init(g_CameraState.m_Target, g_CameraState.m_Position - g_CameraState.m_Target, 0, 0, 0, 0);
    g_GameItemEnv.RayQueryMap(&query, 0);
    return !query.IsHit();
}

// In the test level the camera starts behind the player (heading 0) under the start's
// camera trigger. The player put at zone 1's -x end facing +x (the trigger has let go)
// and the camera re-centred behind it, 120 frames of W leave it trailing behind (over
// zone 0, clear of the level's walls) and above the player's focus, at a distance
// nearing the preset's (times the zone's factor), and the game view's camera holds that
// view.
TEST(LevelFlowFollowCamera, TheCameraTrailsARunningPlayerAndTheViewHoldsIt)
{
    FlowHarness h;
    ASSERT_TRUE(FollowFlowEnter(h));
    EXPECT_EQ(g_CameraHandler->m_Mode, XItemHandler_Camera::MODE_FOLLOW);
    EXPECT_NEAR(FollowFlowViewYaw(), 0.0f, 0.01f);
    EXPECT_LT(g_CameraState.m_Position.z, g_PlayerItem->m_Position.z);

    const float heading = 0.5f * kFollowFlowPi;
    FollowFlowPlace(h, 10.5f, -3.0f, heading);
    FollowFlowPressAlign(h);
    h.Frame(180);
    ASSERT_NEAR(FollowFlowViewYaw(), heading, 0.02f);
    const KWVector start = g_PlayerItem->m_Position;
    h.HoldKey(kFollowFlowKeyW);
    float previousDistance = 0.0f;
    for (int i = 0; i < 120; ++i) {
        h.Frame();
        previousDistance = Length3(g_CameraState.m_Position - g_CameraState.m_Target);
    }
    h.HoldKey(kFollowFlowKeyW, false);
    // The start's trigger let go beyond 7.0: the camera follows freely.
    EXPECT_EQ(g_CameraHandler->m_pOwnerTrigger, nullptr);
    const KWVector at = g_PlayerItem->m_Position;
    EXPECT_GT(at.x - start.x, 4.0f);
    EXPECT_NEAR(at.z, start.z, 0.05f);
    EXPECT_NEAR(at.y, GameDataSet::kFloorHeight, 0.05f);

    const XCameraState& s = g_CameraState;
    const float wanted = kFollowFlowPresetDistance * s.m_DistanceFactor;
    EXPECT_FLOAT_EQ(s.m_DistanceFactor, 1.5f);
    const KWVector view = s.m_Target - s.m_Position;
    const float distance = Length3(view);
    EXPECT_GT(distance, 0.9f * wanted);
    EXPECT_LT(distance, wanted + 0.05f);
    EXPECT_GE(distance, previousDistance - 0.01f);
    // Behind along the heading (+x) and above the focus.
    EXPECT_NEAR(FollowFlowViewYaw(), heading, 0.02f);
    EXPECT_GT(view.x, 0.8f * wanted);
    EXPECT_GT(s.m_Position.y, g_CameraSubject.m_Focus.y + 1.0f);
    EXPECT_GT(s.m_Position.y, s.m_Target.y);
    EXPECT_NEAR(s.m_Target.x, g_CameraSubject.m_Focus.x, 1.0f);

    XGameView* game = XGameView::GetCurrent();
    ASSERT_NE(game, nullptr);
    ASSERT_EQ(g_CameraHandler->m_pRenderCamera, &game->m_Camera);
    EXPECT_LE(Length3(game->m_Camera.m_Position - s.m_Position), 0.05f + 1e-5f);
    EXPECT_LE(Length3(game->m_Camera.m_Target - s.m_Target), 0.05f + 1e-5f);
    EXPECT_EQ(h.Finish(), 0);
}

// A standing player turned by 90 degrees keeps the camera where it was; Q turns it back
// behind the player. Back at the start (its trigger switched off) and turned to face
// +x, the wall 3 units to -x blocks the view straight behind and 22 degrees beside it:
// the re-centre swings the camera toward the wall only as far as the first clear
// placement yaw (46 degrees), past the wall's end, and the view of the player stays
// clear of the wall all the way.
TEST(LevelFlowFollowCamera, QRecentresBehindTheTurnedPlayerAndTheWallTurnsItAside)
{
    FlowHarness h;
    ASSERT_TRUE(FollowFlowEnter(h));
    auto* follow = static_cast<XCameraMode_Follow*>(g_CameraHandler->GetMode(XItemHandler_Camera::MODE_FOLLOW));
    ASSERT_NE(follow, nullptr);

    // Over 7 units from the start (its trigger lets go) and as far from the level's -x
    // and -z walls as the camera's distance, with the camera re-centred behind; half a
    // unit on (the step ends that re-centre), turned to face +x.
    FollowFlowPlace(h, 11.0f, 0.0f, 0.0f);
    FollowFlowPressAlign(h);
    h.Frame(180);
    EXPECT_EQ(g_CameraHandler->m_pOwnerTrigger, nullptr);
    EXPECT_NEAR(FollowFlowViewYaw(), 0.0f, 0.02f);
    FollowFlowPlace(h, 11.0f, 0.5f, 0.5f * kFollowFlowPi);
    h.Frame(30);
    EXPECT_NEAR(FollowFlowViewYaw(), 0.0f, 0.02f);
    FollowFlowPressAlign(h);
    EXPECT_TRUE(follow->m_Recentring);
    EXPECT_NEAR(std::remainder(follow->m_RecentreYaw, 2.0f * kFollowFlowPi), 0.5f * kFollowFlowPi, 0.001f);
    h.Frame(180);
    EXPECT_NEAR(FollowFlowViewYaw(), 0.5f * kFollowFlowPi, 2.0f * kFollowFlowDeg);
    EXPECT_LT(g_CameraState.m_Position.x, g_PlayerItem->m_Position.x - 5.0f);

    // Half a unit back, facing +z, re-centred: the camera is behind the player (-z) again,
    // so that it trails the step to the start from there and the wall does not come
    // between them. (A re-centre runs on until the player moves or something stops it,
    // and the key is not taken while one runs: each step below ends the one before.)
    FollowFlowPlace(h, 11.0f, 0.0f, 0.0f);
    FollowFlowPressAlign(h);
    h.Frame(180);
    ASSERT_NEAR(FollowFlowViewYaw(), 0.0f, 2.0f * kFollowFlowDeg);

    // Half a unit short of the start with its trigger off: behind the player of heading
    // 0 again.
    auto* trigger = static_cast<XTrigger_Camera*>(g_TriggerManager.GetTrigger(GameDataSet::kCameraStart));
    ASSERT_NE(trigger, nullptr);
    trigger->Disable();
    const float* entry = GameDataSet::kPlayerStartAt;
    FollowFlowPlace(h, entry[0], entry[2] - 0.5f, 0.0f);
    FollowFlowPressAlign(h);
    h.Frame(240);
    EXPECT_EQ(g_CameraHandler->m_pOwnerTrigger, nullptr);
    ASSERT_NEAR(FollowFlowViewYaw(), 0.0f, 2.0f * kFollowFlowDeg);

    // On the start, turned to face +x: the view straight behind would cross the wall.
    FollowFlowPlace(h, entry[0], entry[2], 0.5f * kFollowFlowPi);
    EXPECT_FALSE(follow->m_Recentring);
    FollowFlowPressAlign(h);
    EXPECT_TRUE(follow->m_Recentring);
    EXPECT_NEAR(follow->m_RecentreYaw, 46.0f * kFollowFlowDeg, 0.5f * kFollowFlowDeg);
    float lowestX = g_CameraState.m_Position.x;
    bool clear = true;
    for (int i = 0; i < 240; ++i) {
        h.Frame();
        lowestX = std::fmin(lowestX, g_CameraState.m_Position.x);
        clear = clear && FollowFlowViewIsClear();
        // Never behind the wall: past its plane only beyond its end.
        if (g_CameraState.m_Position.x < GameDataSet::kCameraWallX + 0.5f) {
            ASSERT_LT(g_CameraState.m_Position.z, GameDataSet::kCameraWallZ[0]) << i;
        }
    }
    EXPECT_TRUE(clear);
    EXPECT_LT(lowestX, entry[0] - 5.0f);  // swung round toward the wall's side
    EXPECT_NEAR(FollowFlowViewYaw(), 46.0f * kFollowFlowDeg, 2.0f * kFollowFlowDeg);
    EXPECT_EQ(h.Finish(), 0);
}

// The walls round the test level's floor (x 0..20, z -10..10): the player put a unit
// short of the middle of each edge, facing it, with the camera re-centred behind, and
// held running for five seconds, runs up to the wall and stays on the floor inside it.
TEST(LevelFlowLevelWalls, APlayerRunningAtEachEdgeOfTheFloorStaysOnIt)
{
    struct Edge {
        const char* name;
        float x, z, heading;
    };
    const Edge edges[] = {
        {"+z", 2.0f, 9.0f, 0.0f},
        {"-z", 17.0f, -9.0f, kFollowFlowPi},
        {"+x", 19.0f, -3.0f, 0.5f * kFollowFlowPi},
        {"-x", 1.0f, -3.0f, -0.5f * kFollowFlowPi},
    };
    FlowHarness h;
    ASSERT_TRUE(FollowFlowEnter(h));
    for (const Edge& edge : edges) {
        SCOPED_TRACE(edge.name);
        FollowFlowPlace(h, edge.x, edge.z, edge.heading);
        FollowFlowPressAlign(h);
        h.Frame(180);
        ASSERT_NEAR(std::remainder(FollowFlowViewYaw() - edge.heading, 2.0f * kFollowFlowPi), 0.0f,
                    2.0f * kFollowFlowDeg);
        h.HoldKey(kFollowFlowKeyW);
        h.Frame(300);
        h.HoldKey(kFollowFlowKeyW, false);
        h.Frame(10);
        const KWVector at = g_PlayerItem->m_Position;
        EXPECT_NEAR(at.y, GameDataSet::kFloorHeight, 0.05f);
        EXPECT_GT(at.x, 0.0f);
        EXPECT_LT(at.x, 20.0f);
        EXPECT_GT(at.z, -10.0f);
        EXPECT_LT(at.z, 10.0f);
        // Up to the wall: no more than a unit short of the edge it faced.
        const float left = edge.heading == 0.0f ? 10.0f - at.z
                           : edge.heading == kFollowFlowPi ? at.z + 10.0f
                           : edge.heading > 0.0f ? 20.0f - at.x
                                                 : at.x;
        EXPECT_LT(left, 1.0f);
    }
    EXPECT_EQ(h.Finish(), 0);
}

}  // namespace
