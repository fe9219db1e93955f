/*
 * Checks the device buffers a mesh entity makes, by running it against a device that records them
 * in memory. A mesh description is built into a file image and linked, the entity is looked up in
 * that image, and its create calls then fill index, vertex, colour and morph buffers whose bytes
 * are read back. The current device is a global swapped for the length of a test, and the image
 * owns the entity. So a test releases the entity buffers it made before the image and the device
 * go.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>

#include "Kordwell/pc/PCDeviceRecorder.h"
#include "Kordwell/render/PCEntityCache.h"
#include "Kordwell/world/KWGeoEntity.h"
#include "Kordwell/world/KWGeoEntityRenderData.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/GeoImageFixture.h"
#include "tests/support/engine/StubDisplay.h"

using namespace TestSupport;

namespace {

constexpr HashCode kMesh = 0x02000001u;

// A mesh file on the recording device (per-entity buffers: no display).
struct MeshBuffers : ::testing::Test {
    void SetUp() override
    {
        m_Saved = g_Device;
        g_Device = &m_Device;
    }
    void TearDown() override
    {
        // Unlinking frees the entity's render data, so the image goes while the recording device
        // is still the current one.
        m_File.reset();
        g_Device = m_Saved;
    }
    // The returned entity lies in the image held by m_File: it is valid until m_File is reset or
    // Load runs again.
    KWGeoEntity* Load(const MeshSpec& spec)
    {
        GeoFileBuilder b;
        b.AddEntityEntry(kMesh, b.AddMesh(0, spec));
        m_File = std::make_unique<GeoImageFixture>(b.Build());
        EXPECT_TRUE(m_File->Link()) << GetGeoLinkContext().m_Message;
        return m_File->Header()->FindEntity(kMesh)->m_Entry.Target<KWGeoEntity>();
    }
    // A static_cast from a void pointer adjusts no address, so the pointer first becomes the
    // vertex buffer type and only then the recorder's derived type.
    static const PCRecorderBuffer* Buffer(const void* b) { return static_cast<const PCRecorderBuffer*>(
        static_cast<const PCDeviceVertexBuffer*>(b)); }
    // `at` is a byte offset and is not checked: at + sizeof(T) must lie within the recorded data.
    // The memcpy makes any alignment fine.
    template <typename T>
    static T Read(const PCRecorderBuffer* b, size_t at)
    {
        T v;
        std::memcpy(&v, b->data.data() + at, sizeof v);
        return v;
    }

    // Declared before m_File, so it is destroyed after it.
    PCDeviceRecorder m_Device{PCPresentParams{}, PCDeviceCaps{}};
    PCDevice* m_Saved = nullptr;
    std::unique_ptr<GeoImageFixture> m_File;
};

MeshSpec BufferedQuadMesh()
{
    MeshSpec s;
    // The groups are strips, and a strip of n primitives takes n + 2 indices: 4 + 3 = 7 here, for
    // 3 primitives.
    s.groups = {MeshGroupSpec{2, 0}, MeshGroupSpec{1, 0}};
    // Eight floats, 32 bytes, per vertex: position, a +z normal and a pair that repeats x and y.
    // Only vertices 2 and 3 have y = 1.
    s.vertices = {{{0, 0, 0, 0, 0, 1, 0, 0}}, {{1, 0, 0, 0, 0, 1, 1, 0}}, {{0, 1, 0, 0, 0, 1, 0, 1}},
                  {{1, 1, 0, 0, 0, 1, 1, 1}}};
    // One 32-bit colour per vertex, each different, so a value read back tells which vertex it
    // came from.
    s.colours = {0x11, 0x22, 0x33, 0x44};
    return s;
}

}  // namespace

TEST_F(MeshBuffers, LinkMakesRenderDataAndUnlinkFreesIt)
{
    // The count is global, so the test compares against its starting value instead of zero.
    const int32_t before = GetEntityRenderDataCount();
    KWGeoEntity* e = Load(BufferedQuadMesh());
    ASSERT_NE(e->RenderData(), nullptr);
    EXPECT_EQ(GetEntityRenderDataCount(), before + 1);
    EXPECT_EQ(e->m_Entity.GetSurfaceCount(), 3u);  // the face groups' primitives
    m_File.reset();
    EXPECT_EQ(GetEntityRenderDataCount(), before);
}

TEST_F(MeshBuffers, BuffersHoldTheMeshAndNoneSurvivesTheRelease)
{
    MeshSpec s = BufferedQuadMesh();
    // One set besides the mesh's own colours: set 0 is then the own colours, set 1 this one, and
    // m_ColourSetsMinus1 is 1.
    s.colourSets = {{0x55, 0x66, 0x77, 0x88}};
    s.morphs = {std::vector<std::array<float, 4>>(4, {{1, 2, 3, 0}}), std::vector<std::array<float, 4>>(4)};
    KWGeoEntity* e = Load(s);
    KWGeoEntityRenderData* d = e->RenderData();
    for (int round = 0; round < 2; ++round) {  // made again after a release (device reset)
        e->CreateIndexBuffer(nullptr);
        e->CreateVertexData(nullptr, m_File->Header());
        ASSERT_NE(d->m_pIndexBuffer, nullptr);
        const auto* indices = static_cast<const PCRecorderBuffer*>(d->m_pIndexBuffer);
        EXPECT_EQ(indices->data.size(), 7u * 2);  // (2 + 2) + (1 + 2) indices
        ASSERT_NE(d->m_pOwnBuffer, nullptr);
        EXPECT_EQ(Buffer(d->m_pOwnBuffer)->data.size(), 4u * 32);
        // Byte 3 * 32 + 4 = 100 is the y of vertex 3.
        EXPECT_EQ(Read<float>(Buffer(d->m_pOwnBuffer), 3 * 32 + 4), 1.0f);
        ASSERT_EQ(d->m_ColourSetsMinus1, 1u);
        EXPECT_EQ(Read<uint32_t>(Buffer(d->m_pColourSets[0]), 12), 0x44u);
        EXPECT_EQ(Read<uint32_t>(Buffer(d->m_pColourSets[1]), 0), 0x55u);
        ASSERT_EQ(d->m_MorphCount, 2u);
        EXPECT_EQ(Buffer(d->m_pMorphBuffers[0])->data.size(), 4u * 16);
        // Morph entries are four floats, 16 bytes; byte 24 is the third float of vertex 1.
        EXPECT_EQ(Read<float>(Buffer(d->m_pMorphBuffers[0]), 16 + 8), 3.0f);
        // One index buffer, one vertex buffer, two colour sets and two morph targets: 6.
        EXPECT_EQ(m_Device.m_LiveBuffers, 1 + 1 + 2 + 2);
        // Only the buffers go: the render data stays, its pointers null and its morph count 0,
        // ready for the second round.
        ReleaseAllEntityBuffers();
        EXPECT_EQ(m_Device.m_LiveBuffers, 0);
        EXPECT_EQ(d->m_pIndexBuffer, nullptr);
        EXPECT_EQ(d->m_pOwnBuffer, nullptr);
        EXPECT_EQ(d->m_pColourSets, nullptr);
        EXPECT_EQ(d->m_pMorphBuffers, nullptr);
        EXPECT_EQ(d->m_MorphCount, 0u);
    }
}

// Each morph target's buffer holds its own entry of the morph block, vertex by vertex.
TEST_F(MeshBuffers, EachMorphTargetHoldsItsOwnEntry)
{
    MeshSpec s = BufferedQuadMesh();
    for (int t = 0; t < 3; ++t) {
        std::vector<std::array<float, 4>> target;
        // Values differ by target and vertex: target 2, vertex 3 holds (23, -2, 1, 0), so a
        // swapped target or a wrong stride shows up.
        for (int v = 0; v < 4; ++v) target.push_back({float(10 * t + v), float(-t), 0.5f * float(t), 0});
        s.morphs.push_back(target);
    }
    KWGeoEntity* e = Load(s);
    KWGeoEntityRenderData* d = e->RenderData();
    e->CreateVertexData(nullptr, m_File->Header());
    ASSERT_EQ(d->m_MorphCount, 3u);
    for (int t = 0; t < 3; ++t) {
        ASSERT_NE(d->m_pMorphBuffers[t], nullptr) << t;
        for (int v = 0; v < 4; ++v) {
            EXPECT_EQ(Read<float>(Buffer(d->m_pMorphBuffers[t]), size_t(16 * v)), float(10 * t + v)) << t << " " << v;
            EXPECT_EQ(Read<float>(Buffer(d->m_pMorphBuffers[t]), size_t(16 * v + 4)), float(-t)) << t << " " << v;
            EXPECT_EQ(Read<float>(Buffer(d->m_pMorphBuffers[t]), size_t(16 * v + 8)), 0.5f * float(t)) << t << " " << v;
        }
    }
    ReleaseAllEntityBuffers();
}

TEST_F(MeshBuffers, EmptyMeshGetsOneVertexAndMissingColoursStayUnfilled)
{
    MeshSpec s;
    s.groups = {};
    KWGeoEntity* e = Load(s);
    // The builder gives a triangle when no vertices are named: empty it by hand.
    e->m_VertexCount = 0;
    e->CreateIndexBuffer(nullptr);
    e->CreateVertexData(nullptr, m_File->Header());
    KWGeoEntityRenderData* d = e->RenderData();
    // Sizes never drop to zero: one 16-bit index here, then one 32-byte vertex and one 4-byte
    // colour below.
    EXPECT_EQ(static_cast<const PCRecorderBuffer*>(d->m_pIndexBuffer)->data.size(), 2u);
    EXPECT_EQ(Buffer(d->m_pOwnBuffer)->data.size(), 32u);
    EXPECT_EQ(d->m_ColourSetsMinus1, 0u);  // no block 5: one set of the own colours
    ASSERT_NE(d->m_pColourSets, nullptr);
    EXPECT_EQ(Buffer(d->m_pColourSets[0])->data.size(), 4u);
    ReleaseAllEntityBuffers();
}

// Deformer sets share m_pMorphBuffers with morph targets but have a count of their own, so a mesh
// can use just one of the two kinds.
TEST_F(MeshBuffers, DeformerSetsFillTheMorphArrayAndMorphTargetsWin)
{
    MeshSpec s = BufferedQuadMesh();
    s.deformers = {std::vector<std::array<float, 4>>(4, {{4, 5, 6, 7}}), std::vector<std::array<float, 4>>(4),
                   std::vector<std::array<float, 4>>(4)};
    KWGeoEntity* e = Load(s);
    e->CreateVertexData(nullptr, m_File->Header());
    KWGeoEntityRenderData* d = e->RenderData();
    EXPECT_EQ(d->m_DeformerCount, 3u);
    EXPECT_EQ(e->DeformerSetCount(), 3u);
    // Byte 12 is the fourth float of vertex 0 in the first set (4, 5, 6, 7).
    EXPECT_EQ(Read<float>(Buffer(d->m_pMorphBuffers[0]), 12), 7.0f);
    ReleaseAllEntityBuffers();
    EXPECT_EQ(m_Device.m_LiveBuffers, 0);  // deformer sets included
    EXPECT_EQ(d->m_DeformerCount, 0u);

    m_File.reset();
    // The spec still has its three deformer sets, so this second mesh carries both kinds.
    s.morphs = {std::vector<std::array<float, 4>>(4)};
    e = Load(s);
    e->CreateVertexData(nullptr, m_File->Header());
    d = e->RenderData();
    EXPECT_EQ(d->m_MorphCount, 1u);
    EXPECT_EQ(d->m_DeformerCount, 0u);  // kept out with a warning
    ReleaseAllEntityBuffers();
    EXPECT_EQ(m_Device.m_LiveBuffers, 0);
}

TEST_F(MeshBuffers, FailedLocksLeaveNothingHalfMade)
{
    KWGeoEntity* e = Load(BufferedQuadMesh());
    KWGeoEntityRenderData* d = e->RenderData();
    // Names the device call that is to fail; setting another name moves the failure to that call.
    m_Device.m_FailCall = "LockIndexBuffer";
    e->CreateIndexBuffer(nullptr);
    EXPECT_EQ(d->m_pIndexBuffer, nullptr);
    m_Device.m_FailCall = "LockVertexBuffer";
    e->CreateVertexData(nullptr, m_File->Header());
    EXPECT_EQ(d->m_pOwnBuffer, nullptr);
    EXPECT_EQ(d->m_pColourSets, nullptr);  // skipped for that attempt
    EXPECT_EQ(m_Device.m_LiveBuffers, 0);
    // A failed attempt is not remembered: the same call on the same entity now makes the buffer.
    m_Device.m_FailCall.clear();
    e->CreateVertexData(nullptr, m_File->Header());
    EXPECT_NE(d->m_pOwnBuffer, nullptr);
    ReleaseAllEntityBuffers();
}

TEST_F(MeshBuffers, TheCpuCopyIsLentFromOneBlock)
{
    KWGeoEntity* e = Load(BufferedQuadMesh());
    PCEntityCache* instance = new PCEntityCache;
    uint8_t* first = e->LendVertexBuffer(instance);
    ASSERT_NE(first, nullptr);
    // The first lend makes the copy and marks it both in use and lent.
    EXPECT_EQ(instance->Flags(), PCEntityCache::kCopyInUse | PCEntityCache::kCopyLent);
    float y;
    std::memcpy(&y, first + 3 * 32 + 4, 4);
    EXPECT_EQ(y, 1.0f);
    first[0] = 7;  // a writer's change stays in the copy
    // Giving back clears only the lent mark. The copy stays in use, so the next lend returns the
    // same block with the 7 still in it.
    e->GiveBackVertexBuffer(instance);
    EXPECT_EQ(instance->Flags(), PCEntityCache::kCopyInUse);
    EXPECT_EQ(e->LendVertexBuffer(instance), first);
    EXPECT_EQ(first[0], 7);
    // Through the entity operations with the instance's 32-bit address.
    EXPECT_EQ(e->m_Entity.GetVertexBuffer(Platform::ToAddr32(instance), 1), first);
    e->m_Entity.ReleaseVertexBuffer(Platform::ToAddr32(instance));
    // The vertex buffer is filled from the copy, and the copy is no longer in use.
    e->CreateVertexData(instance, m_File->Header());
    // The 7 can only have come from the copy, as the entity's own first byte belongs to the float
    // 0.
    EXPECT_EQ(Buffer(e->RenderData()->m_pOwnBuffer)->data[0], 7);
    EXPECT_EQ(instance->Flags() & PCEntityCache::kCopyInUse, 0u);
    // Without an instance the entity's own vertices are lent.
    EXPECT_EQ(e->LendVertexBuffer(nullptr), e->Vertices());
    ReleaseAllEntityBuffers();
    instance->Clear();
    delete instance;
}

namespace {

// A display that puts every mesh's vertices into its shared static pool.
struct PooledDisplay : StubDisplay {
    PCVertexBufferPool pool;
    PCVertexBufferPool* GetStaticVertexPool() override { return &pool; }
};

}  // namespace

// With a pool on the current display the vertices go into a block of a shared buffer, and
// m_pOwnBuffer stays null.
TEST_F(MeshBuffers, PooledModeTakesABlockOfTheSharedBufferAndGivesItBack)
{
    PooledDisplay display;
    KWDisplay* previous = g_Display;
    // Must be set before CreateVertexData, and put back before the local display goes out of
    // scope.
    g_Display = &display;
    ASSERT_TRUE(display.pool.Init());
    KWGeoEntity* first = Load(BufferedQuadMesh());
    first->CreateVertexData(nullptr, m_File->Header());
    KWGeoEntityRenderData* d = first->RenderData();
    ASSERT_NE(d->m_pPooledBuffer, nullptr);
    EXPECT_EQ(d->m_pOwnBuffer, nullptr);
    // Starts at a value no check expects, so the 0 below proves that VertexBuffer wrote it.
    uint32_t offset = 99;
    EXPECT_EQ(d->VertexBuffer(&offset), d->m_pPooledBuffer);
    EXPECT_EQ(offset, 0u);
    // The vertices sit at the block's start in the shared buffer.
    EXPECT_EQ(Read<float>(Buffer(d->m_pPooledBuffer), 3 * 32 + 4), 1.0f);
    // The pool counts free space in vertices, not bytes: the quad takes 4, and the release returns
    // them.
    EXPECT_EQ(display.pool.Record(0).m_Free, PCVertexBufferPool::kBufferVertices - 4);
    ReleaseAllEntityBuffers();
    EXPECT_EQ(d->m_pPooledBuffer, nullptr);
    EXPECT_EQ(display.pool.Record(0).m_Free, PCVertexBufferPool::kBufferVertices);
    // The mesh goes first, while the pool and the display it used still exist.
    m_File.reset();
    display.pool.Release();
    g_Display = previous;
}
