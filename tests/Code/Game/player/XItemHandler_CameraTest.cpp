#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "Code/Game/ai/XItemHandler_WatchBot.h"
#include "Code/Game/hud/XHud.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Code/Game/items/XPath.h"
#include "Code/Game/items/XSpline.h"
#include "Code/Game/player/XCameraMode.h"
#include "Code/Game/player/XWeapon.h"
#include "Code/Game/player/XCameraMode_LookAround.h"
#include "Code/Game/player/XCameraMode_Spline.h"
#include "Code/Game/player/XCameraMode_Track.h"
#include "Code/Game/player/XRunningAverage.h"
#include "Code/Game/player/XCameraState.h"
#include "Code/Game/player/XCameraSubject.h"
#include "Code/Game/player/XItemHandler_Camera.h"
#include "Code/Game/player/XItemHandler_PlayerBallChase.h"
#include "Code/Game/view/XGameView.h"
#include "Kordwell/anim/KWItemAnimator_Camera.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/render/KWDisplay.h"
#include "Kordwell/math/KWAngle.h"
#include "Kordwell/math/KWQuat.h"
#include "Kordwell/render/KWCameraBase.h"
#include "Kordwell/world/KWGeoMap.h"
#include "Kordwell/world/KWItemAnimator_Map.h"
#include "tests/support/PlayerRig.h"
#include "tests/support/engine/ScopedScreen.h"
#include "tests/support/engine/StubDisplay.h"

namespace {

using TestSupport::PlayerRig;

// An engine camera whose display update leaves the display's matrices as the test set them.
class CameraTestRenderCamera : public KWCameraBase {
public:
    void UpdateDisplay(int32_t) override {}
};

constexpr float kCameraTestPi = std::numbers::pi_v<float>;

// A plain item standing where the test puts it, outside the world.
struct BarePlayerForCamera {
    explicit BarePlayerForCamera(const KWVector& at) : item(static_cast<XItem*>(XItem::Create())) { item->m_Position = at; }
    ~BarePlayerForCamera() { delete item; }
    BarePlayerForCamera(const BarePlayerForCamera&) = delete;
    BarePlayerForCamera& operator=(const BarePlayerForCamera&) = delete;
    XItem* item;
};

// The game camera on the player's test world: the camera item as the game view makes
// it, rendering into a test camera; a HUD for the crosshair flag; a display for a
// game view.
class GameCameraTest : public PlayerRig {
protected:
    void SetUp() override
    {
        PlayerRig::SetUp();
        m_SavedFrameRate = g_FrameRate;
        g_FrameRate.frameFactor = 1.0f;
        g_CameraState.Reset();
        g_CameraSubject.Reset();
        g_Hud = &m_Hud;
        m_Camera = XItemHandler_Camera::CreateCameraItem(3, 1, 100);
        ASSERT_NE(m_Camera, nullptr);
        m_Camera->SetRenderCamera(&m_Render);
    }
    void TearDown() override
    {
        XItemHandler_Camera::DestroyCameraItem();
        m_View.reset();
        g_Hud = nullptr;
        g_PlayerItem = nullptr;
        g_PlayerHandler = nullptr;
        PlayerRig::TearDown();
        g_FrameRate = m_SavedFrameRate;
    }
    // One frame of the camera item: its update and post-update.
    void CameraFrame()
    {
        m_Camera->UpdateActive();
        m_Camera->PostUpdate();
    }
    // A camera made anew (the presets are rebuilt with it).
    void RemakeCamera()
    {
        XItemHandler_Camera::DestroyCameraItem();
        m_Camera = XItemHandler_Camera::CreateCameraItem(3, 1, 100);
        m_Camera->SetRenderCamera(&m_Render);
    }
    KWGeoMapZoneInfo* ZoneInfo(int zone) { return g_GameItemEnv.GetMap(0)->GetGeoMap()->GetZoneInfo(zone); }
    void Place(const KWVector& position, const KWVector& target)
    {
        m_Camera->SetPosition(position, false);
        m_Camera->SetTarget(target, false);
    }
    // The spline mode on a spline of 10-unit segments at height 1: zSegments along z from
    // the origin, then xSegments along x; it looks back along the spline (direction -1)
    // with no look-ahead. Null when the mode cannot be set.
    XCameraMode_Spline* CornerSplineMode(XSpline& spline, int zSegments, int xSegments)
    {
        spline.Reset(zSegments + xSegments + 1);
        for (int i = 0; i <= zSegments; ++i) spline.AddPoint({0, 1, 10.0f * float(i), 0});
        for (int i = 1; i <= xSegments; ++i) spline.AddPoint({10.0f * float(i), 1, 10.0f * float(zSegments), 0});
        spline.Solve();
        if (!m_Camera->SetMode(4, false, 0)) return nullptr;
        auto* mode = static_cast<XCameraMode_Spline*>(m_Camera->GetMode(4));
        mode->m_pSpline = &spline;
        mode->m_Direction = -1.0f;
        mode->m_LookAhead = 0;
        return mode;
    }

    KWFrameRate m_SavedFrameRate;
    XHud m_Hud;
    CameraTestRenderCamera m_Render;
    XItemHandler_Camera* m_Camera = nullptr;
    std::unique_ptr<XGameView> m_View;
    StubDisplay m_Display;
    TestSupport::ScopedScreen m_Screen{m_Display};
};

TEST(CameraApproachValue, ClosesTheRateTimesTheFrameFactorOfTheGap)
{
    const KWFrameRate saved = g_FrameRate;
    const struct {
        float value, goal, rate, factor, expected;
    } cases[] = {
        {0, 10, 0.1f, 1, 1}, {0, 10, 0.1f, 2, 2}, {10, 0, 0.25f, 1, 7.5f},
        {0, 10, 0.5f, 2, 10},  // rate 0.5 at 30 frames a second snaps
        {0, 10, 0.6f, 2, 10}, {0, 10, 0.49f, 2, 9.8f}, {3, 3, 0.3f, 1, 3},
    };
    for (const auto& c : cases) {
        g_FrameRate.frameFactor = c.factor;
        EXPECT_FLOAT_EQ(ApproachValue(c.value, c.goal, c.rate), c.expected) << c.rate << " " << c.factor;
    }
    g_FrameRate = saved;
}

TEST_F(GameCameraTest, TheCameraItemStartsFixedAndPlacedWithItsProxy)
{
    auto* item = static_cast<XItem*>(g_CameraItem);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(m_Camera->GetItem(), item);
    EXPECT_EQ(item->m_HandlerWords[0], 3);
    EXPECT_EQ(item->m_HandlerWords[1], 1);
    EXPECT_TRUE(item->m_Flags & KWPlacementItem::FLAG_POST_UPDATE);
    EXPECT_EQ(m_Camera->m_Mode, 0);
    for (int mode = 0; mode < XItemHandler_Camera::kModeCount; ++mode)
        EXPECT_EQ(m_Camera->GetModePreset(mode), XItemHandler_Camera::kDefaultPresets[mode]);
    EXPECT_EQ(m_Camera->GetModePreset(7), 0);
    // f3 and f2 arrive swapped through Set: preset 1's distance 6.4 and rate 0.1.
    EXPECT_FLOAT_EQ(m_Camera->m_Presets[1][XCameraPreset::kDistance], 6.4f);
    EXPECT_FLOAT_EQ(m_Camera->m_Presets[1][XCameraPreset::kRate], 0.1f);
    EXPECT_EQ(m_Camera->m_Presets[0][XCameraPreset::kDistance], XCameraPreset::kNotSet);
    EXPECT_EQ(g_CameraState.m_Position.y, 1.0f);
    EXPECT_EQ(g_CameraState.m_Target.z, 1.0f);
    // The proxy: a weightless sphere of the collision radius in the physics list.
    KWItem* proxy = g_CameraState.m_pProxyItem;
    XItemPhysics* physics = g_CameraState.m_pProxyPhysics;
    ASSERT_NE(proxy, nullptr);
    ASSERT_EQ(proxy->m_pPhysics, physics);
    EXPECT_TRUE(g_GameItemEnv.ValidateItem(proxy));
    EXPECT_FLOAT_EQ(physics->m_Shape.GetSphereRadius(), 0.75f);
    EXPECT_TRUE(physics->m_Flags & XItemPhysics::PHYS_NO_GRAVITY);
    EXPECT_EQ(physics->m_GameFlags & (XItemPhysics::GAME_SHAPE_READY | XItemPhysics::GAME_SWEEP),
              XItemPhysics::GAME_SHAPE_READY | XItemPhysics::GAME_SWEEP);
    EXPECT_FLOAT_EQ(physics->m_StepLimit, 0.99f);
    // Destroying the camera removes both items.
    XItemHandler_Camera::DestroyCameraItem();
    EXPECT_EQ(g_CameraItem, nullptr);
    EXPECT_EQ(g_CameraHandler, nullptr);
    EXPECT_EQ(g_CameraState.m_pProxyItem, nullptr);
    EXPECT_EQ(g_GameItemEnv.ValidateItem(proxy), nullptr);
    m_Camera = nullptr;
}

// The 32 presets as built, f0-f7 each (N: not set).
TEST_F(GameCameraTest, ThePresetsHoldTheirTableValues)
{
    constexpr float N = XCameraPreset::kNotSet;
    const float want[XItemHandler_Camera::kPresetCount][8] = {
        {N, N, 0.04f, N, N, N, 45, 0.02f},  // 0
        {11, 1.3f, 0.1f, 6.4f, 30, 2, 45, 0.02f},  // 1
        {N, 1.6f, 0.075f, N, 0.2f, 120, 45, 0.02f},  // 2
        {N, 1.6f, 0.25f, N, 0.2f, 120, 45, 0.02f},  // 3
        {N, 1.3f, 0.1f, N, N, N, 45, 0.02f},  // 4
        {11, 1.3f, 0.1f, 3, N, N, 45, 0.02f},  // 5
        {N, N, 0.1f, N, N, N, 45, 0.02f},  // 6
        {31, 1.3f, 0.08f, 6.4f, 0, 2, 45, 0.02f},  // 7
        {11, 1.3f, 0.05f, 6.4f, 30, 2, 45, 0.02f},  // 8
        {0.2f, 0.2f, 0.5f, 0.5f, N, N, 45, 0.01f},  // 9
        {11, 1.3f, 0.08f, 6.4f, 30, 2, 45, 0.02f},  // 10
        {20, 1.3f, 0.15f, 6.4f, 30, 2, 45, 0.02f},  // 11
        {-20, 1.3f, 0.08f, 6.4f, 30, 2, 45, 0.02f},  // 12
        {0, 0, 0.1f, 2, 15, 2, 40, 0.02f},  // 13
        {11, 0.7f, 0.08f, 6.4f, 30, 2, 60, 0.02f},  // 14
        {11, 0.7f, 0.08f, 6.4f, 30, 2, 60, 0.02f},  // 15
        {89, 1.3f, 0.08f, 0.2f, 0, 0, 60, 0.01f},  // 16
        {11, 1.6f, 0.08f, 6.4f, 0, 0, 60, 0.02f},  // 17
        {11, 1.6f, 0.15f, 6.4f, 0, 0, 60, 0.02f},  // 18
        {4, 1.6f, 0.08f, 4.6f, 0, 0, 60, 0.02f},  // 19
        {5, 1.3f, 0.08f, 2.5f, 30, 2, 45, 1.0f},  // 20
        {89, 1.3f, 0.05f, 0.2f, 0, 0, 45, 0.01f},  // 21
        {11, 1.3f, 0.1f, 6.4f, 0, 0, 45, 0.02f},  // 22
        {N, 0, 0.5f, N, 0.2f, 60, 45, 1.0f},  // 23
        {11, 1.3f, 0.01f, 6.4f, 0, 0, 45, 0.02f},  // 24
        {11, 0.6f, 0.01f, 6.4f, 0, 0, 45, 0.02f},  // 25
        {11, 1.3f, 0.1f, 6.4f, 0, 0, 45, 0.02f},  // 26
        {11, 0.8f, 0.1f, 4, 30, 2, 45, 0.02f},  // 27
        {20, 0.8f, 0.15f, 4, 30, 2, 45, 0.02f},  // 28
        {11, 0.8f, 0.05f, 4, 30, 2, 45, 0.02f},  // 29
        {N, 1.1f, 0.075f, N, 0.2f, 120, 45, 0.02f},  // 30
        {N, 1.1f, 0.25f, N, 0.2f, 120, 45, 0.02f},  // 31
    };
    for (int p = 0; p < XItemHandler_Camera::kPresetCount; ++p)
        for (int f = 0; f < 8; ++f) EXPECT_FLOAT_EQ(m_Camera->m_Presets[p][f], want[p][f]) << "preset " << p << " f" << f;
}

TEST_F(GameCameraTest, ATransientPositionGlidesAtThePresetRateAndAJumpArrives)
{
    Place({0, 1, 0, 0}, {0, 1, 5, 0});
    EXPECT_TRUE(m_Camera->IsCameraSettled(0.0f));
    m_Camera->SetPosition({10, 1, 0, 0}, true);
    EXPECT_EQ(g_CameraState.m_Position.x, 0.0f);
    EXPECT_EQ(g_CameraState.m_GoalPosition.x, 10.0f);
    EXPECT_FALSE(m_Camera->IsCameraSettled(9.0f));
    CameraFrame();
    EXPECT_FLOAT_EQ(g_CameraState.m_Position.x, 0.4f);  // preset 0's rate 0.04
    EXPECT_TRUE(m_Camera->IsCameraSettled(9.6f));
    EXPECT_FALSE(m_Camera->IsCameraSettled(9.5f));
    g_FrameRate.frameFactor = 2.0f;
    CameraFrame();
    EXPECT_FLOAT_EQ(g_CameraState.m_Position.x, 0.4f + 9.6f * 0.08f);
    // A transient target moves the goal only.
    m_Camera->SetTarget({0, 1, 9, 0}, true);
    EXPECT_EQ(g_CameraState.m_Target.z, 5.0f);
    m_Camera->SetPosition({-3, 1, 0, 0}, false);
    EXPECT_EQ(g_CameraState.m_Position.x, -3.0f);
    EXPECT_EQ(m_Render.m_Position.x, -3.0f);
    EXPECT_EQ(g_CameraItem->m_Position.x, -3.0f);
}

TEST_F(GameCameraTest, SetModeRefusesSevenAndAlwaysRecordsThePreviousMode)
{
    EXPECT_FALSE(m_Camera->SetMode(7, false, 0));
    EXPECT_FALSE(m_Camera->SetMode(-1, false, 0));
    EXPECT_EQ(m_Camera->m_Mode, 0);
    EXPECT_TRUE(m_Camera->SetMode(3, false, 0));
    EXPECT_TRUE(m_Camera->SetMode(6, false, 0));
    EXPECT_EQ(m_Camera->m_PreviousMode, 3);
    EXPECT_TRUE(m_Camera->RestorePreviousMode(false, 0));
    EXPECT_EQ(m_Camera->m_Mode, 3);
    EXPECT_EQ(m_Camera->m_PreviousMode, 6);
}

TEST_F(GameCameraTest, ATransitionFreezesTheCameraBehindTheFade)
{
    m_View = std::make_unique<XGameView>();
    m_View->SetRectValues(0, 0, 640, 480);
    Place({0, 1, 0, 0}, {0, 1, 5, 0});
    m_View->m_FadeValue = 1.0f;
    ASSERT_TRUE(m_Camera->SetMode(0, false, 1));
    EXPECT_TRUE(m_Camera->IsModeBlending());
    EXPECT_EQ(m_Camera->m_Suspended, 1);
    EXPECT_EQ(m_View->m_FadeMode, 2);
    EXPECT_EQ(m_View->m_FadeFrames, 30);
    m_Camera->SetPosition({4, 1, 0, 0}, true);
    for (const float fade : {0.5f, 0.001f}) {
        m_View->m_FadeValue = fade;
        CameraFrame();
        EXPECT_EQ(g_CameraState.m_Position.x, 0.0f) << fade;  // no mode work
        EXPECT_EQ(m_Render.m_Position.x, 0.0f) << fade;       // no view
        EXPECT_TRUE(m_Camera->IsModeBlending());
    }
    m_View->m_FadeValue = 0.0005f;
    CameraFrame();
    EXPECT_FALSE(m_Camera->IsModeBlending());
    EXPECT_EQ(m_Camera->m_Suspended, 0);
    EXPECT_EQ(m_View->m_FadeMode, 1);
    EXPECT_EQ(m_View->m_FadeFrames, 30);
    EXPECT_FLOAT_EQ(g_CameraState.m_Position.x, 0.16f);
    EXPECT_FLOAT_EQ(m_Render.m_Position.x, 0.16f);
}

// Entering the spline mode takes f3 (when set), f1, f2 and f6 of the mode left, except
// from the aiming view; leaving the aiming view clears the crosshair. The spline mode's
// field of view is its preset's f6 without the FOV factor, at once and every frame.
TEST_F(GameCameraTest, TheSplineModeTakesThePresetOfTheModeItFollows)
{
    const struct {
        int32_t from, preset;
        float distance, height, rate, fov;
    } cases[] = {
        {1, 1, 6.4f, 1.3f, 0.1f, 45.0f},    // preset 1
        {1, 13, 2.0f, 0.0f, 0.1f, 40.0f},   // the watch-bot's preset 13
        {1, 14, 6.4f, 0.7f, 0.08f, 60.0f},  // the ball's preset 14
        {3, 4, 3.0f, 1.3f, 0.1f, 45.0f},    // preset 4: no distance
        {2, 2, 3.0f, 1.3f, 0.1f, 45.0f},    // the aiming view's preset 2 (1.6, 0.075, 70 below) is not taken
        {6, 23, 3.0f, 0.0f, 0.5f, 45.0f},   // preset 23
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " " << c.preset);
        RemakeCamera();
        m_Camera->m_Presets[2][XCameraPreset::kFOV] = 70.0f;
        m_Camera->SelectModePreset(c.from, c.preset);
        ASSERT_TRUE(m_Camera->SetMode(c.from, false, 0));
        m_Hud.m_CrossHairOn = 1;
        g_CameraState.m_FOVFactor = 2.0f;
        ASSERT_TRUE(m_Camera->SetMode(4, false, 0));
        const XCameraPreset& spline = m_Camera->m_Presets[5];
        EXPECT_FLOAT_EQ(spline[XCameraPreset::kDistance], c.distance);
        EXPECT_FLOAT_EQ(spline[XCameraPreset::kHeight], c.height);
        EXPECT_FLOAT_EQ(spline[XCameraPreset::kRate], c.rate);
        EXPECT_FLOAT_EQ(spline[XCameraPreset::kFOV], c.fov);
        EXPECT_FLOAT_EQ(g_CameraState.m_FOV, c.fov);
        EXPECT_FLOAT_EQ(g_CameraState.m_GoalFOV, c.fov);
        g_CameraState.m_GoalFOV = 0.0f;
        CameraFrame();
        EXPECT_FLOAT_EQ(g_CameraState.m_GoalFOV, c.fov);
        EXPECT_FLOAT_EQ(g_CameraState.m_FOV, c.fov);
        EXPECT_EQ(m_Hud.m_CrossHairOn, 0);
        g_CameraState.m_FOVFactor = 1.0f;
    }
    m_Hud.m_CrossHairOn = 1;
    ASSERT_TRUE(m_Camera->SetMode(2, false, 0));
    EXPECT_EQ(m_Hud.m_CrossHairOn, 1);
}

// The shake offsets the current position and target sideways and up and the roll, by
// random amounts that fall linearly to 0 over the duration.
TEST_F(GameCameraTest, AShakeFallsLinearlyAndAShortOneCancels)
{
    XCameraMode* mode = m_Camera->GetCurrentMode();
    for (const float factor : {1.0f, 2.0f}) {
        SCOPED_TRACE(factor);
        g_FrameRate.frameFactor = factor;
        m_Camera->StartShake(1.0f, {0.2f, 0.3f, 2.0f, 0.0f});
        EXPECT_TRUE(m_Camera->IsShaking());
        KWRandom draws = g_Random;
        float time = 0.0f;
        int frames = 0;
        while (m_Camera->IsShaking() && frames < 100) {
            g_CameraState.m_Position = {0, 0, 0, 0};
            g_CameraState.m_Target = {0, 0, 1, 0};  // looking along z: the side is x
            g_CameraState.m_Roll = 0.0f;
            mode->ShakeStep();
            ++frames;
            time += factor / 60.0f;
            const float w = 1.0f - time / 1.0f;
            const float side = (2.0f * draws.NextFloat() - 1.0f) * 0.2f * w;
            const float up = (2.0f * draws.NextFloat() - 1.0f) * 0.3f * w;
            const float roll = (2.0f * draws.NextFloat() - 1.0f) * 2.0f * w;
            ASSERT_NEAR(g_CameraState.m_Position.x, side, 1e-6f) << frames;
            ASSERT_NEAR(g_CameraState.m_Target.y, up, 1e-6f) << frames;
            ASSERT_EQ(g_CameraState.m_Position.z, 0.0f);
            ASSERT_NEAR(g_CameraState.m_Roll, roll, 1e-5f) << frames;
        }
        // About 60 / F frames (the time adds up in floats).
        EXPECT_NEAR(float(frames), 60.0f / factor, 1.0f);
        EXPECT_FALSE(m_Camera->IsShaking());
        g_CameraState.m_Position = {0, 0, 0, 0};
        mode->ShakeStep();
        EXPECT_EQ(g_CameraState.m_Position.x, 0.0f);
    }
    m_Camera->StartShake(5.0f, {1, 1, 1, 0});
    EXPECT_TRUE(m_Camera->IsShaking());
    m_Camera->StartShake(0.005f, {1, 1, 1, 0});
    EXPECT_FALSE(m_Camera->IsShaking());
}

TEST_F(GameCameraTest, TheViewTakesItsAnglesFromTheLineOfSightAndItsUpFromTheRoll)
{
    m_Render.m_TraceFlags = XItemHandler_Camera::kLogPosition | XItemHandler_Camera::kLogWorldUp;
    const KWVector from{1, 2, 3, 0}, d{3, 4, 2, 0};
    for (const float roll : {0.0f, 30.0f, 90.0f}) {
        SCOPED_TRACE(roll);
        Place(from, from + d);
        g_CameraState.m_Roll = roll;
        m_Camera->BuildView();
        EXPECT_FLOAT_EQ(m_Camera->m_Yaw, std::atan2(3.0f, 2.0f));
        EXPECT_FLOAT_EQ(m_Camera->m_Pitch, std::atan2(std::sqrt(13.0f), 4.0f) - kCameraTestPi / 2.0f);
        EXPECT_FLOAT_EQ(m_Camera->m_Roll, roll * kCameraTestPi / 180.0f);
        const KWVector up = m_Render.m_Up;
        EXPECT_NEAR(Length3(up), 1.0f, 1e-5f);
        EXPECT_NEAR(Dot3(up, d), 0.0f, 1e-5f);  // square to the line of sight
        // The roll turns up away from the vertical plane through the line of sight.
        const KWVector side = Cross3(d, {0, 1, 0, 0});
        EXPECT_NEAR(std::fabs(Dot3(up, side) / Length3(side)), std::sin(roll * kCameraTestPi / 180.0f), 1e-5f);
        EXPECT_EQ(m_Render.m_Position.x, 1.0f);
        EXPECT_EQ(m_Render.m_Target.y, 6.0f);
        EXPECT_EQ(m_Render.m_Target.w, 0.0f);
        // The camera item looks along the line of sight with the view's up.
        XItem* item = m_Camera->GetItem();
        EXPECT_EQ(item->m_RotationOrder, KW_EULER_QUAT);
        const KWVector& r = item->m_Rotation;
        const KWQuat q{r.x, r.y, r.z, r.w};
        const KWVector forward = q.RotateVector({0, 0, 1, 0}), itemUp = q.RotateVector({0, 1, 0, 0});
        EXPECT_NEAR(forward.x, 3.0f / std::sqrt(29.0f), 1e-5f);
        EXPECT_NEAR(forward.y, 4.0f / std::sqrt(29.0f), 1e-5f);
        EXPECT_NEAR(forward.z, 2.0f / std::sqrt(29.0f), 1e-5f);
        EXPECT_NEAR(itemUp.x, up.x, 1e-5f);
        EXPECT_NEAR(itemUp.z, up.z, 1e-5f);
        EXPECT_EQ(item->m_Position.z, 3.0f);
        EXPECT_EQ(item->m_WorldValid, 0);
    }
    // Only the logged commands are in the trace, as x, y, z, 0.
    ASSERT_NE(m_Render.m_pTrace, nullptr);
    const std::string trace = m_Render.m_pTrace->Text();
    EXPECT_NE(trace.find("SetPosition(1.000000,2.000000,3.000000,0.000000)"), std::string::npos);
    EXPECT_NE(trace.find("SetWorldUp("), std::string::npos);
    EXPECT_EQ(trace.find("SetTarget("), std::string::npos);
}

// In the follow mode the view stands at the reference position, pulled to within 0.05
// of the camera position.
TEST_F(GameCameraTest, TheFollowViewTrailsTheCameraPositionByAtMostAStep)
{
    Place({0, 1, 0, 0}, {0, 1, 5, 0});
    ASSERT_TRUE(m_Camera->SetMode(1, false, 0));
    EXPECT_EQ(g_CameraState.m_ReferencePosition.x, 0.0f);
    g_CameraState.m_Position.x = 1.0f;
    m_Camera->BuildView();
    EXPECT_FLOAT_EQ(m_Render.m_Position.x, 0.95f);
    g_CameraState.m_Position.x = 0.97f;
    m_Camera->BuildView();
    EXPECT_FLOAT_EQ(m_Render.m_Position.x, 0.95f);  // within reach: stays
    ASSERT_TRUE(m_Camera->SetMode(0, false, 0));
    m_Camera->BuildView();
    EXPECT_FLOAT_EQ(m_Render.m_Position.x, 0.97f);
}

// The camera's zone sets the frame pacer; the player's zone sets the modifiers, unless a
// trigger set them this frame. A zone without a record changes nothing.
TEST_F(GameCameraTest, ZoneSettingsSetThePacerAndTheModifiers)
{
    XGameApp* app = &m_App;
    const struct {
        const char* name;
        float cameraX;
        uint16_t flags;
        int32_t logicRate;
        uint32_t minRate, maxRate, wantMin, wantMax;
        float cameraY = 1;
    } pacer[] = {
        {"thirty-frame zone", 25, 0x04, 120, 30, 60, 30, 30},
        {"higher chosen rate", 25, 0, 120, 30, 60, 60, 120},
        {"low minimum raised", 25, 0, 40, 20, 30, 40, 40},
        {"chosen rate not above", 25, 0, 60, 30, 60, 30, 60},
        {"chosen rate below", 25, 0, 40, 30, 60, 30, 60},
        {"no chosen rate", 25, 0, 0, 30, 60, 30, 60},
        {"zone without a record", 15, 0x04, 120, 30, 60, 30, 60},
        {"outside every zone", 25, 0x04, 120, 30, 60, 30, 60, 150},
    };
    for (const auto& c : pacer) {
        SCOPED_TRACE(c.name);
        ZoneInfo(2)->m_Flags32 = c.flags;
        app->m_LogicRate = c.logicRate;
        g_FrameRate.minRate = c.minRate, g_FrameRate.maxRate = c.maxRate;
        g_CameraItem->m_Position = {c.cameraX, c.cameraY, 0, 1};
        m_Camera->ApplyZoneSettings();
        EXPECT_EQ(g_FrameRate.minRate, c.wantMin);
        EXPECT_EQ(g_FrameRate.maxRate, c.wantMax);
    }
    ZoneInfo(2)->m_Flags32 = 0;

    BarePlayerForCamera player({25, 1, 0, 1});
    g_PlayerItem = player.item;
    KWGeoMapZoneInfo* info = ZoneInfo(2);
    info->m_CameraDistancePercent = 50.0f;
    info->m_CameraAnglePercent = -20.0f;
    const struct {
        uint16_t modifiers;
        float distance, angle, fov, radius;
        uint8_t switches[4];
    } modifiers[] = {
        {0x01, 1.5f, 1, 1, 0.75f, {0, 0, 0, 0}},
        {0x02, 1, 0.8f, 1, 0.75f, {0, 0, 0, 0}},
        {0x40, 1, 1, 1.01f, 0.75f, {0, 0, 0, 0}},
        {0x80 | 0x03, 1.5f, 0.8f, 1, 0.3f, {0, 0, 0, 0}},
        {0x08, 1, 1, 1, 0.75f, {1, 0, 0, 0}},
        {0x04 | 0x20 | 0x100, 1, 1, 1, 0.75f, {0, 1, 1, 1}},
        {0, 1, 1, 1, 0.75f, {0, 0, 0, 0}},
    };
    for (const auto& c : modifiers) {
        SCOPED_TRACE(c.modifiers);
        info->m_CameraModifiers = c.modifiers;
        m_Camera->ApplyZoneSettings();
        EXPECT_EQ(m_Camera->m_ModifierFlags, c.modifiers);
        EXPECT_FLOAT_EQ(g_CameraState.m_DistanceFactor, c.distance);
        EXPECT_FLOAT_EQ(g_CameraState.m_AngleFactor, c.angle);
        EXPECT_FLOAT_EQ(g_CameraState.m_FOVFactor, c.fov);
        EXPECT_FLOAT_EQ(g_CameraState.m_CollisionRadius, c.radius);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(g_CameraState.m_Switches[i], c.switches[i]) << i;
    }
    // A trigger's modifiers hold for their frame.
    info->m_CameraModifiers = 0x01;
    ASSERT_TRUE(m_Camera->SetMode(1, false, 0));
    m_Camera->SetModifiers(0x01 | 0x10, 100.0f, 0.0f, 0.0f);
    EXPECT_FALSE(m_Camera->IsFreeFollowing());
    m_Camera->ApplyZoneSettings();
    EXPECT_FLOAT_EQ(g_CameraState.m_DistanceFactor, 2.0f);
    m_Camera->ApplyZoneSettings();
    EXPECT_FLOAT_EQ(g_CameraState.m_DistanceFactor, 1.5f);
    EXPECT_TRUE(m_Camera->IsFreeFollowing());
    // The player in a zone without a record: the factors stay.
    player.item->m_Position = {15, 1, 0, 1};
    info->m_CameraModifiers = 0;
    m_Camera->ApplyZoneSettings();
    EXPECT_FLOAT_EQ(g_CameraState.m_DistanceFactor, 1.5f);
    EXPECT_EQ(m_Camera->m_ModifierFlags, 0x01);
    g_PlayerItem = nullptr;
}

// A player in the air: the focus ignores rises up to 1.275 (outside move state 22) and
// follows drops at once; on the ground it eases at 0.1.
TEST_F(GameCameraTest, APlayersFocusIgnoresSmallHopsAndFollowsDrops)
{
    XItemHandler_Player* player = MakePlayer();
    m_Camera->SetTargetItem(m_Item);
    ASSERT_EQ(g_CameraSubject.m_Kind, XCameraSubject::KIND_PLAYER);
    EXPECT_EQ(g_CameraSubject.m_Focus.y, 0.5f);
    const struct {
        float y;
        bool ground;
        uint8_t state;
        float focus;
        bool moved, hard;
    } steps[] = {
        {1.5f, false, 0, 0.5f, true, false},         // 1.0 up: stays
        {1.775f, false, 0, 0.5f, true, false},       // exactly 1.275 up: stays
        {2.0f, false, 0, 0.725f, true, false},       // rises by the excess
        {1.0f, false, 0, 0.725f, true, false},
        {0.2f, false, 0, 0.2f, true, false},         // drops at once
        {1.2f, false, 22, 0.3f, true, false},        // state 22 eases
        {1.2f, true, 0, 0.39f, false, false},        // on the ground: eases at 0.1
        {1.2f, true, 47, 0.471f, true, false},       // 47 and 48 count as moved
        {1.2f, true, 4, 0.5439f, false, true},       // 4: moved hard
    };
    for (const auto& c : steps) {
        SCOPED_TRACE(c.y);
        m_Item->m_Position = {5.5f, c.y, 0.25f, 1};
        if (c.ground)
            m_Physics->m_Flags2 |= XItemPhysics::CONTACT_GROUND;
        else
            m_Physics->m_Flags2 &= uint16_t(~XItemPhysics::CONTACT_GROUND);
        player->m_MoveState = c.state;
        g_CameraSubject.Update();
        EXPECT_NEAR(g_CameraSubject.m_Focus.y, c.focus, 1e-5f);
        EXPECT_EQ(g_CameraSubject.m_Focus.x, 5.5f);
        EXPECT_EQ(g_CameraSubject.m_Moved != 0, c.moved);
        EXPECT_EQ(g_CameraSubject.m_MovedHard != 0, c.hard);
        EXPECT_EQ(g_CameraSubject.m_Position.y, c.y);
    }
    EXPECT_FLOAT_EQ(g_CameraSubject.m_Radius, 0.5f);
}

TEST_F(GameCameraTest, AWatchBotsFocusTrailsItByATenth)
{
    auto* bot = static_cast<XItem*>(XItem::Create());
    bot->SetHandler(static_cast<KWItemHandler*>(XItemHandler_WatchBot::s_Class.Create()));
    bot->m_Position = {0, 2, 0, 1};
    g_CameraSubject.SetItem(bot);
    ASSERT_EQ(g_CameraSubject.m_Kind, XCameraSubject::KIND_WATCH_BOT);
    const struct {
        float x, y, focusX;
        bool moved;
        float z = 0.0f, focusZ = 0.0f;
    } steps[] = {{0.05f, 2.5f, 0, true},      {0.5f, 2.5f, 0.4f, true}, {0.4995f, 3, 0.4f, false},
                 {0.2f, 3, 0.3f, true},       {0.3f, 3, 0.3f, true, 0.6f, 0.5f},  // the gap along z
                 {0.3f, 3, 0.3f, false, 0.6f, 0.5f}};                              // standing off the axis
    for (const auto& c : steps) {
        SCOPED_TRACE(c.x);
        bot->m_Position = {c.x, c.y, c.z, 1};
        g_CameraSubject.Update();
        EXPECT_NEAR(g_CameraSubject.m_Focus.x, c.focusX, 1e-5f);
        EXPECT_NEAR(g_CameraSubject.m_Focus.z, c.focusZ, 1e-5f);
        EXPECT_EQ(g_CameraSubject.m_Focus.y, c.y);
        EXPECT_EQ(g_CameraSubject.m_Moved != 0, c.moved);
        EXPECT_EQ(g_CameraSubject.m_MovedHard, g_CameraSubject.m_Moved);
    }
    // A move of exactly 0.001 counts.
    bot->m_Position = {0, 3, 0, 1};
    g_CameraSubject.Update();
    bot->m_Position = {0.001f, 3, 0, 1};
    g_CameraSubject.Update();
    EXPECT_EQ(g_CameraSubject.m_Moved, 1);
    g_CameraSubject.Reset();
    delete bot;
}

// The ball forms are subjects of kind 3: the sphere's centre is the focus, the rotation
// carries the facing and the form's lean (0 for the plain ball, the bank for the race
// and chase), the radius is 0.7 of the sphere's, and 47 and 48 count as moved.
TEST_F(GameCameraTest, BallSubjectsFollowTheSphere)
{
    const struct {
        const KWClassRecord* cls;
        float lean;
    } forms[] = {{&XItemHandler_PlayerBall::s_Class, 0.0f},
                 {&XItemHandler_PlayerBallRace::s_Class, 0.3f},
                 {&XItemHandler_PlayerBallChase::s_Class, -0.2f}};
    for (const auto& f : forms) {
        SCOPED_TRACE(f.cls->m_Name);
        auto* item = static_cast<XItem*>(XItem::Create());
        auto* ball = static_cast<XItemHandler_PlayerBall*>(f.cls->Create());
        item->SetHandler(ball);
        auto* sphere = static_cast<XItemPhysicsSphere*>(XItemPhysicsSphere::Create());
        item->SetPhysics(sphere);
        sphere->SetPosition({1, 2, 3, 1});
        g_CameraSubject.SetItem(item);
        ASSERT_EQ(g_CameraSubject.m_Kind, XCameraSubject::KIND_BALL);
        if (f.lean != 0.0f) static_cast<XItemHandler_PlayerBallRace*>(ball)->m_Bank = f.lean;
        ball->m_FacingYaw = 0.5f;
        g_CameraSubject.Update();
        EXPECT_EQ(g_CameraSubject.m_Focus.y, 2.0f);
        EXPECT_EQ(g_CameraSubject.m_Rotation.y, 0.5f);
        EXPECT_EQ(g_CameraSubject.m_Rotation.z, f.lean);
        EXPECT_FLOAT_EQ(g_CameraSubject.m_Radius, 0.7f);
        const struct {
            float x;
            uint8_t state;
            bool moved;
        } steps[] = {{1.02f, 4, false}, {1.05f, 4, true}, {1.05f, 47, true}, {1.05f, 48, true}, {1.05f, 29, false}};
        for (const auto& c : steps) {
            sphere->SetPosition({c.x, 2, 3, 1});
            ball->m_MoveState = c.state;
            g_CameraSubject.Update();
            EXPECT_EQ(g_CameraSubject.m_Moved != 0, c.moved) << c.x << " " << int(c.state);
            EXPECT_EQ(g_CameraSubject.m_MovedHard, g_CameraSubject.m_Moved);
            EXPECT_EQ(g_CameraSubject.m_Position.x, c.x);
        }
        g_CameraSubject.Reset();
        delete item;
    }
}

// After the aiming view the hidden subject shows again once the camera is more than
// sqrt(0.4) away, unless mode-stack screen 2 or 3 is showing.
TEST_F(GameCameraTest, TheSubjectShowsAgainOnceTheCameraLeavesItAfterAiming)
{
    MakePlayer();
    m_Camera->SetTargetItem(m_Item);
    ASSERT_TRUE(m_Camera->SetMode(2, false, 0));
    CameraFrame();
    EXPECT_FALSE(m_Item->m_Flags & KWPlacementItem::FLAG_VISIBLE);
    EXPECT_EQ(m_Hud.m_CrossHairOn, 1);
    ASSERT_TRUE(m_Camera->SetMode(1, false, 0));
    const struct {
        float dx;
        int32_t topMode;
        bool visible;
    } cases[] = {{0.6f, 0, false}, {0.7f, 2, false}, {0.7f, 3, false}, {0.7f, 0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx << " " << c.topMode);
        m_Item->m_Flags &= uint16_t(~KWPlacementItem::FLAG_VISIBLE);
        if (c.topMode) m_App.PushMode(c.topMode);
        m_Hud.m_CrossHairOn = 1;
        g_CameraState.m_Position = g_CameraSubject.m_Position + KWVector{c.dx, 0, 0, 0};
        CameraFrame();
        EXPECT_EQ((m_Item->m_Flags & KWPlacementItem::FLAG_VISIBLE) != 0, c.visible);
        EXPECT_EQ(m_Hud.m_CrossHairOn, 0);
        if (c.topMode) m_App.PopMode(c.topMode, true);
    }
}

// The clip matrix (view x projection) is built by the first caller of a frame and kept
// for the frame's other callers: a view matrix that changes within the frame counts from
// the next frame (after the post-update) on.
TEST_F(GameCameraTest, TheClipMatrixIsBuiltOnceAFrameForAllCallers)
{
    const KWTransforms saved = g_Transforms;
    g_Transforms.View = KWMatrix::Identity();
    g_Transforms.CullProjection = KWMatrix::Identity();
    for (float& f : g_Transforms.FrustumFactor) f = 1.0f;
    const struct {
        KWVector sphere;
        int answer;
    } cases[] = {{{0, 0, 0.5f, 0.1f}, -1}, {{1.05f, 0, 0.5f, 0.1f}, 1}, {{3, 0, 0.5f, 0.1f}, 0}};
    EXPECT_EQ(m_Camera->m_ViewVolumeValid, 0);
    ASSERT_EQ(m_Camera->IsSphereInView(cases[0].sphere), -1);
    EXPECT_EQ(m_Camera->m_ViewVolumeValid, 1);
    // Within the frame the view moves 3 along x: the spheres keep their answers.
    g_Transforms.View.SetRow(3, {-3, 0, 0, 1});
    for (int caller = 0; caller < 200; ++caller) {
        const auto& c = cases[caller % 3];
        ASSERT_EQ(m_Camera->IsSphereInView(c.sphere), c.answer) << caller;
    }
    EXPECT_EQ(m_Camera->m_ClipMatrix.GetRow(3).x, 0.0f);
    // The next frame takes the moved view: the sphere at x 3 is now the inside one.
    m_Camera->PostUpdate();
    EXPECT_EQ(m_Camera->m_ViewVolumeValid, 0);
    EXPECT_EQ(m_Camera->IsSphereInView(cases[2].sphere), -1);
    EXPECT_EQ(m_Camera->IsSphereInView(cases[0].sphere), 0);
    EXPECT_EQ(m_Camera->m_ClipMatrix.GetRow(3).x, -3.0f);
    m_Camera->SetRenderCamera(nullptr);
    m_Camera->PostUpdate();
    EXPECT_EQ(m_Camera->IsSphereInView(cases[2].sphere), 0);
    EXPECT_EQ(m_Camera->m_ViewVolumeValid, 0);
    g_Transforms = saved;
}

// The current field of view and roll ease toward their goals at the preset's rate f2,
// as position and target do.
TEST_F(GameCameraTest, FieldOfViewAndRollEaseAtThePresetRate)
{
    Place({0, 1, 0, 0}, {0, 1, 5, 0});
    const struct {
        float factor, fov, roll;
    } cases[] = {{1.0f, 25.0f + 20.0f * 0.04f, 10.0f - 10.0f * 0.04f}, {2.0f, 25.0f + 20.0f * 0.08f, 10.0f - 10.0f * 0.08f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.factor);
        g_FrameRate.frameFactor = c.factor;
        g_CameraState.m_FOV = 25.0f;  // the goal: preset 0's 45
        g_CameraState.m_Roll = 10.0f;
        g_CameraState.m_GoalRoll = 0.0f;
        CameraFrame();
        EXPECT_FLOAT_EQ(g_CameraState.m_GoalFOV, 45.0f);
        EXPECT_FLOAT_EQ(g_CameraState.m_FOV, c.fov);
        EXPECT_FLOAT_EQ(g_CameraState.m_Roll, c.roll);
    }
}

// The render camera's vertical field of view is the current one in radians over the game
// view's rectangle; without a game view it is left alone.
TEST_F(GameCameraTest, TheRenderCameraTakesTheFieldOfViewOverTheGameViewsRectangle)
{
    Place({0, 1, 0, 0}, {0, 1, 5, 0});
    g_CameraState.m_FOV = 60.0f;
    m_Camera->BuildView();
    EXPECT_EQ(m_Render.GetFOV(), 0.0f);
    m_View = std::make_unique<XGameView>();
    m_View->SetRectValues(16, 8, 320, 200);
    m_Camera->BuildView();
    EXPECT_FLOAT_EQ(m_Render.GetFOV(), kCameraTestPi / 3.0f);
    const float* viewport = m_Render.GetViewport();
    EXPECT_EQ(viewport[0], 16.0f);
    EXPECT_EQ(viewport[1], 8.0f);
    EXPECT_EQ(viewport[2], 320.0f);
    EXPECT_EQ(viewport[3], 200.0f);
    // The focal length of a 60 degree view 200 high: 100 / tan(30 degrees).
    EXPECT_NEAR(m_Render.GetFocalLength(), 100.0f * std::sqrt(3.0f), 1e-3f);
    // A frame builds it from the eased field of view.
    g_CameraState.m_FOV = 25.0f;
    CameraFrame();
    EXPECT_FLOAT_EQ(m_Render.GetFOV(), (25.0f + 20.0f * 0.04f) * kCameraTestPi / 180.0f);
}

// SetModeDistance writes f3 of the current mode's preset when above 0; the preset is
// shared, so the change shows wherever it is read until the camera is made anew.
TEST_F(GameCameraTest, SetModeDistanceWritesTheCurrentPresetsDistance)
{
    ASSERT_TRUE(m_Camera->SetMode(1, false, 0));
    for (const float ignored : {0.0f, -2.0f}) {
        m_Camera->SetModeDistance(ignored);
        EXPECT_FLOAT_EQ(m_Camera->m_Presets[1][XCameraPreset::kDistance], 6.4f) << ignored;
    }
    m_Camera->SetModeDistance(9.0f);
    EXPECT_FLOAT_EQ(m_Camera->m_Presets[1][XCameraPreset::kDistance], 9.0f);
    EXPECT_FLOAT_EQ(m_Camera->m_Presets[5][XCameraPreset::kDistance], 3.0f);
    // The spline mode entered from the follow mode takes the written distance.
    ASSERT_TRUE(m_Camera->SetMode(4, false, 0));
    EXPECT_FLOAT_EQ(m_Camera->m_Presets[5][XCameraPreset::kDistance], 9.0f);
    // Mode 0's preset has no distance until one is written; any distance above 0 counts.
    ASSERT_TRUE(m_Camera->SetMode(0, false, 0));
    m_Camera->SetModeDistance(0.5f);
    EXPECT_FLOAT_EQ(m_Camera->m_Presets[0][XCameraPreset::kDistance], 0.5f);
    EXPECT_FLOAT_EQ(m_Camera->m_Presets[1][XCameraPreset::kDistance], 9.0f);
    RemakeCamera();
    EXPECT_FLOAT_EQ(m_Camera->m_Presets[1][XCameraPreset::kDistance], 6.4f);
}

// Free following: modes 1 and 4 while modifier bit 0x10 is clear; the other bits do not
// count.
TEST_F(GameCameraTest, FreeFollowingIsTheFollowAndSplineModesWithoutBit0x10)
{
    for (int32_t mode = 0; mode < XItemHandler_Camera::kModeCount; ++mode) {
        ASSERT_TRUE(m_Camera->SetMode(mode, false, 0));
        for (const uint16_t flags : {uint16_t(0), uint16_t(0xFFEF), uint16_t(0x10), uint16_t(0xFFFF)}) {
            m_Camera->SetModifiers(flags, 0.0f, 0.0f, 0.0f);
            const bool want = (mode == 1 || mode == 4) && !(flags & 0x10);
            EXPECT_EQ(m_Camera->IsFreeFollowing(), want) << mode << " " << flags;
        }
    }
}

// ----- Modes -----

TEST_F(GameCameraTest, TheLookModeStaysAndLooksAboveTheFocus)
{
    MakePlayer();
    m_Camera->SetTargetItem(m_Item);
    Place({0, 3, -4, 0}, {0, 0, 0, 0});
    g_CameraState.m_FOVFactor = 2.0f;
    g_CameraState.m_Roll = 10.0f;
    ASSERT_TRUE(m_Camera->SetMode(3, false, 0));
    EXPECT_EQ(g_CameraState.m_Target.y, 0.5f + 1.3f);
    EXPECT_EQ(g_CameraState.m_Roll, 0.0f);
    EXPECT_EQ(g_CameraState.m_FOV, 45.0f);  // no FOV factor
    m_Item->m_Position.x = 6.0f;
    CameraFrame();
    EXPECT_EQ(g_CameraState.m_GoalTarget.x, 6.0f);
    EXPECT_EQ(g_CameraState.m_GoalFOV, 45.0f);
    EXPECT_EQ(g_CameraState.m_Position.z, -4.0f);
}

// The aiming view moves in to the eye at preset 3's rate 0.25 and continues with preset
// 2 once within sqrt(0.1) (31 with 30 likewise).
TEST_F(GameCameraTest, TheAimingViewMovesInThenSwitchesToTheAimingPreset)
{
    MakePlayer();
    m_Item->m_Rotation.y = 0.5f;
    m_Camera->SetTargetItem(m_Item);
    CameraFrame();  // the subject's rotation
    for (const auto& [moveIn, aim] : {std::pair{3, 2}, std::pair{31, 30}}) {
        SCOPED_TRACE(moveIn);
        Place({5, 4, -6, 0}, {5, 1, 0, 0});
        m_Camera->SelectModePreset(2, moveIn);
        ASSERT_TRUE(m_Camera->SetMode(2, true, 0));
        const float eyeY = 0.5f + m_Camera->m_Presets[moveIn][XCameraPreset::kHeight];
        EXPECT_EQ(g_CameraState.m_GoalPosition.y, eyeY);
        EXPECT_EQ(g_CameraState.m_Position.y, 4.0f);  // transient: glides
        const KWVector start = g_CameraState.m_Position;
        CameraFrame();
        EXPECT_FLOAT_EQ(g_CameraState.m_Position.y, start.y + (eyeY - start.y) * 0.25f);
        int frames = 1;
        while (m_Camera->GetModePreset(2) == moveIn && frames < 100) {
            const KWVector gap = g_CameraState.m_GoalPosition - g_CameraState.m_Position;
            const float before = Dot4(gap, gap);
            CameraFrame();
            ++frames;
            EXPECT_EQ(before < 0.1f, m_Camera->GetModePreset(2) == aim) << frames;
        }
        EXPECT_EQ(m_Camera->GetModePreset(2), aim);
        EXPECT_FLOAT_EQ(m_Item->m_Rotation.y, 0.5f);  // the subject turns with the view
        EXPECT_FALSE(m_Item->m_Flags & KWPlacementItem::FLAG_VISIBLE);
        EXPECT_TRUE(g_CameraState.m_pProxyPhysics->m_Flags & XItemPhysics::PHYS_UNCLAMPED);
        ASSERT_TRUE(m_Camera->SetMode(1, false, 0));
    }
}

TEST_F(GameCameraTest, TheAimingPitchIsHeldAndFollowsAHeldItem)
{
    MakePlayer();
    m_Camera->SetTargetItem(m_Item);
    m_Camera->SelectModePreset(2, 2);
    ASSERT_TRUE(m_Camera->SetMode(2, false, 0));
    auto* track = static_cast<XCameraMode_Track*>(m_Camera->GetMode(2));
    m_Controls->analog[kActionCameraUp] = 1.0f;  // y = -1: the pitch rises 0.04 a frame
    CameraFrame();
    EXPECT_FLOAT_EQ(track->m_Pitch, 0.04f);
    for (int i = 0; i < 40; ++i) CameraFrame();
    EXPECT_FLOAT_EQ(track->m_Pitch, XCameraMode_Track::kMaxPitch);
    m_Controls->analog.clear();
    m_Controls->analog[kActionCameraDown] = 1.0f;
    for (int i = 0; i < 100; ++i) CameraFrame();
    EXPECT_FLOAT_EQ(track->m_Pitch, -XCameraMode_Track::kMaxHeldPitch);
    m_Controls->analog.clear();
    m_Controls->analog[kActionCameraRight] = 1.0f;  // x: 120 x 0.0003 a frame
    const float yaw = track->m_Yaw;
    CameraFrame();
    EXPECT_FLOAT_EQ(track->m_Yaw, yaw + 0.036f);
    m_Controls->analog.clear();
    // A held item: the pitch aims at it, at most 88 degrees.
    BarePlayerForCamera held({0, 0, 0, 1});
    // The magnet's slot in hand (a bare weapon object): its held item counts.
    m_Player->UnequipWeapon();
    m_Player->m_pWeapon = static_cast<XWeapon*>(XWeapon::s_Class.Create());
    m_Player->m_pWeapon->m_Slot = 1;
    m_Player->m_pWeaponHeldItem = held.item;
    const KWVector eye = g_CameraState.m_Position;
    for (const float rise : {1.0f, 100000.0f, -3.0f}) {
        held.item->m_Position = eye + KWVector{3, rise, 4, 0};
        CameraFrame();
        const float want = std::min(std::atan2(rise, 5.0f), XCameraMode_Track::kMaxHeldPitch);
        EXPECT_NEAR(track->m_Pitch, want, 1e-4f) << rise;
    }
    m_Player->m_pWeaponHeldItem = nullptr;
}

TEST_F(GameCameraTest, TheLookAroundTurnsThroughASmoothedStickWithinItsLimits)
{
    MakePlayer();
    m_Camera->SetTargetItem(m_Item);
    ASSERT_TRUE(m_Camera->SetMode(6, false, 0));
    auto* look = static_cast<XCameraMode_LookAround*>(m_Camera->GetMode(6));
    EXPECT_EQ(look->m_Yaw, 0.0f);
    const struct {
        float input, smoothed;
    } steps[] = {
        {1.0f, 0.05f}, {1.0f, 0.0975f},  // from rest: slowly
        {0.05f, 0.0975f * 0.75f},         // inside the dead zone: released, fast
        {-1.0f, 0.073125f + 0.25f * (-1.0f - 0.073125f)},  // reversing: fast
    };
    float yaw = 0.0f;
    for (const auto& c : steps) {
        SCOPED_TRACE(c.input);
        m_Controls->analog[kActionCameraRight] = c.input;
        CameraFrame();
        EXPECT_NEAR(look->m_SmoothYaw, c.smoothed, 1e-6f);
        yaw += c.smoothed * XCameraMode_LookAround::kYawStep;
        EXPECT_NEAR(look->m_Yaw, yaw, 1e-6f);
    }
    m_Controls->analog[kActionCameraRight] = 1.0f;
    m_Controls->analog[kActionCameraDown] = 1.0f;
    for (int i = 0; i < 200; ++i) CameraFrame();
    EXPECT_FLOAT_EQ(look->m_Yaw, XCameraMode_LookAround::kMaxYaw);
    EXPECT_FLOAT_EQ(look->m_Pitch, XCameraMode_LookAround::kMinLookPitch);
    m_Controls->analog.clear();
    m_Controls->analog[kActionCameraLeft] = 1.0f;
    m_Controls->analog[kActionCameraUp] = 1.0f;
    for (int i = 0; i < 200; ++i) CameraFrame();
    EXPECT_FLOAT_EQ(look->m_Yaw, -XCameraMode_LookAround::kMaxYaw);
    EXPECT_FLOAT_EQ(look->m_Pitch, XCameraMode_LookAround::kMaxLookPitch);
    m_Controls->analog.clear();
}

TEST_F(GameCameraTest, TheScriptModeFollowsItsCameraAnimator)
{
    KWItemAnimator_Camera lens;  // the default lens
    lens.m_WorldMatrix = KWMatrix::FromRotation({0, 0, 0.3f, 0}, KW_EULER_ZXY);
    lens.m_WorldMatrix.SetRow(3, {1, 2, 3, 1});
    const KWVector axis = lens.m_WorldMatrix.GetRow(2);
    m_Camera->SetScriptCamera(nullptr, nullptr, &lens, nullptr);
    Place({0, 0, 0, 0}, {0, 0, 10, 0});
    ASSERT_TRUE(m_Camera->SetMode(5, false, 0));
    EXPECT_NEAR(g_CameraState.m_FOV, 53.130102f, 1e-3f);
    EXPECT_EQ(g_CameraState.m_Position.x, 1.0f);
    EXPECT_EQ(g_CameraState.m_Position.w, 0.0f);
    EXPECT_FLOAT_EQ(g_CameraState.m_Target.z, 3.0f + axis.z);
    EXPECT_NEAR(g_CameraState.m_Roll, 0.3f * 180.0f / kCameraTestPi, 1e-3f);
    // The FOV is 2 atan(second camera value / (2 x first value)); the pair plays no part.
    lens.m_Value1 = 2.0f;
    lens.m_Pair[0] = 0.5f, lens.m_Pair[1] = 0.3f;
    lens.m_Value2 = 1.6f;
    ASSERT_TRUE(m_Camera->SetMode(5, false, 0));
    EXPECT_NEAR(g_CameraState.m_FOV, 43.602819f, 1e-3f);
    // Transient: the goals only, and the goal target at the distance of the activation.
    Place({0, 0, 0, 0}, {0, 0, 10, 0});
    ASSERT_TRUE(m_Camera->SetMode(5, true, 0));
    EXPECT_EQ(g_CameraState.m_Position.x, 0.0f);
    EXPECT_EQ(g_CameraState.m_GoalPosition.x, 1.0f);
    EXPECT_NEAR(Length4(g_CameraState.m_GoalTarget - g_CameraState.m_GoalPosition), 10.0f, 1e-4f);
    const KWVector along = NormaliseIfLonger4(g_CameraState.m_GoalTarget - g_CameraState.m_GoalPosition, 0.0f);
    EXPECT_NEAR(Dot3(along, axis) / Length3(axis), 1.0f, 1e-5f);
}

TEST(CameraRunningAverage, KeepsTheMeanOfTheLastSamples)
{
    XRunningAverage average;
    EXPECT_EQ(average.Average(), 0.0f);
    for (int i = 1; i <= 16; ++i) average.Push(float(i));
    EXPECT_FLOAT_EQ(average.Average(), 8.5f);
    average.Push(33.0f);  // replaces 1
    EXPECT_FLOAT_EQ(average.Average(), 10.5f);
    average.Reset(4);
    EXPECT_EQ(average.Average(), 0.0f);
    for (const float v : {4.0f, 8.0f, 12.0f, 16.0f, 20.0f}) average.Push(v);
    EXPECT_FLOAT_EQ(average.Average(), 14.0f);
}

// With the roll flag the spline roll is the mean of the last 16 turns of the view's
// heading, each x (frame rate / 60) x -1200; the activation starts the mean afresh.
TEST_F(GameCameraTest, TheSplineRollIsTheMeanOfTheLastSixteenTurns)
{
    ASSERT_TRUE(m_Camera->SetMode(4, false, 0));
    auto* mode = static_cast<XCameraMode_Spline*>(m_Camera->GetMode(4));
    for (const float rate : {60.0f, 30.0f}) {
        SCOPED_TRACE(rate);
        g_FrameRate.rateF = rate;
        mode->m_Roll = 1;
        mode->m_LastHeading = 0.0f;
        g_CameraState.m_GoalPosition = {0, 0, 0, 0};
        g_CameraState.m_GoalTarget = {0, 0, 1, 0};
        mode->Activate(false);  // one turn of 0
        std::vector<float> turns = {0.0f};
        float heading = 0.0f;
        for (int i = 1; i <= 20; ++i) {
            const float before = heading;
            heading += 0.01f * float(i);
            g_CameraState.m_GoalTarget = {std::sin(heading), 0, std::cos(heading), 0};
            turns.push_back(AngleDelta(before, heading) * (rate / 60.0f) * -1200.0f);
            float sum = 0.0f;
            for (size_t k = turns.size() > 16 ? turns.size() - 16 : 0; k < turns.size(); ++k) sum += turns[k];
            EXPECT_NEAR(mode->SplineRoll(), sum / 16.0f, 0.01f) << i;
        }
    }
}

// A path that hands out a spline the test built.
struct SplinePathForCamera : XPath {
    explicit SplinePathForCamera(XSpline* spline) : m_pTestSpline(spline) {}
    XSpline* GetSpline() override { return m_pTestSpline; }
    XSpline* m_pTestSpline;
};

// The spline mode on a straight spline along x: level with the subject, or f3 from it
// on the direction's side; the automatic direction looks along the spline.
TEST_F(GameCameraTest, TheSplineModeRidesItsSpline)
{
    MakePlayer({12, 0.5f, 3, 1});
    m_Camera->SetTargetItem(m_Item);
    XSpline spline;
    spline.Reset(4);
    for (int i = 0; i < 4; ++i) spline.AddPoint({10.0f * float(i), 1, 0, 0});
    spline.Solve();
    ASSERT_TRUE(m_Camera->SetMode(4, false, 0));
    auto* mode = static_cast<XCameraMode_Spline*>(m_Camera->GetMode(4));
    // Without a spline nothing moves.
    Place({1, 2, 3, 0}, {4, 5, 6, 0});
    m_Camera->SetSplinePath(nullptr, 0, true, false, false, false, false);
    CameraFrame();
    EXPECT_EQ(g_CameraState.m_GoalPosition.x, 1.0f);
    EXPECT_EQ(g_CameraState.m_GoalTarget.x, 12.0f);  // the focus
    // Nor on a spline without points, activated or not.
    XSpline empty;
    empty.Reset(0);
    mode->m_pSpline = &empty;
    mode->m_Direction = -1.0f;
    mode->Activate(false);
    CameraFrame();
    EXPECT_EQ(g_CameraState.m_GoalPosition.x, 1.0f);
    EXPECT_EQ(g_CameraState.m_GoalPosition.z, 3.0f);
    EXPECT_EQ(g_CameraState.m_GoalTarget.x, 12.0f);
    mode->m_pSpline = &spline;
    // The automatic direction: -1 while the view runs along the spline.
    Place({0, 1, 0, 0}, {1, 1, 0.2f, 0});
    EXPECT_EQ(mode->ChooseDirection(), -1.0f);
    Place({0, 1, 0, 0}, {-1, 1, 0.2f, 0});
    EXPECT_EQ(mode->ChooseDirection(), 1.0f);
    // Nearest the last point, the chord is that of the last two points.
    const KWVector focus = g_CameraSubject.m_Focus;
    g_CameraSubject.m_Focus = {29, 1, 0, 1};
    Place({0, 1, 0, 0}, {1, 1, 0.2f, 0});
    EXPECT_EQ(mode->ChooseDirection(), -1.0f);
    g_CameraSubject.m_Focus = focus;
    // Level with the subject.
    mode->m_Direction = 0.0f;
    mode->Activate(false);
    EXPECT_NEAR(g_CameraState.m_Position.x, 12.0f, 0.05f);
    EXPECT_NEAR(g_CameraState.m_Position.z, 0.0f, 1e-4f);
    // f3 (3) behind the subject with direction -1, ahead with +1, looking ahead.
    for (const float direction : {-1.0f, 1.0f}) {
        SCOPED_TRACE(direction);
        mode->m_Direction = direction;
        mode->m_LookAhead = 1;
        mode->Activate(false);
        EXPECT_NEAR(g_CameraState.m_Position.x, 12.0f + 3.0f * direction, 0.1f);
        EXPECT_NEAR(g_CameraState.m_Target.x, g_CameraState.m_Position.x - 3.0f * direction, 0.1f);
    }
    // A path given to the running mode takes its spline, the direction minus the offset,
    // and puts the camera on the spline at once.
    mode->m_pSpline = nullptr;
    SplinePathForCamera path(&spline);
    Place({1, 2, 3, 0}, {4, 5, 6, 0});
    m_Camera->SetSplinePath(&path, 1, false, false, false, false, false);
    EXPECT_EQ(mode->m_pSpline, &spline);
    EXPECT_EQ(mode->m_Direction, -1.0f);
    EXPECT_NEAR(g_CameraState.m_Position.x, 9.0f, 0.1f);
    EXPECT_NEAR(g_CameraState.m_Position.z, 0.0f, 1e-4f);
    m_Camera->SetSplinePath(nullptr, 0, false, false, false, false, false);
    mode->m_pSpline = nullptr;
}

// With the start-tangent flag the camera keeps f3 from the subject along the spline's
// tangent at its start, not at the camera's own place: on a spline running along z and
// then turning along x, a subject on the x leg has the camera on the z leg, 3 short of
// the subject's z; without the flag it rides the x leg 3 behind the subject.
TEST_F(GameCameraTest, TheStartTangentFlagMeasuresAlongTheSplinesStart)
{
    MakePlayer({12, 0.5f, 40, 1});
    m_Camera->SetTargetItem(m_Item);
    // Four straight segments along z (the tangent at the start is z), then along x.
    XSpline spline;
    XCameraMode_Spline* mode = CornerSplineMode(spline, 4, 3);
    ASSERT_NE(mode, nullptr);
    const struct {
        uint8_t startTangent;
        float x, z, xTolerance;  // the turn's curve leaves the z leg a little off x 0
    } cases[] = {{0, 9.0f, 40.0f, 0.1f}, {1, 0.0f, 37.0f, 1.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.startTangent));
        mode->m_StartTangent = c.startTangent;
        Place({12, 1, 40, 0}, {12, 1, 41, 0});
        mode->Activate(false);
        EXPECT_NEAR(g_CameraState.m_Position.x, c.x, c.xTolerance);
        EXPECT_NEAR(g_CameraState.m_Position.z, c.z, 0.15f);
    }
    mode->m_pSpline = nullptr;
}

// Activation settles the camera in at most ten passes. The spline runs along z to
// (0, 80), then on along x; both legs are long enough that the turn's curve has died
// away at the start and past x 50. With the start-tangent flag the camera keeps 3 short
// of the subject along z, which no point of the x leg can be for a subject at z 84: each
// pass moves it 1 further along the leg, so it never settles and stops 10 on from the
// point nearest the subject.
TEST_F(GameCameraTest, TheSplineSettlesInAtMostTenPasses)
{
    MakePlayer({52, 0.5f, 84, 1});
    m_Camera->SetTargetItem(m_Item);
    XSpline spline;
    XCameraMode_Spline* mode = CornerSplineMode(spline, 8, 9);
    ASSERT_NE(mode, nullptr);
    mode->m_StartTangent = 1;
    const KWVector focus = g_CameraSubject.m_Focus;
    g_CameraSubject.m_Focus = {52, 1, 84, 1};
    Place({52, 1, 80, 0}, {52, 1, 81, 0});
    mode->Activate(false);
    EXPECT_NEAR(g_CameraState.m_Position.x, 60.0f, 0.05f);
    EXPECT_NEAR(g_CameraState.m_Position.z, 80.0f, 0.01f);
    g_CameraSubject.m_Focus = focus;
    mode->m_pSpline = nullptr;
}

// A path whose id the test names.
struct NamedPathForCamera : XPath {
    explicit NamedPathForCamera(HashCode id) { m_PathId = id; }
};

// One path of one level has the spline camera look at a fixed point: (0, -0.23, 1) from
// its goal position; on any other path or level it looks at the subject.
TEST_F(GameCameraTest, OnePathOfOneLevelLooksAtAFixedPointAhead)
{
    MakePlayer({12, 0.5f, 3, 1});
    m_Camera->SetTargetItem(m_Item);
    CameraFrame();
    const KWVector focus = g_CameraSubject.m_Focus;
    ASSERT_TRUE(m_Camera->SetMode(4, false, 0));
    auto* mode = static_cast<XCameraMode_Spline*>(m_Camera->GetMode(4));
    const int32_t savedLevel = m_App.m_CurrentLevel;
    const struct {
        uint32_t level, path;
        bool fixed;
    } cases[] = {
        {0x1000073, 0xB000001, true},
        {0x1000073, 0xB000002, false},
        {0x1000074, 0xB000001, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        m_App.m_CurrentLevel = int32_t(c.level);
        NamedPathForCamera path(c.path);
        mode->m_pPath = &path;
        mode->m_LookAhead = 0;
        g_CameraState.m_GoalPosition = {2, 3, 4, 0};
        const KWVector target = mode->SplineTarget();
        const KWVector want = c.fixed ? KWVector{2.0f, 2.77f, 5.0f, 0} : focus;
        EXPECT_NEAR(target.x, want.x, 1e-4f);
        EXPECT_NEAR(target.y, want.y, 1e-4f);
        EXPECT_NEAR(target.z, want.z, 1e-4f);
        mode->m_pPath = nullptr;
    }
    m_App.m_CurrentLevel = savedLevel;
}

}  // namespace
