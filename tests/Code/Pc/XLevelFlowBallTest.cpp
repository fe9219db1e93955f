// The player ball in the whole program on the generated data set: the ball level's
// entry makes the ball (control mode 2, its sphere stepped and resolved through the
// world's physics list); W rolls it down the slope, the boost pad on the flat gives its
// one-and-a-half-second burst and the boost key its glow and wobble; the fan's column
// holds it hovering (state 19) and lets it go outside the column; the level's second entry makes the
// chase form, which runs along its guide path and never heads more than 45 degrees off
// it whatever the stick says.
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Code/Game/items/XTrigger_Fan.h"
#include "Code/Game/player/XItemHandler_Camera.h"
#include "Code/Game/player/XItemHandler_PlayerBall.h"
#include "Code/Game/player/XItemHandler_PlayerBallChase.h"
#include "Code/Game/view/XGameView.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/math/KWAngle.h"
#include "tests/support/GameDataSet.h"
#include "tests/support/engine/FlowHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using TestSupport::FlowHarness;
using TestSupport::GameDataSet;

namespace {

constexpr int kBallFlowKeyW = 0x1a, kBallFlowKeyD = 0x07, kBallFlowKeyShift = 0xe1;
using BallFlowBall = XItemHandler_PlayerBall;

// The program started and the ball level entered at the entry; after 30 frames the
// player's handler when it is a ball (null otherwise).
BallFlowBall* EnterBallFlowLevel(FlowHarness& h, int32_t entry = 0)
{
    if (!h.Start() || !h.EnterLevel(GameDataSet::kBallLevel)) return nullptr;
    if (entry != 0) {
        h.app.RequestLevelChange(3, GameDataSet::kBallLevel, entry, true);
        if (!h.RunChange()) return nullptr;
    }
    h.Frame(30);
    if (!g_PlayerItem || !IsKindOf(g_PlayerItem->m_pHandler, &BallFlowBall::s_Class)) return nullptr;
    return static_cast<BallFlowBall*>(g_PlayerItem->m_pHandler);
}

bool BallFlowInPhysicsList(const XItem* item)
{
    KWList* list = g_GameItemEnv.GetCategoryList(XGameItemEnv::kPhysicsList);
    for (KWListNode* n = list ? list->m_pFirst : nullptr; n; n = n->m_pNext)
        if (static_cast<KWListNodeEx*>(n)->m_pOwnerOrData == item) return true;
    return false;
}

// The ball's sphere moved to the point (at rest); then one frame.
void BallFlowPut(FlowHarness& h, BallFlowBall* ball, const KWVector& at)
{
    XItemPhysicsSphere* s = ball->Sphere();
    s->SetPosition(at);
    s->SetVelocity({0, 0, 0, 0});
    g_PlayerItem->m_Position = at;
    g_PlayerItem->m_WorldValid = 0;
    h.Frame();
}

}  // namespace

// The entry makes the ball on the slope: control mode 2, the sphere of its placement
// in the physics list, stepped by the world (it settles onto the slope's face). With W
// held it rolls down toward +z; on the flat the pad gives its burst, 1.5 s (90 frames at
// 60 a second) from its last answer, with the pad's speed as the drive's goal; after it, the boost
// key lights the glow and starts the view's wobble while the plain ball's energy stays
// full.
TEST(LevelFlowBall, TheBallRollsDownTheSlopeTakesThePadAndBoosts)
{
    FlowHarness h;
    BallFlowBall* ball = EnterBallFlowLevel(h);
    ASSERT_NE(ball, nullptr);
    EXPECT_FALSE(IsKindOf(ball, &XItemHandler_PlayerBallRace::s_Class));
    EXPECT_EQ(h.app.m_HealthBarStyle, 2);
    XItemPhysicsSphere* s = ball->Sphere();
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(BallFlowInPhysicsList(g_PlayerItem));
    EXPECT_FALSE(s->m_Flags & (KWItemPhysics::FLAG_NO_RESOLVE | KWItemPhysics::FLAG_SUSPENDED));
    const float* start = GameDataSet::kBallStartAt;
    // Resting on the slope (radius 1 above the face, measured along its normal).
    const float slopeY = GameDataSet::kBallSlopeTop * -g_PlayerItem->m_Position.z / 10.0f;
    EXPECT_GT(g_PlayerItem->m_Position.y, slopeY + 0.9f);
    EXPECT_LT(g_PlayerItem->m_Position.y, slopeY + 1.2f);
    EXPECT_NEAR(g_PlayerItem->m_Position.x, start[0], 0.2f);

    // Down the slope onto the flat, where the pad lies; the flat is too short for the
    // whole burst, so its length is read from what is left of it at the flat's end.
    h.HoldKey(kBallFlowKeyW);
    const KWVector from = g_PlayerItem->m_Position;
    int padGrants = 0, sinceGrant = 0;
    float padDrive = 0.0f, previous = ball->m_PadBoostTime, granted = 0.0f;
    for (int i = 0; i < 400 && g_PlayerItem->m_Position.z < 8.0f; ++i) {
        h.Frame();
        ++sinceGrant;
        // Every answer of the pad renews the burst to its full length.
        if (ball->m_PadBoostTime > previous) {
            ++padGrants;
            // Full, less at most the frame that took it.
            EXPECT_GE(ball->m_PadBoostTime, BallFlowBall::kPadSeconds - 1.0f / 60.0f - 1e-4f);
            EXPECT_LE(ball->m_PadBoostTime, BallFlowBall::kPadSeconds);
            granted = ball->m_PadBoostTime;
            sinceGrant = 0;
        }
        if (ball->m_PadBoostTime > 0.0f) padDrive = std::max(padDrive, ball->m_DriveSpeed);
        previous = ball->m_PadBoostTime;
    }
    h.HoldKey(kBallFlowKeyW, false);
    const KWVector to = g_PlayerItem->m_Position;
    EXPECT_GT(to.z - from.z, 10.0f);
    EXPECT_LT(to.y, from.y - 1.0f);
    EXPECT_NEAR(to.x, start[0], 0.5f);
    EXPECT_GE(padGrants, 1);
    // A sixtieth of a second goes each frame (frame factor 1): 90 frames in all.
    EXPECT_NEAR(ball->m_PadBoostTime, granted - float(sinceGrant) / 60.0f, 1e-3f);
    const float* row = BallFlowBall::kTuning[0];
    EXPECT_GT(padDrive, row[1] + 0.5f * (row[3] - row[1]));

    // The boost key: the glow and the wobble, no energy spent.
    BallFlowPut(h, ball, {5.0f, 1.0f, 5.0f, 1.0f});
    h.HoldKey(kBallFlowKeyShift);
    h.Frame(3);
    EXPECT_TRUE(ball->m_BallFlags & BallFlowBall::BALL_BOOSTING);
    XGameView* view = XGameView::GetCurrent();
    ASSERT_NE(view, nullptr);
    EXPECT_NE(view->m_Wobble, 0.0f);
    EXPECT_FLOAT_EQ(ball->m_BoostEnergy, 1.0f);
    h.HoldKey(kBallFlowKeyShift, false);
    EXPECT_EQ(h.Finish(), 0);
}

// Put beside the fan, the ball is caught by its column: state 19, hovering, gravity off,
// the hover camera preset, held above the floor and below the top of the lift for two
// seconds; out of the column, or with the fan off, it is let go.
TEST(LevelFlowBall, TheFanColumnCatchesAndHoldsTheBall)
{
    FlowHarness h;
    BallFlowBall* ball = EnterBallFlowLevel(h);
    ASSERT_NE(ball, nullptr);
    const float* fan = GameDataSet::kBallFanAt;
    BallFlowPut(h, ball, {fan[0] + 0.5f, 1.0f, fan[2], 1.0f});
    h.Frame(5);
    EXPECT_EQ(ball->m_MoveState, BallFlowBall::BALL_HOVER);
    ASSERT_NE(ball->m_pCurrentFan, nullptr);
    EXPECT_TRUE(ball->Sphere()->m_Flags & BallFlowBall::kSphereHover);
    ASSERT_NE(g_CameraHandler, nullptr);
    EXPECT_EQ(g_CameraHandler->GetModePreset(1), BallFlowBall::kPresetHover);
    float low = 1e9f, high = -1e9f;
    for (int i = 0; i < 120; ++i) {
        h.Frame();
        low = std::min(low, g_PlayerItem->m_Position.y);
        high = std::max(high, g_PlayerItem->m_Position.y);
        ASSERT_EQ(ball->m_MoveState, BallFlowBall::BALL_HOVER) << i;
    }
    EXPECT_GT(low, GameDataSet::kFloorHeight + 0.5f);
    EXPECT_LT(high, GameDataSet::kFloorHeight + GameDataSet::kBallFanLift + 1.5f);

    // Out of the column (4 units off, beyond the leave radius of 3): the hold goes on the
    // seventh frame without the fan; the ball rolls again under gravity with the rolling
    // preset. Put back, it is caught again; with the fan switched off it is let go.
    const auto released = [&](const KWVector& at) {
        BallFlowPut(h, ball, at);
        int frames = 1;
        while (frames < 20 && ball->m_MoveState == BallFlowBall::BALL_HOVER) h.Frame(), ++frames;
        return frames;
    };
    const int outside = released({fan[0] - 4.0f, g_PlayerItem->m_Position.y, fan[2], 1.0f});
    EXPECT_GE(outside, 7);
    EXPECT_LE(outside, 8);
    EXPECT_EQ(ball->m_MoveState, BallFlowBall::BALL_ROLL);
    EXPECT_EQ(ball->m_pCurrentFan, nullptr);
    EXPECT_FALSE(ball->Sphere()->m_Flags & BallFlowBall::kSphereHover);
    EXPECT_EQ(g_CameraHandler->GetModePreset(1), BallFlowBall::kPresetRoll);
    const float fell = g_PlayerItem->m_Position.y;
    h.Frame(20);
    EXPECT_LT(g_PlayerItem->m_Position.y, fell - 0.1f);

    BallFlowPut(h, ball, {fan[0] + 0.5f, 1.0f, fan[2], 1.0f});
    h.Frame(5);
    ASSERT_EQ(ball->m_MoveState, BallFlowBall::BALL_HOVER);
    auto* column = static_cast<XTrigger_Fan*>(ball->m_pCurrentFan);
    ASSERT_TRUE(IsKindOf(column, &XTrigger_Fan::s_Class));
    column->ReceiveMessage(KWTrigger::MSG_OFF, nullptr);
    int off = 1;
    while (off < 20 && ball->m_MoveState == BallFlowBall::BALL_HOVER) h.Frame(), ++off;
    EXPECT_LE(off, 8);
    EXPECT_EQ(ball->m_MoveState, BallFlowBall::BALL_ROLL);

    EXPECT_EQ(h.Finish(), 0);
}

// The level's second entry makes the chase form (control mode 4, the chase preset):
// with no key it runs along its guide (+z); with D held the heading turns right but
// stays within 45 degrees of the guide, and the ball drifts toward +x while it runs on.
TEST(LevelFlowBall, TheChaseRunsAlongItsGuideWithinFortyFiveDegrees)
{
    FlowHarness h;
    BallFlowBall* ball = EnterBallFlowLevel(h, 1);
    ASSERT_NE(ball, nullptr);
    ASSERT_TRUE(IsKindOf(ball, &XItemHandler_PlayerBallChase::s_Class));
    auto* chase = static_cast<XItemHandler_PlayerBallChase*>(ball);
    EXPECT_EQ(h.app.m_HealthBarStyle, 4);
    EXPECT_EQ(g_CameraHandler->GetModePreset(1), XItemHandler_PlayerBallChase::kPresetChase);
    // The chase file's body and rail marker were bound, so its whole set-up ran.
    ASSERT_NE(chase->m_pBodyAnimator, nullptr);
    EXPECT_NE(chase->FindPart(XItemHandler_PlayerBallChase::kRailMarker), nullptr);
    EXPECT_NEAR(g_PlayerItem->m_Position.x, GameDataSet::kChaseStartAt[0], 0.2f);
    const float z0 = g_PlayerItem->m_Position.z;
    EXPECT_GT(z0, GameDataSet::kChaseStartAt[2] + 0.5f);  // it ran on its own
    EXPECT_NEAR(chase->m_GuideYaw, 0.0f, 0.01f);

    const KWVector from = g_PlayerItem->m_Position;
    h.HoldKey(kBallFlowKeyD);
    float widest = 0.0f;
    for (int i = 0; i < 60; ++i) {
        h.Frame();
        widest = std::max(widest, std::fabs(AngleDelta(chase->m_GuideYaw, chase->m_StickHeading)));
    }
    h.HoldKey(kBallFlowKeyD, false);
    EXPECT_LE(widest, 0.7853982f + 1e-4f);
    EXPECT_GT(g_PlayerItem->m_Position.z, from.z + 2.0f);
    EXPECT_GT(g_PlayerItem->m_Position.x, from.x + 0.3f);
    EXPECT_EQ(h.Finish(), 0);
}
