#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "Kordwell/anim/KWGeoAnimSkin.h"
#include "Kordwell/anim/KWItemRender_SkinAnim.h"
#include "Kordwell/core/KWTimer.h"
#include "Kordwell/physics/KWCollisionList.h"
#include "Kordwell/pc/PCDeviceRecorder.h"
#include "Kordwell/render/PCEntityCache.h"
#include "Kordwell/pc/PCShaderPipeline.h"
#include "Kordwell/pc/PCVertexBufferPool.h"
#include "Kordwell/render/KWDistanceFade.h"
#include "Kordwell/render/KWDrawRecord.h"
#include "Kordwell/render/KWFrustum.h"
#include "Kordwell/render/KWViewWnd.h"
#include "Kordwell/world/KWEntityInstanceList.h"
#include "Kordwell/world/KWGeoEntity.h"
#include "Kordwell/world/KWGeoEntityRenderData.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "Kordwell/world/KWPlacementItem.h"
#include "tests/support/engine/HeapWalker.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/SkinFile.h"
#include "tests/support/engine/StubDisplay.h"

using namespace TestSupport;

namespace {

using Skin = GeoFileBuilder::SkinSpec;
constexpr HashCode kSkeleton = SkinFile::kSkin;  // 0x0D000001
constexpr HashCode kMesh = 0x02000001u, kMesh2 = 0x02000002u, kProp = 0x02000003u;

Skin::Weight W(uint8_t s0, float w0, uint8_t s1 = 0, float w1 = 0.0f)
{
    Skin::Weight w;
    w.slots = {s0, s1, 0, 0};
    w.weights = {w0, w1, 0.0f, 0.0f};
    return w;
}

// Two bones (1 under 0) with pivots (0, 0, 0) and (0, 1, 0), w 0, and ids 100, 101.
Skin TwoBones()
{
    Skin s;
    s.parents = {0xFFFF, 0};
    s.bindPositions = {{0, 0, 0, 0}, {0, 1, 0, 0}};
    s.bindLocal = {{0, 0, 0, 1}, {0, 1, 0, 1}};
    s.signature[0] = 1;
    return s;
}

// The vertices of the skinned mesh: {x, y, z, nx, ny, nz, u, v}.
MeshSpec ThreeVertexMesh()
{
    MeshSpec m;
    m.vertices = {{{0, 2, 0, 1, 0, 0, 0.25f, 0.5f}}, {{0, 2, 0, 1, 0, 0, 0, 0}}, {{3, 0, 0, 0, 0, 1, 1, 1}}};
    return m;
}

// The palette matrices of the pose the tests set: bone 0 moved by (2, 0, 0); bone 1
// turned 90 degrees about z around its pivot (0, 1, 0).
KWMatrix Bone0()
{
    KWMatrix m = KWMatrix::Identity();
    m.m[3][0] = 2.0f;
    return m;
}
KWMatrix Bone1()
{
    KWMatrix m = KWMatrix::Identity();
    m.m[0][0] = 0, m.m[0][1] = 1;   // x -> y
    m.m[1][0] = -1, m.m[1][1] = 0;  // y -> -x
    m.m[3][0] = 0, m.m[3][1] = 1;
    return m;
}

int32_t Inside(const KWBox&) { return KW_FRUSTUM_INSIDE; }

struct SkinnedDraw : ::testing::Test {
    void TearDown() override
    {
        if (m_Viewing) {
            SetFrustumScript(nullptr);
            SetCurrentView(nullptr);
            SetCurrentGeoImage(nullptr);
            g_Display = m_SavedDisplay;
            g_DistanceFade = KWDistanceFade{};
        }
        g_CurrentSkinContext = nullptr;
        delete m_pSkeleton;
        m_pSkeleton = nullptr;
        m_File.reset();
        g_Device = m_SavedDevice;
        g_RenderPassFlags = 0;
    }
    // Draws queue into the buckets of a current view, on a display without a device.
    void View()
    {
        m_Viewing = true;
        m_SavedDisplay = g_Display;
        g_Display = &m_Display;
        SetCurrentView(&m_View);
        SetFrustumScript(&Inside);
        SetCurrentGeoImage(m_File->Image().Header());
    }
    // The records queued since the last call, bucket by bucket.
    std::vector<KWDrawRecord> Queued()
    {
        std::vector<KWDrawRecord> out;
        for (KWRenderBucket& b : m_View.m_Buckets) {
            for (const KWDrawRecord& r : b) out.push_back(r);
            b.Empty();
        }
        return out;
    }
    // The two-bone skeleton's own skin as its model, with one mesh (entity index 0).
    void Load(Skin skin, const MeshSpec& mesh = ThreeVertexMesh(), bool secondMesh = false)
    {
        GeoFileBuilder b;
        b.AddEntityEntry(kMesh, b.AddMesh(0, mesh));
        if (secondMesh) b.AddEntityEntry(kMesh2, b.AddMesh(0, mesh));
        b.AddEntry(kGeoAnimSkins, kSkeleton, b.AddSkin(0, skin));
        m_File = std::make_unique<SkinFile>(b);
        ASSERT_TRUE(m_File->Linked()) << GetGeoLinkContext().m_Message;
        Bind();
    }
    // The two-bone skeleton with both meshes and a second model (0x0D000002), which
    // becomes the main slot's selection.
    void LoadWithModel(const Skin& model)
    {
        GeoFileBuilder b;
        b.AddEntityEntry(kMesh, b.AddMesh(0, ThreeVertexMesh()));
        b.AddEntityEntry(kMesh2, b.AddMesh(0, ThreeVertexMesh()));
        b.AddEntry(kGeoAnimSkins, kSkeleton, b.AddSkin(0, TwoBones()));
        b.AddEntry(kGeoAnimSkins, 0x0D000002u, b.AddSkin(0, model));
        m_File = std::make_unique<SkinFile>(b);
        ASSERT_TRUE(m_File->Linked()) << GetGeoLinkContext().m_Message;
        Bind();
        Record().m_Selected.Set(m_File->File(), 0x0D000002u);
    }
    void Bind()
    {
        m_pSkeleton = m_File->BuildSkeleton();
        ASSERT_NE(m_pSkeleton, nullptr);
        m_pSkeleton->SetMainModel(m_File->File(), kSkeleton);
        m_pSkeleton->m_pMatrices[0] = Bone0();
        m_pSkeleton->m_pMatrices[1] = Bone1();
        m_pSkeleton->m_Evaluated = 1;
        m_pSkeleton->m_EvaluatedBones.SetRange(0, 2);
        KWSkinLodSlot* r = m_pSkeleton->SelectSlot(3);
        r->m_Selected.Set(m_File->File(), kSkeleton);
        m_pSkeleton->UpdateSlotRecord(3);
    }
    KWGeoEntity* Mesh(HashCode code = kMesh)
    {
        return m_File->Image().Header()->FindEntity(code)->m_Entry.Target<KWGeoEntity>();
    }
    KWSkinLodSlot& Record() { return *m_pSkeleton->m_pSlots[3]; }
    static const float* Vertex(const PCEntityCache& c, int v)
    {
        return reinterpret_cast<const float*>(static_cast<const uint8_t*>(c.m_pBlockA) + 32 * v);
    }
    void UseDevice()
    {
        m_SavedDevice = g_Device;
        g_Device = &m_Device;
    }

    std::unique_ptr<SkinFile> m_File;
    KWItemRender_SkinAnim* m_pSkeleton = nullptr;
    PCDeviceRecorder m_Device{PCPresentParams{}, PCDeviceCaps{}};
    PCDevice* m_SavedDevice = nullptr;
    bool m_Viewing = false;
    StubDisplay m_Display;
    KWDisplay* m_SavedDisplay = nullptr;
    KWViewWnd m_View;
};

// A rigid attachment of the file's entity 1 on bone 1.
Skin::ModelEntity PropOnBone1()
{
    Skin::ModelEntity prop;
    prop.entityIndex = 1;
    prop.bone = 1;
    return prop;
}

Skin OneEntity(const std::vector<Skin::Weight>& weights, std::vector<uint8_t> bones = {0, 1})
{
    Skin s = TwoBones();
    Skin::ModelEntity e;
    e.boneLists = {Skin::BoneList{std::move(bones), weights}};
    s.entities = {e};
    return s;
}

}  // namespace

// Without vertex shaders every part is skinned on the CPU, by hand-computed numbers.
TEST_F(SkinnedDraw, CpuSkinningOfTwoBones)
{
    Load(OneEntity({W(3, 1.0f), W(0, 0.5f, 3, 0.5f), W(0, 1.0f, 3, 0.0f)}));
    ASSERT_EQ(Record().m_Caches.m_Count, 1u);
    int notified = -1;
    static int* s_Notified;
    s_Notified = &notified;
    m_pSkeleton->m_Word = [](int reason, KWItemRender*) { *s_Notified = reason; };
    m_pSkeleton->DrawSkin(false);
    EXPECT_EQ(notified, 0);
    const PCEntityCache& c = Record().m_Caches.m_pCaches[0];
    EXPECT_TRUE(c.m_Words[0] & PCEntityCache::kSkinned);
    EXPECT_TRUE(c.m_Words[0] & PCEntityCache::kCopyInUse);
    EXPECT_FALSE(c.m_Words[0] & PCEntityCache::kCopyLent);  // the copy was given back
    ASSERT_NE(c.m_pBlockA, nullptr);
    struct Want {
        float p[3], n[3];
    } const want[] = {
        {{-1, 1, 0}, {0, 1, 0}},     // bone 1 alone: turned about its pivot; normal turned
        {{0.5f, 1.5f, 0}, {1, 0, 0}},  // half each; the normal follows the first slot (bone 0)
        {{5, 0, 0}, {0, 0, 1}},      // a zero second weight: bone 0 only
    };
    for (int v = 0; v < 3; ++v) {
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(Vertex(c, v)[k], want[v].p[k], 1e-5f) << v << " " << k;
            EXPECT_NEAR(Vertex(c, v)[3 + k], want[v].n[k], 1e-5f) << v << " " << k;
        }
    }
    EXPECT_FLOAT_EQ(Vertex(c, 0)[6], 0.25f);  // texture coordinates from the copy
    const KWSkinDrawContext& ctx = Record().m_Caches.m_pRecords[0];
    EXPECT_EQ(ctx.m_pRenderer, m_pSkeleton);
    EXPECT_EQ(ctx.m_pPart, m_File->Image().Header()->FindAnimSkin(kSkeleton)->Target<KWGeoAnimSkin>()->ModelRecord(0));
    EXPECT_EQ(ctx.m_Entity, 0u);
}

// A pivot is transformed as a full 4-vector: its w takes that share of the bone's
// translation out of the palette's fourth row.
TEST_F(SkinnedDraw, PivotsWithWTakeTheirShareOfTheTranslation)
{
    struct Case {
        float w;
        float row3[2];  // x, y of the palette's fourth row for bone 1
        float vertex0[2];
    } cases[] = {{0.0f, {1, 1}, {-1, 1}}, {1.0f, {1, 0}, {-1, 0}}, {0.5f, {1, 0.5f}, {-1, 0.5f}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w);
        const KWMatrix p = SkinPaletteMatrix(Bone1(), {0, 1, 0, c.w});
        EXPECT_FLOAT_EQ(p.m[3][0], c.row3[0]);
        EXPECT_FLOAT_EQ(p.m[3][1], c.row3[1]);
        EXPECT_FLOAT_EQ(p.m[3][3], 1.0f);
        // The skin's own pivot with that w, skinned on the CPU: vertex 0 on bone 1 alone.
        Skin skin = OneEntity({W(3, 1.0f), W(0, 1.0f), W(0, 1.0f)});
        skin.bindPositions[1][3] = c.w;
        Load(skin);
        m_pSkeleton->DrawSkin(true);
        const PCEntityCache& cache = Record().m_Caches.m_pCaches[0];
        EXPECT_NEAR(Vertex(cache, 0)[0], c.vertex0[0], 1e-5f);
        EXPECT_NEAR(Vertex(cache, 0)[1], c.vertex0[1], 1e-5f);
        delete m_pSkeleton;
        m_pSkeleton = nullptr;
        m_File.reset();
    }
}

// Slot bytes outside 0, 3, ..., 39 and bones past the list weigh nothing; bone lists
// longer than the palette use their first 14 bones.
TEST_F(SkinnedDraw, BadSlotsWeighNothing)
{
    std::vector<uint8_t> bones(20, 1);
    bones[0] = 0;
    Load(OneEntity({W(0, 1.0f, 1, 1.0f), W(42, 1.0f, 0, 1.0f), W(39, 1.0f)}, bones));
    m_pSkeleton->DrawSkin(true);
    const PCEntityCache& c = Record().m_Caches.m_pCaches[0];
    EXPECT_NEAR(Vertex(c, 0)[0], 2.0f, 1e-5f);  // slot 1 is no bone
    EXPECT_NEAR(Vertex(c, 1)[0], 2.0f, 1e-5f);  // slot 42 is past the palette
    EXPECT_NEAR(Vertex(c, 2)[0], 1.0f, 1e-5f);  // slot 39: bone-list entry 13 (bone 1)
    EXPECT_NEAR(Vertex(c, 2)[1], 4.0f, 1e-5f);
}

// The palette goes to c(51 + slot), transposed, with the pivot correction; the skin
// stream of the sub-entity is stream 11 and AN is asked for.
TEST_F(SkinnedDraw, ShaderPaletteAndStreams)
{
    UseDevice();
    Load(OneEntity({W(0, 1.0f), W(3, 1.0f), W(0, 1.0f)}));
    KWGeoEntity* mesh = Mesh();
    PCEntityCache& instance = Record().m_Caches.m_pCaches[0];
    instance.Flags() |= PCEntityCache::kSkinned;
    KWSkinDrawContext& ctx = Record().m_Caches.m_pRecords[0];
    ctx = {m_File->Image().Header()->FindAnimSkin(kSkeleton)->Target<KWGeoAnimSkin>()->ModelRecord(0), m_pSkeleton,
           nullptr, 0, 0};
    g_CurrentSkinContext = &ctx;
    mesh->CreateSkinStreams(&instance, m_File->Image().Header());
    ASSERT_TRUE(mesh->HasSkinStreams());
    int32_t features = 0;
    EXPECT_TRUE(mesh->AddSkinFeatures(&features));
    EXPECT_EQ(features, 2);
    EXPECT_EQ(KWGeoEntity::CurrentSkinMorphSet(), -1);
    const KWGeoEntityRenderData* data = mesh->RenderData();
    ASSERT_EQ(data->m_SkinCount, 1u);
    const auto* stream = static_cast<const PCRecorderBuffer*>(data->m_pSkinBuffers[0]);
    ASSERT_EQ(stream->data.size(), 3u * 20u);
    EXPECT_EQ(stream->data[20], 3);  // vertex 1's first slot

    KWDrawRecord record;
    record.Init();
    record.m_pEntity = mesh;
    record.m_pInstance = &instance;
    record.m_pSkinContext = &ctx;
    record.m_pBoneRemap = nullptr;
    mesh->BindDeformStreams(&record);
    EXPECT_EQ(g_ShaderPipeline.streams[11].buffer, data->m_pSkinBuffers[0]);
    EXPECT_EQ(g_ShaderPipeline.streams[11].stride, 20u);
    const KWMatrix p1 = SkinPaletteMatrix(Bone1(), {0, 1, 0, 0});
    EXPECT_FLOAT_EQ(p1.m[3][0], 1.0f);
    EXPECT_FLOAT_EQ(p1.m[3][1], 1.0f);
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 4; ++col) {
            EXPECT_FLOAT_EQ(m_Device.m_Constants[51 + row][col], Bone0().m[col][row]) << row << col;
            EXPECT_FLOAT_EQ(m_Device.m_Constants[54 + row][col], p1.m[col][row]) << row << col;
        }
    EXPECT_FLOAT_EQ(m_Device.m_Constants[50][0], 1.0f);
    // A CPU copy in use binds nothing but the vertex scale.
    g_ShaderPipeline.streams[11] = {};
    instance.Flags() |= PCEntityCache::kCopyInUse;
    mesh->BindDeformStreams(&record);
    EXPECT_EQ(g_ShaderPipeline.streams[11].buffer, nullptr);
    ReleaseAllEntityBuffers();
    EXPECT_FALSE(mesh->HasSkinStreams());
}

// Skin features need a current skin context (without one the caller is told no) and a
// bone list with bones: an entity with weight streams but an empty list adds nothing.
TEST_F(SkinnedDraw, SkinFeaturesNeedAContextAndBones)
{
    UseDevice();
    Load(OneEntity({W(0, 1.0f), W(0, 1.0f), W(0, 1.0f)}, {}));
    KWGeoEntity* mesh = Mesh();
    PCEntityCache& instance = Record().m_Caches.m_pCaches[0];
    instance.Flags() |= PCEntityCache::kSkinned;
    KWSkinDrawContext ctx{m_File->Image().Header()->FindAnimSkin(kSkeleton)->Target<KWGeoAnimSkin>()->ModelRecord(0),
                          m_pSkeleton, nullptr, 0, 0};
    int32_t features = 0x40;
    g_CurrentSkinContext = nullptr;
    EXPECT_FALSE(mesh->AddSkinFeatures(&features));
    EXPECT_EQ(features, 0x40);
    g_CurrentSkinContext = &ctx;
    mesh->CreateSkinStreams(&instance, m_File->Image().Header());
    ASSERT_TRUE(mesh->HasSkinStreams());
    EXPECT_TRUE(mesh->AddSkinFeatures(&features));
    EXPECT_EQ(features, 0x40);
    ReleaseAllEntityBuffers();
}

// A display that pools vertex buffers: one shared weight stream, each sub-entity at its
// offset, named by the context's entity number.
TEST_F(SkinnedDraw, PooledWeightStreams)
{
    struct PooledDisplay : StubDisplay {
        PCVertexBufferPool pool;
        PCVertexBufferPool* GetStaticVertexPool() override { return &pool; }
    } display;
    UseDevice();
    KWDisplay* previous = g_Display;
    g_Display = &display;
    ASSERT_TRUE(display.pool.Init());
    Skin s = OneEntity({W(0, 1.0f), W(0, 1.0f), W(0, 1.0f)});
    s.entities.push_back(s.entities[0]);
    s.entities[1].entityIndex = 1;
    s.entities[1].boneLists[0].weights = {W(3, 1.0f), W(3, 1.0f), W(3, 1.0f)};
    Load(s, ThreeVertexMesh(), true);
    KWGeoEntity* second = Mesh(kMesh2);
    KWSkinLodSlot& r = Record();
    ASSERT_EQ(r.m_Caches.m_Count, 2u);
    m_pSkeleton->DrawSkin(false);
    PCEntityCache& instance = r.m_Caches.m_pCaches[1];
    g_CurrentSkinContext = &r.m_Caches.m_pRecords[1];
    second->CreateSkinStreams(&instance, m_File->Image().Header());
    const KWGeoEntityRenderData* data = second->RenderData();
    ASSERT_NE(data->m_pSharedSkin, nullptr);
    ASSERT_EQ(data->m_SkinCount, 2u);
    EXPECT_EQ(data->m_pSkinOffsets[1], 60u);
    EXPECT_EQ(static_cast<const PCRecorderBuffer*>(data->m_pSharedSkin)->data[60], 3);
    KWDrawRecord record;
    record.Init();
    record.m_pInstance = &instance;
    record.m_pSkinContext = g_CurrentSkinContext;
    second->BindDeformStreams(&record);
    EXPECT_EQ(g_ShaderPipeline.streams[11].buffer, data->m_pSharedSkin);
    EXPECT_EQ(g_ShaderPipeline.streams[11].offset, 60u);
    ReleaseAllEntityBuffers();
    EXPECT_FALSE(second->HasSkinStreams());
    g_CurrentSkinContext = nullptr;
    delete m_pSkeleton;
    m_pSkeleton = nullptr;
    m_File.reset();
    display.pool.Release();
    g_Display = previous;
}

// Nine morph targets above the threshold: the eight smallest weights are bound, in
// rising order, to streams 3-10 with c32 and c36.
TEST_F(SkinnedDraw, EightSmallestMorphTargets)
{
    UseDevice();
    MeshSpec mesh = ThreeVertexMesh();
    // Target t moves vertex v by (t * (v + 1), -t, t / 2); its fourth float is no position.
    for (int t = 0; t < 10; ++t) {
        std::vector<std::array<float, 4>> target;
        for (int v = 0; v < 3; ++v) target.push_back({float(t) * float(v + 1), -float(t), 0.5f * float(t), 7.0f});
        mesh.morphs.push_back(target);
    }
    Skin s = OneEntity({W(0, 1.0f), W(0, 1.0f), W(0, 1.0f)});
    s.channelCount = 12;
    s.morphSets = {Skin::MorphSet{10, 2, 0, {}}};
    s.entities[0].morphSet = 0;
    // The second part draws the same morphing mesh without a morph set.
    s.entities.push_back(s.entities[0]);
    s.entities[1].entityIndex = 1;
    s.entities[1].morphSet = -1;
    Load(s, mesh, true);
    // Channel 2 + t; target 4 sits at the threshold, which is not above it.
    const float weights[10] = {0.9f, 0.8f, 0.7f, 0.6f, 1e-7f, 0.5f, 0.4f, 0.3f, 0.2f, 0.1f};
    for (int t = 0; t < 10; ++t) m_pSkeleton->m_pChannels[2 + t] = weights[t];
    KWGeoEntity* m = Mesh();
    PCEntityCache& instance = Record().m_Caches.m_pCaches[0];
    m->CreateVertexData(&instance, m_File->Image().Header());
    instance.Flags() = PCEntityCache::kSkinned;
    KWSkinDrawContext ctx{m_File->Image().Header()->FindAnimSkin(kSkeleton)->Target<KWGeoAnimSkin>()->ModelRecord(0),
                          m_pSkeleton, nullptr, 0, 0};
    g_CurrentSkinContext = &ctx;
    m->CreateSkinStreams(&instance, m_File->Image().Header());
    int32_t features = 0;
    EXPECT_TRUE(m->AddSkinFeatures(&features));
    EXPECT_EQ(features, 3);
    EXPECT_EQ(KWGeoEntity::CurrentSkinMorphSet(), 0);
    KWDrawRecord record;
    record.Init();
    record.m_pInstance = &instance;
    record.m_pSkinContext = &ctx;
    m->BindDeformStreams(&record);
    const int order[8] = {9, 8, 7, 6, 5, 3, 2, 1};  // target 0 (0.9) is the ninth
    const KWGeoEntityRenderData* data = m->RenderData();
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(g_ShaderPipeline.streams[3 + i].buffer, data->m_pMorphBuffers[order[i]]) << i;
        EXPECT_FLOAT_EQ(m_Device.m_Constants[i < 4 ? 32 : 36][i % 4], weights[order[i]]) << i;
    }
    // On the CPU the additive set moves every vertex by the weighted targets.
    const uint8_t* blended = m->BlendMorphTargetsCpu(
        m_File->Image().Header()->FindAnimSkin(kSkeleton)->Target<KWGeoAnimSkin>()->MorphSet(0), m_pSkeleton, nullptr);
    // The weighted sum of t over the targets is 13.5; normals and texture coordinates stay.
    const float want[3][8] = {{13.5f, 2.0f - 13.5f, 6.75f, 1, 0, 0, 0.25f, 0.5f},
                              {27.0f, 2.0f - 13.5f, 6.75f, 1, 0, 0, 0, 0},
                              {3.0f + 40.5f, -13.5f, 6.75f, 0, 0, 1, 1, 1}};
    for (int v = 0; v < 3; ++v)
        for (int k = 0; k < 8; ++k) {
            float got;
            std::memcpy(&got, blended + 32 * v + 4 * k, 4);
            EXPECT_NEAR(got, want[v][k], 1e-4f) << "vertex " << v << " float " << k;
        }
    // Target 0 alone above the threshold: it still turns the morph feature on and is
    // bound first with its weight.
    for (int t = 0; t < 10; ++t) m_pSkeleton->m_pChannels[2 + t] = t == 0 ? 0.25f : 0.0f;
    features = 0;
    EXPECT_TRUE(m->AddSkinFeatures(&features));
    EXPECT_EQ(features, 3);
    m->BindDeformStreams(&record);
    EXPECT_EQ(g_ShaderPipeline.streams[3].buffer, data->m_pMorphBuffers[0]);
    EXPECT_EQ(g_ShaderPipeline.streams[4].buffer, nullptr);
    EXPECT_FLOAT_EQ(m_Device.m_Constants[32][0], 0.25f);
    EXPECT_FLOAT_EQ(m_Device.m_Constants[32][1], 0.0f);

    // A part without a morph set skins its mesh with no morph feature and no morph stream,
    // though the mesh has morph buffers.
    KWGeoEntity* plain = Mesh(kMesh2);
    PCEntityCache& plainInstance = Record().m_Caches.m_pCaches[1];
    plain->CreateVertexData(&plainInstance, m_File->Image().Header());
    plainInstance.Flags() = PCEntityCache::kSkinned;
    KWSkinDrawContext plainCtx{
        m_File->Image().Header()->FindAnimSkin(kSkeleton)->Target<KWGeoAnimSkin>()->ModelRecord(1), m_pSkeleton,
        nullptr, 1, 0};
    g_CurrentSkinContext = &plainCtx;
    plain->CreateSkinStreams(&plainInstance, m_File->Image().Header());
    ASSERT_NE(plain->RenderData()->m_pMorphBuffers, nullptr);
    features = 0;
    EXPECT_TRUE(plain->AddSkinFeatures(&features));
    EXPECT_EQ(features, 2);
    EXPECT_EQ(KWGeoEntity::CurrentSkinMorphSet(), -1);
    record.m_pInstance = &plainInstance;
    record.m_pSkinContext = &plainCtx;
    ClearStreams();  // as every draw does first
    plain->BindDeformStreams(&record);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(g_ShaderPipeline.streams[3 + i].buffer, nullptr) << i;
}

// A sequence set blends two neighbouring entries of its list by channel 0; past the
// list the last entry is used twice; an empty list or a missing target leaves the
// vertices.
TEST_F(SkinnedDraw, MorphSequence)
{
    MeshSpec mesh = ThreeVertexMesh();
    for (int t = 0; t < 4; ++t) mesh.morphs.push_back(std::vector<std::array<float, 4>>(3, {10.0f * float(t), 0, 0, 0}));
    Skin s = OneEntity({W(0, 1.0f), W(0, 1.0f), W(0, 1.0f)});
    s.channelCount = 1;
    s.morphSets = {Skin::MorphSet{4, 0, 1, {3, 2, 1, 0}}, Skin::MorphSet{4, 0, 1, {}}, Skin::MorphSet{4, 0, 1, {0, 7}},
                   Skin::MorphSet{4, 0, 5, {}}};
    Load(s, mesh);
    const KWGeoAnimSkin* skin = m_File->Image().Header()->FindAnimSkin(kSkeleton)->Target<KWGeoAnimSkin>();
    struct Case {
        int set;
        float channel;
        float x;
    } const cases[] = {
        {0, 2.75f, 10.0f + (0.0f - 10.0f) * 0.75f},  // entries 2 and 3: targets 1 and 0
        {0, 7.5f, 0.0f},                              // entry 3 twice
        {0, 0.0f, 30.0f},
        {1, 1.0f, 3.0f},                              // empty list: the vertex as it is
        {2, 0.5f, 3.0f},                              // target 7 missing
        {3, 0.5f, 3.0f},                              // unknown mode
    };
    PCEntityCache instance;
    for (const Case& c : cases) {
        m_pSkeleton->m_pChannels[0] = c.channel;
        const uint8_t* v = Mesh()->BlendMorphTargetsCpu(skin->MorphSet(c.set), m_pSkeleton, &instance);
        ASSERT_NE(v, nullptr);
        float x;
        std::memcpy(&x, v + 64, 4);
        EXPECT_NEAR(x, c.x, 1e-5f) << c.set << " " << c.channel;
    }
    EXPECT_TRUE(instance.Flags() & PCEntityCache::kCopyInUse);
}

// Deformer targets from the render state are clamped into the sets, negatives too.
TEST_F(SkinnedDraw, DeformerTargetsClamped)
{
    UseDevice();
    MeshSpec mesh = ThreeVertexMesh();
    mesh.deformers = {std::vector<std::array<float, 4>>(3, {0, 0, 0, 1}), std::vector<std::array<float, 4>>(3, {1, 0, 0, 1})};
    GeoFileBuilder b;
    b.AddEntityEntry(kMesh, b.AddMesh(0, mesh));
    m_File = std::make_unique<SkinFile>(b);
    ASSERT_TRUE(m_File->Linked()) << GetGeoLinkContext().m_Message;
    KWGeoEntity* m = Mesh();
    PCEntityCache instance;
    m->CreateVertexData(&instance, m_File->Image().Header());
    const KWGeoEntityRenderData* data = m->RenderData();
    ASSERT_EQ(data->m_DeformerCount, 2u);
    KWDrawRecord record;
    record.Init();
    record.m_pInstance = &instance;
    record.m_pSkinContext = nullptr;
    record.m_State.keyB[0] = uint16_t(-3);
    record.m_State.keyB[1] = 9;
    record.m_State.blendB = 64;
    m->BindDeformStreams(&record);
    EXPECT_EQ(g_ShaderPipeline.streams[3].buffer, data->m_pMorphBuffers[0]);
    EXPECT_EQ(g_ShaderPipeline.streams[4].buffer, data->m_pMorphBuffers[1]);
    EXPECT_FLOAT_EQ(m_Device.m_Constants[32][0], 0.75f);
    EXPECT_FLOAT_EQ(m_Device.m_Constants[32][1], 0.25f);
    EXPECT_FLOAT_EQ(m_Device.m_Constants[50][0], 0.0f);
}

// A model whose signature equals the skeleton's draws without a remap even from
// another skin; another layout is remapped by bone id, unmatched bones taking their
// parent's entry.
TEST_F(SkinnedDraw, BoneRemap)
{
    Skin other = TwoBones();
    other.parents = {0xFFFF, 0, 1};
    other.bindPositions = {{0, 0, 0, 0}, {0, 1, 0, 0}, {0, 2, 0, 0}};
    other.bindLocal = {};
    other.ids = {{0, 101}, {1, 555}, {2, 100}};
    other.signature[0] = 2;
    Skin same = TwoBones();  // same signature, other entry
    GeoFileBuilder b;
    b.AddEntityEntry(kMesh, b.AddMesh(0, ThreeVertexMesh()));
    b.AddEntry(kGeoAnimSkins, kSkeleton, b.AddSkin(0, TwoBones()));
    b.AddEntry(kGeoAnimSkins, 0x0D000002u, b.AddSkin(0, other));
    b.AddEntry(kGeoAnimSkins, 0x0D000003u, b.AddSkin(0, same));
    m_File = std::make_unique<SkinFile>(b);
    ASSERT_TRUE(m_File->Linked()) << GetGeoLinkContext().m_Message;
    Bind();
    KWSkinLodSlot& r = Record();
    EXPECT_EQ(r.m_pRemap, nullptr);
    EXPECT_EQ(r.m_UsedBones.m_Words[0], 3u);
    r.m_Selected.Set(m_File->File(), 0x0D000003u);
    EXPECT_TRUE(m_pSkeleton->UpdateSlotRecord(3));
    EXPECT_EQ(m_pSkeleton->GetCurrentSkinData(), nullptr);
    r.m_Selected.Set(m_File->File(), 0x0D000002u);
    EXPECT_TRUE(m_pSkeleton->UpdateSlotRecord(3));
    const uint8_t* remap = m_pSkeleton->GetCurrentSkinData();
    ASSERT_NE(remap, nullptr);
    EXPECT_EQ(remap[0], 1);  // id 101
    EXPECT_EQ(remap[1], 1);  // id 555 unknown: its parent's
    EXPECT_EQ(remap[2], 0);  // id 100
    EXPECT_EQ(r.m_UsedBones.m_Words[0], 3u);  // bone 1 and its parent
    EXPECT_FALSE(m_pSkeleton->UpdateSlotRecord(3));
    m_pSkeleton->m_RebuildRequest = 0x08;
    EXPECT_TRUE(m_pSkeleton->UpdateSlotRecord(3));
    EXPECT_EQ(m_pSkeleton->m_RebuildRequest, 0);

    // Deleting the instance frees the main slot's remap table.
    const KWBlockHeader* remapBlock = KWBlockHeader::FromData(const_cast<uint8_t*>(m_pSkeleton->GetCurrentSkinData()));
    delete m_pSkeleton;
    m_pSkeleton = nullptr;
    for (const HeapBlockInfo& block : HeapBlocks(*g_CurrentHeap))
        EXPECT_FALSE(block.header == remapBlock && !block.free) << "the remap table is still allocated";
}

// An attachment of a remapped model is placed under the skeleton's bone of the same id:
// model bone 0 is id 101, the skeleton's bone 1 (at y = 1), not its bone 0 (at x = 2).
TEST_F(SkinnedDraw, AttachmentsOfARemappedModelFollowTheirBoneById)
{
    Skin swapped = TwoBones();
    swapped.ids = {{0, 101}, {1, 100}};
    swapped.signature[0] = 2;
    Skin::ModelEntity prop;
    prop.entityIndex = 1;
    prop.bone = 0;
    swapped.attachments = {prop};
    ASSERT_NO_FATAL_FAILURE(LoadWithModel(swapped));
    ASSERT_TRUE(m_pSkeleton->UpdateSlotRecord(3));
    ASSERT_NE(m_pSkeleton->GetCurrentSkinData(), nullptr);
    View();
    m_pSkeleton->DrawModel(KWMatrix::Identity());
    std::vector<KWDrawRecord> q = Queued();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].m_pEntity, Mesh(kMesh2));
    EXPECT_FLOAT_EQ(q[0].m_World.m[3][0], 0.0f);
    EXPECT_FLOAT_EQ(q[0].m_World.m[3][1], 1.0f);
    EXPECT_FLOAT_EQ(q[0].m_World.m[0][1], 1.0f);
}

// A split entity is skinned and drawn part by part, each part with its own cache,
// context and bone list.
TEST_F(SkinnedDraw, ASplitEntityIsDrawnPartByPart)
{
    GeoFileBuilder b;
    const int first = b.AddMesh(0, ThreeVertexMesh()), second = b.AddMesh(0, ThreeVertexMesh());
    b.AddEntityEntry(kMesh, b.AddSplitEntity(0, {first, second}));
    Skin s = OneEntity({W(0, 1.0f), W(0, 1.0f), W(0, 1.0f)});
    s.entities[0].partCount = 2;
    s.entities[0].boneLists.push_back(s.entities[0].boneLists[0]);
    s.entities[0].boneLists[1].weights = {W(3, 1.0f), W(3, 1.0f), W(3, 1.0f)};  // bone 1
    b.AddEntry(kGeoAnimSkins, kSkeleton, b.AddSkin(0, s));
    m_File = std::make_unique<SkinFile>(b);
    ASSERT_TRUE(m_File->Linked()) << GetGeoLinkContext().m_Message;
    Bind();
    KWSkinLodSlot& r = Record();
    ASSERT_EQ(r.m_Caches.m_Count, 2u);
    EXPECT_FALSE(r.m_BadParts.Test(0));
    m_pSkeleton->DrawSkin(true);
    // Vertex 0 (0, 2, 0): moved by bone 0 to (2, 2, 0) in the first part, turned by bone 1
    // to (-1, 1, 0) in the second.
    EXPECT_NEAR(Vertex(r.m_Caches.m_pCaches[0], 0)[0], 2.0f, 1e-5f);
    EXPECT_NEAR(Vertex(r.m_Caches.m_pCaches[1], 0)[0], -1.0f, 1e-5f);
    EXPECT_NEAR(Vertex(r.m_Caches.m_pCaches[1], 0)[1], 1.0f, 1e-5f);
    View();
    m_pSkeleton->DrawModel(KWMatrix::Identity());
    std::vector<KWDrawRecord> q = Queued();
    ASSERT_EQ(q.size(), 2u);
    KWGeoBaseEntity* split = m_File->Image().Header()->FindEntity(kMesh)->m_Entry.Target<KWGeoBaseEntity>();
    for (uint32_t j = 0; j < 2; ++j) {
        EXPECT_EQ(q[j].m_pEntity, KWGeoAnimSkin::GetBlock(split, j)) << j;
        EXPECT_NE(q[j].m_pEntity, static_cast<void*>(split)) << j;
        EXPECT_EQ(q[j].m_pInstance, &r.m_Caches.m_pCaches[j]) << j;
        EXPECT_EQ(q[j].m_pSkinContext, &r.m_Caches.m_pRecords[j]) << j;
        EXPECT_EQ(r.m_Caches.m_pRecords[j].m_Entity, j) << j;
    }
}

// A model drawn on the skeleton's own bones (the same signature) may name a bone the
// skeleton lacks: that attachment has no bone matrix and is left out of the draw and of
// the emitter parts.
TEST_F(SkinnedDraw, AnAttachmentOnABonePastTheSkeletonIsLeftOut)
{
    Skin bigger = TwoBones();  // the skeleton's signature, a third bone
    bigger.parents = {0xFFFF, 0, 1};
    bigger.bindPositions = {{0, 0, 0, 0}, {0, 1, 0, 0}, {0, 2, 0, 0}};
    bigger.bindLocal = {};
    const Skin::ModelEntity prop = PropOnBone1();
    bigger.attachments = {prop, prop};
    bigger.attachments[1].bone = 2;
    ASSERT_NO_FATAL_FAILURE(LoadWithModel(bigger));
    ASSERT_TRUE(m_pSkeleton->UpdateSlotRecord(3));
    ASSERT_EQ(m_pSkeleton->GetCurrentSkinData(), nullptr);
    ASSERT_EQ(Record().m_Caches.m_Count, 2u);
    View();
    m_pSkeleton->DrawModel(KWMatrix::Identity());
    std::vector<KWDrawRecord> q = Queued();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].m_pInstance, &Record().m_Caches.m_pCaches[0]);
    EXPECT_FLOAT_EQ(q[0].m_World.m[3][1], 1.0f);  // under bone 1
    KWEntityInstanceList list;
    EXPECT_EQ(m_pSkeleton->GatherEmitterParts(KWMatrix::Identity(), &list), 2u);
    EXPECT_EQ(list.m_Records.GetCount(), 1);
}

// Bone hashes hide the attachments on the bone, entity hashes the entity; showing what
// is shown or hiding what is hidden changes nothing. DrawModel draws the visible parts
// with their caches and contexts, the attachments rigidly.
TEST_F(SkinnedDraw, HiddenPartsAndDrawModel)
{
    Skin s = OneEntity({W(0, 1.0f), W(0, 1.0f), W(0, 1.0f)});
    const Skin::ModelEntity prop = PropOnBone1();
    s.attachments = {prop};
    Load(s, ThreeVertexMesh(), true);
    KWSkinLodSlot& r = Record();
    ASSERT_EQ(r.m_Caches.m_Count, 2u);
    View();
    m_pSkeleton->DrawSkin(false);
    EXPECT_TRUE(r.m_Caches.m_pCaches[0].m_Words[0] & PCEntityCache::kSkinned);
    EXPECT_FALSE(r.m_Caches.m_pCaches[0].m_Words[0] & PCEntityCache::kCopyInUse);  // the shaders skin it
    m_pSkeleton->DrawModel(KWMatrix::Identity());
    std::vector<KWDrawRecord> q = Queued();
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0].m_pInstance, &r.m_Caches.m_pCaches[0]);
    EXPECT_EQ(q[0].m_pSkinContext, &r.m_Caches.m_pRecords[0]);
    EXPECT_EQ(q[0].m_pEntity, Mesh());
    EXPECT_EQ(q[1].m_pInstance, &r.m_Caches.m_pCaches[1]);  // the attachment: rigid, no context
    EXPECT_EQ(q[1].m_pSkinContext, nullptr);
    EXPECT_EQ(q[1].m_pEntity, Mesh(kMesh2));
    EXPECT_FLOAT_EQ(q[1].m_World.m[3][1], 1.0f);  // under bone 1
    EXPECT_FLOAT_EQ(q[1].m_World.m[0][1], 1.0f);
    EXPECT_EQ(g_CurrentSkinContext, nullptr);

    m_pSkeleton->SetEntityVisible(0x0E000000u | 101u, false);  // bone 1
    EXPECT_EQ(m_pSkeleton->m_HiddenDirty, 0x0F);
    m_pSkeleton->UpdateSlotRecord(3);
    EXPECT_EQ(r.m_Hidden.m_Words[0], 2u);
    m_pSkeleton->m_HiddenDirty = 0;
    m_pSkeleton->SetEntityVisible(0x0E000000u | 101u, false);
    EXPECT_EQ(m_pSkeleton->m_Hidden.GetCount(), 1);
    m_pSkeleton->SetEntityVisible(kMesh, true);
    EXPECT_EQ(m_pSkeleton->m_HiddenDirty, 0);
    m_pSkeleton->SetEntityVisible(kMesh, false);
    m_pSkeleton->UpdateSlotRecord(3);
    EXPECT_EQ(r.m_Hidden.m_Words[0], 3u);
    m_pSkeleton->DrawModel(KWMatrix::Identity());
    EXPECT_TRUE(Queued().empty());
    m_pSkeleton->SetEntityVisible(0x0E000000u | 101u, true);
    m_pSkeleton->UpdateSlotRecord(3);
    EXPECT_EQ(r.m_Hidden.m_Words[0], 1u);
}

// Each attachment draws with its own instance, the one after the skinned parts and the
// attachments before it.
TEST_F(SkinnedDraw, EveryAttachmentDrawsWithItsOwnCache)
{
    Skin s = OneEntity({W(0, 1.0f), W(0, 1.0f), W(0, 1.0f)});
    const Skin::ModelEntity prop = PropOnBone1();
    s.attachments = {prop, prop, prop};
    s.attachments[1].bone = 0;
    Load(s, ThreeVertexMesh(), true);
    KWSkinLodSlot& r = Record();
    ASSERT_EQ(r.m_Caches.m_Count, 4u);
    View();
    m_pSkeleton->DrawSkin(false);
    m_pSkeleton->DrawModel(KWMatrix::Identity());
    std::vector<KWDrawRecord> q = Queued();
    ASSERT_EQ(q.size(), 4u);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(q[i].m_pInstance, &r.m_Caches.m_pCaches[i]) << i;
    EXPECT_FLOAT_EQ(q[2].m_World.m[3][0], 2.0f);  // the second attachment under bone 0
    EXPECT_FLOAT_EQ(q[3].m_World.m[3][1], 1.0f);  // the third under bone 1

    // Hiding a bone hides exactly the attachments on it (record bits after the one
    // entity record); the others keep their own caches.
    struct Case {
        uint32_t bone;
        uint32_t hidden;
        std::vector<int> drawn;  // caches of the records still drawn
    } const cases[] = {
        {100, 0x4, {0, 1, 3}},  // bone 0: the second attachment
        {101, 0xE, {0}},        // and bone 1: the first and the third too
    };
    for (const Case& c : cases) {
        m_pSkeleton->SetEntityVisible(0x0E000000u | c.bone, false);
        m_pSkeleton->UpdateSlotRecord(3);
        EXPECT_EQ(r.m_Hidden.m_Words[0], c.hidden) << c.bone;
        m_pSkeleton->DrawModel(KWMatrix::Identity());
        q = Queued();
        ASSERT_EQ(q.size(), c.drawn.size()) << c.bone;
        for (size_t i = 0; i < q.size(); ++i) EXPECT_EQ(q[i].m_pInstance, &r.m_Caches.m_pCaches[c.drawn[i]]) << c.bone;
    }
}

// The skinned parts were culled with the animator's bounds and draw whatever their own
// box says; a rigid attachment is culled by its own box.
TEST_F(SkinnedDraw, OnlyAttachmentsCullThemselves)
{
    Skin s = OneEntity({W(0, 1.0f), W(0, 1.0f), W(0, 1.0f)});
    const Skin::ModelEntity prop = PropOnBone1();
    s.attachments = {prop};
    Load(s, ThreeVertexMesh(), true);
    View();
    SetFrustumScript([](const KWBox&) -> int32_t { return KW_FRUSTUM_OUTSIDE; });
    m_pSkeleton->DrawSkin(false);
    m_pSkeleton->DrawModel(KWMatrix::Identity());
    std::vector<KWDrawRecord> q = Queued();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].m_pEntity, Mesh());
    EXPECT_EQ(q[0].m_pSkinContext, &Record().m_Caches.m_pRecords[0]);
}

// The model's fade distance switches the distance fade on around the draw.
TEST_F(SkinnedDraw, DistanceFadeSetThenReset)
{
    GeoFileBuilder b;
    b.AddEntityEntry(kMesh, b.AddMesh(0, ThreeVertexMesh()));
    Skin s = OneEntity({W(0, 1.0f), W(0, 1.0f), W(0, 1.0f)});
    s.boxMin[0] = -3, s.boxMax[0] = 3, s.boxMin[1] = -4, s.boxMax[1] = 4;  // half diagonal 5 (z 0 to 0)
    s.boxMin[2] = s.boxMax[2] = 0;
    b.AddEntry(kGeoAnimSkins, kSkeleton, b.AddSkin(0, s));
    GeoFileBuilder::SkinEntrySpec e;
    e.switchDistance = 100.0f;
    e.fadeDistance = 60.0f;
    e.fadeMode = 3;
    b.SetSkinEntry(kSkeleton, e);
    m_File = std::make_unique<SkinFile>(b);
    ASSERT_TRUE(m_File->Linked()) << GetGeoLinkContext().m_Message;
    Bind();
    View();
    m_pSkeleton->m_CameraDistance = 56.0f;
    m_pSkeleton->DrawModel(KWMatrix::Identity());
    std::vector<KWDrawRecord> q = Queued();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].m_FadeOn, 1);
    EXPECT_EQ(q[0].m_FadeExempt, 3u);
    // Fade end 95 (switch distance - half diagonal), start min(95, 60).
    const float k = g_ProjectionDepthScale;
    EXPECT_FLOAT_EQ(q[0].m_FadeEnd, 95.0f * k);
    EXPECT_FLOAT_EQ(q[0].m_FadeScale, 1.0f / (60.0f * k - 95.0f * k));
    EXPECT_EQ(g_DistanceFade.m_On, 0);
    m_pSkeleton->m_CameraDistance = 54.0f;  // nearer than 60 - 5: no fade
    m_pSkeleton->DrawModel(KWMatrix::Identity());
    q = Queued();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].m_FadeOn, 0);
}

// Render picks the LOD index from the pass bits and draws only with bit 1.
TEST_F(SkinnedDraw, RenderPassBits)
{
    Load(OneEntity({W(0, 1.0f), W(0, 1.0f), W(0, 1.0f)}));
    m_pSkeleton->SetAltModel(m_File->File(), kSkeleton);
    struct Case {
        uint32_t pass;
        int slot;
        uint32_t draws;
    } const cases[] = {{2, 3, 1}, {2 | 4, 1, 1}, {2 | 8, 3, 1}, {1, 3, 0}};
    View();
    for (const Case& c : cases) {
        g_RenderPassFlags = c.pass;
        const KWRenderState parent = KWRenderState::Default();
        m_pSkeleton->Render(KWMatrix::Identity(), &parent);
        EXPECT_EQ(m_pSkeleton->m_CurrentSlot, c.slot) << c.pass;
        EXPECT_EQ(Queued().size(), c.draws) << c.pass;
    }
    // Bit 3 asks for LOD index 2, whose slot map entry is 3 (slot 2 is empty).
    EXPECT_EQ(m_pSkeleton->m_SlotMap[2], 3);
    EXPECT_EQ(m_pSkeleton->m_SlotMap[1], 1);
    // With slot 2 bound, bit 3 draws from it; bit 2 too, slot 1 naming the same model.
    m_pSkeleton->m_SlotRefs[2].Set(m_File->File(), kSkeleton);
    m_pSkeleton->SetAltModel(m_File->File(), kSkeleton);
    for (const uint32_t pass : {2u | 8u, 2u | 4u}) {
        g_RenderPassFlags = pass;
        const KWRenderState parent = KWRenderState::Default();
        m_pSkeleton->Render(KWMatrix::Identity(), &parent);
        EXPECT_EQ(m_pSkeleton->m_CurrentSlot, 2) << pass;
        EXPECT_EQ(Queued().size(), 1u) << pass;
    }
}

// The LOD chain under the minimum and maximum levels; the choice is made once a frame.
TEST_F(SkinnedDraw, LodChoice)
{
    GeoFileBuilder b;
    b.AddEntityEntry(kMesh, b.AddMesh(0, ThreeVertexMesh()));
    const Skin s = OneEntity({W(0, 1.0f), W(0, 1.0f), W(0, 1.0f)});
    for (uint32_t i = 0; i < 3; ++i) {
        b.AddEntry(kGeoAnimSkins, kSkeleton + i, b.AddSkin(0, s));
        GeoFileBuilder::SkinEntrySpec e;
        e.next = i < 2 ? i + 1 : 0;
        e.switchDistance = i < 2 ? 10.0f * float(i + 1) : 0.0f;
        b.SetSkinEntry(kSkeleton + i, e);
    }
    m_File = std::make_unique<SkinFile>(b);
    ASSERT_TRUE(m_File->Linked()) << GetGeoLinkContext().m_Message;
    Bind();
    struct Case {
        int minimum, maximum;
        HashCode want;
        int level;
    } const cases[] = {
        {0, 10, kSkeleton + 2, 2},  // no views: 10,000 away, to the chain's end
        {0, 0, kSkeleton, 0},       // maximum 0: the top entry
        {2, 10, kSkeleton + 2, 2},
        {0, 1, kSkeleton + 1, 1},
    };
    for (const Case& c : cases) {
        m_pSkeleton->m_MinLodLevel = uint8_t(c.minimum);
        m_pSkeleton->m_MaxLodLevel = uint8_t(c.maximum);
        Record().m_FrameStamp = g_Timer.m_FrameCount - 1;
        KWGeoTableEntry* e = m_pSkeleton->ChooseLodModel(3, KWVector{0, 0, 0, 1});
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->m_Code, c.want) << c.minimum << " " << c.maximum;
        EXPECT_EQ(Record().m_Level, c.level);
        EXPECT_EQ(Record().m_Bound.m_Code, c.want);
    }
    // Chosen once a frame: a changed limit waits for the next frame.
    m_pSkeleton->m_MaxLodLevel = 0;
    EXPECT_EQ(m_pSkeleton->ChooseLodModel(3, KWVector{0, 0, 0, 1})->m_Code, kSkeleton + 1);
    m_pSkeleton->SetMinLodLevel(12);
    EXPECT_EQ(m_pSkeleton->m_MinLodLevel, 10);
    EXPECT_EQ(m_pSkeleton->m_MaxLodLevel, 10);
    m_pSkeleton->SetMaxLodLevel(3);
    EXPECT_EQ(m_pSkeleton->m_MinLodLevel, 3);
}

// Collision uses slot 0, which only a caller binds: empty, nothing is offered; bound,
// its collidable parts are, skinned on the CPU first.
TEST_F(SkinnedDraw, CollidePartsUsesSlotZero)
{
    MeshSpec mesh = ThreeVertexMesh();
    mesh.flags |= 0x100;
    Load(OneEntity({W(3, 1.0f), W(0, 1.0f), W(0, 1.0f)}), mesh);
    KWCollisionList list;
    EXPECT_FALSE(m_pSkeleton->UpdateSlotRecord(0));  // no record yet: nothing bound
    EXPECT_EQ(m_pSkeleton->m_pSlots[0], nullptr);
    EXPECT_FALSE(m_pSkeleton->PrepareSlot(0));
    EXPECT_EQ(m_pSkeleton->CollideParts(KWMatrix::Identity(), &list, 0), 0u);
    m_pSkeleton->m_SlotRefs[0].Set(m_File->File(), kSkeleton);
    KWGeoTableEntry* chosen = m_pSkeleton->ChooseLodModel(0, KWVector{0, 0, 0, 1});
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->m_Code, kSkeleton);
    EXPECT_EQ(m_pSkeleton->m_CurrentSlot, 0);
    EXPECT_EQ(m_pSkeleton->m_pSlots[0]->m_Bound.m_Code, kSkeleton);
    EXPECT_EQ(m_pSkeleton->CollideParts(KWMatrix::Identity(), &list, 0), 1u);
    const PCEntityCache& c = m_pSkeleton->m_pSlots[0]->m_Caches.m_pCaches[0];
    ASSERT_NE(c.m_pBlockA, nullptr);
    EXPECT_NEAR(Vertex(c, 0)[0], -1.0f, 1e-5f);
    EXPECT_EQ(m_pSkeleton->m_CurrentSlot, 0);
}

// Only the parts that are shown and carry collision flag 0x100 are offered: the skinned
// mesh and a rigid attachment on bone 1, each with or without the flag, shown or hidden.
TEST_F(SkinnedDraw, CollidePartsOffersOnlyShownPartsWithTheCollisionFlag)
{
    Skin s = OneEntity({W(3, 1.0f), W(0, 1.0f), W(0, 1.0f)});
    s.attachments = {PropOnBone1()};
    Load(s, ThreeVertexMesh(), true);
    m_pSkeleton->m_SlotRefs[0].Set(m_File->File(), kSkeleton);
    struct Case {
        bool meshFlag, propFlag, hideMesh, hideProp;
        uint32_t offered;
    } const cases[] = {
        {true, true, false, false, 2},
        {true, false, false, false, 1},  // the attachment cannot collide
        {false, true, false, false, 1},  // nor the mesh
        {false, false, false, false, 0},
        {true, true, true, false, 1},    // the mesh is hidden
        {true, true, false, true, 1},    // bone 1 and its attachment are hidden
        {false, true, false, true, 0},
        {true, false, true, false, 0},
    };
    for (const Case& c : cases) {
        const auto set = [](KWGeoEntity* e, bool on) { e->m_Entity.m_Flags = on ? e->Flags() | 0x100u : e->Flags() & ~0x100u; };
        set(Mesh(kMesh), c.meshFlag);
        set(Mesh(kMesh2), c.propFlag);
        m_pSkeleton->SetEntityVisible(kMesh, !c.hideMesh);
        m_pSkeleton->SetEntityVisible(0x0E000000u | 101u, !c.hideProp);
        KWCollisionList list;
        EXPECT_EQ(m_pSkeleton->CollideParts(KWMatrix::Identity(), &list, 0), c.offered)
            << c.meshFlag << c.propFlag << c.hideMesh << c.hideProp;
    }
}

// Skin models are checked at link: a table of corruptions, each rejected.
TEST(SkinModelLink, MalformedModelsRejected)
{
    struct Case {
        const char* what;
        void (*change)(Skin&);
    } const cases[] = {
        {"entity past the table", [](Skin& s) { s.entities[0].entityIndex = 5; }},
        {"attachment bone", [](Skin& s) { s.attachments = {s.entities[0]}; s.attachments[0].bone = 2; }},
        {"bone number", [](Skin& s) { s.entities[0].boneLists[0].bones = {0, 2}; }},
        {"bone count", [](Skin& s) { s.entities[0].boneLists[0].countOverride = 100000; }},
        {"morph set", [](Skin& s) { s.entities[0].morphSet = 3; }},
        {"too many records", [](Skin& s) { s.entitiesB.assign(128, s.entities[0]); }},
        {"A and B records over 128 together", [](Skin& s) {
             s.entities.assign(100, s.entities[0]);
             s.entitiesB.assign(29, s.entities[0]);
         }},
        {"a B record past the table", [](Skin& s) { s.entitiesB = {s.entities[0]}; s.entitiesB[0].entityIndex = 5; }},
    };
    for (const Case& c : cases) {
        Skin s = OneEntity({W(0, 1.0f)});
        c.change(s);
        GeoFileBuilder b;
        b.AddEntityEntry(kMesh, b.AddMesh(0, ThreeVertexMesh()));
        b.AddEntry(kGeoAnimSkins, kSkeleton, b.AddSkin(0, s));
        GeoFileBuilder::Built built = b.Build();
        EXPECT_FALSE(FuzzLinkGeoImage(built.image.Data(), built.size)) << c.what;
    }
    // A bone list whose weights lie outside the skin's part: its list (count 2, bones at
    // +12, weights at +16) found in the built file and its weights offset pointed far away.
    {
        GeoFileBuilder b;
        b.AddEntityEntry(kMesh, b.AddMesh(0, ThreeVertexMesh()));
        b.AddEntry(kGeoAnimSkins, kSkeleton, b.AddSkin(0, OneEntity({W(0, 1.0f)})));
        GeoFileBuilder::Built built = b.Build();
        const int32_t list[4] = {2, 8, 8, 0x100};
        uint8_t* at = nullptr;
        for (size_t i = 0; i + sizeof(list) <= built.size && !at; i += 4)
            if (!std::memcmp(built.Data() + i, list, sizeof(list))) at = built.Data() + i;
        ASSERT_NE(at, nullptr);
        const int32_t far = 0x01000000;
        std::memcpy(at + 8, &far, 4);
        EXPECT_FALSE(FuzzLinkGeoImage(built.image.Data(), built.size)) << "weights outside the part";
    }
    // The most parts a record can have (leaf counts are 16-bit), each with its bone list,
    // link.
    {
        Skin s = OneEntity({W(0, 1.0f)});
        s.entities[0].partCount = 0xFFFF;
        s.entities[0].boneLists.resize(0xFFFF, s.entities[0].boneLists[0]);
        GeoFileBuilder b;
        b.AddEntityEntry(kMesh, b.AddMesh(0, ThreeVertexMesh()));
        b.AddEntry(kGeoAnimSkins, kSkeleton, b.AddSkin(0, s));
        GeoFileBuilder::Built built = b.Build();
        EXPECT_TRUE(FuzzLinkGeoImage(built.image.Data(), built.size)) << "65535 parts";
    }
    // An empty bone list names no bone numbers: without a bones offset it links. Its list
    // (count 0, bones at +12, weights at +12) found in the built file.
    {
        GeoFileBuilder b;
        b.AddEntityEntry(kMesh, b.AddMesh(0, ThreeVertexMesh()));
        b.AddEntry(kGeoAnimSkins, kSkeleton, b.AddSkin(0, OneEntity({W(5, 1.0f), W(5, 1.0f), W(5, 1.0f)}, {})));
        GeoFileBuilder::Built built = b.Build();
        const int32_t list[3] = {0, 8, 4};
        uint8_t* at = nullptr;
        for (size_t i = 0; i + sizeof(list) <= built.size && !at; i += 4)
            if (!std::memcmp(built.Data() + i, list, sizeof(list))) at = built.Data() + i;
        ASSERT_NE(at, nullptr);
        const int32_t none = 0;
        std::memcpy(at + 4, &none, 4);
        EXPECT_TRUE(FuzzLinkGeoImage(built.image.Data(), built.size)) << "an empty bone list without bones";
    }
    // Weights too short for the entity are found when the model is bound: the part is
    // not drawn.
    Skin s = OneEntity({W(0, 1.0f)});
    GeoFileBuilder b;
    b.AddEntityEntry(kMesh, b.AddMesh(0, ThreeVertexMesh()));
    b.AddEntry(kGeoAnimSkins, kSkeleton, b.AddSkin(0, s));
    SkinFile f(b);
    ASSERT_TRUE(f.Linked()) << GetGeoLinkContext().m_Message;
    std::unique_ptr<KWItemRender_SkinAnim> skeleton(f.BuildSkeleton());
    skeleton->SetMainModel(f.File(), kSkeleton);
    skeleton->SelectSlot(3)->m_Selected.Set(f.File(), kSkeleton);
    skeleton->UpdateSlotRecord(3);
    EXPECT_TRUE(skeleton->m_pSlots[3]->m_BadParts.Test(0));
}
