// Instance batches on the OpenGL device offscreen: each instance's strip covers the
// pixels its transform gives (scale, then the Z rotation, then its position), and a
// local-space batch is drawn at its emitter through the batch matrix while a
// world-space one ignores it.
#include "Kordwell/pc/PCDisplay.h"
#include "Kordwell/pc/PCStateCache.h"
#include "Kordwell/render/KWEffectsSys.h"
#include "Kordwell/render/KWQuadBatchList.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Platform/Address32.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/GeoImageFixture.h"
#include "tests/support/engine/OpenOffscreenGL.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace PCDev;
using namespace TestSupport;

namespace {

constexpr HashCode kEntity = 0x02000021u;

struct Source : KWEffectsSys {
    bool local = false;
    bool IsLocalSpace() const override { return local; }
    const KWClassRecord* GetClass() const override { return &s_Class; }
};

}  // namespace

TEST(QuadBatchGL, InstanceStripsCoverThePixelsOfTheirTransforms)
{
    TestSupport::OffscreenGL gl;
    if (!TestSupport::OpenOffscreenGL(gl)) return;
    PCDisplay* display = gl.Display();

    GeoFileBuilder b;
    GeoFileBuilder::Texture white;
    white.images = {std::vector<uint8_t>(4 * 4 * 4, 0xFF)};
    b.AddTexture(0x06000001u, white);
    b.AddEntityEntry(kEntity, b.AddInstanceEntity(0, GeoFileBuilder::InstanceQuad(), 0, 0));
    GeoImageFixture image(b.Build());
    ASSERT_TRUE(image.Link());
    auto* file = new KWGeoFile;
    file->m_pImage = image.Header();
    image.Header()->m_Owner = Platform::ToAddr32(file);

    for (bool shaders : {true, false}) {
        SCOPED_TRACE(shaders ? "shaders" : "fixed");
        display->m_UseShaders = shaders;
        Source world, local, turned;
        local.local = turned.local = true;
        for (Source* s : {&world, &local, &turned}) s->m_Definition.Set(file, 0x0A000001u);
        KWQuadBatchList list;
        auto reserve = [&](Source* s, KWVector position, float angleZ) {
            auto* r = static_cast<KWQuadInstance*>(list.Reserve(s, kEntity, 0, 1));
            EXPECT_NE(r, nullptr);
            if (!r) return;
            *r = {};
            r->m_Scale = {0.5f, 0.5f, 0.5f, 1.0f};  // a quad of 0.5 across
            r->m_ScaleOn = 1;
            r->m_Angles = {0.0f, 0.0f, angleZ, 0.0f};
            r->m_Position = position;
            r->m_Colour = {0.25f, 0.25f, 0.25f, 0.5f};
        };
        auto translate = [](float x, float y) {
            float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, 0, 1};
            return std::vector<float>(m, m + 16);
        };
        // World space at (-0.5, 0.5): its batch matrix is not applied.
        reserve(&world, {-0.5f, 0.5f, 0.0f, 1.0f}, 0.0f);
        list.SetMatrix(translate(0.9f, 0.0f).data());
        // Local space at the emitter's origin; the batch matrix moves it to (0.5, -0.5).
        reserve(&local, {0.0f, 0.0f, 0.0f, 1.0f}, 0.0f);
        list.SetMatrix(translate(0.5f, -0.5f).data());
        // Turned a quarter of pi about z, at (-0.5, -0.5) after its batch matrix.
        reserve(&turned, {0.0f, 0.0f, 0.0f, 1.0f}, 0.78539816f);
        list.SetMatrix(translate(-0.5f, -0.5f).data());

        g_Device->Clear(CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        display->BeginScene();
        g_Transforms.View = g_Transforms.Projection = g_Transforms.World = KWMatrix::Identity();
        list.Draw();
        std::vector<uint32_t> px(640 * 480);
        ASSERT_EQ(g_Device->ReadSurface(g_Device->GetBackBuffer(), px.data()), kOk);
        display->EndScene();
        auto lit = [&](float x, float y) {
            const int sx = int((x + 1.0f) * 320.0f), sy = int((1.0f - y) * 240.0f);
            return (px[size_t(sy) * 640 + size_t(sx)] & 0xFFFFFFu) != 0;
        };
        // The world-space quad covers |x + 0.5|, |y - 0.5| < 0.25, nothing at x + 0.9.
        EXPECT_TRUE(lit(-0.5f, 0.5f));
        EXPECT_TRUE(lit(-0.3f, 0.68f));
        EXPECT_FALSE(lit(-0.2f, 0.5f));
        EXPECT_FALSE(lit(0.4f, 0.5f));
        // The local-space quad at its emitter, not at the origin.
        EXPECT_TRUE(lit(0.5f, -0.5f));
        EXPECT_TRUE(lit(0.7f, -0.3f));
        EXPECT_FALSE(lit(0.0f, 0.0f));
        EXPECT_FALSE(lit(0.8f, -0.5f));
        // The turned quad is a diamond of half-diagonal 0.35: its corners point along the
        // axes, and the square's corner region is empty.
        EXPECT_TRUE(lit(-0.5f + 0.3f, -0.5f));
        EXPECT_TRUE(lit(-0.5f, -0.5f - 0.3f));
        EXPECT_FALSE(lit(-0.5f + 0.22f, -0.5f + 0.22f));
        list.ReleaseAll();
    }

    file->m_pImage = nullptr;
    delete file;
}
