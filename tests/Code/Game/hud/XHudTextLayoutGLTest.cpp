// Laid-out text on the OpenGL device offscreen: the glyph sprites of a two-letter text in
// a font of solid 8 x 8 glyphs cover exactly the layout's glyph rectangles.
#include "Code/Game/hud/XHudTextLayout.h"
#include "Kordwell/core/KWWideString.h"
#include "Kordwell/pc/PCDisplay.h"
#include "Kordwell/render/KWViewWnd.h"
#include "tests/support/engine/HudFontFile.h"
#include "tests/support/engine/OpenOffscreenGL.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

using namespace PCDev;
using TestSupport::HudFontFile;

namespace {

// Renders one laid-out text offscreen and compares the pixels around it with the expected glyph
// area. The view draws its own layout from OnDraw, so LayOutText must have run on the same text
// before DrawTree. That single layout serves both the shader pass and the fixed pass.
struct TextView : KWViewWnd {
    XHudTextLayout layout;
    KWWideString text{u"AB"};
    bool OnDraw() override
    {
        layout.DrawLaidOutText(*this, text, 0x80808080u, -1, 0, -1, nullptr);
        return true;
    }
};

}  // namespace

TEST(HudTextGL, GlyphsCoverTheirRectangles)
{
    TestSupport::OffscreenGL gl;
    // Without an offscreen device the test ends here, before any of its own checks.
    if (!TestSupport::OpenOffscreenGL(gl)) return;
    PCDisplay* display = gl.Display();
    HudFontFile fonts(TestSupport::GeoFileBuilder::FontSpec::Ascii(8, 8), HudFontFile::ButtonFont(), 0xFF);
    ASSERT_TRUE(fonts.Linked());
    TextView view;
    view.SetRectValues(0, 0, 640, 480);
    view.UpdateScreenRects();
    const int32_t rect[4] = {100, 50, 200, 100};
    view.layout.LayOutText(view.text, HudFontFile::kTextFont, HudFontFile::kFile, 0, rect, 1.0f, false);
    // Line height 8 - 3 = 5; the 8 x 8 sprites sit at y 50 + 2.5 - 4, x 100 and 108.
    const int x0 = 100, x1 = 116, y0 = 48, y1 = 56;
    for (bool shaders : {true, false}) {
        SCOPED_TRACE(shaders ? "shaders" : "fixed");
        display->m_UseShaders = shaders;
        // Wiping the target in each pass keeps the first pass's glyphs from satisfying the second.
        g_Device->Clear(CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF204060u, 1.0f, 0);
        display->BeginScene();
        view.DrawTree();
        std::vector<uint32_t> px(640 * 480);
        ASSERT_EQ(g_Device->ReadSurface(g_Device->GetBackBuffer(), px.data()), kOk);
        display->EndScene();
        // Compares the low three bytes and ignores alpha; a difference of 2 per channel passes, so
        // 0x20 matches 0x22 but not 0x23.
        auto near = [](uint32_t a, uint32_t b) {
            for (int shift = 0; shift < 24; shift += 8)
                if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 2) return false;
            return true;
        };
        int wrong = 0;
        // The window reaches at least 18 pixels beyond the glyphs on each side, so spilled or
        // shifted sprites count as wrong too.
        for (int y = 30; y < 80; ++y)
            for (int x = 80; x < 140; ++x) {
                const bool in = x >= x0 && x < x1 && y >= y0 && y < y1;
                wrong += !near(px[size_t(y) * 640 + size_t(x)], in ? 0xFFFFFFu : 0x204060u);
            }
        EXPECT_EQ(wrong, 0);
    }
}
