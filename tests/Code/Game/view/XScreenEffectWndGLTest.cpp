// Screen-effect windows on the OpenGL device offscreen: a ripple redraws the view's copied
// frame through its grid, and an effect's picture is copied back only for a later effect.
#include "Code/Game/view/XGameView.h"
#include "Code/Game/view/XScreenEffectWnd_ScreenRipple.h"
#include "Kordwell/pc/PCDisplay.h"
#include "Kordwell/pc/PCStateCache.h"
#include "Kordwell/pc/PCTexture.h"
#include "tests/support/engine/OpenOffscreenGL.h"

#include <gtest/gtest.h>

#include <vector>

using namespace PCDev;

TEST(ScreenRippleGL, ARippleOverTheCopiedFrameKeepsItsCorners)
{
    for (const bool shaders : {true, false}) {
        SCOPED_TRACE(shaders ? "shaders" : "fixed");
        TestSupport::OffscreenGL gl;
        if (!TestSupport::OpenOffscreenGL(gl)) return;
        PCDisplay* display = gl.Display();
        display->m_UseShaders = shaders;
        auto* view = new XGameView();
        view->SetRectValues(0, 0, 640, 480);
        view->UpdateScreenRects();
        view->CreateRenderTarget();
        ASSERT_NE(view->m_pRenderTarget, nullptr);

        // The source picture: a cleared frame copied into the view's 512 x 512 target.
        constexpr uint32_t kSource = 0xFF3070B0u;
        EXPECT_EQ(g_Device->Clear(CLEAR_TARGET | CLEAR_ZBUFFER, kSource, 1.0f, 0), kOk);
        display->BeginScene();
        display->CopyViewToTexture(view, view->m_pRenderTarget);
        display->EndScene();
        view->m_EffectFlags |= XGameView::kEffectTargetCopied;

        auto* ripple = new XScreenEffectWnd_ScreenRipple();
        view->AddChild(ripple);
        ASSERT_TRUE(ripple->OnFirstUpdate());
        ripple->UpdateScreenRects();
        ripple->AddScreenRipple(0.0f, 0.0f, 3.0f, 1.0f, 2.0f, 0.0f)->radius = 0.5f;

        EXPECT_EQ(g_Device->Clear(CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0), kOk);
        display->BeginScene();
        EXPECT_TRUE(ripple->DrawTree());
        std::vector<uint32_t> px(640 * 480);
        EXPECT_EQ(g_Device->ReadSurface(g_Device->GetBackBuffer(), px.data()), kOk);
        display->EndScene();
        // The grid's corners stay where the copied picture's are (the fixed camera's scales
        // reach to within two pixels of the screen's edge).
        for (const size_t i : {size_t(8 * 640 + 8), size_t(8 * 640 + 631), size_t(471 * 640 + 8), size_t(471 * 640 + 631)})
            for (int shift : {16, 8, 0})
                EXPECT_NEAR(int((px[i] >> shift) & 0xFF), int((kSource >> shift) & 0xFF), 3)
                    << std::hex << "pixel " << std::dec << i << " " << std::hex << px[i];

        view->m_EffectFlags |= XGameView::kEffectTargetRelease;
        view->UpdateRenderTarget();
        delete view;
        gl.Close();
    }
}

// The copy of an effect window's picture into the view's target is made only for a later
// effect window of the same frame: the frame looks the same with it left out, and while the
// view's target is armed the last window's copy is not made (the target still holds the
// view's own copy). Two ripples in a row: the second distorts the first's picture, so its
// copy stays.
TEST(ScreenRippleGL, ThePictureIsCopiedBackOnlyForALaterEffect)
{
    TestSupport::OffscreenGL gl;
    if (!TestSupport::OpenOffscreenGL(gl)) return;
    PCDisplay* display = gl.Display();
    auto* view = new XGameView();
    view->SetRectValues(0, 0, 640, 480);
    view->UpdateScreenRects();
    view->CreateRenderTarget();
    ASSERT_NE(view->m_pRenderTarget, nullptr);
    PCSurface* target = g_Device->GetTextureSurface(static_cast<PCTexture*>(view->m_pRenderTarget)->m_pDeviceTexture, 0);
    const auto read = [](PCSurface* s, uint32_t w, uint32_t h) {
        std::vector<uint32_t> px(size_t(w) * h);
        EXPECT_EQ(g_Device->ReadSurface(s, px.data()), kOk);
        return px;
    };
    struct Frame {
        std::vector<uint32_t> screen;
        bool targetKept;  // the target still holds the view's copy after the effects
    };
    // One frame as the program draws it: the scene (a band at the left), the view's copy of
    // it, then the effect windows in their order.
    const auto drawFrame = [&](bool armed) {
        view->m_EffectFlags = uint8_t(XGameView::kEffectTargetCopied | (armed ? XGameView::kEffectTargetArmed : 0));
        EXPECT_EQ(g_Device->Clear(CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF3070B0u, 1.0f, 0), kOk);
        EXPECT_EQ(g_Device->SetViewport({0, 0, 200, 480, 0.0f, 1.0f}), kOk);
        EXPECT_EQ(g_Device->Clear(CLEAR_TARGET, 0xFFE0C020u, 1.0f, 0), kOk);
        EXPECT_EQ(g_Device->SetViewport({0, 0, 640, 480, 0.0f, 1.0f}), kOk);
        display->BeginScene();
        display->CopyViewToTexture(view, view->m_pRenderTarget);
        const std::vector<uint32_t> copied = read(target, 512, 512);
        for (KWListNode* n = view->m_Children.m_pFirst; n; n = n->m_pNext) EXPECT_TRUE(KWWnd::FromListNode(n)->DrawTree());
        Frame f{read(g_Device->GetBackBuffer(), 640, 480), read(target, 512, 512) == copied};
        display->EndScene();
        return f;
    };
    std::vector<uint32_t> oneRipple;
    for (const int ripples : {1, 2}) {
        SCOPED_TRACE(ripples);
        auto* ripple = new XScreenEffectWnd_ScreenRipple();
        view->AddChild(ripple);
        ASSERT_TRUE(ripple->OnFirstUpdate());
        ripple->UpdateScreenRects();
        ripple->AddScreenRipple(0.0f, 0.0f, 3.0f, 1.0f, 2.0f, 0.0f)->radius = 0.5f;
        // Every window copies its picture while the view does not copy its frame each frame.
        const Frame copying = drawFrame(false);
        EXPECT_FALSE(copying.targetKept);
        const Frame armed = drawFrame(true);
        EXPECT_EQ(armed.targetKept, ripples == 1);
        EXPECT_TRUE(armed.screen == copying.screen);
        if (ripples == 1)
            oneRipple = armed.screen;
        else
            EXPECT_FALSE(armed.screen == oneRipple);  // the second ripple drew the first's picture
    }
    view->m_EffectFlags |= XGameView::kEffectTargetRelease;
    view->UpdateRenderTarget();
    delete view;
    gl.Close();
}
