// Scene views on the OpenGL device offscreen: recorded 2D commands and the text grid
// land on the pixels they name, on both rendering paths.
#include "Kordwell/pc/PCDisplay.h"
#include "Kordwell/pc/PCStateCache.h"
#include "Kordwell/render/KWViewWnd.h"
#include "tests/support/engine/OpenOffscreenGL.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace PCDev;

namespace {

// Commands have to be added from inside OnDraw, since a view drops those recorded outside a draw
// at its next draw. The script is therefore called anew on each DrawTree, and an empty one records
// nothing.
struct ScriptedView : KWViewWnd {
    std::function<void(ScriptedView&)> script;
    bool OnDraw() override
    {
        if (script) script(*this);
        return true;
    }
};

class ViewGL : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!TestSupport::OpenOffscreenGL(gl)) return;
        display = gl.Display();
        view.SetRectValues(0, 0, 640, 480);
        view.UpdateScreenRects();
    }
    void TearDown() override { gl.Close(); }
    // Draws the view once over a clear of the given colour and reads the frame back.
    std::vector<uint32_t> Frame(uint32_t clear)
    {
        g_Device->Clear(CLEAR_TARGET | CLEAR_ZBUFFER, clear, 1.0f, 0);
        display->BeginScene();
        view.DrawTree();
        std::vector<uint32_t> px(640 * 480);
        EXPECT_EQ(g_Device->ReadSurface(g_Device->GetBackBuffer(), px.data()), kOk);
        display->EndScene();
        return px;
    }
    // Rows are 640 pixels long and run from the top, so (15, 15) is element 15 * 640 + 15 = 9615.
    // The mask drops alpha, and callers compare 0xRRGGBB alone.
    static uint32_t At(const std::vector<uint32_t>& px, int x, int y) { return px[size_t(y) * 640 + x] & 0xFFFFFF; }

    TestSupport::OffscreenGL gl;
    PCDisplay* display = nullptr;
    ScriptedView view;
};

}  // namespace

TEST_F(ViewGL, OpaqueSpriteCoversExactlyItsRectangleOnBothPaths)
{
    view.script = [](ScriptedView& v) {
        v.AddDrawObject(nullptr, true, false);
        v.AddDrawValue(1);
        // Sprite colours keep red in the low byte, the reverse of what At returns, and 0x80 in a
        // channel is drawn as 0xFF.
        v.AddDrawSprite({0x80000080u, 10, 10, 16, 16, 0, 0, 1, 1});  // red at full intensity
    };
    // The same script serves both passes, because Frame clears the target and replays it each
    // time.
    for (bool shaders : {true, false}) {
        display->m_UseShaders = shaders;
        const auto px = Frame(0xFF000000u);
        int inside = 0, outside = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) {
                // The right and bottom edges are exclusive: columns and rows 10 to 25 are covered,
                // 16 x 16 = 256 pixels.
                const bool in = x >= 10 && x < 26 && y >= 10 && y < 26;
                const uint32_t c = At(px, x, y);
                // Matching pixels are counted inside but wrong ones outside, hence the expected
                // 256 and 0.
                if (in) inside += c == 0xFF0000u;
                else outside += c != 0;
            }
        EXPECT_EQ(inside, 256) << (shaders ? "shaders" : "fixed");
        EXPECT_EQ(outside, 0) << (shaders ? "shaders" : "fixed");
    }
}

TEST_F(ViewGL, BlendModesOverGreyAndTheClipCommand)
{
    struct Case {
        uint32_t mode;
        int direction;  // +1 brighter than the grey, -1 darker, 0 the sprite's own colour
    } cases[] = {{1, 0}, {2, 1}, {3, -1}};
    for (const Case& c : cases) {
        // The script holds c by reference, so it may only run within this iteration; it is
        // replaced before the next Frame call.
        view.script = [&](ScriptedView& v) {
            v.AddDrawObject(nullptr, true, false);
            v.AddDrawValue(c.mode);
            v.AddDrawSprite({0x80404040u, 10, 10, 16, 16, 0, 0, 1, 1});
        };
        const auto px = Frame(0xFF808080u);
        // Sprite and background are both grey, so the blue byte can stand for all three channels.
        const uint32_t g = At(px, 15, 15) & 0xFF;
        if (c.direction == 0) {
            EXPECT_EQ(At(px, 15, 15), 0x808080u) << "mode 1: 0x40 at double intensity";
        } else if (c.direction > 0) {
            EXPECT_GT(g, 0x80u) << "mode 2";
        } else {
            EXPECT_LT(g, 0x80u) << "mode 3";
        }
        EXPECT_EQ(At(px, 30, 30), 0x808080u);
    }
    // A clip command limits the following sprites.
    view.script = [](ScriptedView& v) {
        v.AddDrawObject(nullptr, true, false);
        v.AddDrawValue(1);
        // The clip keeps columns and rows 0 to 11. The sprite spans 5 to 20, leaving 5 to 11
        // visible; (15, 6) is cut by its x alone.
        v.AddDrawRect(0, 0, 12, 12);
        v.AddDrawSprite({0x80008000u, 5, 5, 16, 16, 0, 0, 1, 1});
    };
    const auto px = Frame(0xFF000000u);
    EXPECT_EQ(At(px, 6, 6), 0x00FF00u);
    EXPECT_EQ(At(px, 11, 11), 0x00FF00u);
    EXPECT_EQ(At(px, 12, 12), 0u);
    EXPECT_EQ(At(px, 15, 6), 0u);
}

TEST_F(ViewGL, GridTextDrawsGlyphsInTheirCellsInTheirColours)
{
    view.m_Flags |= KWWnd::kHasText;
    view.SetRectValues(0, 0, 120, 48);
    view.UpdateScreenRects();
    // The digits after ~C are red, green and blue levels from 0 to 3. The codes take up no cell,
    // so the second M lands in cell 1.
    KWWnd::Printf(&view, "~C300M~C030M");
    const auto px = Frame(0xFF000000u);
    // Counts the pixels of one 12 x 12 cell that have any bit of the mask set. A zero count under
    // the complementary mask shows that no other channel was touched.
    auto count = [&](int x0, int y0, uint32_t mask) {
        int n = 0;
        for (int y = y0; y < y0 + 12; ++y)
            for (int x = x0; x < x0 + 12; ++x) n += (At(px, x, y) & mask) != 0;
        return n;
    };
    EXPECT_GT(count(0, 0, 0xFF0000), 5);   // red glyph in cell 0
    EXPECT_EQ(count(0, 0, 0x00FFFF), 0);
    EXPECT_GT(count(12, 0, 0x00FF00), 5);  // green glyph in cell 1
    EXPECT_EQ(count(12, 0, 0xFF00FF), 0);
    EXPECT_EQ(count(24, 0, 0xFFFFFF), 0);  // blank cell
}
