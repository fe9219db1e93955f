// The mesh record executors on the recording device: one strip draw a shown face group
// from its start index, the fade constants a group, colour sets, the group blend
// states, the flat reflection colours, the CPU copy through the dynamic ring and the
// resting state every executor leaves.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "Kordwell/pc/PCDeviceRecorder.h"
#include "Kordwell/pc/PCShaderPipeline.h"
#include "Kordwell/pc/PCStateCache.h"
#include "Kordwell/render/KWDistanceFade.h"
#include "Kordwell/render/KWDrawRecord.h"
#include "Kordwell/render/KWDynamicBufferRing.h"
#include "Kordwell/render/KWFrustum.h"
#include "Kordwell/render/KWRenderState.h"
#include "Kordwell/render/KWTexture.h"
#include "Kordwell/render/KWTextureSwapList.h"
#include "Kordwell/render/KWViewWnd.h"
#include "Kordwell/render/PCEntityCache.h"
#include "Kordwell/world/KWGeoEntity.h"
#include "Kordwell/world/KWGeoEntityRenderData.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/GeoImageFixture.h"
#include "tests/support/engine/StubDisplay.h"

using namespace TestSupport;
using namespace PCDev;

namespace {

constexpr HashCode kMesh = 0x02000001u;

// The recording device, keeping every upload of the fade register c33.
struct FadeRecorder : PCDeviceRecorder {
    using PCDeviceRecorder::PCDeviceRecorder;
    std::vector<std::array<float, 4>> c33;
    // The cull mode each indexed draw was made with.
    std::vector<uint32_t> cullAtDraw;
    // The texture sampling and mapping each indexed draw was made with.
    struct Mapping {
        uint32_t addressU, addressV, texCoordIndex;
        int32_t feature;
        std::array<std::array<float, 4>, 3> env;  // c9-c11
    };
    std::vector<Mapping> mappingAtDraw;
    // The depth, stage 1 and shader states each indexed draw was made with.
    struct States {
        uint32_t zFunc, zWrite, stage1ColourOp;
        int32_t shaderType, declaration;
    };
    std::vector<States> statesAtDraw;
    int32_t SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count) override
    {
        if (start == 33 && count == 1) c33.push_back({data[0], data[1], data[2], data[3]});
        return PCDeviceRecorder::SetVertexShaderConstantF(start, data, count);
    }
    int32_t DrawIndexedPrimitive(uint32_t type, int32_t baseVertex, uint32_t minIndex, uint32_t vertices,
                                 uint32_t startIndex, uint32_t count) override
    {
        cullAtDraw.push_back(m_RenderStates[RS_CULLMODE]);
        Mapping m{m_SamplerStates[0][SAMP_ADDRESSU], m_SamplerStates[0][SAMP_ADDRESSV],
                  m_StageStates[0][TSS_TEXCOORDINDEX], g_ShaderPipeline.currentFeature, {}};
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 4; ++col) m.env[size_t(row)][size_t(col)] = m_Constants[9 + row][col];
        mappingAtDraw.push_back(m);
        statesAtDraw.push_back({m_RenderStates[RS_ZFUNC], m_RenderStates[RS_ZWRITEENABLE],
                                m_StageStates[1][TSS_COLOROP], g_ShaderPipeline.currentType,
                                g_ShaderPipeline.currentDeclaration});
        return PCDeviceRecorder::DrawIndexedPrimitive(type, baseVertex, minIndex, vertices, startIndex, count);
    }
};

// A display whose dynamic ring is one recorder buffer a slot; a slot can be made to fail.
struct ExecDisplay : StubDisplay {
    int drawCalls = 0;
    int failSlot = -1;
    std::vector<uint32_t> slots;
    PCDeviceVertexBuffer* ring[16] = {};
    KWVector cameraDirection{0, 0, 1, 0};
    bool reflectionTexture = false;  // whether a reflection target texture binds
    void CountDrawCall() override { ++drawCalls; }
    bool BindReflectionTexture(uint32_t, const KWMatrix&) override { return reflectionTexture; }
    KWVector GetCameraDirection() override { return cameraDirection; }
    PCDeviceVertexBuffer* UploadDynamicVertices(uint32_t slot, const void* v, uint32_t count, uint32_t* offset) override
    {
        *offset = 0;
        slots.push_back(slot);
        if (int(slot) == failSlot) return nullptr;
        if (!ring[slot]) g_Device->CreateVertexBuffer(count * 36, USAGE_DYNAMIC | USAGE_WRITEONLY, &ring[slot]);
        void* data = nullptr;
        g_Device->LockVertexBuffer(ring[slot], 0, count * 36, &data, LOCK_DISCARD);
        std::memcpy(data, v, count * 32);
        g_Device->UnlockVertexBuffer(ring[slot]);
        return ring[slot];
    }
};

int32_t Inside(const KWBox&) { return KW_FRUSTUM_INSIDE; }

struct MeshExec : ::testing::Test {
    void SetUp() override
    {
        m_SavedDevice = g_Device;
        m_SavedDisplay = g_Display;
        g_Device = &m_Device;
        g_Display = &m_Display;
        ClearRenderStateCache();
        SetCurrentView(&m_View);
        SetFrustumScript(&Inside);
        m_SavedState = g_CurrentRenderState;
        g_CurrentRenderState = KWRenderState::Default();
        g_DistanceFade = KWDistanceFade{};
        KWDynamicBufferRing::s_Slot = 0;
    }
    void TearDown() override
    {
        for (PCDeviceVertexBuffer* b : m_Display.ring)
            if (b) m_Device.ReleaseVertexBuffer(b);
        ReleaseAllEntityBuffers();
        m_Instance.Clear();
        m_File.reset();
        SetFrustumScript(nullptr);
        SetCurrentView(nullptr);
        SetCurrentGeoImage(nullptr);
        g_CurrentRenderState = m_SavedState;
        g_DistanceFade = KWDistanceFade{};
        g_Display = m_SavedDisplay;
        g_Device = m_SavedDevice;
        ClearRenderStateCache();
    }
    KWGeoEntity* Load(const MeshSpec& spec, const std::vector<GeoFileBuilder::Texture>& textures = {})
    {
        GeoFileBuilder b;
        for (size_t i = 0; i < textures.size(); ++i) b.AddTexture(HashCode(0x06000001u + i), textures[i]);
        b.AddEntityEntry(kMesh, b.AddMesh(0, spec));
        m_File = std::make_unique<GeoImageFixture>(b.Build());
        EXPECT_TRUE(m_File->Link()) << GetGeoLinkContext().m_Message;
        SetCurrentGeoImage(m_File->Header());
        return m_File->Header()->FindEntity(kMesh)->m_Entry.Target<KWGeoEntity>();
    }
    // Queues the mesh and takes its one record out of the view's buckets.
    KWDrawRecord Queue(KWGeoEntity* e)
    {
        e->Draw(&m_Instance, 1);
        KWDrawRecord out{};
        int n = 0;
        for (KWRenderBucket& b : m_View.m_Buckets) {
            for (KWDrawRecord& r : b) out = r, ++n;
            b.Empty();
        }
        EXPECT_EQ(n, 1);
        return out;
    }
    void ExpectResting(const char* what)
    {
        SCOPED_TRACE(what);
        EXPECT_EQ(m_Device.m_RenderStates[RS_ALPHABLENDENABLE], 0u);
        EXPECT_EQ(m_Device.m_RenderStates[RS_ZWRITEENABLE], 1u);
        EXPECT_EQ(m_Device.m_RenderStates[RS_ZFUNC], 4u);
        EXPECT_EQ(m_Device.m_RenderStates[RS_FOGENABLE], 0u);
        EXPECT_EQ(m_Device.m_RenderStates[RS_FILLMODE], 3u);
        EXPECT_EQ(m_Device.m_RenderStates[RS_ALPHAREF], 0u);
        EXPECT_EQ(m_Device.m_Textures[1], nullptr);
    }

    FadeRecorder m_Device{PCPresentParams{}, PCDeviceCaps{}};
    ExecDisplay m_Display;
    PCDevice* m_SavedDevice = nullptr;
    KWDisplay* m_SavedDisplay = nullptr;
    KWViewWnd m_View;
    PCEntityCache m_Instance;
    std::unique_ptr<GeoImageFixture> m_File;
    KWRenderState m_SavedState;
};

// Groups of 2, 1 (hidden) and 3 primitives: strips at 0, 4 and 7.
MeshSpec ThreeGroups()
{
    MeshSpec s;
    s.groups = {MeshGroupSpec{2, 0}, MeshGroupSpec{1, 0, KWGeoFaceGroup::kHidden}, MeshGroupSpec{3, 0}};
    s.vertices = {{{0, 0, 0, 0, 0, 1, 0, 0}}, {{1, 0, 0, 0, 0, 1, 1, 0}}, {{0, 1, 0, 0, 0, 1, 0, 1}},
                  {{1, 1, 0, 0, 0, 1, 1, 1}}};
    return s;
}

// The record executors: the first three draw a mesh's groups one by one.
const struct Executor {
    const char* name;
    void (*exec)(KWDrawRecord*);
    bool shaders;
} kExecutors[] = {
    {"shader", &KWGeoEntity::DrawRecordShader, true},
    {"fixed", &KWGeoEntity::DrawRecordFixed, false},
    {"reflection", &KWGeoEntity::DrawRecordReflection, true},
    {"projected reflection", &KWGeoEntity::DrawRecordProjectedReflection, true},
};
constexpr int kGroupExecutors = 3;

}  // namespace

TEST_F(MeshExec, OneStripDrawAShownGroupAndTheRestingStateAfterEveryExecutor)
{
    // The last group blends: blending is switched off again after it.
    MeshSpec s = ThreeGroups();
    s.groups[2].flags = KWGeoFaceGroup::kBlendA;
    for (const Executor& c : kExecutors) {
        SCOPED_TRACE(c.name);
        KWGeoEntity* e = Load(s);
        m_Display.m_UseShaders = c.shaders;
        KWDrawRecord r = Queue(e);
        m_Device.m_BufferDraws.clear();
        m_Display.drawCalls = 0;
        // States a draw may change, set the other way first.
        SetRenderStateCached(RS_FILLMODE, 2);
        SetRenderStateCached(RS_ALPHAREF, 7);
        SetRenderStateCached(RS_FOGENABLE, 1);
        SetRenderStateCached(RS_LIGHTING, 1);
        c.exec(&r);
        // The fixed path leaves its lighting off; the vertex-shader paths do not touch it.
        EXPECT_EQ(m_Device.m_RenderStates[RS_LIGHTING], c.shaders ? 1u : 0u);
        ASSERT_EQ(m_Device.m_BufferDraws.size(), 2u);
        EXPECT_EQ(m_Display.drawCalls, 2);
        const uint32_t starts[2] = {0, 7}, counts[2] = {2, 3};
        for (int i = 0; i < 2; ++i) {
            const PCDeviceRecorder::BufferDraw& d = m_Device.m_BufferDraws[size_t(i)];
            EXPECT_EQ(d.type, PT_TRIANGLESTRIP);
            EXPECT_TRUE(d.indexed);
            EXPECT_EQ(d.startIndex, starts[i]);
            EXPECT_EQ(d.count, counts[i]);
            // The entity's own static buffer, 32 bytes a vertex.
            EXPECT_EQ(d.buffer, e->RenderData()->m_pOwnBuffer);
            EXPECT_EQ(d.stride, 32u);
        }
        ExpectResting(c.name);
    }
    // The shadow stages draw only the groups whose texture receives shadows: none here.
    for (auto exec : {&KWGeoEntity::DrawRecordShaderShadowStage, &KWGeoEntity::DrawRecordFixedShadowStage}) {
        KWGeoEntity* e = Load(s);
        KWDrawRecord r = Queue(e);
        m_Device.m_BufferDraws.clear();
        exec(&r);
        EXPECT_TRUE(m_Device.m_BufferDraws.empty());
        ExpectResting("shadow stage");
    }
}

// A two-sided group (flag 0x40) draws without culling, on every executor that draws
// groups; the groups around it, and the state after it, cull counter-clockwise.
TEST_F(MeshExec, TwoSidedGroupsDrawWithoutCulling)
{
    MeshSpec s = ThreeGroups();
    s.groups = {MeshGroupSpec{2, 0}, MeshGroupSpec{1, 0, KWGeoFaceGroup::kTwoSided}, MeshGroupSpec{3, 0}};
    constexpr uint32_t kNone = 1, kCcw = 3;
    for (int i = 0; i < kGroupExecutors; ++i) {
        const Executor& c = kExecutors[i];
        SCOPED_TRACE(c.name);
        KWGeoEntity* e = Load(s);
        m_Display.m_UseShaders = c.shaders;
        KWDrawRecord r = Queue(e);
        SetRenderStateCached(RS_CULLMODE, kCcw);
        m_Device.cullAtDraw.clear();
        c.exec(&r);
        EXPECT_EQ(m_Device.cullAtDraw, (std::vector<uint32_t>{kCcw, kNone, kCcw}));
        EXPECT_EQ(m_Device.m_RenderStates[RS_CULLMODE], kCcw);
    }
}

TEST_F(MeshExec, FadeConstantsAGroup)
{
    // Fade sets 0, 1 and 9 with exempt mask 0x2: only set 1 draws unfaded; a set beyond
    // the mask's 8 bits is never exempt.
    MeshSpec s = ThreeGroups();
    s.groups = {MeshGroupSpec{1, 0, 0, 0, 0, 0}, MeshGroupSpec{1, 0, 0, 0, 0, 1}, MeshGroupSpec{1, 0, 0, 0, 0, 9}};
    KWGeoEntity* e = Load(s);
    g_DistanceFade = {1, 0x2, 10.0f, 30.0f};
    KWDrawRecord r = Queue(e);
    ASSERT_EQ(r.m_FadeOn, 1);
    m_Device.c33.clear();
    KWGeoEntity::DrawRecordShader(&r);
    const float k = g_ProjectionDepthScale;
    ASSERT_EQ(m_Device.c33.size(), 3u);
    for (int i : {0, 2}) {
        EXPECT_FLOAT_EQ(m_Device.c33[size_t(i)][2], r.m_FadeEnd) << i;
        EXPECT_FLOAT_EQ(m_Device.c33[size_t(i)][3], r.m_FadeScale) << i;
    }
    EXPECT_FLOAT_EQ(m_Device.c33[1][2], -1000.0f * k);
    EXPECT_FLOAT_EQ(m_Device.c33[1][3], 1.0f);
    // The shadow stage uploads none.
    m_Device.c33.clear();
    KWGeoEntity::DrawRecordShaderShadowStage(&r);
    EXPECT_TRUE(m_Device.c33.empty());
}

TEST_F(MeshExec, ColourSetsOnStreamsOneAndTwo)
{
    MeshSpec s = ThreeGroups();
    s.colours = {1, 2, 3, 4};
    s.colourSets = {{5, 6, 7, 8}};  // two sets in all
    KWGeoEntity* e = Load(s);
    KWDrawRecord r = Queue(e);
    KWGeoEntity::DrawRecordShader(&r);  // makes nothing new; the buffers exist since queueing
    PCDeviceVertexBuffer** sets = e->RenderData()->m_pColourSets;
    struct Case {
        int16_t a, b;
        PCDeviceVertexBuffer *one, *two;
        bool second;
    } cases[] = {
        {0, 5, sets[0], sets[1], true},   // set A 0: sets 0 and 1 whatever B is
        {1, 0, sets[1], sets[0], true},
        {7, 9, sets[1], sets[1], true},   // clamped to the last set
        {-3, 1, sets[0], sets[1], true},  // negatives count as set 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a);
        r.m_State.keyA[0] = uint16_t(c.a), r.m_State.keyA[1] = uint16_t(c.b);
        r.m_State.blendA = 64;
        ClearStreams();
        EXPECT_EQ(e->BindColourSets(r.m_pGeoImage, &r), c.second);
        EXPECT_EQ(g_ShaderPipeline.streams[1].buffer, c.one);
        EXPECT_EQ(g_ShaderPipeline.streams[2].buffer, c.two);
        EXPECT_EQ(g_ShaderPipeline.argbInterp, 0.25f);
    }
    // A mesh with its vertex colours alone: set 0 on both streams, and no second set.
    MeshSpec one = ThreeGroups();
    one.colours = {1, 2, 3, 4};
    KWGeoEntity* single = Load(one);
    KWDrawRecord rs = Queue(single);
    for (int16_t a : {0, 1, 5}) {
        SCOPED_TRACE(a);
        rs.m_State.keyA[0] = uint16_t(a), rs.m_State.keyA[1] = uint16_t(a);
        ClearStreams();
        EXPECT_FALSE(single->BindColourSets(rs.m_pGeoImage, &rs));
        PCDeviceVertexBuffer* set0 = single->RenderData()->m_pColourSets[0];
        EXPECT_EQ(g_ShaderPipeline.streams[1].buffer, set0);
        EXPECT_EQ(g_ShaderPipeline.streams[2].buffer, set0);
    }
    // Once the device buffers are released there is no set to bind, and no second set.
    ReleaseAllEntityBuffers();
    ASSERT_EQ(single->RenderData()->m_pColourSets, nullptr);
    ClearStreams();
    EXPECT_FALSE(single->BindColourSets(rs.m_pGeoImage, &rs));
    EXPECT_EQ(g_ShaderPipeline.streams[1].buffer, nullptr);
    EXPECT_EQ(g_ShaderPipeline.streams[2].buffer, nullptr);
}

// A render state's swap list replaces the textures of the instance's table; the table is
// filled again when the state carries another list, or none.
TEST_F(MeshExec, ASwapListReplacesTheTexturesOfTheInstance)
{
    MeshSpec s = ThreeGroups();
    s.textures = {0, 1};
    s.groups = {MeshGroupSpec{1, 0}, MeshGroupSpec{1, 1}};
    KWGeoEntity* e = Load(s, {GeoFileBuilder::Texture{}, GeoFileBuilder::Texture{}});
    KWDrawRecord r = Queue(e);
    KWTexture* first = m_File->Header()->GetTexture(0x06000001u);
    KWTexture* second = m_File->Header()->GetTexture(0x06000002u);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    e->BuildInstanceTextureTable(r.m_pGeoImage, &m_Instance, r.m_State);
    EXPECT_EQ(e->MaterialTexture(r.m_pGeoImage, &m_Instance, 0), first);
    EXPECT_EQ(e->MaterialTexture(r.m_pGeoImage, &m_Instance, 1), second);
    EXPECT_EQ(e->MaterialTexture(r.m_pGeoImage, &m_Instance, -1), nullptr);

    // Every texture drawn as the second.
    auto* swaps = new KWTextureSwapList();
    swaps->m_Entries.Add({KWTextureSwapList::kEveryTexture, -1, Platform::ToAddr32(second), 0});
    r.m_State.value = Platform::ToAddr32(swaps);
    KWGeoEntity::DrawRecordShader(&r);
    EXPECT_EQ(e->MaterialTexture(r.m_pGeoImage, &m_Instance, 0), second);
    EXPECT_EQ(e->MaterialTexture(r.m_pGeoImage, &m_Instance, 1), second);
    // Without the list: the file's own again.
    r.m_State.value = 0;
    KWGeoEntity::DrawRecordFixed(&r);
    EXPECT_EQ(e->MaterialTexture(r.m_pGeoImage, &m_Instance, 0), first);
    EXPECT_EQ(e->MaterialTexture(r.m_pGeoImage, &m_Instance, 1), second);
    delete swaps;
}

TEST_F(MeshExec, GroupBlendModes)
{
    struct Case {
        uint8_t mode;
        uint32_t blendOp, destBlend, alphaRef, fogColour;
        bool blended;
    } cases[] = {
        {0, 1, 6, 150, 0x00FF0000u, false},
        {4, 1, 6, 150, 0x00FF0000u, false},  // mode 4 follows mode 0's rules
        {1, 1, 2, 0, 0, true},               // additive: black fog
        {2, 3, 2, 0, 0, true},               // subtractive
    };
    KWGeoEntity* e = Load(ThreeGroups());
    KWDrawRecord r = Queue(e);
    r.m_Fog.m_Colour = 0x000000FFu;  // red in memory order: exchanged for the device
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        KWGeoFaceGroup g{};
        g.m_BlendMode = c.mode;
        SetRenderStateCached(RS_ALPHABLENDENABLE, 0);
        SetRenderStateCached(RS_FOGCOLOR, 0x12345678u);
        SetRenderStateCached(RS_ALPHAFUNC, 8);
        KWGeoEntity::SetGroupBlendStates(true, &r, g);
        EXPECT_EQ(m_Device.m_RenderStates[RS_BLENDOP], c.blendOp);
        EXPECT_EQ(m_Device.m_RenderStates[RS_DESTBLEND], c.destBlend);
        EXPECT_EQ(m_Device.m_RenderStates[RS_SRCBLEND], 5u);
        EXPECT_EQ(m_Device.m_RenderStates[RS_ALPHAFUNC], 5u);  // greater
        EXPECT_EQ(m_Device.m_RenderStates[RS_ALPHAREF], c.alphaRef);
        EXPECT_EQ(m_Device.m_RenderStates[RS_FOGCOLOR], c.fogColour);
        EXPECT_EQ(m_Device.m_RenderStates[RS_ALPHABLENDENABLE], c.blended ? 1u : 0u);
    }
    // A translucent record blends mode-0 groups instead of testing alpha.
    r.m_State.flags = 0x2;
    KWGeoFaceGroup g{};
    KWGeoEntity::SetGroupBlendStates(false, &r, g);
    EXPECT_EQ(m_Device.m_RenderStates[RS_ALPHABLENDENABLE], 1u);
    EXPECT_EQ(m_Device.m_RenderStates[RS_ALPHAREF], 0u);
}

TEST_F(MeshExec, FlatReflectionColours)
{
    KWGeoEntity* e = Load(ThreeGroups());
    KWDrawRecord r = Queue(e);
    ASSERT_EQ(r.m_State.alpha, 0x7fff);
    KWGeoEntity::DrawRecordReflection(&r);
    EXPECT_EQ(m_Device.m_Constants[12][0], 0.0f);  // 1 - 32767 / 32767
    EXPECT_EQ(m_Device.m_Constants[12][3], 1.0f);
    KWGeoEntity::DrawRecordProjectedReflection(&r);
    EXPECT_EQ(m_Device.m_Constants[12][0], 0.5f);
    EXPECT_EQ(m_Device.m_Constants[12][3], 1.0f);
    // A blended record draws nothing in either.
    r.m_State.flags = 0x2;
    m_Device.m_BufferDraws.clear();
    KWGeoEntity::DrawRecordReflection(&r);
    KWGeoEntity::DrawRecordProjectedReflection(&r);
    EXPECT_TRUE(m_Device.m_BufferDraws.empty());
}

TEST_F(MeshExec, TheCpuCopyDrawsThroughTheDynamicRing)
{
    KWGeoEntity* e = Load(ThreeGroups());
    KWDrawRecord r = Queue(e);
    // The copy is in use: its vertices go into the ring's next buffer each draw.
    uint8_t* copy = e->LendVertexBuffer(&m_Instance);
    ASSERT_NE(copy, nullptr);
    e->GiveBackVertexBuffer(&m_Instance);
    const float moved = 5.0f;
    std::memcpy(copy, &moved, 4);
    m_Device.m_BufferDraws.clear();
    KWGeoEntity::DrawRecordShader(&r);
    KWGeoEntity::DrawRecordFixed(&r);
    ASSERT_EQ(m_Display.slots, (std::vector<uint32_t>{0, 1}));
    ASSERT_EQ(m_Device.m_BufferDraws.size(), 4u);
    EXPECT_EQ(m_Device.m_BufferDraws[0].buffer, m_Display.ring[0]);
    EXPECT_EQ(m_Device.m_BufferDraws[2].buffer, m_Display.ring[1]);
    float first;
    std::memcpy(&first, static_cast<PCRecorderBuffer*>(m_Display.ring[0])->data.data(), 4);
    EXPECT_EQ(first, moved);
    // A buffer that cannot be filled is not drawn from.
    m_Display.failSlot = 2;
    m_Device.m_BufferDraws.clear();
    KWGeoEntity::DrawRecordShader(&r);
    EXPECT_TRUE(m_Device.m_BufferDraws.empty());
    ExpectResting("failed upload");
    // An instance marked as drawing from its copy without having one: the entity's own
    // vertices go into the ring (vertex 1 at x = 1).
    PCEntityCache noCopy;
    noCopy.Flags() = PCEntityCache::kCopyInUse;
    r.m_pInstance = &noCopy;
    m_Display.failSlot = -1;
    KWDynamicBufferRing::s_Slot = 5;
    KWGeoEntity::DrawRecordShader(&r);
    ASSERT_NE(m_Display.ring[5], nullptr);
    float x1;
    std::memcpy(&x1, static_cast<PCRecorderBuffer*>(m_Display.ring[5])->data.data() + 32, 4);
    EXPECT_EQ(x1, 1.0f);
    noCopy.Clear();
    // The ring wraps from 15 to 0.
    KWDynamicBufferRing::s_Slot = 15;
    EXPECT_EQ(KWDynamicBufferRing::Next(), 15u);
    EXPECT_EQ(KWDynamicBufferRing::Next(), 0u);
}

// A group's texture: clamped or wrapped per axis, and either sphere-mapped (the
// view x world matrix with columns 0 and 1 scaled by 0.5, -0.5, 0.5, 0 down the rows, an
// axis's column zeroed when the texture turns it off; feature bit 0x80) or scrolled by its
// offset. Both paths, one group a texture in turn.
TEST_F(MeshExec, EachGroupSamplesAndMapsItsOwnTexture)
{
    constexpr uint32_t kSphere = 0x10000, kNoU = 0x40000, kClampU = 0x100000, kClampV = 0x200000;
    constexpr uint32_t kWrap = 1, kClamp = 3;
    GeoFileBuilder::Texture sphere, sphereNoU, plain;
    sphere.flags = kSphere | kClampU;
    sphereNoU.flags = kSphere | kNoU | kClampV;
    plain.flags = kClampU | kClampV;
    MeshSpec s = ThreeGroups();
    s.textures = {0, 1, 2};
    s.groups = {MeshGroupSpec{1, 0}, MeshGroupSpec{1, 2}, MeshGroupSpec{1, 1}, MeshGroupSpec{1, 2}};
    KWGeoEntity* e = Load(s, {sphere, sphereNoU, plain});
    KWDrawRecord r = Queue(e);
    r.m_View = KWMatrix::Identity();
    r.m_World = KWMatrix::Identity();
    r.m_World.m[0][0] = 2.0f, r.m_World.m[1][1] = 3.0f, r.m_World.m[2][2] = 4.0f;
    r.m_World.m[3][0] = 7.0f, r.m_World.m[3][1] = 8.0f, r.m_World.m[3][2] = 9.0f;
    e->BuildInstanceTextureTable(r.m_pGeoImage, &m_Instance, r.m_State);
    KWTexture* scrolled = e->MaterialTexture(r.m_pGeoImage, &m_Instance, 2);
    ASSERT_NE(scrolled, nullptr);
    const float su = 0.25f, sv = -0.5f;
    scrolled->m_ScrollOffset[0] = su, scrolled->m_ScrollOffset[1] = sv;
    m_Device.mappingAtDraw.clear();
    KWGeoEntity::DrawRecordShader(&r);
    ASSERT_EQ(m_Device.mappingAtDraw.size(), 4u);
    using Env = std::array<std::array<float, 4>, 3>;
    const struct {
        uint32_t u, v;
        int32_t feature;
        Env env;
    } want[] = {
        // Rows of the transposed matrix: column 0 is (2 x 0.5, 0, 0, 7 x 0), column 1
        // (0, 3 x -0.5, 0, 8 x 0), column 2 the world's own.
        {kClamp, kWrap, 0x80, Env{{{1, 0, 0, 0}, {0, -1.5f, 0, 0}, {0, 0, 4, 9}}}},
        {kClamp, kClamp, 0, Env{{{su, sv, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}}},
        {kWrap, kClamp, 0x80, Env{{{0, 0, 0, 0}, {0, -1.5f, 0, 0}, {0, 0, 4, 9}}}},
        {kClamp, kClamp, 0, Env{{{su, sv, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}}},
    };
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const FadeRecorder::Mapping& m = m_Device.mappingAtDraw[i];
        EXPECT_EQ(m.addressU, want[i].u);
        EXPECT_EQ(m.addressV, want[i].v);
        EXPECT_EQ(m.feature, want[i].feature);
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 4; ++col)
                EXPECT_FLOAT_EQ(m.env[size_t(row)][size_t(col)], want[i].env[size_t(row)][size_t(col)])
                    << "c" << 9 + row << "[" << col << "]";
    }

    // The fixed path: the same sampling; sphere-mapped groups take their coordinates from
    // the camera-space normal, the others from the vertices.
    m_Display.m_UseShaders = false;
    m_Device.mappingAtDraw.clear();
    KWGeoEntity::DrawRecordFixed(&r);
    ASSERT_EQ(m_Device.mappingAtDraw.size(), 4u);
    const uint32_t coords[4] = {0x10000, 0, 0x10000, 0};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(m_Device.mappingAtDraw[i].addressU, want[i].u);
        EXPECT_EQ(m_Device.mappingAtDraw[i].addressV, want[i].v);
        EXPECT_EQ(m_Device.mappingAtDraw[i].texCoordIndex, coords[i]);
    }
}

// The effects' constants: c29 is the camera direction in model space (the direction
// through the transposed world matrix, normalised); the screen distortion adds c25 and c26.
TEST_F(MeshExec, SpecialConstantsCarryTheCameraDirectionInModelSpace)
{
    KWGeoEntity* e = Load(ThreeGroups());
    KWDrawRecord r = Queue(e);
    r.m_World = KWMatrix::Identity();
    const float rows[3][3] = {{1, 2, 2}, {2, 1, 2}, {2, 2, 1}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.m_World.m[i][j] = rows[i][j];
    m_Display.cameraDirection = {1, 2, 3, 0};
    // Row i of the world dotted with (1, 2, 3): 11, 10, 9; length sqrt(302).
    const float length = std::sqrt(302.0f);
    r.m_State.flags = 0x4000;  // facing ramp: c29 only
    std::memset(m_Device.m_Constants[25], 0, sizeof m_Device.m_Constants[25]);
    KWGeoEntity::UploadSpecialConstants(&r);
    EXPECT_FLOAT_EQ(m_Device.m_Constants[29][0], 11.0f / length);
    EXPECT_FLOAT_EQ(m_Device.m_Constants[29][1], 10.0f / length);
    EXPECT_FLOAT_EQ(m_Device.m_Constants[29][2], 9.0f / length);
    EXPECT_EQ(m_Device.m_Constants[29][3], 0.0f);
    EXPECT_EQ(m_Device.m_Constants[25][0], 0.0f);

    r.m_State.flags = 0x2000;  // screen distortion
    r.m_Lighting.m_Spread = 0.75f;
    KWGeoEntity::UploadSpecialConstants(&r);
    const float k = g_ProjectionDepthScale;
    ASSERT_NE(k, 0.0f);
    EXPECT_FLOAT_EQ(m_Device.m_Constants[25][0], 0.4f);
    EXPECT_FLOAT_EQ(m_Device.m_Constants[25][1], 0.75f);
    EXPECT_FLOAT_EQ(m_Device.m_Constants[25][2], 2.0f);
    EXPECT_FLOAT_EQ(m_Device.m_Constants[25][3], 1.0f / k);
    EXPECT_FLOAT_EQ(m_Device.m_Constants[26][0], 0.18f);
    EXPECT_EQ(m_Device.m_Constants[26][1], 0.0f);
}

// The shader draw of an ordinary record lights and tints it: the state colour becomes the
// global diffuse (c12), the lighting block's three directional colours go to c6, c7 and
// c31. A special-effect state (facing ramp) keeps the record's own diffuse and no lights.
TEST_F(MeshExec, ShaderDrawUploadsTheRecordsTintAndLights)
{
    KWGeoEntity* e = Load(ThreeGroups());
    KWDrawRecord r = Queue(e);
    r.m_World = KWMatrix::Identity();
    r.m_State.flags = 0x2 | 0x4;  // translucent and coloured
    const float tint[4] = {0.25f, 0.5f, 0.75f, 0.375f};
    std::memcpy(r.m_State.colour, tint, sizeof tint);
    r.m_DirectionalCount = 3;
    const float colours[3][4] = {{0.1f, 0.2f, 0.3f, 1}, {0.4f, 0.5f, 0.6f, 1}, {0.7f, 0.8f, 0.9f, 1}};
    std::memcpy(r.m_Lighting.m_Colours, colours, sizeof colours);
    for (int i = 0; i < 3; ++i) r.m_Lighting.m_Directions[i][i] = 1.0f;

    KWDrawRecord special = r;
    std::memset(m_Device.m_Constants, 0, sizeof m_Device.m_Constants);
    KWGeoEntity::DrawRecordShader(&r);
    for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(m_Device.m_Constants[12][c], tint[c]) << "c12[" << c << "]";
    const uint32_t colourRegister[3] = {6, 7, 31};
    for (int i = 0; i < 3; ++i)
        for (int c = 0; c < 3; ++c)
            EXPECT_FLOAT_EQ(m_Device.m_Constants[colourRegister[i]][c], colours[i][c])
                << "c" << colourRegister[i] << "[" << c << "]";

    special.m_State.flags |= 0x4000;  // facing ramp
    std::memset(m_Device.m_Constants, 0, sizeof m_Device.m_Constants);
    KWGeoEntity::DrawRecordShader(&special);
    for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(m_Device.m_Constants[12][c], 1.0f) << "c12[" << c << "]";
    EXPECT_EQ(m_Device.m_Constants[6][0], 0.0f);
}

// Without a device, or without a display, no executor draws or touches the other.
TEST_F(MeshExec, NothingIsDrawnWithoutADeviceOrADisplay)
{
    KWGeoEntity* e = Load(ThreeGroups());
    KWDrawRecord r = Queue(e);
    m_Device.m_BufferDraws.clear();
    m_Display.drawCalls = 0;
    void (*const all[])(KWDrawRecord*) = {
        &KWGeoEntity::DrawRecordShader,     &KWGeoEntity::DrawRecordShaderShadowStage,
        &KWGeoEntity::DrawRecordFixed,      &KWGeoEntity::DrawRecordFixedShadowStage,
        &KWGeoEntity::DrawRecordReflection, &KWGeoEntity::DrawRecordProjectedReflection,
    };
    for (bool noDevice : {true, false}) {
        SCOPED_TRACE(noDevice ? "no device" : "no display");
        for (auto exec : all) {
            if (noDevice) g_Device = nullptr;
            else g_Display = nullptr;
            exec(&r);
            g_Device = &m_Device;
            g_Display = &m_Display;
        }
        EXPECT_EQ(m_Display.drawCalls, 0);
        EXPECT_TRUE(m_Device.m_BufferDraws.empty());
    }
}

// The screen distortion (state 0x2000) and the facing ramp (0x4000) draw with their own
// shader, chosen by whether the instance is skinned (flag 0x4) and not drawn from its CPU
// copy (flag 0x1): 9/10 and 12/14 here, no skeleton giving a morph set. They set no
// feature shader and draw without fog. An ordinary record draws with its feature shader,
// fogged, and with the declaration of its streams (3: neither skin nor morph).
TEST_F(MeshExec, SpecialEffectsDrawWithTheirOwnShaderAndWithoutFog)
{
    constexpr uint32_t kSkinned = PCEntityCache::kSkinned, kCopy = PCEntityCache::kCopyInUse;
    const struct Case {
        uint16_t state;
        uint32_t instance;
        int32_t type;  // -1: a feature shader
    } cases[] = {
        {0x4000, 0, 12}, {0x4000, kSkinned, 14}, {0x4000, kSkinned | kCopy, 12}, {0x4000, kCopy, 12},
        {0x2000, 0, 9},  {0x2000, kSkinned, 10}, {0x2000, kSkinned | kCopy, 9},  {0, kSkinned, -1},
        {0, 0, -1},
    };
    KWGeoEntity* e = Load(ThreeGroups());
    KWDrawRecord r = Queue(e);
    r.m_Fog.m_On = 1;
    r.m_Fog.m_Start = 10.0f, r.m_Fog.m_End = 50.0f, r.m_Fog.m_FarAmount = 1.0f, r.m_Fog.m_NearAmount = 0.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.state << " instance " << c.instance);
        r.m_State.flags = c.state;
        m_Instance.Flags() = c.instance;
        SelectFlatShader(8);  // another shader and declaration (7) before the draw
        m_Device.statesAtDraw.clear();
        m_Device.mappingAtDraw.clear();
        std::memset(m_Device.m_Constants[14], 0xFF, sizeof m_Device.m_Constants[14]);
        KWGeoEntity::DrawRecordShader(&r);
        ASSERT_EQ(m_Device.statesAtDraw.size(), 2u);
        EXPECT_EQ(m_Device.statesAtDraw[0].shaderType, c.type);
        const bool fogged = m_Device.m_Constants[14][0] != 0.0f || m_Device.m_Constants[14][1] != 0.0f;
        EXPECT_EQ(fogged, c.type < 0);
        if (c.type < 0) {
            EXPECT_EQ(m_Device.mappingAtDraw[0].feature, 0);
            EXPECT_EQ(m_Device.statesAtDraw[0].declaration, 3);
        } else {
            EXPECT_EQ(m_Device.mappingAtDraw[0].feature, -1);
        }
    }
    m_Instance.Flags() = 0;
}

// During the reflection render, in a view that prepares the reflection (0x40000) and is not
// the reflection's own (0x80000), the additive and subtractive groups are left out; in
// every other case all three draw. The flat reflection draws always leave them out.
TEST_F(MeshExec, ReflectedRecordsLeaveOutAdditiveAndSubtractiveGroups)
{
    MeshSpec s = ThreeGroups();
    s.groups = {MeshGroupSpec{2, 0}, MeshGroupSpec{1, 0, 0, 0, 1}, MeshGroupSpec{3, 0, 0, 0, 2}};
    KWGeoEntity* e = Load(s);
    KWDrawRecord r = Queue(e);
    const struct Case {
        int32_t reflectionRender;
        uint32_t viewFlags;
        size_t draws;
    } cases[] = {
        {1, 0x40000, 1}, {0, 0x40000, 3}, {1, 0, 3}, {1, 0xC0000, 3}, {1, 0x80000, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.reflectionRender << " view " << std::hex << c.viewFlags);
        r.m_ReflectionRender = c.reflectionRender;
        m_View.m_Flags = c.viewFlags;
        m_Device.m_BufferDraws.clear();
        KWGeoEntity::DrawRecordShader(&r);
        ASSERT_EQ(m_Device.m_BufferDraws.size(), c.draws);
        EXPECT_EQ(m_Device.m_BufferDraws[0].startIndex, 0u);
    }
    m_View.m_Flags = 0;
    for (auto exec : {&KWGeoEntity::DrawRecordReflection, &KWGeoEntity::DrawRecordProjectedReflection}) {
        m_Device.m_BufferDraws.clear();
        exec(&r);
        ASSERT_EQ(m_Device.m_BufferDraws.size(), 1u);
        EXPECT_EQ(m_Device.m_BufferDraws[0].startIndex, 0u);
    }
}

// Depth test and writing on both group-drawing paths: the state's 0x20 or the entity's
// 0x1000 make the test always pass; the entity's 0x800, the state's 0x10 or blending
// (state 0x2) turn writing off, and that wins over the entity's 0x8, which turns it on.
// Without any of them both are left as the pass set them.
TEST_F(MeshExec, DepthTestAndWritingFollowTheEntityAndTheState)
{
    constexpr uint32_t kLessEqual = 4, kAlways = 8, kUntouched = 7;
    const struct Case {
        uint32_t entity;
        uint16_t state;
        uint32_t zFunc, zWrite;
    } cases[] = {
        {0, 0, kLessEqual, kUntouched},
        {0, 0x20, kAlways, kUntouched},
        {0x1000, 0, kAlways, kUntouched},
        {0x1000, 0x20, kAlways, kUntouched},
        {0x800, 0, kLessEqual, 0},
        {0, 0x10, kLessEqual, 0},
        {0, 0x2, kLessEqual, 0},
        {0x8, 0, kLessEqual, 1},
        {0x8 | 0x800, 0, kLessEqual, 0},
        {0x8, 0x10, kLessEqual, 0},
        {0x8, 0x2, kLessEqual, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "entity " << c.entity << " state " << c.state);
        MeshSpec s = ThreeGroups();
        s.flags |= c.entity;
        KWGeoEntity* e = Load(s);
        KWDrawRecord r = Queue(e);
        r.m_State.flags = c.state;
        for (int i = 0; i < kGroupExecutors - 1; ++i) {
            SCOPED_TRACE(kExecutors[i].name);
            m_Display.m_UseShaders = kExecutors[i].shaders;
            SetRenderStateCached(RS_ZFUNC, kLessEqual);
            SetRenderStateCached(RS_ZWRITEENABLE, kUntouched);
            m_Device.statesAtDraw.clear();
            kExecutors[i].exec(&r);
            ASSERT_EQ(m_Device.statesAtDraw.size(), 2u);
            EXPECT_EQ(m_Device.statesAtDraw[0].zFunc, c.zFunc);
            EXPECT_EQ(m_Device.statesAtDraw[0].zWrite, c.zWrite);
        }
    }
}

// Texture stage 1 on the vertex-shader path: the entity's reflection stage (0x4000) is
// bound in a view that prepares the reflection (0x40000), and otherwise stage 1 is off. A
// group kept out of the reflection (flag2 0x04) draws with stage 1 off in such a view; the
// stage comes back after it only for an entity with the reflection stage.
TEST_F(MeshExec, GroupsKeptOutOfTheReflectionDrawWithoutStageOne)
{
    constexpr uint32_t kOff = TOP_DISABLE, kOn = TOP_MODULATE;
    MeshSpec s = ThreeGroups();
    s.groups = {MeshGroupSpec{2, 0}, MeshGroupSpec{1, 0, 0, KWGeoFaceGroup::kNoReflection}, MeshGroupSpec{3, 0}};
    const struct Case {
        uint32_t entity, viewFlags;
        std::vector<uint32_t> stage1;
    } cases[] = {
        {0, 0x40000, {kOff, kOff, kOff}},
        {0x4000, 0x40000, {kOn, kOff, kOn}},
        {0x4000, 0, {kOff, kOff, kOff}},
        {0, 0, {kOff, kOff, kOff}},
    };
    m_Display.reflectionTexture = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "entity " << c.entity << " view " << c.viewFlags);
        MeshSpec spec = s;
        spec.flags |= c.entity;
        KWGeoEntity* e = Load(spec);
        KWDrawRecord r = Queue(e);
        m_View.m_Flags = c.viewFlags;
        m_Device.statesAtDraw.clear();
        KWGeoEntity::DrawRecordShader(&r);
        m_View.m_Flags = 0;
        std::vector<uint32_t> got;
        for (const FadeRecorder::States& d : m_Device.statesAtDraw) got.push_back(d.stage1ColourOp);
        EXPECT_EQ(got, c.stage1);
    }
}
