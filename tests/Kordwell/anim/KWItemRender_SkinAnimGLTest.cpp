// A skinned mesh drawn on OpenGL offscreen (Mesa) through the vertex-shader path: the
// shader's skinning and the CPU skinning of the same pose cover the same pixels.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Kordwell/anim/KWItemRender_SkinAnim.h"
#include "Kordwell/pc/PCDeviceGL.h"
#include "Kordwell/pc/PCDisplay.h"
#include "Kordwell/pc/PCShaderPipeline.h"
#include "Kordwell/pc/PCStateCache.h"
#include "Kordwell/render/KWDistanceFade.h"
#include "Kordwell/render/KWDrawRecord.h"
#include "Kordwell/render/KWFrustum.h"
#include "Kordwell/render/KWRenderState.h"
#include "Kordwell/render/KWViewWnd.h"
#include "Kordwell/world/KWGeoEntity.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/OpenOffscreenGL.h"
#include "tests/support/engine/SkinFile.h"

using namespace PCDev;
using namespace TestSupport;

namespace {

// Draw reads the whole back buffer into kW * kH pixels, so these must equal the size of the
// surface OpenOffscreenGL opens, which is not passed them.
constexpr int kW = 640, kH = 480;
constexpr HashCode kMesh = 0x02000001u;

// Reports each box as inside the frustum, so culling cannot drop the model before it reaches a
// bucket.
int32_t Inside(const KWBox&) { return KW_FRUSTUM_INSIDE; }

// SetUp puts the engine's globals into a plain state, the test body builds file and skeleton, and
// Draw can then run once per skinning path on the same pose.
class SkinGL : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!OpenOffscreenGL(gl)) return;
        display = gl.Display();
        ASSERT_NE(g_UseShaders, 0);
        SetCurrentView(&view);
        SetFrustumScript(&Inside);
        // With identity transforms model coordinates are clip coordinates: x = -0.5 lands on pixel
        // column 160 of 640.
        g_Transforms.World = g_Transforms.View = g_Transforms.Projection = KWMatrix::Identity();
        g_CurrentRenderState = KWRenderState::Default();
        g_FogState.on = 0;
        g_DistanceFade = KWDistanceFade{};
    }
    void TearDown() override
    {
        // The skeleton was built from the file's skin, so it goes first, and the device closes
        // only after both are gone.
        delete skeleton;
        file.reset();
        g_CurrentSkinContext = nullptr;
        SetFrustumScript(nullptr);
        SetCurrentView(nullptr);
        SetCurrentGeoImage(nullptr);
        ClearStreams();
        gl.Close();
        g_FogState = savedFog;
    }
    // Queues the model and draws its one record as a view's bucket pass does.
    std::vector<uint32_t> Draw()
    {
        // Records left by an earlier Draw would break the count of one below.
        for (KWRenderBucket& b : view.m_Buckets) b.Empty();
        skeleton->DrawModel(KWMatrix::Identity());
        KWRenderBucket& bucket = view.m_Buckets[3];
        EXPECT_EQ(bucket.GetCount(), 1);
        std::vector<uint32_t> px(size_t(kW) * kH);
        // EXPECT_EQ does not stop the function, so this keeps bucket[0] from being read when
        // empty; the caller gets an all-zero image.
        if (bucket.GetCount() != 1) return px;
        // Copied by value because the bucket is emptied before the record is drawn.
        KWDrawRecord r = bucket[0];
        bucket.Empty();
        PresetRenderStates(1, true, false);
        // These follow PresetRenderStates so that they override what it sets.
        SetRenderStateCached(RS_ZENABLE, 0);
        SetRenderStateCached(RS_ALPHATESTENABLE, 0);
        SetRenderStateCached(RS_CULLMODE, 1);
        display->SetStageTexture(display->m_pWhiteTexture);
        // Black is the background: the test counts a pixel as covered when its colour, alpha
        // masked off, is not zero.
        g_Device->Clear(CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        g_Device->SetVertexShaderConstantF(0, &r.m_WorldViewProj.m[0][0], 4);
        g_CurrentSkinContext = r.m_pSkinContext;
        KWGeoEntity::DrawRecordShader(&r);
        g_CurrentSkinContext = nullptr;
        EXPECT_EQ(g_Device->ReadSurface(g_Device->GetBackBuffer(), px.data()), kOk);
        return px;
    }

    OffscreenGL gl;
    PCDisplay* display = nullptr;
    KWViewWnd view;
    std::unique_ptr<SkinFile> file;
    KWItemRender_SkinAnim* skeleton = nullptr;
    // Taken when the fixture is constructed, before SetUp turns fog off; TearDown puts it back.
    KWFogState savedFog = g_FogState;
};

}  // namespace

TEST_F(SkinGL, ShaderAndCpuSkinningCoverTheSamePixels)
{
    // A quad over [-0.5, 0.5]: its lower vertices on bone 0, its upper ones half on
    // bone 1, which turns about its pivot (0, 0.5).
    MeshSpec quad;
    quad.groups = {MeshGroupSpec{2, 0}};
    quad.vertices = {{{-0.5f, -0.5f, 0.5f, 0, 0, -1, 0, 0}}, {{0.5f, -0.5f, 0.5f, 0, 0, -1, 1, 0}},
                     {{-0.5f, 0.5f, 0.5f, 0, 0, -1, 0, 1}}, {{0.5f, 0.5f, 0.5f, 0, 0, -1, 1, 1}}};
    quad.colours = {0xFF808080u, 0xFF808080u, 0xFF808080u, 0xFF808080u};
    GeoFileBuilder::SkinSpec s;
    s.parents = {0xFFFF, 0};
    s.bindPositions = {{0, 0, 0, 0}, {0, 0.5f, 0, 0}};
    GeoFileBuilder::SkinSpec::ModelEntity e;
    GeoFileBuilder::SkinSpec::BoneList list;
    list.bones = {0, 1};
    auto weight = [](uint8_t s0, float w0, uint8_t s1, float w1) {
        GeoFileBuilder::SkinSpec::Weight w;
        w.slots = {s0, s1, 0, 0};
        w.weights = {w0, w1, 0, 0};
        return w;
    };
    // Slot 3 stands for the second bone in the list, so slots step by three per bone. The third
    // vertex is split evenly between the bones; the fourth follows bone 1 alone.
    list.weights = {weight(0, 1, 0, 0), weight(0, 1, 0, 0), weight(3, 0.5f, 0, 0.5f), weight(3, 1, 0, 0)};
    e.boneLists = {list};
    s.entities = {e};
    GeoFileBuilder b;
    b.AddEntityEntry(kMesh, b.AddMesh(0, quad));
    b.AddEntry(kGeoAnimSkins, SkinFile::kSkin, b.AddSkin(0, s));
    file = std::make_unique<SkinFile>(b);
    ASSERT_TRUE(file->Linked()) << GetGeoLinkContext().m_Message;
    skeleton = file->BuildSkeleton();
    ASSERT_NE(skeleton, nullptr);
    skeleton->SetMainModel(file->File(), SkinFile::kSkin);
    KWMatrix m0 = KWMatrix::Identity(), m1 = KWMatrix::Identity();
    // The lower corners move to x = -0.3 and 0.7. The fourth vertex lies (0.5, 0) from bone 1's
    // pivot, so it lands on (0.5 * 0.8 + 0.2, 0.5 * 0.6 + 0.5) = (0.6, 0.8).
    m0.m[3][0] = 0.2f;                        // bone 0 moved right
    m1.m[0][0] = m1.m[1][1] = 0.8f;           // bone 1 turned about z
    m1.m[0][1] = 0.6f, m1.m[1][0] = -0.6f;
    m1.m[3][0] = 0.2f, m1.m[3][1] = 0.5f;
    skeleton->m_pMatrices[0] = m0;
    skeleton->m_pMatrices[1] = m1;
    // The matrices are written by hand and marked evaluated; running EvaluateAll instead would
    // overwrite them from the bones' own rotations and translations.
    skeleton->m_Evaluated = 1;
    skeleton->m_EvaluatedBones.SetRange(0, 2);
    skeleton->SelectSlot(3)->m_Selected.Set(file->File(), SkinFile::kSkin);
    skeleton->UpdateSlotRecord(3);
    SetCurrentGeoImage(file->Image().Header());

    skeleton->DrawSkin(false);  // the shader skins it
    const PCEntityCache& instance = skeleton->m_pSlots[3]->m_Caches.m_pCaches[0];
    // This flag tells the two paths apart. Without checking it clear here and set after
    // DrawSkin(true), both images could come from one path and agree trivially.
    ASSERT_FALSE(instance.m_Words[0] & PCEntityCache::kCopyInUse);
    const std::vector<uint32_t> shader = Draw();
    EXPECT_EQ(instance.FeatureIndex() & 2, 2);  // AN
    skeleton->DrawSkin(true);  // the CPU skins it
    ASSERT_TRUE(instance.m_Words[0] & PCEntityCache::kCopyInUse);
    const std::vector<uint32_t> cpu = Draw();

    int covered = 0, differ = 0;
    for (size_t i = 0; i < shader.size(); ++i) {
        const bool a = (shader[i] & 0xFFFFFFu) != 0, c = (cpu[i] & 0xFFFFFFu) != 0;
        covered += a;
        differ += a != c;
    }
    // Guards against two blank images matching. The posed quad fills about a quarter of the
    // screen, 76800 pixels, twice this bound of 38400.
    EXPECT_GT(covered, kW * kH / 8);
    EXPECT_LT(differ, 2 * (kW + kH));  // edge pixels only
    // The bone moved the quad right: its left edge at x = -0.3 on the lower half.
    auto at = [&](const std::vector<uint32_t>& px, int x, int y) { return px[size_t(y) * kW + size_t(x)] & 0xFFFFFFu; };
    const int y = 3 * kH / 4 - 10;  // near the bottom edge (y = -0.5 is the lower screen row)
    for (const auto* px : {&shader, &cpu}) {
        // Column 211 is x = -0.34, just left of the moved edge near column 224, and column 236 is
        // just right of it. Unmoved, the edge would be at column 160 and cover both.
        EXPECT_EQ(at(*px, int(kW * 0.33f), y), 0u);
        EXPECT_NE(at(*px, int(kW * 0.37f), y), 0u);
    }
}
