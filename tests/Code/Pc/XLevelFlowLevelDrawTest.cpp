// The generated test level's zones in the whole program (the flow harness, drawing each
// frame): each map zone's sub-zone object is a zone entity whose single part is that
// zone's half of the floor, so entering the level switches both zones in with one
// draw-instance array each, and drawing the zones makes the part's instances (the
// floor's draw records go to the device from them).
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Kordwell/pc/PCDevice.h"
#include "Kordwell/render/PCEntityCacheArray.h"
#include "Kordwell/world/KWItemAnimator_Map.h"
#include "Kordwell/world/KWMapState.h"
#include "tests/support/engine/FlowHarness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

using TestSupport::FlowHarness;
using TestSupport::GameDataSet;

namespace {

// The back buffer of the program's display as 0x00RRGGBB pixels, `w` x `h` (none when it
// cannot be read).
std::vector<uint32_t> ReadFrame(uint32_t& w, uint32_t& h)
{
    PCSurface* back = g_Device->GetBackBuffer();
    g_Device->GetSurfaceSize(back, &w, &h);
    std::vector<uint32_t> px(size_t(w) * h);
    if (g_Device->ReadSurface(back, px.data()) != PCDev::kOk) px.clear();
    return px;
}

// The pixels of the frame within `tolerance` of a body's colour in every channel.
int PixelsOf(const std::vector<uint32_t>& px, const GameDataSet::Body& body, int tolerance = 24)
{
    int n = 0;
    for (const uint32_t c : px) {
        const int rgb[3] = {int((c >> 16) & 0xFF), int((c >> 8) & 0xFF), int(c & 0xFF)};
        bool near = true;
        for (int k = 0; k < 3; ++k) near = near && std::abs(rgb[k] - int(body.colour[k])) <= tolerance;
        n += near;
    }
    return n;
}

TEST(LevelFlowLevelDraw, EachZoneDrawsItsHalfOfTheFloorFromItsZoneEntity)
{
    FlowHarness h;
    ASSERT_TRUE(h.Start());
    ASSERT_TRUE(h.EnterLevel());
    h.render = true;
    // A frame in each zone (the view draws the zones it sees).
    for (const float x : {15.0f, 5.0f}) {
        g_PlayerItem->m_Position = {x, 0.0f, 0.0f, 1.0f};
        g_PlayerItem->m_WorldValid = 0;
        h.Frame(10);
    }
    ASSERT_EQ(g_GameItemEnv.GetMapCount(), 1);
    KWItemAnimator_Map* map = g_GameItemEnv.GetMapAt(0);
    for (int z = 0; z < 2; ++z) {
        const KWMapZoneState* zone = map->m_State.GetZone(z);
        ASSERT_NE(zone, nullptr);
        EXPECT_TRUE(zone->m_Resident) << z;
        ASSERT_EQ(zone->m_CacheCount, 1u) << z;
        EXPECT_NE(zone->m_pCaches[0].m_pCaches, nullptr) << z;
    }
    EXPECT_EQ(h.Finish(), 0);
}

// On the program's own display (OpenGL offscreen, vertex shaders) the floor is seen: the
// lower half of the frame, below the horizon, is grey. The frame before has drawn the
// HUD's images and the view's draw commands, whose texture scroll must not overwrite the
// constants the mesh shaders transform with.
TEST(LevelFlowLevelDraw, TheFloorShowsOnTheRealDisplay)
{
    FlowHarness h;
    h.app.realDisplay = true;
    ASSERT_TRUE(h.Start());
    ASSERT_TRUE(h.EnterLevel());
    ASSERT_NE(g_Device, nullptr);
    h.render = true;
    g_PlayerItem->m_Position = {15.0f, 0.0f, 0.0f, 1.0f};
    g_PlayerItem->m_WorldValid = 0;
    h.Frame(10);
    PCSurface* back = g_Device->GetBackBuffer();
    uint32_t w = 0, hgt = 0;
    g_Device->GetSurfaceSize(back, &w, &hgt);
    ASSERT_GT(w * hgt, 0u);
    std::vector<uint32_t> px(size_t(w) * hgt);
    ASSERT_EQ(g_Device->ReadSurface(back, px.data()), PCDev::kOk);
    int lit = 0, total = 0;
    for (uint32_t y = hgt / 2; y < hgt; y += 4)
        for (uint32_t x = 0; x < w; x += 4, ++total) {
            // Grey: the checker (0x50 and 0xB0) under the neutral vertex colour.
            const uint32_t c = px[size_t(y) * w + x], r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
            if (r == g && g == b && r >= 0x30 && r <= 0xD0) ++lit;
        }
    EXPECT_GT(lit, total / 4);
    EXPECT_EQ(h.Finish(), 0);
}

// The level a new game enters, on the program's own display: its first drawn frame shows
// the hero (its body's blue) standing before the camera and the non-player character
// beside the start (its green); neither colour is anywhere else in the level's view.
TEST(LevelFlowLevelDraw, TheFirstFrameOfTheLevelShowsTheHeroAndTheCharacterBesideIt)
{
    FlowHarness h;
    h.app.realDisplay = true;
    ASSERT_TRUE(h.Start());
    ASSERT_TRUE(h.EnterLevel(GameDataSet::kFirstLevel));
    h.render = true;
    h.Frame();
    uint32_t w = 0, hgt = 0;
    const std::vector<uint32_t> px = ReadFrame(w, hgt);
    ASSERT_FALSE(px.empty());
    // A box a few tens of pixels across at the least (0.8 x 1.6 units some 6 units away).
    EXPECT_GT(PixelsOf(px, GameDataSet::kHeroBody), int(w * hgt / 400));
    EXPECT_GT(PixelsOf(px, GameDataSet::kNpcBody), int(w * hgt / 400));
    EXPECT_EQ(h.Finish(), 0);
}

}  // namespace
