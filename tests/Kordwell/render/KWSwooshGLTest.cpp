// A swoosh trail on the OpenGL device offscreen: the ribbon covers the strip between
// its two sampled edges, from the tail to the head, and nothing beside it; its colour
// ramp runs from the head (the newest sample, brightest) down toward the tail.
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/math/KWLocatorRecord.h"
#include "Kordwell/pc/PCDisplay.h"
#include "Kordwell/pc/PCStateCache.h"
#include "Kordwell/render/KWSwooshList.h"
#include "Kordwell/render/KWSwooshSys.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWItemAnimator.h"
#include "Platform/Address32.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/GeoImageFixture.h"
#include "tests/support/engine/OpenOffscreenGL.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

using namespace PCDev;
using namespace TestSupport;

namespace {

constexpr HashCode kSwoosh = 0x19000001u;
constexpr uint32_t kEdgeA = 0x0B000001u, kEdgeB = 0x0B000002u;

// Answers the two edge locators at its current height.
class EdgeAnimator : public KWItemAnimator {
public:
    float y = 0.0f;
    uintptr_t GetLocator(uint32_t hash, KWLocatorRecord* out, uint32_t, void*) override
    {
        if (hash != kEdgeA && hash != kEdgeB) return 0;
        *out = {};
        out->m_Position = {hash == kEdgeA ? 0.0f : 0.5f, y, 0.0f, 1.0f};
        return 1;
    }
};

uint8_t Red(uint32_t pixel) { return uint8_t(pixel >> 16); }

}  // namespace

TEST(SwooshGL, TheRibbonCoversTheStripBetweenItsEdgesWithItsColourRamp)
{
    TestSupport::OffscreenGL gl;
    if (!TestSupport::OpenOffscreenGL(gl)) return;
    PCDisplay* display = gl.Display();
    SetFrameRate(60);

    GeoFileBuilder b;
    GeoFileBuilder::Texture white;
    white.images = {std::vector<uint8_t>(4 * 4 * 4, 0xFF)};
    b.AddTexture(0x06000001u, white);
    GeoFileBuilder::SwooshSpec spec;
    spec.ringSize = 8;
    spec.duration = 100.0f;
    spec.centre = 0.5f;
    spec.colourRamp = 1;  // channel x t, t = 1 at the head down to the tail
    spec.colours = {{60, 20, 0, 128}, {60, 20, 0, 128}};
    spec.colourA[0] = spec.colourA[1] = spec.colourA[2] = 256.0f;
    b.AddSwoosh(kSwoosh, spec);
    GeoImageFixture image(b.Build());
    ASSERT_TRUE(image.Link());
    auto* file = new KWGeoFile;
    file->m_pImage = image.Header();
    image.Header()->m_Owner = Platform::ToAddr32(file);

    auto* animator = new EdgeAnimator;
    KWSwooshList list;
    KWSwooshSys* trail = list.CreateSwoosh();
    ASSERT_TRUE(trail->Start(file, kSwoosh, nullptr, animator, 0, true, 8));
    // Samples from y = -0.7 (the tail) up to y = 0.7 (the head).
    for (int f = 0; f < 8; ++f) {
        animator->y = -0.7f + 0.2f * float(f);
        list.Update();
    }
    ASSERT_EQ(trail->m_Count, 8.0f);

    for (bool shaders : {true, false}) {
        display->m_UseShaders = shaders;
        g_Device->Clear(CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        display->BeginScene();
        g_Transforms.View = g_Transforms.Projection = KWMatrix::Identity();
        list.Draw();
        std::vector<uint32_t> px(640 * 480);
        ASSERT_EQ(g_Device->ReadSurface(g_Device->GetBackBuffer(), px.data()), kOk);
        display->EndScene();
        auto at = [&](float x, float y) {
            const int sx = int((x + 1.0f) * 320.0f), sy = int((1.0f - y) * 240.0f);
            return px[size_t(sy) * 640 + size_t(sx)];
        };
        SCOPED_TRACE(shaders ? "shaders" : "fixed");
        // n = 7 points are drawn, the head at 0.7 down to -0.5, between the rows' x.
        const float left = trail->Row(0)[0].x, right = trail->Row(1)[0].x, mid = 0.5f * (left + right);
        ASSERT_LT(left + 0.2f, right);
        const uint8_t head = Red(at(mid, 0.65f)), middle = Red(at(mid, 0.1f)), tail = Red(at(mid, -0.45f));
        EXPECT_GT(head, 180);
        EXPECT_GT(head, middle + 30);
        EXPECT_GT(middle, tail + 30);
        EXPECT_GT(tail, 20);
        // Across the strip at one height the colour is even; beside it and beyond its
        // ends, nothing.
        EXPECT_NEAR(Red(at(left + 0.05f, 0.1f)), middle, 3);
        EXPECT_NEAR(Red(at(right - 0.05f, 0.1f)), middle, 3);
        for (const auto& outside : {std::pair{left - 0.1f, 0.1f}, std::pair{right + 0.1f, 0.1f}, std::pair{mid, 0.8f},
                                    std::pair{mid, -0.6f}})
            EXPECT_EQ(at(outside.first, outside.second) & 0xFFFFFFu, 0u) << outside.first << ", " << outside.second;
    }

    list.DeleteAll();
    delete animator;
    file->m_pImage = nullptr;
    delete file;
}
