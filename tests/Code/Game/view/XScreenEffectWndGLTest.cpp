// A screen ripple on the OpenGL device offscreen: the window redraws the view's copied
// frame through its grid, ripple and all, and its corners show the copied picture.
#include "Code/Game/view/XGameView.h"
#include "Code/Game/view/XScreenEffectWnd_ScreenRipple.h"
#include "Kordwell/pc/PCDisplay.h"
#include "Kordwell/pc/PCStateCache.h"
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
