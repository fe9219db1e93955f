// The watch window on the OpenGL device offscreen: every text cell's pixels are the
// debug-font glyph of its code, point for point, in the cell's colour over the window's
// background, on both rendering paths.
#include "Kordwell/pc/PCDebugFont.h"
#include "Kordwell/pc/PCDisplay.h"
#include "Kordwell/pc/PCStateCache.h"
#include "Kordwell/pc/PCWatchWnd.h"
#include "Kordwell/tools/KWWatcher.h"
#include "tests/support/engine/OpenOffscreenGL.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

using namespace PCDev;

namespace {

constexpr int kWidth = 640, kHeight = 480;

// Whether pixel (x, y) of a glyph is set in the debug-font bitmap: codes 32 to 182 sit
// ten to a row in 12 x 12 cells from the top left; the bitmap stores its bottom row first.
bool GlyphPixel(uint8_t code, int x, int y)
{
    if (code < 32 || code > 182) return false;
    const int i = code - 32;
    const int fx = (i % 10) * 12 + x, fy = (i / 10) * 12 + y;
    return (DebugFontBits()[(255 - fy) * 16 + fx / 8] & (0x80 >> (fx % 8))) != 0;
}

// A lit pixel's channel for a cell colour level 0..3 (85 per level): the glyph texel is
// grey 16/31 (132 of 255) and the 2D stage multiplies it by twice the vertex colour.
uint32_t LitChannel(uint32_t level)
{
    const uint32_t c = 2 * 132 * level * 85 / 255;
    return c > 255 ? 255 : c;
}

struct Registry {
    uint8_t u8 = 3;
    int8_t s8 = -2;
    uint32_t u32 = 40000;
    float f = 0.25f;
    uint8_t on = 1, off = 0;
    uint8_t colour[4] = {1, 2, 3, 255};
    uint32_t other = 0;
};

class WatchWndGL : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!TestSupport::OpenOffscreenGL(gl)) return;
        display = gl.Display();
        watcher = new KWWatcher();
        ASSERT_TRUE(watcher->CreateDefaultSections());
    }
    void TearDown() override
    {
        delete wnd;
        KWWatcher::DeleteInstance();
        gl.Close();
    }
    std::vector<uint32_t> Frame()
    {
        g_Device->Clear(CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF203040u, 1.0f, 0);
        display->BeginScene();
        wnd->DrawTree();
        std::vector<uint32_t> px(size_t(kWidth) * kHeight);
        EXPECT_EQ(g_Device->ReadSurface(g_Device->GetBackBuffer(), px.data()), kOk);
        display->EndScene();
        return px;
    }

    TestSupport::OffscreenGL gl;
    PCDisplay* display = nullptr;
    KWWatcher* watcher = nullptr;
    PCWatchWnd* wnd = nullptr;
};

}  // namespace

TEST_F(WatchWndGL, EveryCellIsItsGlyphPointForPointInItsColour)
{
    Registry v;
    const uint32_t engine = watcher->FindNode("-Engine-", 0);
    watcher->Section(engine).m_Flags |= KWWatchSection::kOpen;
    const uint32_t open = watcher->AddSection("Open", engine);
    watcher->Section(open).m_Flags |= KWWatchSection::kOpen;
    watcher->AddSection("Closed", open);
    watcher->SetItemRange(watcher->AddItem("U8", open, KWWatcher::kU8, &v.u8), 0, 7, 1, false);
    watcher->SetItemPersistent(watcher->AddItem("S8", open, KWWatcher::kS8, &v.s8), false);
    watcher->AddItem("U32", open, KWWatcher::kU32, &v.u32);
    watcher->AddItem("Float", open, KWWatcher::kFloat, &v.f);
    watcher->SetItemPersistent(watcher->AddItem("On", open, KWWatcher::kBool, &v.on), false);
    watcher->SetItemPersistent(watcher->AddItem("Off", open, KWWatcher::kBool, &v.off), false);
    watcher->SetItemPersistent(watcher->AddItem("Colour", open, KWWatcher::kColour, v.colour), false);
    // The frame glyphs print through a name.
    watcher->AddItem("\x80\x81\x82\x83\x84\x85\x89\x8c\x8d", open, 10, &v.other);
    for (const char* name : {"A", "B", "C", "D", "E", "F"}) watcher->AddItem(name, engine, KWWatcher::kU32, &v.u32);

    wnd = new PCWatchWnd;
    wnd->SetRectValues(37, 29, 12 * 30, 12 * 12);
    wnd->UpdateScreenRects();
    for (bool shaders : {true, false}) {
        SCOPED_TRACE(shaders ? "shaders" : "fixed function");
        display->m_UseShaders = shaders;
        ASSERT_TRUE(wnd->Update());
        const auto px = Frame();
        auto at = [&](int x, int y) { return px[size_t(y) * kWidth + size_t(x)] & 0xFFFFFFu; };
        const int x0 = wnd->m_ScreenRect[0], y0 = wnd->m_ScreenRect[1];
        const int cols = wnd->m_Columns, rows = wnd->m_Rows;
        ASSERT_EQ(cols, 30);
        ASSERT_EQ(rows, 12);

        // A blank cell shows the background every other cell shows where it is unlit.
        int blank = -1;
        for (int i = 0; i < cols * rows && blank < 0; ++i)
            if ((wnd->m_pText[i] & 0xFF) <= 32) blank = i;
        ASSERT_GE(blank, 0);
        auto background = [&](int x, int y) { return at(x0 + 12 * (blank % cols) + x, y0 + 12 * (blank / cols) + y); };

        std::set<int> codes;
        std::set<uint32_t> colours;
        int lit = 0, wrong = 0;
        for (int row = 0; row < rows; ++row)
            for (int col = 0; col < cols; ++col) {
                const uint16_t cell = wnd->m_pText[row * cols + col];
                const uint8_t code = uint8_t(cell);
                codes.insert(code);
                const uint32_t attr = cell >> 8;
                const uint32_t colour =
                    LitChannel((attr >> 4) & 3) << 16 | LitChannel((attr >> 2) & 3) << 8 | LitChannel(attr & 3);
                colours.insert(colour);
                for (int y = 0; y < 12; ++y)
                    for (int x = 0; x < 12; ++x) {
                        const bool on = GlyphPixel(code, x, y);
                        const uint32_t want = on ? colour : background(x, y);
                        const uint32_t got = at(x0 + 12 * col + x, y0 + 12 * row + y);
                        lit += on;
                        if (got != want && ++wrong <= 10)
                            ADD_FAILURE() << "cell " << col << "," << row << " code " << int(code) << " pixel " << x
                                          << "," << y << std::hex << " got " << got << " want " << want;
                    }
            }
        EXPECT_EQ(wrong, 0);
        // Levels 0 to 3 in each channel: 0, 88, 176 and 255.
        for (uint32_t colour : {0xFF5858u, 0x58FF58u, 0x5858FFu, 0xB0B0B0u, 0xFFFFFFu})
            EXPECT_TRUE(colours.count(colour)) << std::hex << colour;
        EXPECT_GT(lit, 500);
        for (int code : {127, 128, 129, 130, 131, 132, 133, 134, 135, 136, 137, 138, 139, 140, 141, 142, 143, 144, 145,
                         146, 147})
            EXPECT_TRUE(codes.count(code)) << "glyph " << code << " not on screen";
    }
}
