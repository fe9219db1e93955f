// The game view: fade machine and fade window, scene-draw gates and camera set-up, the
// listener matrix, the shadow projector, effect windows, the paused state, the developer
// menu's level list and commands, and the heap meter.
#include "Code/Game/ai/XItemHandler_WatchBot.h"
#include "Code/Game/app/XContinuePointManager.h"
#include "Code/Game/app/XGameOptions.h"
#include "Code/Game/view/XEffectDrawList.h"
#include "Code/Game/view/XFadeWnd.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/view/XGameView.h"
#include "Code/Game/player/XCameraState.h"
#include "Code/Game/player/XItemHandler_Camera.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Code/Game/view/XPeakMeterWnd.h"
#include "Code/Game/app/XSaveGameManager.h"
#include "Code/Game/view/XScreenEffectWnd_ScreenHeatHaze.h"
#include "Code/Game/view/XScreenEffectWnd_ScreenRipple.h"
#include "tests/support/CallLog.h"
#include "Code/Game/items/XTriggerManager.h"
#include "Code/Game/items/XTrigger_Mission.h"
#include "tests/support/RecordingTrigger.h"
#include "Code/Pc/XTovrelApp.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/app/KWSettingsFile.h"
#include "Kordwell/core/KWTimer.h"
#include "Kordwell/files/KWLoadQueue.h"
#include "Kordwell/files/KWPackedFileIndex.h"
#include "Kordwell/pc/PCDeviceRecorder.h"
#include "Kordwell/pc/PCDisplay.h"
#include "Kordwell/pc/PCTexture.h"
#include "Kordwell/render/KWMenu.h"
#include "Kordwell/render/KWParticleSysManager.h"
#include "Kordwell/render/KWSwooshList.h"
#include "Kordwell/render/KWSwooshSys.h"
#include "Kordwell/render/KWTexture.h"
#include "Kordwell/render/KWTexturePool.h"
#include "Kordwell/tools/KWWatcher.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "Kordwell/world/KWItemEnv.h"
#include "Platform/Address32.h"
#include "tests/support/PackedIndexBuilder.h"
#include "tests/support/PlayerRig.h"
#include "tests/support/SettingsFileBuilder.h"
#include "tests/support/engine/AppTestKit.h"
#include "tests/support/engine/GeoFileSet.h"
#include "tests/support/engine/RecordedDisplay.h"
#include "tests/support/engine/TestItemEnv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

class ViewApp : public apptest::AppTestPlatform, public XTovrelApp {
public:
    ViewApp() { Attach(*this); }
};

class GameView : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::CallLog::Clear();
        g_ContinuePointManager.Clear(false);
        g_ContinuePointManager.m_GatherIndex = -1;
        g_FrameRate.frameFactor = 1.0f;
        app = std::make_unique<ViewApp>();
        KWDisplay::SetInstance(new StubDisplay());
        g_Display->m_Mode = KWDisplay::DefaultMode();
        view = new XGameView();
        view->SetRectValues(0, 0, 640, 480);
        view->m_Origin[0] = 320;
        view->m_Origin[1] = 240;
        g_Display->AddWindow(view);
    }
    void TearDown() override
    {
        // A bare player's item (outside the world) goes with its player.
        if (g_PlayerHandler) delete g_PlayerHandler->GetItem();
        g_PlayerHandler = nullptr;
        XItemHandler_Camera::DestroyCameraItem();
        KWDisplay::DeleteInstance();
        app.reset();
        g_ContinuePointManager.Clear(false);
        if (g_LoadQueue) DestroyLoadQueue();
    }
    bool IsChild(const KWWnd* window) const
    {
        for (KWListNode* n = view->m_Children.m_pFirst; n; n = n->m_pNext)
            if (KWWnd::FromListNode(n) == window) return true;
        return false;
    }
    bool FadeWindowOpen() const
    {
        XFadeWnd* fade = XFadeWnd::GetCurrent();
        return fade && !(fade->m_Flags & KWWnd::kDeletePending);
    }

    TestSupport::ScopedSettingsFile settings;
    std::unique_ptr<ViewApp> app;
    XGameView* view = nullptr;
};

// ---- Fades -------------------------------------------------------------------------

TEST_F(GameView, Fades)
{
    // Fade out over 30 steps: black and held in mode 2.
    EXPECT_EQ(view->StartFade(2, 30, false), 30);
    int steps = 0;
    while (view->m_FadeValue > 0.0f && steps < 100) view->ApplyFade(), ++steps;
    EXPECT_NEAR(steps, 30, 1);
    ASSERT_NE(XFadeWnd::GetCurrent(), nullptr);
    XFadeWnd::GetCurrent()->OnUpdate();
    EXPECT_EQ(app->m_ViewDrawn, 0);
    EXPECT_TRUE(FadeWindowOpen());
    view->ApplyFade();
    EXPECT_EQ(view->m_FadeMode, 2);
    EXPECT_EQ(view->m_FadeValue, 0.0f);
    // Fade back in: mode 0 and the window closed.
    view->StartFade(1, 30, false);
    steps = 0;
    while (view->m_FadeMode != 0 && steps < 100) view->ApplyFade(), ++steps;
    EXPECT_NEAR(steps, 30, 1);
    view->ApplyFade();
    EXPECT_EQ(app->m_ViewDrawn, 1);
    EXPECT_FALSE(FadeWindowOpen());
    EXPECT_EQ(view->m_FadeValue, 1.0f);

    // Mode 5: black at once, fading in from the 21st step.
    EXPECT_EQ(view->StartFade(5, 30, false), 0);
    EXPECT_EQ(view->m_FadeValue, 0.0f);
    for (int i = 1; i < 20; ++i) view->ApplyFade();
    EXPECT_EQ(view->m_FadeMode, 5);
    view->ApplyFade();  // the 21st step
    EXPECT_EQ(view->m_FadeMode, 1);
    view->ApplyFade();
    EXPECT_GT(view->m_FadeValue, 0.0f);

    // Mode 6: out, 21 steps held black in mode 7, then in; frames of 0 give 30.
    EXPECT_EQ(view->StartFade(6, 0, false), 30);
    EXPECT_EQ(view->m_FadeFlag, 1);
    view->m_FadeValue = 0.01f;
    ASSERT_NE(XFadeWnd::GetCurrent(), nullptr);
    XFadeWnd::GetCurrent()->OnUpdate();
    EXPECT_EQ(app->m_ViewDrawn, 1);  // the view is drawn until the value is exactly 0
    view->m_FadeHold = 0;
    view->ApplyFade();
    EXPECT_EQ(view->m_FadeMode, 7);
    int held = 0;
    while (view->m_FadeMode == 7 && held < 100) view->ApplyFade(), ++held;
    EXPECT_EQ(held, 21);
    EXPECT_EQ(view->m_FadeMode, 1);

    // One step of each remaining mode from a given value; the step is the frame factor over
    // the frames, and the value is first clamped to 0..1.
    const struct {
        uint8_t mode;
        int32_t frames;
        float frameFactor, value;
        uint8_t flag, modeAfter;
        float valueAfter;
    } oneStep[] = {
        {3, 30, 1.0f, 0.4f, 0, 0, 1.0f},     // clear at once
        {4, 30, 1.0f, 0.7f, 0, 4, 0.0f},     // black, held
        {8, 30, 1.0f, 0.6f, 0, 8, 0.6f},     // nothing
        {9, 10, 1.0f, 0.5f, 1, 9, 0.4f},     // out, then in
        {9, 10, 1.0f, 0.05f, 1, 10, 0.0f},   // ... black: the fade in restarts
        {10, 30, 1.0f, 0.6f, 1, 1, 0.0f},    // restart the fade in
        {1, 10, 2.0f, 0.2f, 0, 1, 0.4f},     // in, at twice the frame rate's factor
        {2, 20, 0.5f, 0.5f, 0, 2, 0.475f},   // out, at half of it
        {2, 10, 1.0f, 1.5f, 0, 2, 0.9f},     // clamped to 1 first
        {1, 10, 1.0f, -0.5f, 0, 1, 0.1f},    // clamped to 0 first
    };
    for (const auto& c : oneStep) {
        SCOPED_TRACE(testing::Message() << int(c.mode) << " from " << c.value);
        g_FrameRate.frameFactor = c.frameFactor;
        EXPECT_EQ(view->StartFade(c.mode, c.frames, false), c.frames);
        EXPECT_EQ(view->m_FadeFlag, c.flag);
        view->m_FadeValue = c.value;
        view->ApplyFade();
        EXPECT_EQ(view->m_FadeMode, c.modeAfter);
        EXPECT_NEAR(view->m_FadeValue, c.valueAfter, 1e-5f);
    }
    g_FrameRate.frameFactor = 1.0f;
}

// The frame update runs the fade only on frames with a logic step.
TEST_F(GameView, FadeStepsOnlyOnLogicFrames)
{
    view->StartFade(2, 10, false);
    app->m_RunLogic = 0;
    EXPECT_TRUE(view->OnUpdate());
    EXPECT_EQ(view->m_FadeValue, 1.0f);
    EXPECT_EQ(XFadeWnd::GetCurrent(), nullptr);
    app->m_RunLogic = 1;
    EXPECT_TRUE(view->OnUpdate());
    EXPECT_TRUE(FadeWindowOpen());
    EXPECT_NEAR(view->m_FadeValue, 0.9f, 1e-5f);
}

TEST_F(GameView, FadeWindowDepthAndTransparencyUnderAMovie)
{
    XItemHandler_Player* player = TestSupport::MakeBarePlayer();
    g_PlayerHandler = player;
    // The player drives the watch-bot while the bot's control mode is 2 or 3.
    auto* bot = static_cast<XItem*>(XItem::Create());
    auto* botHandler = static_cast<XItemHandler_WatchBot*>(XItemHandler_WatchBot::s_Class.Create());
    bot->SetHandler(botHandler);
    g_GameItemEnv.AddItemLast(bot, 1);
    player->m_pWatchBotItem = bot;
    for (int mode : {0, 1, 2, 3}) {
        botHandler->m_Mode = mode;
        view->StartFade(2, 30, false);
        view->ApplyFade();
        XFadeWnd* fade = XFadeWnd::GetCurrent();
        ASSERT_NE(fade, nullptr);
        int32_t depth = -1;
        for (int i = 0; i < app->m_WindowOrder.m_Entries.GetCount(); ++i)
            if (app->m_WindowOrder.m_Entries[i].m_pWindow == fade) depth = app->m_WindowOrder.m_Entries[i].m_Depth;
        EXPECT_EQ(depth, mode == 2 || mode == 3 ? 7 : 11) << mode;
        view->StartFade(0, 30, false);
        view->ApplyFade();
        g_Display->UpdateWindows();  // deletes the closed window
    }
    view->StartFade(4, 30, false);
    view->ApplyFade();
    XFadeWnd* fade = XFadeWnd::GetCurrent();
    ASSERT_NE(fade, nullptr);
    fade->OnUpdate();
    EXPECT_EQ(fade->m_Colour, 0xff000000u);
    app->PushMode(XGameApp::kModeMovie);
    fade->OnUpdate();
    EXPECT_EQ(fade->m_Colour, 0u);
    g_GameItemEnv.ClearLevelItems();
}

// ---- Scene -----------------------------------------------------------------------

TEST_F(GameView, SceneDrawGatesAndCameraLog)
{
    view->m_Camera.m_TraceFlags = XGameView::kCameraLogBit;
    struct Case {
        bool movie, drawnClear, hidden, loadingIdle;
    } skipped[] = {{true, false, false, false}, {false, true, false, false}, {false, false, true, false},
                   {false, false, false, true}};
    for (const Case& c : skipped) {
        app->m_Modes.ClearGrowableArray(false);
        if (c.movie) app->PushMode(XGameApp::kModeMovie);
        app->m_ViewDrawn = !c.drawnClear;
        view->m_Hidden = c.hidden;
        app->m_Loading = c.loadingIdle;
        app->m_StepBusy = 0;
        EXPECT_TRUE(view->DrawScene());
        EXPECT_EQ(view->m_Camera.m_pTrace, nullptr);
    }
    app->m_Modes.ClearGrowableArray(false);
    app->m_ViewDrawn = 1;
    view->m_Hidden = 0;
    app->m_StepBusy = 1;  // a load step runs: drawn
    view->m_SkipScene = 1;
    EXPECT_TRUE(view->DrawScene());
    ASSERT_NE(view->m_Camera.m_pTrace, nullptr);
    EXPECT_STREQ(view->m_Camera.m_pTrace->Text(), "SetClipSize(640,640)SetZRange(0.010000,1000.000000)");
    EXPECT_EQ(view->m_Camera.m_ClipWidth, 640);
    EXPECT_EQ(view->m_Camera.m_OriginX, 320.0f);
    // The whole draw with a HUD that has no marker element: nothing to project.
    view->m_SkipScene = 0;
    ASSERT_NE(app->GetHud(), nullptr);
    ASSERT_EQ(app->GetHud()->GetMarkerOverlay(), nullptr);
    EXPECT_TRUE(view->DrawScene());
    // The drawn frame's view matrix is the scene camera's: the camera sits at the view's
    // origin and its target straight ahead along z.
    view->m_Camera.m_Position = {1, 2, 3, 0};
    view->m_Camera.m_Target = {1, 2, 8, 0};
    view->m_Camera.m_Up = {0, 1, 0, 0};
    g_Transforms.View = KWMatrix::Identity();
    EXPECT_TRUE(view->DrawScene());
    const KWMatrix& v = g_Transforms.View;
    auto toView = [&v](const KWVector& p, int c) {
        return p.x * v.m[0][c] + p.y * v.m[1][c] + p.z * v.m[2][c] + v.m[3][c];
    };
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(toView(view->m_Camera.m_Position, c), 0.0f, 1e-5f) << c;
    EXPECT_NEAR(toView(view->m_Camera.m_Target, 0), 0.0f, 1e-5f);
    EXPECT_NEAR(toView(view->m_Camera.m_Target, 1), 0.0f, 1e-5f);
    EXPECT_NEAR(toView(view->m_Camera.m_Target, 2), 5.0f, 1e-5f);
    g_Transforms.View = KWMatrix::Identity();
}

// The effects pass leaves the view's second polygon batch alone while the effect draw list
// is empty; with an entry it draws the list (blend 2, depth tested, not written).
TEST_F(GameView, EffectsDrawOnlyWhenTheDrawListHoldsEntries)
{
    XEffectDrawList::Reset();
    view->m_PolyBatch.m_Flags[1] = 0;
    view->m_PolyBatch.m_BlendMode[1] = 7;
    ASSERT_NE(GetEffectDrawList(), nullptr);  // made, and empty
    view->DrawEffects();
    EXPECT_EQ(view->m_PolyBatch.m_Flags[1], 0u);
    EXPECT_EQ(view->m_PolyBatch.m_BlendMode[1], 7u);
    ASSERT_NE(AddEntry(nullptr, 0), nullptr);
    view->DrawEffects();
    EXPECT_EQ(view->m_PolyBatch.m_Flags[1], uint32_t(KWPolyBatch::kDepthTest));
    EXPECT_EQ(view->m_PolyBatch.m_BlendMode[1], 2u);
    XEffectDrawList::Reset();
}

TEST_F(GameView, ListenerMatrixFromTheViewMatrix)
{
    // A view matrix whose transpose has (0, 0, 2) as third row: the forward axis is
    // normalised and added to the camera position.
    KWMatrix v = KWMatrix::Identity();
    v.m[0][2] = 0.0f;
    v.m[2][2] = 2.0f;
    v.m[1][0] = 5.0f;
    g_Transforms.View = v;
    view->m_Camera.m_Position = {1, 2, 3, 1};
    KWMatrix l;
    view->BuildListenerMatrix(l);
    EXPECT_EQ(l.m[0][1], 5.0f);  // transposed
    EXPECT_EQ(l.m[3][0], 1.0f);
    EXPECT_EQ(l.m[3][1], 2.0f);
    EXPECT_EQ(l.m[3][2], 4.0f);
    EXPECT_EQ(l.m[3][3], 1.0f);
    // Forward axes of every direction: the translation is the position plus the unit axis.
    const struct {
        float axis[3];
        float unit[3];
    } axes[] = {
        {{3, 4, 0}, {0.6f, 0.8f, 0.0f}},
        {{0, -4, 3}, {0.0f, -0.8f, 0.6f}},
        {{2, -1, 2}, {2.0f / 3.0f, -1.0f / 3.0f, 2.0f / 3.0f}},
        {{-0.5f, 0, 0}, {-1.0f, 0.0f, 0.0f}},
    };
    for (const auto& a : axes) {
        KWMatrix w = KWMatrix::Identity();
        for (int c = 0; c < 3; ++c) w.m[c][2] = a.axis[c];
        g_Transforms.View = w;
        view->BuildListenerMatrix(l);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(l.m[3][c], (c + 1.0f) + a.unit[c], 1e-5f) << a.axis[0] << " " << a.axis[1] << " " << c;
    }
    // A degenerate axis is used as it is.
    g_Transforms.View = KWMatrix{};
    view->BuildListenerMatrix(l);
    EXPECT_EQ(l.m[3][2], 3.0f);
    g_Transforms.View = KWMatrix::Identity();
}

TEST_F(GameView, MapViewMakesTheCameraItemOnce)
{
    g_TriggerManager.m_ReferencePosition[0] = 10;
    g_TriggerManager.m_ReferencePosition[1] = 20;
    g_TriggerManager.m_ReferencePosition[2] = 30;
    view->SetUpMapView();
    KWItem* const made = g_CameraItem;
    view->SetUpMapView();
    ASSERT_NE(g_CameraHandler, nullptr);
    EXPECT_EQ(g_CameraItem, made);
    auto* item = static_cast<XItem*>(g_CameraItem);
    EXPECT_EQ(g_CameraHandler->GetItem(), item);
    EXPECT_EQ(item->m_HandlerWords[0], 3);
    EXPECT_EQ(item->m_HandlerWords[1], 1);
    EXPECT_EQ(item->m_Priority, 100);
    EXPECT_TRUE(g_GameItemEnv.ValidateItem(item));
    EXPECT_EQ(g_CameraHandler->m_pRenderCamera, &view->m_Camera);
    EXPECT_EQ(g_CameraHandler->m_Mode, 0);
    EXPECT_EQ(g_CameraState.m_Position.y, 21.0f);
    EXPECT_EQ(g_CameraState.m_Target.z, 31.0f);
    // The view's camera stands at the position (the target is built with the next frame).
    EXPECT_EQ(view->m_Camera.m_Position.x, 10.0f);
    EXPECT_EQ(view->m_Camera.m_Position.y, 21.0f);
    EXPECT_FLOAT_EQ(view->m_Camera.GetFOV(), 0.78539819f);
    g_TriggerManager.m_ReferencePosition[0] = g_TriggerManager.m_ReferencePosition[1] =
        g_TriggerManager.m_ReferencePosition[2] = 0;
}

// ---- Shadow projector --------------------------------------------------------------

// Without the snap flag the target moves 0.3 of the way from the last target to the player,
// the projector looks along the light's direction and moves 0.1 of the way to its wanted
// spot 15 back along that direction; the z range brackets the distance to the target.
TEST_F(GameView, ProjectorSmoothsTheTargetAndFollowsTheLight)
{
    XItemHandler_Player* player = TestSupport::MakeBarePlayer({10, 4, -6, 1});
    g_PlayerHandler = player;
    view->m_Projector.m_Target = {2, 1, -1, 0};
    view->m_ProjectorSnap = 0;
    view->m_LightValid = 1;
    view->m_LightPoint = {3, 21, -1, 1};  // above the smoothed target, about 84 degrees up
    view->m_ProjectorPosition = {0, 30, 0, 2};
    view->SetUpShadowProjector();
    const KWVector& t = view->m_Projector.m_Target;
    EXPECT_NEAR(t.x, 4.4f, 1e-4f);
    EXPECT_NEAR(t.y, 1.9f, 1e-4f);
    EXPECT_NEAR(t.z, -2.5f, 1e-4f);
    EXPECT_NEAR(t.w, 0.3f, 1e-4f);
    const KWVector& p = view->m_ProjectorPosition;
    EXPECT_NEAR(p.x, 0.330681f, 1e-4f);
    EXPECT_NEAR(p.y, 28.681419f, 1e-4f);
    EXPECT_NEAR(p.z, -0.132873f, 1e-4f);
    EXPECT_NEAR(p.w, 1.8f, 1e-4f);
    EXPECT_EQ(view->m_Projector.m_Position.y, p.y);
    EXPECT_NEAR(view->m_Projector.m_NearZ, 23.233381f, 1e-3f);
    EXPECT_NEAR(view->m_Projector.m_FarZ, 30.233381f, 1e-3f);
}

TEST_F(GameView, ProjectorLooksDownAtLeastSixtyDegrees)
{
    XItemHandler_Player* player = TestSupport::MakeBarePlayer({0, 0, 0, 1});
    g_PlayerHandler = player;
    const KWVector& at = player->GetItem()->m_Position;
    struct Case {
        KWVector light;
    } cases[] = {{{-10, 1, 0, 1}}, {{-10, -1, 0, 1}}, {{0, -5, 0, 1}}, {{-3, 40, 0, 1}}, {{0, 0, 0, 1}}};
    for (const Case& c : cases) {
        view->m_LightValid = 1;
        view->m_LightPoint = c.light;
        view->m_ProjectorSnap = 1;
        view->m_Projector.m_Target = at;
        view->SetUpShadowProjector();
        const KWVector& p = view->m_ProjectorPosition;
        const float h = std::sqrt(p.x * p.x + p.z * p.z);
        EXPECT_GT(p.y, 0.0f);
        EXPECT_GE(std::atan2(p.y, h), 1.0471f) << c.light.x << " " << c.light.y;
    }
    // A light at the target: straight down, 15 above.
    EXPECT_NEAR(view->m_ProjectorPosition.y, 15.0f, 1e-4f);
    EXPECT_NEAR(view->m_ProjectorPosition.x, 0.0f, 1e-4f);
}

TEST_F(GameView, ProjectorRatesJumpAndShadowStrength)
{
    TestSupport::TestItemEnv env;
    XItemHandler_Player* player = TestSupport::MakeBarePlayer();
    g_PlayerHandler = player;
    // Without a light: direction (1, -10, 0) at rate 0.05.
    view->m_LightValid = 0;
    view->m_ProjectorPosition = {0, 20, 0, 0};
    view->SetUpShadowProjector();
    const float n = std::sqrt(101.0f);
    const float wanted[2] = {-15.0f / n, 150.0f / n};
    EXPECT_NEAR(view->m_ProjectorPosition.x, 0.05f * wanted[0], 1e-4f);
    EXPECT_NEAR(view->m_ProjectorPosition.y, 20.0f + 0.05f * (wanted[1] - 20.0f), 1e-4f);
    // Snap: rate 1.0.
    view->m_ProjectorSnap = 1;
    view->SetUpShadowProjector();
    EXPECT_NEAR(view->m_ProjectorPosition.y, wanted[1], 1e-4f);
    EXPECT_EQ(view->m_ProjectorSnap, 0);
    // The wanted position on the other side of the target's height: a jump.
    view->m_ProjectorPosition = {3, -5, 0, 1};
    view->SetUpShadowProjector();
    EXPECT_NEAR(view->m_ProjectorPosition.y, wanted[1], 1e-4f);
    EXPECT_EQ(view->m_ProjectorPosition.w, 0.0f);
    // The same over a target at height 10: an old position at height 5 is below it.
    player->GetItem()->m_Position = {0, 10, 0, 1};
    view->m_ProjectorSnap = 1;
    view->SetUpShadowProjector();
    view->m_ProjectorPosition = {3, 5, 0, 1};
    view->SetUpShadowProjector();
    EXPECT_NEAR(view->m_ProjectorPosition.x, wanted[0], 1e-4f);
    EXPECT_NEAR(view->m_ProjectorPosition.y, 10.0f + wanted[1], 1e-4f);
    player->GetItem()->m_Position = {0, 0, 0, 1};
    view->m_ProjectorSnap = 1;
    view->SetUpShadowProjector();
    // The shadow strength goal.
    struct Goal {
        uint8_t valid;
        float strength, goal;
    } goals[] = {{0, 5.0f, 0.25f}, {1, 1.0f, 0.25f}, {1, 0.5f, 0.25f}, {1, 1.4f, 0.35f}, {1, 1.6f, 0.4f},
                 {1, 9.0f, 0.4f}};
    for (const Goal& g : goals) {
        env.m_ShadowStrength = 0;
        env.m_RenderFlags = 0;
        view->m_LightValid = g.valid;
        view->m_LightStrength = g.strength;
        view->SetUpShadowProjector();
        EXPECT_EQ(env.m_ShadowStrength, uint16_t(int32_t(g.goal * 0.05f * 32767.0f))) << g.strength;
        EXPECT_EQ(env.m_RenderFlags, 2);
    }
    // The target override holds for one set-up.
    view->m_ProjectorOverride = 1;
    view->m_ProjectorTargetOverride = {50, 0, 0, 1};
    view->m_ProjectorSnap = 1;
    view->SetUpShadowProjector();
    EXPECT_EQ(view->m_Projector.m_Target.x, 50.0f);
    EXPECT_EQ(view->m_ProjectorOverride, 0);
}

// ---- Effects ---------------------------------------------------------------------

// The full-screen effect word: 0x4 at level 0 in a level while the inventory element is
// up, 0x4 at level 1 in the front end, none otherwise. The first window update already
// sets it (the set-up does not stop that frame).
TEST_F(GameView, FullScreenEffectFollowsTheStateAndTheInventory)
{
    XHud* hud = app->GetHud();
    ASSERT_NE(hud, nullptr);
    const struct {
        int32_t state;
        uint32_t hudMask;
        uint32_t effects;
        float level;
    } cases[] = {
        {XGameApp::kStateFrontEnd, 0, 0x4, 1.0f},
        {XGameApp::kStateLevel, 0x4, 0x4, 0.0f},
        {XGameApp::kStateLevel, 0x8, 0, 0.5f},
        {XGameApp::kStateLevel, 0, 0, 0.5f},
        {XGameApp::kStateBoot, 0x4, 0, 0.5f},
    };
    bool first = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.state << " " << c.hudMask);
        app->m_CurrentState = c.state;
        hud->m_ExistingMask = c.hudMask;
        view->m_Effects = 0xFF;
        view->m_EffectParams.strength2 = 0.5f;
        if (first) {
            EXPECT_TRUE(view->Update());
            first = false;
        } else {
            EXPECT_TRUE(view->OnUpdate());
        }
        EXPECT_EQ(view->m_Effects, c.effects);
        EXPECT_EQ(view->m_EffectParams.strength2, c.level);
    }
    hud->m_ExistingMask = 0;
    app->m_CurrentState = XGameApp::kStateNone;
}

TEST_F(GameView, HeatHazeAndRippleWindows)
{
    view->m_EffectFlags |= XGameView::kEffectHeatHaze;
    for (int i = 0; i < 50; ++i) view->UpdateEffectWindows();
    ASSERT_NE(view->m_pHeatHazeWnd, nullptr);
    EXPECT_STREQ(view->m_pHeatHazeWnd->GetEffectName(), "Screen HeatHaze");
    // Drawn over the view as one of its children.
    EXPECT_EQ(view->m_pHeatHazeWnd->m_pParent, view);
    EXPECT_TRUE(IsChild(view->m_pHeatHazeWnd));
    EXPECT_NEAR(view->m_HeatHazeLevel, 0.5f, 1e-4f);
    EXPECT_NEAR(view->m_pHeatHazeWnd->m_Strength, 0.5f, 1e-4f);
    view->ClearEffectFlags(0xff);
    EXPECT_EQ(view->m_EffectFlags, 0);
    for (int i = 0; i < 48; ++i) view->UpdateEffectWindows();
    EXPECT_NE(view->m_pHeatHazeWnd, nullptr);
    for (int i = 0; i < 3; ++i) view->UpdateEffectWindows();
    EXPECT_EQ(view->m_pHeatHazeWnd, nullptr);
    EXPECT_EQ(view->m_HeatHazeLevel, 0.0f);

    view->CreateEffectWindow({1, 2, 3, 1}, 3.0f, 1.0f, 2.0f, 0);
    view->CreateEffectWindow({1, 2, 3, 1}, 3.0f, 1.0f, 2.0f, 0);
    ASSERT_NE(view->m_pRippleWnd, nullptr);
    EXPECT_STREQ(view->m_pRippleWnd->GetEffectName(), "Screen Ripple");
    EXPECT_EQ(view->m_pRippleWnd->m_pParent, view);
    EXPECT_TRUE(IsChild(view->m_pRippleWnd));
    // World ripples of (a, b, c, word): placed on the screen when the window next draws.
    ASSERT_EQ(view->m_pRippleWnd->m_Ripples.GetCount(), 2);
    const XScreenEffectWnd_ScreenRipple::Ripple& ripple = view->m_pRippleWnd->m_Ripples[1];
    EXPECT_EQ(ripple.onScreen, 0);
    EXPECT_EQ(ripple.worldPosition.z, 3.0f);
    EXPECT_FLOAT_EQ(ripple.width, 0.15f);
    EXPECT_FLOAT_EQ(ripple.endRadius, 1.3f);
    EXPECT_FLOAT_EQ(ripple.speed, 0.04f);
    EXPECT_EQ(ripple.radius, 0.0f);
    EXPECT_EQ(ripple.intensity, 1.0f);
    // The closed haze window asked for the render target's release.
    EXPECT_EQ(view->m_EffectFlags, XGameView::kEffectRipple | XGameView::kEffectTargetRelease);
    view->UpdateEffectWindows();
    ASSERT_NE(view->m_pRippleWnd, nullptr);
    view->m_pRippleWnd->m_Ripples.ClearGrowableArray(false);
    view->UpdateEffectWindows();
    EXPECT_EQ(view->m_pRippleWnd, nullptr);
    EXPECT_EQ(view->m_EffectFlags, XGameView::kEffectTargetRelease);

    // A level that falls to 0 exactly keeps the window at strength 0; only below 0 does
    // it go. Frame factor 25: steps of 0.25, exact in floats.
    g_FrameRate.frameFactor = 25.0f;
    view->m_EffectFlags |= XGameView::kEffectHeatHaze;
    for (int i = 0; i < 4; ++i) view->UpdateEffectWindows();
    EXPECT_EQ(view->m_HeatHazeLevel, 1.0f);
    view->ClearEffectFlags(0xff);  // 0.75
    for (int i = 0; i < 3; ++i) view->UpdateEffectWindows();
    EXPECT_EQ(view->m_HeatHazeLevel, 0.0f);
    ASSERT_NE(view->m_pHeatHazeWnd, nullptr);
    EXPECT_EQ(view->m_pHeatHazeWnd->m_Strength, 0.0f);
    view->UpdateEffectWindows();
    EXPECT_EQ(view->m_pHeatHazeWnd, nullptr);
    EXPECT_EQ(view->m_HeatHazeLevel, 0.0f);

    // The heat-haze level moves by 0.01 x the frame factor, up and down.
    g_FrameRate.frameFactor = 2.0f;
    view->m_EffectFlags |= XGameView::kEffectHeatHaze;
    for (int i = 0; i < 10; ++i) view->UpdateEffectWindows();
    EXPECT_NEAR(view->m_HeatHazeLevel, 0.2f, 1e-4f);
    view->ClearEffectFlags(0xff);  // clearing steps once itself
    for (int i = 0; i < 2; ++i) view->UpdateEffectWindows();
    EXPECT_NEAR(view->m_HeatHazeLevel, 0.14f, 1e-4f);
    ASSERT_NE(view->m_pHeatHazeWnd, nullptr);
    EXPECT_NEAR(view->m_pHeatHazeWnd->m_Strength, 0.14f, 1e-4f);
    g_FrameRate.frameFactor = 1.0f;

    // Effect windows that close themselves go with the next frame, and the view forgets them.
    view->CreateEffectWindow({1, 2, 3, 1}, 3.0f, 1.0f, 2.0f, 0);
    ASSERT_TRUE(view->m_pHeatHazeWnd && view->m_pRippleWnd);
    view->m_pHeatHazeWnd->m_Flags |= KWWnd::kDeletePending;
    view->m_pRippleWnd->m_Flags |= KWWnd::kDeletePending;
    EXPECT_TRUE(view->OnUpdate());
    EXPECT_EQ(view->m_pHeatHazeWnd, nullptr);
    EXPECT_EQ(view->m_pRippleWnd, nullptr);
    EXPECT_EQ(view->m_Children.m_pFirst, nullptr);
}

TEST_F(GameView, RenderTargetFlagsWithoutATexturePool)
{
    view->CreateRenderTarget();
    EXPECT_EQ(view->m_EffectFlags, XGameView::kEffectTargetArmed);
    view->UpdateRenderTarget();  // nothing to copy into
    EXPECT_EQ(view->m_EffectFlags, XGameView::kEffectTargetArmed);
    view->m_EffectFlags |= XGameView::kEffectTargetRelease;
    view->UpdateRenderTarget();
    EXPECT_EQ(view->m_EffectFlags, 0);
    // A frame while a level loads updates the render target too.
    view->CreateRenderTarget();
    view->m_EffectFlags |= XGameView::kEffectTargetRelease;
    app->m_Loading = 1;
    EXPECT_TRUE(view->OnUpdate());
    app->m_Loading = 0;
    EXPECT_EQ(view->m_EffectFlags, 0);
}

TEST_F(GameView, TrailsOfADeletedItemStopAndTheLevelsTeardownDropsEffects)
{
    XItem* items[2] = {};
    for (XItem*& item : items) {
        item = static_cast<XItem*>(XItem::Create());
        g_GameItemEnv.AddItemLast(item, 0);
    }
    KWSwooshList* trails = view->GetSwooshList();
    ASSERT_NE(trails, nullptr);
    KWSwooshSys* follows = trails->CreateSwoosh();
    KWSwooshSys* other = trails->CreateSwoosh();
    ASSERT_TRUE(follows && other);
    follows->m_pItem = items[0];
    other->m_pItem = items[1];
    items[0]->Kill();
    g_GameItemEnv.Update();  // out of the lists; deleted on the next update
    EXPECT_EQ(follows->m_pItem, items[0]);
    g_GameItemEnv.Update();
    EXPECT_EQ(follows->m_pItem, nullptr);
    EXPECT_TRUE(follows->m_Stopped);
    EXPECT_EQ(other->m_pItem, items[1]);
    EXPECT_EQ(trails->GetCount(), 2);  // the stopped trail fades on its own
    // The level's teardown drops the trails and the particle systems with the items.
    ASSERT_NE(view->GetParticleSysManager()->Create(0x17000001, nullptr, nullptr), nullptr);
    app->UnloadLevel();
    EXPECT_EQ(trails->GetCount(), 0);
    EXPECT_EQ(view->m_pParticles->GetCount(), 0);
    EXPECT_EQ(g_GameItemEnv.GetMainList().m_pFirst, nullptr);
}

TEST_F(GameView, PausedOnlyOnChange)
{
    ASSERT_NE(view->GetParticleSysManager(), nullptr);
    ASSERT_NE(view->GetSwooshList(), nullptr);
    view->SetPaused(true);
    EXPECT_EQ(view->m_Paused, 1);
    EXPECT_TRUE(view->m_pParticles->m_Paused);
    EXPECT_TRUE(view->m_pSwooshes->m_Paused);
    view->m_pParticles->SetPaused(false);
    view->SetPaused(true);  // unchanged: nothing
    EXPECT_FALSE(view->m_pParticles->m_Paused);
    view->m_pParticles->SetPaused(true);
    view->SetPaused(false);
    EXPECT_EQ(view->m_Paused, 0);
    EXPECT_FALSE(view->m_pParticles->m_Paused);
    EXPECT_FALSE(view->m_pSwooshes->m_Paused);
}

// The performance bars and the memory bar show while their watch items are on; missing
// bars are skipped.
TEST_F(GameView, BarWindowsFollowTheirWatchItems)
{
    KWWnd bars[2], memory;
    const struct {
        uint8_t perf, mem;
        bool twoBars;
    } cases[] = {{1, 0, true}, {0, 1, true}, {1, 1, false}, {0, 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.perf) << int(c.mem) << c.twoBars);
        // Each window starts the other way round.
        bars[0].m_Flags = bars[1].m_Flags = c.perf ? 0x10 | KWWnd::kHidden : 0x10;
        memory.m_Flags = c.mem ? 0x10 | KWWnd::kHidden : 0x10;
        view->m_pPerfBars[0] = &bars[0];
        view->m_pPerfBars[1] = c.twoBars ? &bars[1] : nullptr;
        view->m_pMemBar = &memory;
        view->m_ShowPerfBars = c.perf;
        view->m_ShowMemBar = c.mem;
        EXPECT_TRUE(view->OnUpdate());
        const uint32_t perfFlags = c.perf ? 0x10 : 0x10 | KWWnd::kHidden;
        EXPECT_EQ(bars[0].m_Flags, perfFlags);
        if (c.twoBars) {
            EXPECT_EQ(bars[1].m_Flags, perfFlags);
        }
        EXPECT_EQ(memory.m_Flags, c.mem ? 0x10 : 0x10 | KWWnd::kHidden);
    }
    view->m_pPerfBars[0] = view->m_pPerfBars[1] = view->m_pMemBar = nullptr;
}

// The first update registers the two bar toggles as watch items of the "Display" section
// that keep their values in the settings file: stored values come back.
TEST_F(GameView, FirstUpdateReadsTheBarTogglesBack)
{
    using TestSupport::SettingsFileBuilder;
    SettingsFileBuilder()
        .Section("WatcherItems")
        .Unsigned(SettingsFileBuilder::WatchKey("Display", "PerfBars"), 1)
        .Unsigned(SettingsFileBuilder::WatchKey("Display", "MemBar"), 1)
        .Write(settings.Path());
    TestSupport::ScopedSettingsFile::Reload();
    auto* watcher = new KWWatcher();
    ASSERT_TRUE(watcher->CreateDefaultSections());
    watcher->AddSection("Display", 0);
    view->m_ShowPerfBars = view->m_ShowMemBar = 0;
    EXPECT_TRUE(view->OnFirstUpdate());
    EXPECT_EQ(view->m_ShowPerfBars, 1);
    EXPECT_EQ(view->m_ShowMemBar, 1);
    KWWatcher::DeleteInstance();
}

TEST(GameViewRecorded, RenderTargetCreatedCapturedAndReleased)
{
    TestSupport::RecordedDisplay<PCDisplay, ViewApp> recorded;
    PCDisplay& display = recorded.display;
    recorded.Install();
    ASSERT_TRUE(display.Init());
    const int32_t textures = display.m_TextureCount;
    auto* view = new XGameView();
    view->SetRectValues(0, 0, 640, 480);
    view->CreateRenderTarget();
    ASSERT_NE(view->m_pRenderTarget, nullptr);
    EXPECT_EQ(display.m_TextureCount, textures + 1);
    const auto* dt = static_cast<PCRecorderTexture*>(static_cast<PCTexture*>(view->m_pRenderTarget)->m_pDeviceTexture);
    ASSERT_NE(dt, nullptr);
    EXPECT_EQ(dt->width, 512u);
    EXPECT_EQ(dt->height, 512u);
    view->UpdateRenderTarget();
    EXPECT_EQ(view->m_CaptureRequested, 1);
    EXPECT_EQ(view->m_pCaptureTexture, view->m_pRenderTarget);
    EXPECT_EQ(view->m_EffectFlags, XGameView::kEffectTargetArmed | XGameView::kEffectTargetCopied);
    // A second request re-arms the same target.
    view->m_EffectFlags = XGameView::kEffectTargetRelease;
    KWTexture* target = view->m_pRenderTarget;
    view->CreateRenderTarget();
    EXPECT_EQ(view->m_pRenderTarget, target);
    EXPECT_EQ(view->m_EffectFlags, XGameView::kEffectTargetArmed);
    view->m_EffectFlags |= XGameView::kEffectTargetRelease;
    view->UpdateRenderTarget();
    EXPECT_EQ(view->m_pRenderTarget, nullptr);
    EXPECT_EQ(view->m_EffectFlags, 0);
    EXPECT_EQ(display.m_TextureCount, textures);
    delete view;
    display.ShutdownDevice();
    recorded.Uninstall();
}

TEST(GameViewFiles, PauseSetsEveryLoadedFilesTextureAnimation)
{
    using TestSupport::GeoFileBuilder;
    TestSupport::GeoFileSet set;
    std::vector<TestSupport::GeoFileSet::File> files;
    for (HashCode code : {0x01000001u, 0x01000002u}) {
        GeoFileBuilder b(code);
        GeoFileBuilder::Texture t;
        t.images.push_back(std::vector<uint8_t>(t.ImageBytes(), 0x11));
        b.AddTexture(0x03000001, t);
        b.AddTexture(0x03000002, t);
        files.push_back({code, TestSupport::GeoFileSet::Bytes(b)});
    }
    set.Mount(files);
    ViewApp app;
    StubDisplay display;
    g_Display = &display;
    for (const auto& f : files) ASSERT_NE(LoadGeoFile(f.code, false, 0), nullptr);
    TestSupport::GeoFileSet::PumpAll();
    XGameView view;
    auto check = [&](float speed, bool paused) {
        for (const auto& f : files) {
            KWGeoFileHeader* image = GetGeoFile(f.code)->GetImage();
            ASSERT_NE(image, nullptr);
            EXPECT_EQ(Platform::FromAddr32<KWGeoTextureAnimState>(image->m_TextureAnim)->m_Speed, speed);
            auto* pool = Platform::FromAddr32<KWTexturePool>(image->m_TexturePool);
            ASSERT_EQ(pool->Count(), 2u);
            for (uint32_t i = 0; i < pool->Count(); ++i)
                EXPECT_EQ((pool->Get(i)->m_Flags & KWTexture::kPaused) != 0, paused);
        }
    };
    view.SetPaused(true);
    check(0.0f, true);
    // Unchanged: nothing is touched.
    Platform::FromAddr32<KWGeoTextureAnimState>(GetGeoFile(files[0].code)->GetImage()->m_TextureAnim)->m_Speed = 0.5f;
    view.SetPaused(true);
    EXPECT_EQ(Platform::FromAddr32<KWGeoTextureAnimState>(GetGeoFile(files[0].code)->GetImage()->m_TextureAnim)->m_Speed,
              0.5f);
    view.SetPaused(false);
    check(1.0f, false);
    g_Display = nullptr;
}

// ---- Developer menu --------------------------------------------------------------

TEST_F(GameView, LevelMenuListsTheFirstIndexsLevelsByName)
{
    SetLoadQueue(new KWLoadQueue());
    TestSupport::PackedIndexBuilder b;
    b.AddEntry("LEVELS\\ZETA.GEO", 0x01000030, 0, 16, {{0, 0}}, 0x4)
        .AddEntry("SOUND\\BANK.BNK", 0x24000001, 0, 16, {{0, 0}}, 0x0)
        .AddEntry("LEVELS\\ALPHA.GEO", 0x01000010, 0, 16, {{0, 0}}, 0x5)
        .AddEntry("MIDDLE.GEO", 0x01000020, 0, 16, {{0, 0}}, 0x4)
        .AddEntry("LEVELS\\OTHER.GEO", 0x01000040, 0, 16, {{0, 0}}, 0x2);
    std::vector<uint8_t> bytes = b.Build();
    auto* index = new KWPackedFileIndex();
    ASSERT_TRUE(index->Parse(bytes.data(), uint32_t(bytes.size()), "FILELIST.BIN"));
    g_LoadQueue->m_Indexes.Add(index);
    // A second mounted index's levels are not listed.
    TestSupport::PackedIndexBuilder second;
    second.AddEntry("LEVELS\\BETA.GEO", 0x01000050, 0, 16, {{0, 0}}, 0x4);
    std::vector<uint8_t> secondBytes = second.Build();
    auto* secondIndex = new KWPackedFileIndex();
    ASSERT_TRUE(secondIndex->Parse(secondBytes.data(), uint32_t(secondBytes.size()), "FILELIST2.BIN"));
    g_LoadQueue->m_Indexes.Add(secondIndex);
    std::vector<HashCode> before;
    for (int i = 0; i < index->GetEntryCount(); ++i) before.push_back(index->GetEntry(i).m_HashCode);

    view->BuildDeveloperMenu();
    KWMenu* first = view->m_pMenu;
    view->BuildDeveloperMenu();
    EXPECT_EQ(view->m_pMenu, first);
    ASSERT_NE(view->m_pLevelMenu, nullptr);
    EXPECT_EQ(view->m_pMenu->m_IsBar, 0);
    std::vector<std::string> names;
    std::vector<int32_t> ids;
    for (KWListNode* n = view->m_pLevelMenu->m_Items.m_pFirst; n; n = n->m_pNext) {
        names.push_back(KWMenuItem::FromNode(n)->m_Text.Text());
        ids.push_back(KWMenuItem::FromNode(n)->m_Id);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"ALPHA.GEO", "ZETA.GEO", "MIDDLE.GEO"}));
    EXPECT_EQ(ids, (std::vector<int32_t>{0x01000010, 0x01000030, 0x01000020}));
    std::vector<HashCode> after;
    for (int i = 0; i < index->GetEntryCount(); ++i) after.push_back(index->GetEntry(i).m_HashCode);
    EXPECT_EQ(after, before);
    EXPECT_NE(index->FindByHash(0x01000030), nullptr);
    std::vector<std::string> top;
    for (KWListNode* n = view->m_pMenu->m_Items.m_pFirst; n; n = n->m_pNext)
        top.push_back(KWMenuItem::FromNode(n)->m_Text.Text());
    EXPECT_EQ(top, (std::vector<std::string>{"Level", "-----------", "Restart", "Viewer", "Reload Level"}));
}

TEST_F(GameView, CommandsThatDoNothingAndRestarts)
{
    for (int32_t command : {0, 19, 50, 99, 100, 150, 200, 300, 350, 400, 899, 0x02000001}) {
        TestSupport::CallLog::Clear();
        EXPECT_TRUE(view->OnDeveloperMenuCommand(command));
        EXPECT_EQ(TestSupport::CallLog::Count(), 0) << command;
        EXPECT_EQ(app->m_QuitRequest, 0) << command;
        EXPECT_EQ(app->m_Loading, 0) << command;
    }
    app->m_StartupWords.Add(KWString("x"));
    view->OnDeveloperMenuCommand(12);
    view->OnDeveloperMenuCommand(12);
    EXPECT_EQ(app->m_StartupWords.GetCount(), 2);
    EXPECT_STREQ(app->m_StartupWords[1].Text(), "viewer");
    EXPECT_EQ(app->m_QuitRequest, 2);
    app->m_QuitRequest = 0;
    view->OnDeveloperMenuCommand(13);
    EXPECT_EQ(app->m_QuitRequest, 2);
    // Render debug modes: the mode byte and flag bit 0 of the global render state; the
    // other flag bits stay.
    struct RenderMode {
        int32_t command;
        uint8_t mode;
        uint16_t flag;
    } modes[] = {{2, 6, 1}, {1, 0, 0}, {3, 1, 0}, {4, 0, 1}, {5, 2, 0}, {6, 3, 1}};
    for (const RenderMode& m : modes) {
        g_ParentRenderState.mode = 9;
        g_ParentRenderState.flags = uint16_t(0x10 | (m.flag ^ 1));
        EXPECT_TRUE(view->OnDeveloperMenuCommand(m.command)) << m.command;
        EXPECT_EQ(g_ParentRenderState.mode, m.mode) << m.command;
        EXPECT_EQ(g_ParentRenderState.flags, 0x10 | m.flag) << m.command;
    }
    g_ParentRenderState.mode = 0;
    g_ParentRenderState.flags = 0;
    // Every command answers true.
    app->m_QuitRequest = 0;
    for (int32_t command : {12, 13, 18, 18})
        EXPECT_TRUE(view->OnDeveloperMenuCommand(command)) << command;
}

TEST_F(GameView, LevelCommandStoresTheStartPosition)
{
    XItemHandler_Player* player = TestSupport::MakeBarePlayer({1.5f, 2.5f, -3.0f, 1});
    g_PlayerHandler = player;
    app->m_CurrentState = XGameApp::kStateLevel;
    app->m_CurrentLevel = 0x01000010;
    auto initial = [] {
        KWSettingsSection s("InitialLevel");
        KWString level, x, z;
        s.GetString(level, "PCLevel", "");
        s.GetString(x, "PCPlayerX", "");
        s.GetString(z, "PCPlayerZ", "");
        return std::string(level.Text()) + " " + x.Text() + " " + z.Text();
    };
    g_SaveGameManager->m_LastUsedSlot = 2;
    g_ContinuePointManager.SetVariable(0x58000001, 4);  // a stored entry is not taken
    g_ContinuePointManager.SetVariable(XGameOptions::kMusicVolume, 40);
    view->OnDeveloperMenuCommand(0x01000010);
    EXPECT_EQ(initial(), "16777232 1.500000 -3.000000");
    // A new game: the progress is gone, the options stay.
    EXPECT_EQ(g_ContinuePointManager.GetVariable(0x58000001, 99), 99u);
    EXPECT_EQ(g_ContinuePointManager.GetVariable(XGameOptions::kMusicVolume, 0), 40u);
    EXPECT_EQ(g_SaveGameManager->m_LastUsedSlot, -1);
    EXPECT_EQ(app->m_RequestedState, 3);
    EXPECT_EQ(app->m_RequestedLevel, 0x01000010);
    EXPECT_EQ(app->m_RequestedEntry, 0);
    EXPECT_EQ(app->m_FullLoad, 1);
    app->m_Loading = 0;
    EXPECT_TRUE(view->OnDeveloperMenuCommand(0x01000020));
    EXPECT_EQ(initial(), "16777248 0.000000 0.000000");
    EXPECT_EQ(app->m_RequestedLevel, 0x01000020);
}

TEST_F(GameView, ContinuePointCommandRecordsGathersAndSaves)
{
    app->m_CurrentLevel = 0x01000010;
    g_ContinuePointManager.SetVariable(0x58000001, 4);
    g_ContinuePointManager.SetVariable(0x58000006, 0x01000020);
    g_ContinuePointManager.SetVariableFloat(0x58000003, 7.0f);
    view->OnDeveloperMenuCommand(15);
    // A continue point at the stored entry of the current level, at the origin.
    EXPECT_EQ(g_ContinuePointManager.GetVariable(0x58000001, 0), 4u);
    EXPECT_EQ(g_ContinuePointManager.GetVariable(0x58000006, 0), 0x01000010u);
    EXPECT_EQ(g_ContinuePointManager.GetVariableFloat(0x58000003, -1.0f), 0.0f);
    EXPECT_TRUE(g_ContinuePointManager.IsGathering());
    // The save flow's first run only starts it: the save stays pending.
    EXPECT_EQ(g_SaveGameManager->m_Counters[XSaveGameManager::kFlowSave], 10);
    EXPECT_EQ(app->m_SavePending, 1);
    g_ContinuePointManager.GatherTriggerState(true);
    // A save flow left half-way is started over from its first step.
    for (int32_t step : {13, 26, 15}) {
        g_SaveGameManager->m_Counters[XSaveGameManager::kFlowSave] = step;
        app->m_SavePending = 0;
        view->OnDeveloperMenuCommand(15);
        EXPECT_EQ(g_SaveGameManager->m_Counters[XSaveGameManager::kFlowSave], 10) << step;
        EXPECT_EQ(app->m_SavePending, 1) << step;
        g_ContinuePointManager.GatherTriggerState(true);
    }
    g_SaveGameManager->m_Counters[XSaveGameManager::kFlowSave] = 0;
    app->m_SavePending = 0;
}

TEST_F(GameView, LevelChangeExitTriggerSafeFrameAndMissionCommands)
{
    app->m_CurrentState = XGameApp::kStateLevel;
    app->m_CurrentLevel = 0x01000010;
    // 16: the level of variable 0x58000006 (the current one for -1), the stored entry;
    // not forced, so the current level is reloaded, not loaded in full.
    g_ContinuePointManager.SetVariable(0x58000001, 2);
    app->m_FullLoad = 1;
    EXPECT_TRUE(view->OnDeveloperMenuCommand(16));
    EXPECT_EQ(app->m_RequestedLevel, 0x01000010);
    EXPECT_EQ(app->m_RequestedEntry, 2);
    EXPECT_EQ(app->m_FullLoad, 0);
    app->m_Loading = 0;
    g_ContinuePointManager.SetVariable(0x58000006, 0x01000020);
    view->OnDeveloperMenuCommand(16);
    EXPECT_EQ(app->m_RequestedLevel, 0x01000020);
    EXPECT_EQ(app->m_RequestedState, 3);
    app->m_Loading = 0;
    // 17: the exit trigger gets "on" when there is one.
    g_ContinuePointManager.SetVariable(0x58000006, 0x01000010);
    EXPECT_TRUE(view->OnDeveloperMenuCommand(17));
    EXPECT_EQ(g_ContinuePointManager.GetVariable(0x58000006, 0), 0x01000010u);
    // A level-change trigger leading to another level: its continue point is recorded.
    TestSupport::TriggerTableBuilder table;
    table.Add(
        TestSupport::TriggerSpec().Row(TestSupport::kRowChangeLevel).At(3, 0, 0).Param(0, 0x01000099).Param(1, 1));
    ASSERT_TRUE(TestSupport::BuildGameTriggers(g_TriggerManager, table));
    EXPECT_TRUE(view->OnDeveloperMenuCommand(17));
    EXPECT_EQ(g_ContinuePointManager.GetVariable(0x58000006, 0), 0x01000099u);
    EXPECT_EQ(g_ContinuePointManager.GetVariable(0x58000001, 0), 1u);
    EXPECT_EQ(g_ContinuePointManager.GetVariableFloat(0x58000003, 0.0f), 3.0f);
    g_TriggerManager.Clear();
    app->m_Loading = 0;
    // 18 toggles the safe frame.
    const uint8_t safe = g_Display->m_SafeFrameOn;
    EXPECT_TRUE(view->OnDeveloperMenuCommand(18));
    EXPECT_NE(g_Display->m_SafeFrameOn, safe);
    view->OnDeveloperMenuCommand(18);
    EXPECT_EQ(g_Display->m_SafeFrameOn, safe);
    // 500-600: the current level again (reloaded, not forced), entry 0, with a level entry
    // stored.
    g_ContinuePointManager.SetVariable(0x58000001, 2);
    app->m_FullLoad = 1;
    EXPECT_TRUE(view->OnDeveloperMenuCommand(550));
    EXPECT_EQ(app->m_RequestedLevel, 0x01000010);
    EXPECT_EQ(app->m_RequestedEntry, 0);
    EXPECT_EQ(app->m_FullLoad, 0);
    EXPECT_TRUE(g_ContinuePointManager.IsGathering());
    g_ContinuePointManager.GatherTriggerState(true);
    EXPECT_EQ(g_ContinuePointManager.GetVariable(0x58000001, 9), 0u);
    EXPECT_EQ(g_ContinuePointManager.GetVariable(0x58000006, 0), 0x01000010u);
    EXPECT_EQ(g_ContinuePointManager.GetVariableFloat(0x58000003, -1.0f), 0.0f);
}

TEST_F(GameView, DestructionLetsGo)
{
    view->BuildDeveloperMenu();
    view->OnDeveloperMenuCommand(10);
    XPeakMeterWnd* meter = view->m_pHeapMeter[0];
    view->m_EffectFlags |= XGameView::kEffectHeatHaze;
    view->UpdateEffectWindows();
    ASSERT_NE(view->m_pHeatHazeWnd, nullptr);
    view->StartFade(2, 30, false);
    view->ApplyFade();
    ASSERT_NE(XFadeWnd::GetCurrent(), nullptr);
    g_Display->CloseWindow(view);
    g_Display->UpdateWindows();  // deletes the view
    EXPECT_EQ(XGameView::GetCurrent(), nullptr);
    EXPECT_TRUE(g_Display->IsWindowOpen(meter));  // the meter stays
    EXPECT_NE(XFadeWnd::GetCurrent()->m_Flags & KWWnd::kDeletePending, 0u);
    g_Display->UpdateWindows();
    EXPECT_EQ(XFadeWnd::GetCurrent(), nullptr);
    EXPECT_EQ(app->m_ViewDrawn, 1);

    // Without a display the view deletes its fade window itself.
    KWDisplay::DeleteInstance();
    auto* lone = new XGameView();
    lone->StartFade(2, 30, false);
    lone->ApplyFade();
    ASSERT_NE(XFadeWnd::GetCurrent(), nullptr);
    delete lone;
    EXPECT_EQ(XFadeWnd::GetCurrent(), nullptr);
}

TEST_F(GameView, HeapMeterMarkers)
{
    view->OnDeveloperMenuCommand(10);
    XPeakMeterWnd* meter = view->m_pHeapMeter[0];
    ASSERT_NE(meter, nullptr);
    EXPECT_EQ(meter->m_ClearColour, 0x32800080u);
    meter->Update();  // first update: the two marks and the rectangle
    ASSERT_EQ(meter->m_Markers.GetCount(), 2);
    EXPECT_EQ(meter->m_Rect[3], 300);
    EXPECT_EQ(meter->m_Markers[1].m_Colour, 0xff808080u);
    meter->AddMarker("EnterLevel");
    meter->AddMarker("EnterLevel");
    EXPECT_EQ(meter->m_Markers.GetCount(), 4);
    EXPECT_EQ(meter->m_Markers[3].m_Colour, 0xff00ffffu);
    meter->RemoveMarker("EnterLevel");
    meter->RemoveMarker("enterlevel");  // exact names only
    EXPECT_EQ(meter->m_Markers.GetCount(), 3);
    // High equal to low: no scale, the cursor stays home.
    int32_t rows[3] = {-1, -1, -1};
    meter->PlaceMarkers(rows, 3);
    EXPECT_EQ(rows[0], -1);
    EXPECT_EQ(meter->m_CursorRow, 0u);
    // 0..300: the top mark on row 0, the bottom mark on the last row, a middle marker on
    // row 12; a second marker of the same value takes the next row.
    meter->FindMarker("PeakHi")->m_Value = 300;
    meter->m_Markers[2].m_Value = 150;
    meter->AddMarker("Other");
    meter->m_Markers[3].m_Value = 150;
    int32_t placed[4];
    meter->PlaceMarkers(placed, 4);
    EXPECT_EQ(placed[0], 0);
    EXPECT_EQ(placed[1], int32_t(meter->m_Rows) - 1);
    EXPECT_EQ(placed[2], 12);
    EXPECT_EQ(placed[3], 13);
    // The meter toggles closed.
    view->OnDeveloperMenuCommand(10);
    EXPECT_EQ(view->m_pHeapMeter[0], nullptr);
    EXPECT_NE(meter->m_Flags & KWWnd::kDeletePending, 0u);
    // Marks clamp every 60th frame.
    XPeakMeterWnd other(1, 0);
    other.AddMarker("PeakHi");
    other.AddMarker("PeakLo");
    other.m_Markers[0].m_Value = -5;
    other.m_Markers[1].m_Value = 5;
    other.m_History[99] = 7;
    const int32_t frame = g_Timer.m_FrameCount;
    g_Timer.m_FrameCount = 120;
    other.OnUpdate();
    g_Timer.m_FrameCount = frame;
    EXPECT_EQ(other.m_Markers[0].m_Value, 0);
    EXPECT_EQ(other.m_Markers[1].m_Value, 0);
    EXPECT_EQ(other.m_History[98], 7);
    EXPECT_EQ(other.m_History[99], 0);
    // The shift moves the history only: the marker list beside it keeps its state.
    for (int i = 0; i < 16; ++i) other.AddMarker("Fill");
    const int capacity = other.m_Markers.GetCapacity();
    ASSERT_GT(capacity, 16);
    g_Timer.m_FrameCount = 180;
    other.OnUpdate();
    g_Timer.m_FrameCount = frame;
    EXPECT_EQ(other.m_History[97], 7);
    EXPECT_EQ(other.m_Markers.GetCount(), 18);
    EXPECT_EQ(other.m_Markers.GetCapacity(), capacity);
}

}  // namespace
