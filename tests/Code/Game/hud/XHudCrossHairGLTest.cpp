// The HUD's crosshair on the OpenGL device offscreen: exactly the 32 x 32 pixels at the
// view's centre change.
#include "Code/Game/hud/XHud.h"
#include "Kordwell/pc/PCDisplay.h"
#include "Kordwell/render/KWViewWnd.h"
#include "tests/support/engine/HudFile.h"
#include "tests/support/engine/OpenOffscreenGL.h"

#include <gtest/gtest.h>

#include <vector>

using namespace PCDev;

namespace {

// Clears a 640 x 480 target to opaque black, has a view draw the crosshair from its OnDraw during
// DrawTree, then reads the back buffer and counts the wrong pixels inside and outside the centre
// square.
struct CrossHairView : KWViewWnd {
    // Borrowed from the test, and set before DrawTree because OnDraw dereferences it.
    XHud* hud = nullptr;
    bool drew = false;
    bool OnDraw() override
    {
        drew = hud->DrawCrossHair(this);
        return true;
    }
};

}  // namespace

TEST(HudCrossHairGL, OnlyTheCentreSquareChanges)
{
    TestSupport::OffscreenGL gl;
    // Without a device the test ends here, with no pixel checked.
    if (!TestSupport::OpenOffscreenGL(gl)) return;
    PCDisplay* display = gl.Display();
    const auto file = TestSupport::MakeHudFile();
    ASSERT_TRUE(file->linked);
    XHud hud;
    CrossHairView view;
    view.hud = &hud;
    view.SetRectValues(0, 0, 640, 480);
    view.UpdateScreenRects();
    constexpr uint32_t kClear = 0xFF000000u;
    g_Device->Clear(CLEAR_TARGET | CLEAR_ZBUFFER, kClear, 1.0f, 0);
    display->BeginScene();
    view.DrawTree();
    std::vector<uint32_t> px(640 * 480);
    ASSERT_EQ(g_Device->ReadSurface(g_Device->GetBackBuffer(), px.data()), kOk);
    display->EndScene();
    EXPECT_TRUE(view.drew);
    int changedOutside = 0, unchangedInside = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            // Half-open ranges around the centre (320, 240): 320 - 16 = 304 up to but excluding
            // 336, and 240 - 16 = 224 up to 256.
            const bool in = x >= 304 && x < 336 && y >= 224 && y < 256;
            // The mask drops the alpha byte, so only a change in colour counts.
            const bool changed = (px[size_t(y) * 640 + size_t(x)] & 0xFFFFFFu) != (kClear & 0xFFFFFFu);
            changedOutside += !in && changed;
            unchangedInside += in && !changed;
        }
    EXPECT_EQ(changedOutside, 0);
    EXPECT_EQ(unchangedInside, 0);
}
