// Screen-effect windows: the grid, the grid draw and camera set-up, the heat haze and its
// item effect, the screen haze, the ripples.
#include "Code/Game/items/XItem.h"
#include "Code/Game/player/XEffectList.h"
#include "Code/Game/player/XEffect_HeatHaze.h"
#include "Code/Game/view/XGameView.h"
#include "Code/Game/view/XScreenEffectWnd.h"
#include "Code/Game/view/XScreenEffectWnd_HeatHaze.h"
#include "Code/Game/view/XScreenEffectWnd_ScreenHeatHaze.h"
#include "Code/Game/view/XScreenEffectWnd_ScreenRipple.h"
#include "Code/Pc/XTovrelApp.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/render/KWDisplay.h"
#include "Kordwell/render/KWPolyBatch.h"
#include "Kordwell/render/KWParticleSysManager.h"
#include "tests/support/engine/AppTestKit.h"
#include "tests/support/engine/MapViewRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

class ScreenFxApp : public apptest::AppTestPlatform, public XTovrelApp {
public:
    ScreenFxApp() { Attach(*this); }
};

// An effect whose flags and readiness a test sets; it records what MoveVertex is given.
class ScreenFxProbeWnd : public XScreenEffectWnd {
public:
    explicit ScreenFxProbeWnd(uint32_t flags) : m_ProbeFlags(flags) {}
    const char* GetEffectName() const override { return "Probe"; }
    uint32_t GetBlendMode() const override { return 7; }
    uint32_t GetEffectFlags() const override { return m_ProbeFlags; }
    bool IsReady() override { return m_Ready; }
    void MoveVertex(KWVector& p, GridVertex& v, int32_t c, int32_t r) override
    {
        m_Colours.push_back(v.colour);
        m_Cells.push_back(r * 100 + c);
        p.z = float(r * 100 + c);  // tags the vertex in the batch
    }
    uint32_t m_ProbeFlags;
    bool m_Ready = true;
    std::vector<uint32_t> m_Colours;
    std::vector<int32_t> m_Cells;
};

class ScreenFx : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_FrameRate.frameFactor = 1.0f;
        g_WideScreen = 0;
        app = std::make_unique<ScreenFxApp>();
        KWDisplay::SetInstance(new StubDisplay());
        g_Display->m_Mode = KWDisplay::DefaultMode();
        view = new XGameView();
        view->SetRectValues(0, 0, 640, 480);
        g_Display->AddWindow(view);
    }
    void TearDown() override
    {
        view->m_pRenderTarget = nullptr;
        KWDisplay::DeleteInstance();
        app.reset();
        g_FrameRate.frameFactor = 1.0f;
        g_WideScreen = 0;
    }
    // A copied frame to draw from (the texture is only passed on, never read).
    void GiveCopiedFrame()
    {
        view->m_pRenderTarget = reinterpret_cast<KWTexture*>(&m_FakeTexture);
        view->m_EffectFlags |= XGameView::kEffectTargetCopied;
    }
    template <typename W>
    W* Child(W* window)
    {
        view->AddChild(window);
        return window;
    }
    // The view's camera at the origin looking along +z onto the 640 x 480 display, with
    // the clip matrices the visibility test reads.
    // The camera at `eye` (the origin unless given) looking along +z.
    void LookAlongZ(const KWVector& eye = {0, 0, 0, 1})
    {
        TestSupport::LookCamera camera;
        camera.m_Position = eye;
        camera.m_Target = {eye.x, eye.y, eye.z + 10, 1};
        camera.UpdateDisplay(0);
        KWTransforms& t = g_Transforms;
        t.World = KWMatrix::Identity();
        MatrixMultiply(&t.WorldViewCull, &t.View, &t.CullProjection);
        MatrixMultiply(&t.ViewScreen, &t.View, &t.ScreenProjection);
        view->m_Camera.m_Position = camera.m_Position;
        view->m_Camera.m_Target = camera.m_Target;
    }
    static std::vector<KWPolyRecord*> Strips(XScreenEffectWnd* w)
    {
        std::vector<KWPolyRecord*> out;
        for (uint32_t i = 0; i < w->m_PolyBatch.m_Count; ++i) out.push_back(&w->m_PolyBatch.Record(i));
        return out;
    }

    std::unique_ptr<ScreenFxApp> app;
    XGameView* view = nullptr;
    uint64_t m_FakeTexture[16] = {};
};

// ---- Grid ----------------------------------------------------------------------------

TEST_F(ScreenFx, GridSizesPositionsAndTextureCoordinates)
{
    auto* screen = Child(new XScreenEffectWnd_ScreenHeatHaze());
    auto* world = Child(new XScreenEffectWnd_HeatHaze());
    struct Case {
        int32_t c, r;
        bool ok;
        int32_t vertices;
    } const cases[] = {{11, 10, false, 0}, {10, 10, true, 100}, {1, 5, false, 0}, {0, 0, false, 0}, {2, 2, true, 4}};
    for (const Case& k : cases) {
        screen->SetGrid(10, 10);
        EXPECT_EQ(screen->SetGrid(k.c, k.r), k.ok) << k.c << "x" << k.r;
        EXPECT_EQ(screen->GridVertexCount(), k.vertices) << k.c << "x" << k.r;
        EXPECT_EQ(screen->m_GridPositions.GetCount(), k.vertices);
    }
    // Corners and a middle point; v flipped in screen space only.
    ASSERT_TRUE(screen->SetGrid(5, 3));
    ASSERT_TRUE(world->SetGrid(5, 3));
    EXPECT_EQ(screen->m_GridPositions[0].x, -1.0f);
    EXPECT_EQ(screen->m_GridPositions[0].y, -1.0f);
    EXPECT_EQ(screen->m_GridPositions[14].x, 1.0f);
    EXPECT_EQ(screen->m_GridPositions[14].y, 1.0f);
    EXPECT_EQ(screen->m_GridPositions[7].x, 0.0f);
    EXPECT_EQ(screen->m_GridPositions[7].y, 0.0f);
    EXPECT_EQ(screen->m_GridTexCoords[1].x, 0.25f);
    EXPECT_EQ(screen->m_GridTexCoords[1].y, 1.0f);
    EXPECT_EQ(world->m_GridTexCoords[1].y, 0.0f);
    EXPECT_EQ(world->m_GridTexCoords[14].y, 1.0f);
    EXPECT_EQ(screen->m_GridTexCoords[14].y, 0.0f);
    // Every point of the 5 x 3 grid, row by row.
    const float xs[5] = {-1, -0.5f, 0, 0.5f, 1}, ys[3] = {-1, 0, 1};
    const float us[5] = {0, 0.25f, 0.5f, 0.75f, 1}, vs[3] = {0, 0.5f, 1};
    ASSERT_EQ(world->m_GridPositions.GetCount(), 15);
    ASSERT_EQ(world->m_GridTexCoords.GetCount(), 15);
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 5; ++i) {
            const int k = j * 5 + i;
            EXPECT_EQ(world->m_GridPositions[k].x, xs[i]) << k;
            EXPECT_EQ(world->m_GridPositions[k].y, ys[j]) << k;
            EXPECT_EQ(world->m_GridTexCoords[k].x, us[i]) << k;
            EXPECT_EQ(world->m_GridTexCoords[k].y, vs[j]) << k;
            EXPECT_EQ(screen->m_GridPositions[k].y, ys[j]) << k;
            EXPECT_EQ(screen->m_GridTexCoords[k].y, vs[2 - j]) << k;
        }
    // The three effects' own grids and names.
    auto* ripple = Child(new XScreenEffectWnd_ScreenRipple());
    auto* haze = Child(new XScreenEffectWnd_HeatHaze());
    auto* screenHaze = Child(new XScreenEffectWnd_ScreenHeatHaze());
    EXPECT_EQ(haze->m_GridColumns * 10 + haze->m_GridRows, 55);
    EXPECT_EQ(screenHaze->m_GridColumns * 10 + screenHaze->m_GridRows, 117);
    EXPECT_EQ(ripple->m_GridColumns * 10 + ripple->m_GridRows, 119);
    EXPECT_STREQ(haze->GetEffectName(), "HeatHaze");
    EXPECT_STREQ(screenHaze->GetEffectName(), "Screen HeatHaze");
    EXPECT_STREQ(ripple->GetEffectName(), "Screen Ripple");
}

// ---- Grid draw -------------------------------------------------------------------------

TEST_F(ScreenFx, GridDrawNeedsTheCopiedFrameAndDrawsRowStrips)
{
    auto* w = Child(new ScreenFxProbeWnd(XScreenEffectWnd::kSecondBatchFlag));
    ASSERT_TRUE(w->SetGrid(4, 3));
    // No copied frame: nothing drawn, the window stays.
    w->m_PolyBatch.Reset();
    EXPECT_TRUE(w->OnDraw());
    EXPECT_EQ(w->m_PolyBatch.m_Count, 0u);
    view->m_pRenderTarget = reinterpret_cast<KWTexture*>(&m_FakeTexture);
    EXPECT_TRUE(w->OnDraw());
    EXPECT_EQ(w->m_PolyBatch.m_Count, 0u);
    EXPECT_FALSE(w->m_Flags & KWWnd::kDeletePending);

    GiveCopiedFrame();
    EXPECT_TRUE(w->OnDraw());
    // Rows - 1 strips of 2 x columns vertices, the middle row in both.
    const std::vector<KWPolyRecord*> strips = Strips(w);
    ASSERT_EQ(strips.size(), 2u);
    for (size_t s = 0; s < strips.size(); ++s) {
        const KWPolyRecord& r = *strips[s];
        EXPECT_EQ(r.vertexCount, 8u);
        EXPECT_EQ(r.flags & KWPolyBatch::kStrip, KWPolyBatch::kStrip);
        EXPECT_EQ(r.blendMode, 7u);
        EXPECT_EQ(r.texture, view->m_pRenderTarget);
        EXPECT_EQ(r.flags & (KWPolyBatch::kDepthTest | KWPolyBatch::kDepthWrite),
                  KWPolyBatch::kDepthTest | KWPolyBatch::kDepthWrite);
        std::vector<int> cells;
        for (uint32_t v = 0; v < r.vertexCount; ++v) cells.push_back(int(r.vertices[v].z));
        const int lo = int(s) * 100, hi = lo + 100;
        EXPECT_EQ(cells, (std::vector<int>{hi, lo, hi + 1, lo + 1, hi + 2, lo + 2, hi + 3, lo + 3})) << s;
    }
    for (uint32_t c : w->m_Colours) EXPECT_EQ(c, 0x80808080u);
    EXPECT_EQ(w->m_Colours.size(), 12u);
    // The drawn picture is copied back into the frame.
    EXPECT_EQ(w->m_CaptureRequested, 1);
    EXPECT_EQ(w->m_pCaptureTexture, view->m_pRenderTarget);

    // Without flag 0x04 the batch does not test depth; flag 0x08 asks for no copy.
    auto* plain = Child(new ScreenFxProbeWnd(XScreenEffectWnd::kNoCapture));
    ASSERT_TRUE(plain->SetGrid(2, 2));
    plain->m_PolyBatch.Reset();
    plain->OnDraw();
    ASSERT_EQ(plain->m_PolyBatch.m_Count, 1u);
    EXPECT_EQ(plain->m_PolyBatch.Record(0).flags & KWPolyBatch::kDepthTest, 0u);
    EXPECT_EQ(plain->m_CaptureRequested, 0);

    // Flag 0x01 waits for IsReady.
    auto* waiting = Child(new ScreenFxProbeWnd(XScreenEffectWnd::kNeedsReady | XScreenEffectWnd::kNoCapture));
    ASSERT_TRUE(waiting->SetGrid(2, 2));
    waiting->m_Ready = false;
    waiting->m_PolyBatch.Reset();
    waiting->OnDraw();
    EXPECT_EQ(waiting->m_PolyBatch.m_Count, 0u);
    waiting->m_Ready = true;
    waiting->OnDraw();
    EXPECT_EQ(waiting->m_PolyBatch.m_Count, 1u);
}

// The game view's camera is set up for drawing into the window (origin at the window's
// centre) when the effect waits for readiness or is placed in the world; a screen-space
// effect that does not wait leaves it alone and uses its own fixed camera.
TEST_F(ScreenFx, WorldAndWaitingEffectsSetUpTheViewCameraForTheWindow)
{
    GiveCopiedFrame();
    const struct {
        uint32_t flags;
        bool viewCameraSetUp;
    } cases[] = {
        {0, true},
        {XScreenEffectWnd::kNeedsReady, true},
        {XScreenEffectWnd::kNeedsReady | XScreenEffectWnd::kScreenSpace, true},
        {XScreenEffectWnd::kScreenSpace, false},
    };
    for (const auto& c : cases) {
        auto* w = Child(new ScreenFxProbeWnd(c.flags | XScreenEffectWnd::kNoCapture));
        w->SetRectValues(0, 0, 200, 100);
        ASSERT_TRUE(w->SetGrid(2, 2));
        view->m_Camera.SetOrigin(-1.0f, -1.0f);
        w->m_PolyBatch.Reset();
        EXPECT_TRUE(w->OnDraw());
        EXPECT_EQ(w->m_PolyBatch.m_Count, 1u) << c.flags;
        EXPECT_EQ(view->m_Camera.m_OriginX, c.viewCameraSetUp ? 100.0f : -1.0f) << c.flags;
        EXPECT_EQ(view->m_Camera.m_OriginY, c.viewCameraSetUp ? 50.0f : -1.0f) << c.flags;
        view->DestroyChild(w);
    }
}

// The drawn picture is copied into the view's target for a later effect window of the
// frame (it distorts the distorted picture again). While the view's target is armed the
// view copies its own frame over it at its next draw, so the copy of the last effect
// window is read by nobody and is not asked for.
TEST_F(ScreenFx, ThePictureIsCopiedBackOnlyWhenSomethingReadsIt)
{
    enum Later { kNone, kEffect, kHiddenEffect, kGridlessEffect, kPlainWindow };
    struct Case {
        bool armed;
        Later later;
        bool copied;
    } const cases[] = {
        {true, kNone, false},          {true, kEffect, true},         {true, kHiddenEffect, false},
        {true, kGridlessEffect, false}, {true, kPlainWindow, false},  {false, kNone, true},
        {false, kPlainWindow, true},
    };
    GiveCopiedFrame();
    for (const Case& k : cases) {
        view->m_EffectFlags = uint8_t(XGameView::kEffectTargetCopied | (k.armed ? XGameView::kEffectTargetArmed : 0));
        auto* w = Child(new ScreenFxProbeWnd(0));
        ASSERT_TRUE(w->SetGrid(2, 2));
        KWWnd* later = nullptr;
        if (k.later == kPlainWindow) {
            later = Child(new KWWnd());
        } else if (k.later != kNone) {
            auto* effect = Child(new ScreenFxProbeWnd(0));
            if (k.later != kGridlessEffect) { ASSERT_TRUE(effect->SetGrid(2, 2)); }
            if (k.later == kHiddenEffect) effect->m_Flags |= KWWnd::kHidden;
            later = effect;
        }
        EXPECT_TRUE(w->OnDraw());
        EXPECT_EQ(w->m_PolyBatch.m_Count, 1u);
        EXPECT_EQ(w->m_CaptureRequested, k.copied ? 1 : 0) << k.armed << " " << k.later;
        if (k.copied) { EXPECT_EQ(w->m_pCaptureTexture, view->m_pRenderTarget); }
        view->DestroyChild(w);
        if (later) view->DestroyChild(later);
    }
}

TEST_F(ScreenFx, ScreenSpaceCameraAndFirstUpdateSetUp)
{
    view->m_Camera.m_Target = {1, 2, 3, 0};
    view->m_Camera.m_Position = {4, 5, 6, 0};
    view->m_Camera.m_FOV = 0.5f;
    auto* w = Child(new ScreenFxProbeWnd(XScreenEffectWnd::kScreenSpace));
    w->m_Camera.m_TraceFlags = XScreenEffectWnd::kLogPosition | XScreenEffectWnd::kLogTarget |
                               XScreenEffectWnd::kLogClipSize | XScreenEffectWnd::kLogOrigin;
    w->GetParticleSysManager()->SetPaused(true);
    ASSERT_TRUE(w->OnFirstUpdate());
    EXPECT_EQ(w->m_Flags, KWWnd::kClearColour);
    EXPECT_EQ(w->GetParticleSysManager()->m_Paused, 0);  // the window's particles run from the first frame
    EXPECT_EQ(w->m_Rect[2], 640);
    EXPECT_EQ(w->m_Rect[3], 480);
    EXPECT_EQ(w->m_Camera.m_ClipWidth, 1024);
    EXPECT_EQ(w->m_Camera.m_ClipHeight, 1024);
    EXPECT_EQ(w->m_Camera.m_Target.z, 3.0f);
    EXPECT_EQ(w->m_Camera.m_Position.z, 6.0f);
    EXPECT_EQ(w->m_Camera.GetFOV(), 0.5f);
    ASSERT_NE(w->m_Camera.m_pTrace, nullptr);
    EXPECT_EQ(std::string(w->m_Camera.m_pTrace->Text()),
              "SetClipSize(1024,1024)SetTarget(1.000000,2.000000,3.000000,0.000000)"
              "SetPosition(4.000000,5.000000,6.000000,0.000000)");
    // Other log bits write nothing.
    auto* quiet = Child(new ScreenFxProbeWnd(XScreenEffectWnd::kScreenSpace));
    quiet->m_Camera.m_TraceFlags = 0x04 | 0x08 | 0x10 | 0x20;
    quiet->OnFirstUpdate();
    EXPECT_EQ(quiet->m_Camera.m_pTrace, nullptr);

    // Screen space: the camera 750 back with 4 degrees, origin at the centre.
    GiveCopiedFrame();
    ASSERT_TRUE(w->SetGrid(2, 2));
    w->m_Camera.m_pTrace->AssignText("");
    w->OnDraw();
    EXPECT_EQ(w->m_Camera.m_Position.z, -750.0f);
    EXPECT_EQ(w->m_Camera.m_Target.x, 0.0f);
    EXPECT_FLOAT_EQ(w->m_Camera.GetFOV(), 0.06981317f);
    EXPECT_EQ(w->m_Camera.m_OriginX, 320.0f);
    EXPECT_EQ(w->m_Camera.m_OriginY, 240.0f);
    EXPECT_EQ(std::string(w->m_Camera.m_pTrace->Text()),
              "SetTarget(0.000000,0.000000,0.000000,0.000000)SetPosition(0.000000,0.000000,-750.000000,0.000000)"
              "SetOrigin(320.000000,240.000000)");
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(g_Transforms.World.m[r][c], r == c ? 1.0f : 0.0f);
}

TEST_F(ScreenFx, UpdateRearmsTheTargetAndDestructionReleasesIt)
{
    auto* w = Child(new XScreenEffectWnd_ScreenHeatHaze());
    view->m_EffectFlags = 0;
    w->OnUpdate();
    EXPECT_TRUE(view->m_EffectFlags & XGameView::kEffectTargetArmed);
    view->DestroyChild(w);
    EXPECT_TRUE(view->m_EffectFlags & XGameView::kEffectTargetRelease);

    KWWnd centred;
    centred.SetRectValues(10, 20, 300, 101);
    centred.CentreOrigin();
    EXPECT_EQ(centred.m_Origin[0], 150.0f);
    EXPECT_EQ(centred.m_Origin[1], 50.5f);
}

// ---- Shared effect arithmetic ----------------------------------------------------------

TEST_F(ScreenFx, RowStrengthAndSignPattern)
{
    // Seven rows at fill 0.6: rows 1-3 fully, row 4 with 0.9, rows 5 and 6 not; at 0.5 row 4 not.
    const float at06[7] = {0.0f, 1.0f, 1.0f, 1.0f, 0.9f, 0.0f, 0.0f};
    const float at05[7] = {0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f};
    for (int r = 0; r < 7; ++r) {
        EXPECT_NEAR(XScreenEffectWnd::RowStrength(0.6f, r, 7), at06[r], 1e-5f) << r;
        EXPECT_NEAR(XScreenEffectWnd::RowStrength(0.5f, r, 7), at05[r], 1e-5f) << r;
        EXPECT_EQ(XScreenEffectWnd::RowStrength(1.0f, r, 7), r == 0 ? 0.0f : 1.0f) << r;
    }
    EXPECT_EQ(XScreenEffectWnd::VertexSign(0, 0), 1.0f);
    EXPECT_EQ(XScreenEffectWnd::VertexSign(1, 0), -1.0f);
    EXPECT_EQ(XScreenEffectWnd::VertexSign(2, 1), -0.5f);
    EXPECT_EQ(XScreenEffectWnd::VertexSign(3, 1), 0.5f);
}

// ---- Heat haze ---------------------------------------------------------------------------

TEST_F(ScreenFx, HeatHazePatchMovesAboveRowZeroAndFadesAtItsBorder)
{
    auto* w = Child(new XScreenEffectWnd_HeatHaze());
    w->m_HalfWidth = 2.0f;
    w->m_Height = 4.0f;
    w->m_Fill = 1.0f;
    w->m_Phase = 1.0f;
    w->m_WorldPoint = {10, 0, 0, 1};
    g_Transforms.Camera[0] = KWMatrix::Identity();
    auto place = [&](int c, int r, uint32_t* colour) {
        KWVector p = {w->m_GridPositions[r * 5 + c].x, w->m_GridPositions[r * 5 + c].y, 0, 0};
        XScreenEffectWnd::GridVertex v = {p.x, p.y, 0, 0, 0, 0, 0, XScreenEffectWnd::kVertexColour};
        w->MoveVertex(p, v, c, r);
        if (colour) *colour = v.colour;
        return p;
    };
    uint32_t colour = 0;
    // Row 0 stands still at the base.
    KWVector p = place(1, 0, &colour);
    EXPECT_FLOAT_EQ(p.x, 10.0f - 1.0f);
    EXPECT_FLOAT_EQ(p.y, 0.0f);
    EXPECT_EQ(colour >> 24, 0u);
    // An interior vertex: shape (x half width, y from the base) plus the shimmer.
    p = place(1, 1, &colour);
    EXPECT_FLOAT_EQ(p.x, 10.0f - 1.0f + -1.0f * -0.5f * 0.02f * std::sin(1.0f) * 2.0f);
    EXPECT_FLOAT_EQ(p.y, 1.0f + -1.0f * -0.5f * 0.01f * std::cos(1.0f) * 4.0f);
    EXPECT_EQ(colour, 0x80808080u);
    p = place(2, 2, &colour);
    EXPECT_FLOAT_EQ(p.x, 10.0f + 0.02f * std::sin(1.0f) * 2.0f);
    EXPECT_EQ(colour, 0x80808080u);
    place(4, 2, &colour);
    EXPECT_EQ(colour >> 24, 0u);
    place(2, 4, &colour);
    EXPECT_EQ(colour >> 24, 0u);
}

TEST_F(ScreenFx, NearSourcesAreTestedNearerTheCamera)
{
    view->m_Camera.m_Position = {0, 10, 0, 1};
    const float root500 = std::sqrt(500.0f);
    struct Case {
        KWVector point, tested;
    } const cases[] = {
        {{20.5f, 0, 0, 1}, {20.5f, 0, 0, 1}},  // more than 20 away: its own point
        {{0, 0, 20.0f, 1}, {0, 7.0f / root500, 20.0f - 14.0f / root500, 1}},  // 20 away: moved
        {{3, 10, 4, 1}, {3 - 0.42f, 10, 4 - 0.56f, 1}},  // 0.7 along the 4-component gap
        {{0, 10, 0, 1}, {0, 10, 0, 1}},                  // at the camera: no direction
    };
    for (const Case& c : cases) {
        const KWVector t = XScreenEffectWnd::VisibilityTestPoint(c.point);
        EXPECT_NEAR(t.x, c.tested.x, 1e-5f) << c.point.x << "," << c.point.z;
        EXPECT_NEAR(t.y, c.tested.y, 1e-5f) << c.point.x << "," << c.point.z;
        EXPECT_NEAR(t.z, c.tested.z, 1e-5f) << c.point.x << "," << c.point.z;
    }
}

// The heat haze draws only while its point (the owner item's position plus the offset)
// passes the visibility test: in front of the camera, not behind it.
TEST_F(ScreenFx, AHeatHazeDrawsWhileItsPointIsInView)
{
    LookAlongZ();
    XItem* item = static_cast<XItem*>(XItem::Create());
    XEffectList list;
    list.SetOwner(item);
    XEffect_HeatHaze effect;
    effect.m_pList = &list;
    ASSERT_TRUE(effect.Start(1.0f, 1.0f, {0, 1, 0, 0}));
    XScreenEffectWnd_HeatHaze* w = effect.m_pWindow;
    const struct {
        KWVector at;
        bool shown;
    } cases[] = {
        {{0, 0, 10, 1}, true},    // ahead
        {{2, -1, 30, 1}, true},   // ahead, farther than 20: tested at its own point
        {{0, 0, -10, 1}, false},  // behind
        {{40, 0, 5, 1}, false},   // far off to the side
    };
    for (const auto& c : cases) {
        item->m_Position = c.at;
        EXPECT_EQ(w->ShouldDraw(), c.shown) << c.at.x << "," << c.at.z;
    }
    EXPECT_TRUE(effect.Stop());
    view->OnUpdate();
    delete item;
}

TEST_F(ScreenFx, HeatHazePhaseStepsAndFreezesWhilePaused)
{
    auto* w = Child(new XScreenEffectWnd_HeatHaze());
    auto* screen = Child(new XScreenEffectWnd_ScreenHeatHaze());
    g_FrameRate.frameFactor = 2.0f;
    w->OnUpdate();
    screen->OnUpdate();
    EXPECT_FLOAT_EQ(w->m_Phase, 0.6f);
    EXPECT_FLOAT_EQ(screen->m_Phase, 0.4f);
    view->m_Paused = 1;
    w->OnUpdate();
    screen->OnUpdate();
    EXPECT_FLOAT_EQ(w->m_Phase, 0.6f);
    EXPECT_FLOAT_EQ(screen->m_Phase, 0.4f);
    view->m_Paused = 0;
    // Wrapped into [-pi, pi].
    w->m_Phase = 3.0f;
    w->OnUpdate();
    EXPECT_NEAR(w->m_Phase, 3.6f - 2.0f * 3.14159265f, 1e-5f);
}

TEST_F(ScreenFx, HeatHazeEffectStartsAndStopsItsWindow)
{
    XItem* item = static_cast<XItem*>(XItem::Create());
    item->m_Position = {1, 2, 3, 1};
    XEffectList list;
    list.SetOwner(item);
    XEffect_HeatHaze effect;
    effect.m_pList = &list;
    EXPECT_EQ(effect.m_Flags, XEffect::kNeverExpires);
    ASSERT_TRUE(effect.Start(1.5f, 3.0f, {0, 1, 0, 0}));
    XScreenEffectWnd_HeatHaze* w = effect.m_pWindow;
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->m_pParent, view);
    EXPECT_EQ(w->m_pOwner, &effect);
    EXPECT_EQ(w->m_HalfWidth, 1.5f);
    EXPECT_EQ(w->m_Height, 3.0f);
    EXPECT_EQ(w->m_Offset.y, 1.0f);
    EXPECT_EQ(w->m_Fill, 1.0f);
    EXPECT_TRUE(effect.Start(9.0f, 9.0f, {0, 0, 0, 0}));  // the window is kept
    EXPECT_EQ(effect.m_pWindow, w);
    EXPECT_EQ(w->m_HalfWidth, 1.5f);

    EXPECT_TRUE(effect.Stop());
    EXPECT_EQ(effect.m_pWindow, nullptr);
    EXPECT_EQ(w->m_pOwner, nullptr);
    EXPECT_TRUE(w->m_Flags & KWWnd::kDeletePending);
    EXPECT_TRUE(effect.m_Flags & XEffect::kRemove);
    EXPECT_FALSE(w->ShouldDraw());  // no owner
    view->OnUpdate();
    EXPECT_EQ(view->m_Children.m_pFirst, nullptr);

    // Without an owner item the window is made but not owned, and Start fails.
    XEffectList orphanList;
    XEffect_HeatHaze orphan;
    orphan.m_pList = &orphanList;
    EXPECT_FALSE(orphan.Start(1.0f, 1.0f, {0, 0, 0, 0}));
    ASSERT_NE(orphan.m_pWindow, nullptr);
    EXPECT_EQ(orphan.m_pWindow->m_pOwner, nullptr);
    delete item;
}

// ---- Screen haze -------------------------------------------------------------------------

TEST_F(ScreenFx, ScreenHazeDistortsRowsByStrengthAndScalesToTheScreen)
{
    auto* w = Child(new XScreenEffectWnd_ScreenHeatHaze());
    w->m_Phase = 0.5f;
    auto moved = [&](int c, int r) {
        const XScreenEffectWnd::GridPoint g = w->m_GridPositions[r * 11 + c];
        KWVector p = {g.x, g.y, 0, 0};
        XScreenEffectWnd::GridVertex v = {p.x, p.y, 0, 0, 0, 0, 0, XScreenEffectWnd::kVertexColour};
        w->MoveVertex(p, v, c, r);
        return std::pair<KWVector, XScreenEffectWnd::GridVertex>{p, v};
    };
    w->m_Strength = 0.6f;
    const float k[7] = {0.0f, 1.0f, 1.0f, 1.0f, 0.9f, 0.0f, 0.0f};
    for (int r = 1; r < 6; ++r) {
        const float s = XScreenEffectWnd::VertexSign(3, r);
        const XScreenEffectWnd::GridPoint g = w->m_GridPositions[r * 11 + 3];
        const KWVector p = moved(3, r).first;
        EXPECT_NEAR(p.x, (g.x + s * 0.02f * std::sin(18.0f + 0.5f) * k[r]) * 34.779499f, 1e-4f) << r;
        EXPECT_NEAR(p.y, (g.y + s * 0.01f * std::cos(0.5f) * k[r]) * 26.15f, 1e-4f) << r;
    }
    EXPECT_EQ(moved(0, 3).second.colour >> 24, 0u);
    EXPECT_EQ(moved(3, 6).second.colour >> 24, 0u);
    EXPECT_EQ(moved(3, 3).second.colour, 0x80808080u);
    // Wide screen stretches x by 1.33.
    g_WideScreen = 1;
    EXPECT_NEAR(moved(10, 0).first.x, 34.779499f * 1.33f, 1e-4f);
}

// ---- Ripples -----------------------------------------------------------------------------

TEST_F(ScreenFx, RipplesGrowFadeAndGo)
{
    auto* w = Child(new XScreenEffectWnd_ScreenRipple());
    const XScreenEffectWnd_ScreenRipple::Ripple* r = w->AddScreenRipple(0.25f, -0.5f, 2.0f, 1.0f, 3.0f, 0.0f);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->onScreen, 1);
    EXPECT_EQ(r->screenX, 0.25f);
    EXPECT_FLOAT_EQ(r->endRadius, 1.3f);
    EXPECT_FLOAT_EQ(r->speed, 0.06f);
    EXPECT_FLOAT_EQ(r->width, 0.1f);
    EXPECT_EQ(r->intensity, 1.0f);
    // A ripple that starts out at radius 0.5 starts invisible and fades in while it grows.
    w->AddScreenRipple(0, 0, 1.0f, 1.0f, 1.0f, 0.5f);
    ASSERT_EQ(w->m_Ripples.GetCount(), 2);
    EXPECT_EQ(w->m_Ripples[1].intensity, 0.0f);
    g_FrameRate.frameFactor = 2.0f;
    w->OnUpdate();
    EXPECT_FLOAT_EQ(w->m_Ripples[1].intensity, 0.12f);
    EXPECT_FLOAT_EQ(w->m_Ripples[1].radius, 0.54f);
    // Paused: nothing moves, and the update still succeeds so the windows after it update.
    view->m_Paused = 1;
    EXPECT_TRUE(w->OnUpdate());
    EXPECT_FLOAT_EQ(w->m_Ripples[1].radius, 0.54f);
    view->m_Paused = 0;
    // Past the end radius the first fades out by 0.1 x F and goes below 0 (the later one stays).
    w->m_Ripples[0].radius = 1.3f;
    w->m_Ripples[0].intensity = 0.25f;
    w->OnUpdate();
    EXPECT_FLOAT_EQ(w->m_Ripples[0].intensity, 0.05f);
    w->OnUpdate();
    ASSERT_EQ(w->m_Ripples.GetCount(), 1);
    EXPECT_FLOAT_EQ(w->m_Ripples[0].endRadius, 1.3f);
    EXPECT_NEAR(w->m_Ripples[0].radius, 0.5f + 3 * 0.02f * 2.0f, 1e-5f);  // three unpaused updates
    // A world ripple waits off screen until it is projected.
    const XScreenEffectWnd_ScreenRipple::Ripple* world = w->AddWorldRipple({5, 6, 7, 1}, 3.0f, 1.0f, 2.0f, 0.0f);
    EXPECT_EQ(world->onScreen, 0);
    EXPECT_EQ(world->worldPosition.y, 6.0f);
    const float before = world->radius;
    w->OnUpdate();
    EXPECT_EQ(w->m_Ripples[1].radius, before);
}

TEST_F(ScreenFx, AWorldRippleBehindTheCameraGoesMirroredOntoTheBottomEdge)
{
    // The same scene seen from the origin and from a camera elsewhere: only the ripples'
    // places relative to the eye count.
    for (const KWVector& eye : {KWVector{0, 0, 0, 1}, KWVector{7, 0, -4, 1}, KWVector{-30, 0, 55, 1}}) {
        SCOPED_TRACE(testing::Message() << eye.x << "," << eye.y << "," << eye.z);
        auto* w = Child(new XScreenEffectWnd_ScreenRipple());
        LookAlongZ(eye);
        auto addAt = [&](float x, float y, float z) {
            w->AddWorldRipple({eye.x + x, eye.y + y, eye.z + z, 1}, 3.0f, 1.0f, 2.0f, 0.0f);
        };

        // One in front, up and to one side; its mirror image through the eye behind the
        // camera (which projects onto the same screen point); one behind but almost level
        // with the eye, off to the side (not far enough behind to be mirrored), its
        // direction's dot with the view direction -0.01 against the edge at -0.016.
        addAt(3, 2, 10);
        addAt(-3, -2, -10);
        addAt(-20, 0, -0.2f);
        EXPECT_TRUE(w->IsReady());
        const auto& front = w->m_Ripples[0];
        const auto& behind = w->m_Ripples[1];
        const auto& level = w->m_Ripples[2];
        for (const auto* r : {&front, &behind, &level}) EXPECT_EQ(r->onScreen, 1);
        // (3, 2, 10) lands on pixel (392, 192) of the 640 x 480 screen: 0.225 right of the
        // centre and 0.2 above it in -1..1 units (y counts up).
        EXPECT_NEAR(front.screenX, 0.225f, 1e-4f);
        EXPECT_NEAR(front.screenY, 0.2f, 1e-4f);
        EXPECT_FLOAT_EQ(behind.screenY, -1.0f);
        EXPECT_NEAR(behind.screenX, -front.screenX, 1e-4f);
        EXPECT_NE(level.screenY, -1.0f);
        // At the edge: the direction's unit vector decides. 0.32 behind per 20 aside is a dot
        // of -0.015998, still level; 0.33 per 20 is -0.0165, behind.
        addAt(-20, 0, -0.32f);
        addAt(-20, 0, -0.33f);
        EXPECT_TRUE(w->IsReady());
        // Level with the eye: the middle row (up to rounding once the eye is moved).
        EXPECT_NEAR(w->m_Ripples[3].screenY, 0.0f, eye.x == 0.0f && eye.z == 0.0f ? 0.0f : 1e-5f);
        EXPECT_FLOAT_EQ(w->m_Ripples[4].screenY, -1.0f);
        // Projected once: moving the camera changes nothing.
        view->m_Camera.m_Target = {eye.x, eye.y, eye.z - 10, 1};
        w->IsReady();
        EXPECT_FLOAT_EQ(w->m_Ripples[1].screenY, -1.0f);
    }
}

// A world ripple is still placed on the screen, inside [-1, 1], when the screen mode has
// no size and when there is no display to project with, and the window still draws.
TEST_F(ScreenFx, AWorldRippleLandsOnTheScreenWithoutAScreenSizeOrADisplay)
{
    auto* w = Child(new XScreenEffectWnd_ScreenRipple());
    LookAlongZ();
    auto expectOnScreen = [&](int i) {
        SCOPED_TRACE(i);
        ASSERT_GT(w->m_Ripples.GetCount(), i);
        const auto& r = w->m_Ripples[i];
        EXPECT_EQ(r.onScreen, 1);
        EXPECT_TRUE(r.screenX >= -1.0f && r.screenX <= 1.0f) << r.screenX;
        EXPECT_TRUE(r.screenY >= -1.0f && r.screenY <= 1.0f) << r.screenY;
    };
    g_Display->m_Mode.screenWidth = 0;
    g_Display->m_Mode.screenHeight = 0;
    // In the eye's own plane: the projection has no depth to divide by.
    w->AddWorldRipple({-20, 0, 0, 1}, 3.0f, 1.0f, 2.0f, 0.0f);
    EXPECT_TRUE(w->IsReady());
    expectOnScreen(0);
    // The draw's offsets stay finite, so the grid is still drawn where it belongs.
    EXPECT_TRUE(w->ShouldDraw());
    EXPECT_TRUE(std::isfinite(w->m_VOffset)) << w->m_VOffset;
    EXPECT_EQ(w->m_UOffset, 0.0f);

    KWDisplay* display = g_Display;
    g_Display = nullptr;
    w->AddWorldRipple({3, 2, 10, 1}, 3.0f, 1.0f, 2.0f, 0.0f);
    const bool ready = w->IsReady();
    const bool drawn = w->ShouldDraw();
    g_Display = display;
    EXPECT_TRUE(ready);
    expectOnScreen(1);
    EXPECT_TRUE(drawn);
    EXPECT_TRUE(std::isfinite(w->m_VOffset)) << w->m_VOffset;
    EXPECT_FLOAT_EQ(w->m_XScale, 34.779499f);
}

// With no game view there is no camera to project with: the window is not ready and the
// world ripple keeps waiting off screen.
TEST_F(ScreenFx, AWorldRippleWaitsWithoutAGameView)
{
    auto* w = Child(new XScreenEffectWnd_ScreenRipple());
    LookAlongZ();
    w->AddWorldRipple({3, 2, 10, 1}, 3.0f, 1.0f, 2.0f, 0.0f);
    delete new XGameView();  // the newest view was the current one: now there is none
    ASSERT_EQ(XGameView::GetCurrent(), nullptr);
    EXPECT_FALSE(w->IsReady());
    EXPECT_EQ(w->m_Ripples[0].onScreen, 0);
}

TEST_F(ScreenFx, RipplesPushTheGridOutwardButNotItsCorners)
{
    auto* w = Child(new XScreenEffectWnd_ScreenRipple());
    w->ShouldDraw();
    EXPECT_FLOAT_EQ(w->m_VOffset, 2.0f / 480.0f);
    EXPECT_FLOAT_EQ(w->m_XScale, 34.779499f);
    w->AddScreenRipple(0.0f, 0.0f, 4.0f, 1.0f, 1.0f, 0.0f);  // width 0.2
    w->m_Ripples[0].radius = 0.4f;
    auto move = [&](float x, float y, int c, int r) {
        KWVector p = {x, y, 0, 0};
        XScreenEffectWnd::GridVertex v = {};
        w->MoveVertex(p, v, c, r);
        return p;
    };
    // A point at distance 0.35: e = 0.05, pushed to 0.35 + 0.75 x 0.2 = 0.5.
    KWVector p = move(0.35f, 0.0f, 5, 4);
    EXPECT_NEAR(p.x, 0.5f * 34.779499f, 1e-4f);
    EXPECT_NEAR(p.y, (2.0f / 480.0f) * 26.15f, 1e-5f);
    // Outside the ring: only the offset and scale.
    p = move(0.7f, 0.0f, 5, 4);
    EXPECT_NEAR(p.x, 0.7f * 34.779499f, 1e-4f);
    // A second ripple moves the point by half its push.
    w->AddScreenRipple(0.0f, 0.0f, 4.0f, 1.0f, 1.0f, 0.0f);
    w->m_Ripples[1].radius = 0.4f;
    p = move(0.35f, 0.0f, 5, 4);
    EXPECT_NEAR(p.x, (0.35f + 0.15f * 1.5f) * 34.779499f, 1e-4f);
    // Corners stay; an edge column keeps its x.
    w->m_Ripples[0].screenX = w->m_Ripples[1].screenX = -0.65f;
    w->m_Ripples[0].screenY = w->m_Ripples[1].screenY = -1.0f;
    p = move(-1.0f, -1.0f, 0, 0);
    EXPECT_NEAR(p.x, -34.779499f, 1e-4f);
    EXPECT_NEAR(p.y, (-1.0f + 2.0f / 480.0f) * 26.15f, 1e-4f);
    w->m_Ripples[0].screenX = w->m_Ripples[1].screenX = -1.0f;
    w->m_Ripples[0].screenY = w->m_Ripples[1].screenY = -0.65f;
    p = move(-1.0f, -1.0f, 0, 0);
    EXPECT_NEAR(p.y, (-1.0f + 2.0f / 480.0f) * 26.15f, 1e-4f);
    p = move(-1.0f, -0.3f, 0, 3);
    EXPECT_NEAR(p.x, -34.779499f, 1e-4f);
    EXPECT_GT(p.y, (-0.3f + 2.0f / 480.0f) * 26.15f);
    // Wide screen.
    g_WideScreen = 1;
    w->ShouldDraw();
    EXPECT_FLOAT_EQ(w->m_XScale, 46.256737f);
}

TEST_F(ScreenFx, TheViewDropsTheRippleWindowOnceItsRipplesEnd)
{
    view->CreateEffectWindow({0, 0, 5, 1}, 3.0f, 1.0f, 2.0f, 0);
    ASSERT_NE(view->m_pRippleWnd, nullptr);
    XScreenEffectWnd_ScreenRipple* w = view->m_pRippleWnd;
    w->m_Ripples[0].onScreen = 1;
    int frames = 0;
    while (view->m_pRippleWnd && frames < 200) {
        w->OnUpdate();
        view->UpdateEffectWindows();
        ++frames;
    }
    EXPECT_EQ(view->m_pRippleWnd, nullptr);
    // Grows 0.04 a frame past 1.3 (33 frames), then fades from 1 by 0.1 (about 10 frames).
    EXPECT_NEAR(frames, 43, 1);
}

}  // namespace
