// A mesh queued and drawn through its record executors on OpenGL offscreen (Mesa): the
// pixels it covers on the vertex-shader and fixed-function paths.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Kordwell/pc/PCDeviceGL.h"
#include "Kordwell/pc/PCDisplay.h"
#include "Kordwell/pc/PCShaderPipeline.h"
#include "Kordwell/pc/PCStateCache.h"
#include "Kordwell/render/KWDistanceFade.h"
#include "Kordwell/render/KWDrawRecord.h"
#include "Kordwell/render/KWFrustum.h"
#include "Kordwell/render/KWRenderState.h"
#include "Kordwell/render/KWViewWnd.h"
#include "Kordwell/render/PCEntityCache.h"
#include "Kordwell/world/KWGeoEntity.h"
#include "Kordwell/world/KWGeoEntityRenderData.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/GeoImageFixture.h"
#include "tests/support/engine/OpenOffscreenGL.h"

using namespace PCDev;
using namespace TestSupport;

namespace {

constexpr int kW = 640, kH = 480;
constexpr HashCode kMesh = 0x02000001u;

int32_t Inside(const KWBox&) { return KW_FRUSTUM_INSIDE; }

// A quad over x, y in [-0.5, 0.5] of grey vertices, as two face groups (the second
// hidden groups' start counting is exercised by the unit tests).
MeshSpec DeviceQuadMesh()
{
    MeshSpec s;
    s.groups = {MeshGroupSpec{2, 0}};
    s.vertices = {{{-0.5f, -0.5f, 0.5f, 0, 0, -1, 0, 0}}, {{0.5f, -0.5f, 0.5f, 0, 0, -1, 1, 0}},
                  {{-0.5f, 0.5f, 0.5f, 0, 0, -1, 0, 1}}, {{0.5f, 0.5f, 0.5f, 0, 0, -1, 1, 1}}};
    s.colours = {0xFF808080u, 0xFF808080u, 0xFF808080u, 0xFF808080u};
    return s;
}

class MeshGL : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        const bool fixed = GetParam();
        if (!OpenOffscreenGL(gl, {.fixedFunction = fixed})) return;
        ASSERT_EQ(g_UseShaders != 0, !fixed);
        SetCurrentView(&view);
        SetFrustumScript(&Inside);
        g_Transforms.World = g_Transforms.View = g_Transforms.Projection = KWMatrix::Identity();
        g_CurrentRenderState = KWRenderState::Default();
        // No fog and no distance fade: the record would carry them.
        g_FogState.on = 0;
        g_DistanceFade = KWDistanceFade{};
    }
    void TearDown() override
    {
        instance.Clear();
        file.reset();
        SetFrustumScript(nullptr);
        SetCurrentView(nullptr);
        SetCurrentGeoImage(nullptr);
        ClearStreams();
        gl.Close();
        g_FogState = savedFog;
    }

    OffscreenGL gl;
    KWViewWnd view;
    PCEntityCache instance;
    std::unique_ptr<GeoImageFixture> file;
    KWFogState savedFog = g_FogState;
};

}  // namespace

TEST_P(MeshGL, AQueuedMeshCoversItsPixels)
{
    const bool fixed = GetParam();
    GeoFileBuilder b;
    b.AddEntityEntry(kMesh, b.AddMesh(0, DeviceQuadMesh()));
    file = std::make_unique<GeoImageFixture>(b.Build());
    ASSERT_TRUE(file->Link()) << GetGeoLinkContext().m_Message;
    SetCurrentGeoImage(file->Header());
    auto* e = file->Header()->FindEntity(kMesh)->m_Entry.Target<KWGeoEntity>();
    e->Draw(&instance, 1);
    KWRenderBucket& bucket = view.m_Buckets[3];  // blend mode 0, unsorted
    ASSERT_EQ(bucket.GetCount(), 1);
    KWDrawRecord r = bucket[0];
    bucket.Empty();
    ASSERT_NE(e->RenderData()->m_pOwnBuffer, nullptr);

    // As a view's bucket pass draws: the standard states, no depth test, both windings,
    // the white texture.
    PresetRenderStates(1, !fixed, false);
    SetRenderStateCached(RS_ZENABLE, 0);
    SetRenderStateCached(RS_ALPHATESTENABLE, 0);
    SetRenderStateCached(RS_CULLMODE, 1);
    gl.Display()->SetStageTexture(gl.Display()->m_pWhiteTexture);
    g_Device->Clear(CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    if (fixed) {
        KWGeoEntity::DrawRecordFixed(&r);
    } else {
        g_Device->SetVertexShaderConstantF(0, &r.m_WorldViewProj.m[0][0], 4);
        KWGeoEntity::DrawRecordShader(&r);
    }
    std::vector<uint32_t> px(size_t(kW) * kH);
    ASSERT_EQ(g_Device->ReadSurface(g_Device->GetBackBuffer(), px.data()), kOk);
    auto at = [&](int x, int y) { return px[size_t(y) * kW + size_t(x)] & 0xFFFFFFu; };
    // The quad covers the middle half of the screen in each direction.
    int inside = 0, outside = 0;
    for (int y = 0; y < kH; y += 8) {
        for (int x = 0; x < kW; x += 8) {
            const bool in = x > kW / 4 + 2 && x < 3 * kW / 4 - 2 && y > kH / 4 + 2 && y < 3 * kH / 4 - 2;
            const bool out = x < kW / 4 - 2 || x > 3 * kW / 4 + 2 || y < kH / 4 - 2 || y > 3 * kH / 4 + 2;
            if (in && at(x, y) != 0) ++inside;
            if (out && at(x, y) != 0) ++outside;
        }
    }
    EXPECT_GT(inside, 500) << (fixed ? "fixed" : "shader");
    EXPECT_EQ(outside, 0);
    if (!fixed) {
        // Feature 0, unlit: the vertex colour (0x80) twice over the white texture.
        const uint32_t c = at(kW / 2, kH / 2);
        for (int shift : {0, 8, 16}) EXPECT_NEAR(int((c >> shift) & 0xFF), 255, 4) << shift;
    }
}

INSTANTIATE_TEST_SUITE_P(BothPaths, MeshGL, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Fixed" : "Shader"; });
