// The view's fade window on the OpenGL device offscreen: the screen rectangle darkens
// the cleared frame by the fade value, on both rendering paths, whatever texture the
// window drawn before it left bound.
#include "Code/Game/view/XFadeWnd.h"
#include "Code/Game/view/XGameView.h"
#include "Kordwell/pc/PCDisplay.h"
#include "Kordwell/pc/PCStateCache.h"
#include "tests/support/engine/OpenOffscreenGL.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

using namespace PCDev;

namespace {

class FadeGL : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!TestSupport::OpenOffscreenGL(gl)) return;
        display = gl.Display();
        view = new XGameView();
    }
    void TearDown() override
    {
        delete view;
        gl.Close();  // closes the fade window with the display's others
    }
    // Runs one fade step in the mode from the value, then draws the fade window once over
    // a clear of the given colour and reads the frame back.
    std::vector<uint32_t> FadeFrame(uint8_t mode, float value, uint32_t clear)
    {
        view->StartFade(mode, 30, false);
        view->m_FadeValue = value;
        view->ApplyFade();
        XFadeWnd* fade = XFadeWnd::GetCurrent();
        EXPECT_NE(fade, nullptr);
        std::vector<uint32_t> px(640 * 480);
        if (!fade) return px;
        fade->OnUpdate();
        fade->UpdateScreenRects();
        g_Device->Clear(CLEAR_TARGET | CLEAR_ZBUFFER, clear, 1.0f, 0);
        display->BeginScene();
        // As after a window's text: the glyph texture is still bound.
        display->SetStageTexture(display->GetGlyphTexture());
        fade->DrawTree();
        EXPECT_EQ(g_Device->ReadSurface(g_Device->GetBackBuffer(), px.data()), kOk);
        display->EndScene();
        return px;
    }

    PCDisplay* display = nullptr;
    XGameView* view = nullptr;
    TestSupport::OffscreenGL gl;
};

}  // namespace

// Black alpha-blended over the frame, through the display's white texture whatever the
// window before left bound. The window's alpha is 255 less the fade value's share of 255,
// recorded as at most 0x80; the 2D playback scales a sprite's alpha by 4 on both paths,
// so the frame is black from value 0.75 down.
TEST_F(FadeGL, ScreenRectangleDarkensByTheFadeValue)
{
    constexpr uint32_t kClear = 0xFFC08040u;
    const struct {
        uint8_t mode;
        float value;
        float kept;  // share of the cleared colour left
    } cases[] = {
        {8, 1.0f, 1.0f},  // alpha 0: nothing drawn
        {8, 0.875f, 1.0f - 128 / 255.0f},
        {8, 0.75f, 0.0f},
        {8, 0.5f, 0.0f},  // alpha 128: the recorded limit
        {2, 0.2f, 0.0f},
        {4, 1.0f, 0.0f},  // black: value 0, alpha 255 recorded as 0x80
    };
    for (bool shaders : {true, false}) {
        display->m_UseShaders = shaders;
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << (shaders ? "shaders" : "fixed") << " mode " << int(c.mode) << " value "
                                            << c.value);
            const std::vector<uint32_t> px = FadeFrame(c.mode, c.value, kClear);
            const float kept = c.kept;
            int off = 0;
            for (size_t i = 0; i < px.size(); ++i)
                for (int shift : {16, 8, 0}) {
                    const int want = int(float((kClear >> shift) & 0xFF) * kept + 0.5f);
                    off += std::abs(int((px[i] >> shift) & 0xFF) - want) > 2;
                }
            EXPECT_EQ(off, 0) << std::hex << "corner " << px[0] << " centre " << px[240 * 640 + 320] << " last "
                              << px.back();
        }
    }
}
