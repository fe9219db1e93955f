// The geometry viewer on the OpenGL device offscreen: a texture preview covers exactly
// the pixels its size and zoom give, centred in the window.
#include "Kordwell/pc/GeoViewer.h"
#include "Kordwell/pc/PCDisplay.h"
#include "Kordwell/pc/PCStateCache.h"
#include "Kordwell/tools/KWWatcher.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/GeoFileSet.h"
#include "tests/support/engine/TestItemEnv.h"
#include "tests/support/engine/OpenOffscreenGL.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace PCDev;
using TestSupport::GeoFileBuilder;
using TestSupport::GeoFileSet;

namespace {

// Draws the same 16 x 16 preview twice, first solid to find which pixels it covers, then as a
// checkerboard to see how texels are sampled. At zoom 2 it spans 32 pixels about the window's
// centre (320, 240), so x runs 304 to 335 and y 224 to 255.
TEST(GeoViewerGL, TextureAtZoomTwoCoversTheCentreSquare)
{
    TestSupport::OffscreenGL gl;
    if (!TestSupport::OpenOffscreenGL(gl)) return;
    PCDisplay* display = gl.Display();
    auto* env = new TestSupport::TestItemEnv;
    {
        GeoFileBuilder b(0x01000001);
        GeoFileBuilder::Texture t;
        t.width = t.height = 16;
        t.images = {std::vector<uint8_t>(GeoFileBuilder::Texture::LevelBytes(6, 16, 16), 0xff)};
        b.AddTexture(0x06000001, t);
        // A checkerboard of single texels, lit and dark.
        std::vector<uint8_t> checker(GeoFileBuilder::Texture::LevelBytes(6, 16, 16), 0);
        // Odd column plus row is lit: texel 0 stays dark, texels 1 and 16 are lit, at four bytes
        // each.
        for (size_t i = 0; i < 16 * 16; ++i)
            if (((i % 16) + (i / 16)) & 1) std::fill_n(checker.begin() + std::ptrdiff_t(i * 4), 4, uint8_t(0xff));
        t.images = {checker};
        b.AddTexture(0x06000002, t);
        GeoFileSet set;
        set.Mount({{0x01000001, GeoFileSet::Bytes(b), -1, "T.GEO", 248, 0}});
        auto* viewer = new GeoViewer;
        viewer->SetRectValues(0, 0, 640, 480);
        viewer->UpdateScreenRects();
        viewer->OnCommand(0x01000001);
        auto drawn = [&](int index) {
            viewer->OnCommand(int32_t(GeoViewer::kTexture) | index);
            // The zoom has to follow the command, since a change of asset kind resets it to 1.
            viewer->m_Zoom = 2.0f;
            g_Device->Clear(CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
            display->BeginScene();
            viewer->DrawTree();
            std::vector<uint32_t> px(640 * 480);
            EXPECT_EQ(g_Device->ReadSurface(g_Device->GetBackBuffer(), px.data()), kOk);
            display->EndScene();
            return px;
        };
        const std::vector<uint32_t> px = drawn(0);
        int inside = 0, outside = 0;
        // The scan reaches 24 pixels past the square on each side, so a preview too large or off
        // centre shows up in the outside count.
        for (int y = 200; y < 280; ++y)
            for (int x = 280; x < 360; ++x) {
                const bool in = x >= 304 && x < 336 && y >= 224 && y < 256;
                // The mask drops the top byte, which the clear sets to 0xFF; with it, untouched
                // black pixels would count as drawn.
                const uint32_t c = px[size_t(y) * 640 + size_t(x)] & 0xFFFFFF;
                if (in)
                    inside += c != 0;
                else
                    outside += c != 0;
            }
        EXPECT_EQ(inside, 32 * 32);
        EXPECT_EQ(outside, 0);
        // Zoomed, the texels show unblended with their neighbours: every pixel of the
        // checkerboard is lit as the solid texture shows, or black, about half of each.
        const uint32_t lit = px[size_t(240) * 640 + 320] & 0xFFFFFF;
        const std::vector<uint32_t> board = drawn(1);
        int litPixels = 0, mixed = 0;
        for (int y = 224; y < 256; ++y)
            for (int x = 304; x < 336; ++x) {
                const uint32_t c = board[size_t(y) * 640 + size_t(x)] & 0xFFFFFF;
                litPixels += c == lit;
                mixed += c != lit && c != 0;
            }
        EXPECT_EQ(mixed, 0);
        // Each of the 128 lit texels covers 2 x 2 pixels, giving 512. This count also rules out a
        // board all black or all lit, which the mixed check alone would pass.
        EXPECT_NEAR(litPixels, 32 * 32 / 2, 32);
        delete viewer;
    }
    delete env;
    // The watcher goes last because the viewer removes its watch items from it when deleted.
    KWWatcher::DeleteInstance();
}

}  // namespace
