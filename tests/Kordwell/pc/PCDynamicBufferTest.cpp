// The shared static-buffer pool and the dynamic batches on the recording device, the
// device objects that survive resets, and a long quad record drawn offscreen on OpenGL.
#include "Kordwell/pc/PCDeviceGL.h"
#include "Kordwell/render/PCDeviceObject.h"
#include "Kordwell/pc/PCDisplay.h"
#include "Kordwell/pc/PCDynamicBuffer.h"
#include "Kordwell/render/PCEntityCache.h"
#include "Kordwell/render/PCEntityCacheArray.h"
#include "Kordwell/pc/PCSkinCacheArray.h"
#include "Kordwell/pc/PCStateCache.h"
#include "Kordwell/pc/PCVertexBuffer.h"
#include "Kordwell/pc/PCVertexBufferPool.h"
#include "Kordwell/render/KWTexture.h"
#include "Kordwell/render/PCFixedFunction.h"
#include "tests/support/engine/OpenOffscreenGL.h"
#include "tests/support/engine/RecordedDisplay.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace PCDev;

namespace {

class RecordedBatches : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(recorded.Open()); }
    PCDeviceRecorder& Device() { return recorded.Device(); }
    PCVertexBufferPool& Pool() { return display.m_VertexBufferPool; }
    // A record of n vertices of the kind.
    static PCDrawRecord Record(int32_t n, int32_t kind = PCDrawRecord::kQuads, int32_t blend = 0)
    {
        PCDrawRecord r{};
        r.Init();
        r.m_Kind = kind;
        r.m_Blend = blend;
        r.m_VertexCount = n;
        r.m_Transform = KWMatrix::Identity();
        r.m_World = KWMatrix::Identity();
        return r;
    }

    TestSupport::RecordedDisplay<> recorded;
    PCDisplay& display = recorded.display;
};

// ---- Static-buffer pool ----

TEST_F(RecordedBatches, PoolBlocksAreFirstFitAndMergeWhenFreed)
{
    ASSERT_EQ(Pool().BufferCount(), 1);
    PCVertexAllocation a, b, c, d, e;
    ASSERT_TRUE(Pool().Alloc(&a, 100));
    ASSERT_TRUE(Pool().Alloc(&b, 50));
    ASSERT_TRUE(Pool().Alloc(&c, 500));
    ASSERT_TRUE(Pool().Alloc(&d, 50));
    EXPECT_EQ(c.m_pNode->m_First, 150);
    EXPECT_EQ(Pool().Record(0).m_Free, 40000 - 700);
    Pool().Free(&a);
    Pool().Free(&c);
    // Free blocks of 100 and 500 in that order: 200 takes the 500 block and leaves 300.
    ASSERT_TRUE(Pool().Alloc(&e, 200));
    EXPECT_EQ(e.m_pNode->m_First, 150);
    auto* rest = static_cast<PCVertexBlockNode*>(e.m_pNode->m_pNext);
    ASSERT_NE(rest, nullptr);
    EXPECT_FALSE(rest->m_Used);
    EXPECT_EQ(rest->m_Count, 300);
    EXPECT_EQ(rest->m_First, 350);
    EXPECT_EQ(Pool().GetBuffer(e), Pool().Record(0).m_pBuffer);
    // Freeing the block between two free blocks leaves one covering all three.
    Pool().Free(&e);
    Pool().Free(&b);
    const PCVertexBlockNode* first = Pool().Record(0).m_pFirst;
    EXPECT_FALSE(first->m_Used);
    EXPECT_EQ(first->m_Count, 650);
    EXPECT_EQ(static_cast<const PCVertexBlockNode*>(first->m_pNext), d.m_pNode);
    EXPECT_EQ(Pool().Record(0).m_Free, 40000 - 50);
    EXPECT_EQ(Pool().Record(0).m_Recycled.Count(), 3);
}

TEST_F(RecordedBatches, PoolAllocationFailures)
{
    PCVertexAllocation a;
    // No buffer ever has more free vertices than the 40,000 it holds.
    EXPECT_FALSE(Pool().Alloc(&a, 40000));
    EXPECT_EQ(Pool().BufferCount(), 1);
    ASSERT_TRUE(Pool().Alloc(&a, 39999));
    PCVertexAllocation b;
    ASSERT_TRUE(Pool().Alloc(&b, 39999));
    EXPECT_EQ(b.m_Buffer, 1);
    EXPECT_EQ(Pool().BufferCount(), 2);
    // The node memory runs out: the allocation fails instead of writing past it.
    PCVertexBufferPool pool;
    ASSERT_TRUE(pool.Init());
    int made = 0;
    PCVertexAllocation h;
    while (pool.Alloc(&h, 1)) ++made;
    EXPECT_EQ(made, PCVertexBufferPool::kNodes - 1);
    EXPECT_EQ(pool.m_NodesUsed, PCVertexBufferPool::kNodes);
    pool.Release();
    EXPECT_EQ(pool.BufferCount(), 0);
}

// ---- Dynamic batches ----

TEST_F(RecordedBatches, RecordsFillTheBufferAndFlushWhenItRunsOut)
{
    PCDynamicBuffer& batch = *display.m_pSpriteBatch;
    EXPECT_EQ(batch.Stride(), 36u);
    EXPECT_EQ(display.m_pMeshBatch->Stride(), 32u);
    // Vertices dynamic and write-only, indices write-only.
    EXPECT_EQ(static_cast<PCRecorderBuffer*>(batch.m_pVertexBuffer)->usage, 0x208u);
    EXPECT_EQ(static_cast<PCRecorderBuffer*>(batch.m_pIndexBuffer)->usage, 0x8u);
    // Nothing recorded: a flush touches nothing on the device.
    Device().ResetCounts();
    batch.Flush();
    EXPECT_EQ(Device().TotalCalls(), 0);
    Device().m_LogCalls = true;
    ASSERT_NE(batch.BeginRecord(Record(PCDynamicBuffer::kCapacity)), nullptr);
    EXPECT_EQ(Device().m_Log.back(), "LockVertexBuffer 0 " + std::to_string(LOCK_DISCARD | LOCK_NOSYSLOCK));
    batch.EndRecord(0);
    // Counts the buffer can never hold are refused before anything pending is drawn.
    for (const int32_t n : {PCDynamicBuffer::kCapacity + 1, -4}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(batch.BeginRecord(Record(n)), nullptr);
        EXPECT_EQ(Device().Count("DrawIndexedPrimitive"), 0);
        EXPECT_EQ(batch.m_Records.GetCount(), 1);
        EXPECT_EQ(batch.m_Cursor, PCDynamicBuffer::kCapacity);
    }
    batch.Reset();

    Device().ResetCounts();
    ASSERT_NE(batch.BeginRecord(Record(30000)), nullptr);
    batch.EndRecord(0);
    ASSERT_NE(batch.BeginRecord(Record(8)), nullptr);
    EXPECT_EQ(Device().m_Log.back(),
              "LockVertexBuffer " + std::to_string(30000 * 36) + " " + std::to_string(LOCK_NOOVERWRITE | LOCK_NOSYSLOCK));
    batch.EndRecord(4);  // four vertices unwritten: drawn count 4, the cursor keeps 8
    EXPECT_EQ(batch.m_Cursor, 30008);
    EXPECT_EQ(batch.m_Records.GetData()[1].m_VertexCount, 4);
    EXPECT_EQ(Device().Count("DrawIndexedPrimitive"), 0);
    // A record that does not fit after the cursor: the pending records draw first and it
    // starts at vertex 0 with a discard lock.
    ASSERT_NE(batch.BeginRecord(Record(20000)), nullptr);
    EXPECT_EQ(Device().Count("DrawIndexedPrimitive"), 2);  // 7,500 quads in one piece, then 1
    EXPECT_EQ(Device().m_Log.back(), "LockVertexBuffer 0 " + std::to_string(LOCK_DISCARD | LOCK_NOSYSLOCK));
    EXPECT_EQ(batch.m_Records.GetData()[batch.m_Current].m_FirstVertex, 0);
    batch.EndRecord(0);
    // One that fills the buffer exactly still goes after the cursor.
    ASSERT_NE(batch.BeginRecord(Record(PCDynamicBuffer::kCapacity - 20000)), nullptr);
    EXPECT_EQ(Device().Count("DrawIndexedPrimitive"), 2);
    EXPECT_EQ(batch.m_Records.GetData()[batch.m_Current].m_FirstVertex, 20000);
    batch.EndRecord(0);
    batch.End();
    EXPECT_EQ(Device().Count("DrawIndexedPrimitive"), 4);  // 5,000 quads, then 6,250: one piece each
    EXPECT_EQ(batch.m_Records.GetCount(), 0);
    EXPECT_EQ(batch.m_Cursor, 0);
    EXPECT_EQ(Device().m_RenderStates[RS_ALPHABLENDENABLE], 0u);
}

// Only unwritten vertices shorten the current record, down to none; the reservation
// stays. A refused record leaves nothing for its end to shorten.
TEST_F(RecordedBatches, EndRecordShortensTheRecordByItsUnwrittenVertices)
{
    PCDynamicBuffer& batch = *display.m_pSpriteBatch;
    struct Case {
        int32_t unwritten, drawn;
    } cases[] = {{3, 5}, {0, 8}, {8, 0}, {12, 0}, {-3, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unwritten);
        batch.Reset();
        ASSERT_NE(batch.BeginRecord(Record(8)), nullptr);
        batch.EndRecord(c.unwritten);
        ASSERT_EQ(batch.m_Records.GetCount(), 1);
        EXPECT_EQ(batch.m_Records.GetData()[0].m_VertexCount, c.drawn);
        EXPECT_EQ(batch.m_Cursor, 8);
        EXPECT_EQ(batch.m_Locked, 0);
    }
    Device().m_FailCall = "LockVertexBuffer";
    EXPECT_EQ(batch.BeginRecord(Record(4)), nullptr);
    Device().m_FailCall.clear();
    batch.EndRecord(2);
    ASSERT_EQ(batch.m_Records.GetCount(), 1);
    EXPECT_EQ(batch.m_Records.GetData()[0].m_VertexCount, 8);
}

TEST_F(RecordedBatches, QuadRecordsUseTheSharedIndicesFromTheirFirstVertex)
{
    PCDynamicBuffer& batch = *display.m_pSpriteBatch;
    ASSERT_NE(batch.BeginRecord(Record(12)), nullptr);
    batch.EndRecord(0);
    ASSERT_NE(batch.BeginRecord(Record(8)), nullptr);
    batch.EndRecord(0);
    Device().m_BufferDraws.clear();
    batch.Flush();
    ASSERT_EQ(Device().m_BufferDraws.size(), 2u);
    const auto& d = Device().m_BufferDraws[1];
    EXPECT_TRUE(d.indexed);
    EXPECT_EQ(d.count, 4u);
    EXPECT_EQ(d.stride, 36u);
    EXPECT_EQ(d.vertexIndices, (std::vector<uint32_t>{12, 14, 13, 14, 15, 13, 16, 18, 17, 18, 19, 17}));
    // Drawn records stay drawn: a second flush draws nothing new.
    batch.Flush();
    EXPECT_EQ(Device().m_BufferDraws.size(), 2u);
    // The 40,000-vertex quad record draws in pieces of at most 7,500 quads.
    batch.Reset();
    Device().m_BufferDraws.clear();
    ASSERT_NE(batch.BeginRecord(Record(40000)), nullptr);
    batch.EndRecord(0);
    batch.Flush();
    ASSERT_EQ(Device().m_BufferDraws.size(), 2u);
    EXPECT_EQ(Device().m_BufferDraws[0].count, 15000u);
    EXPECT_EQ(Device().m_BufferDraws[1].count, 5000u);
    EXPECT_EQ(Device().m_BufferDraws[1].vertexIndices.front(), 30000u);
    EXPECT_EQ(Device().m_BufferDraws[1].vertexIndices.back(), 39999u - 2);
}

TEST_F(RecordedBatches, BlendsAndPrimitivesOfARecord)
{
    struct Case {
        int32_t kind, primitive, blend;
        uint32_t blendOp, destBlend;
        uint32_t type, count;  // 0: nothing drawn
    } cases[] = {
        {0, 0, 8, 1, 2, PT_TRIANGLELIST, 6},  {0, 0, 16, 3, 2, PT_TRIANGLELIST, 6},
        {1, 0, 3, 1, 6, PT_TRIANGLELIST, 4},  {1, 1, 0, 1, 6, PT_TRIANGLESTRIP, 10},
        {2, 2, 8, 1, 6, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind * 100 + c.primitive * 10 + c.blend);
        PCDynamicBuffer& batch = *display.m_pSpriteBatch;
        batch.Reset();
        ClearRenderStateCache();
        PCDrawRecord r = Record(12, c.kind, c.blend);
        r.m_Primitive = c.primitive;
        ASSERT_NE(batch.BeginRecord(r), nullptr);
        batch.EndRecord(0);
        Device().m_BufferDraws.clear();
        const int32_t calls = display.m_DrawCalls;
        batch.Flush();
        EXPECT_EQ(display.m_DrawCalls, calls + 1);
        if (!c.type) {
            EXPECT_TRUE(Device().m_BufferDraws.empty());
            continue;
        }
        ASSERT_EQ(Device().m_BufferDraws.size(), 1u);
        const auto& d = Device().m_BufferDraws[0];
        EXPECT_EQ(d.type, c.type);
        EXPECT_EQ(d.count, c.count);
        EXPECT_EQ(d.renderStates[0], 1u);
        EXPECT_EQ(d.renderStates[1], c.blendOp);
        EXPECT_EQ(d.renderStates[2], 5u);
        EXPECT_EQ(d.renderStates[3], c.destBlend);
        EXPECT_EQ(d.texture0, display.m_pWhiteTexture);
    }
}

// A record that carries fog draws with its fog on (its colour with red and blue
// exchanged); one without draws unfogged, whatever fog was current before.
TEST_F(RecordedBatches, RecordFogIsOnForItsDrawOnly)
{
    ASSERT_TRUE(g_UseShaders);
    PCDynamicBuffer& batch = *display.m_pSpriteBatch;
    batch.Reset();
    ClearRenderStateCache();
    PCDrawRecord fogged = Record(12);
    fogged.m_Fog = 1;
    fogged.m_FogColour = 0xFF112233u;
    fogged.m_FogStart = 10.0f;
    fogged.m_FogEnd = 100.0f;
    fogged.m_FarAmount = 1.0f;
    for (const PCDrawRecord& r : {fogged, Record(12)}) {
        ASSERT_NE(batch.BeginRecord(r), nullptr);
        batch.EndRecord(0);
    }
    Device().m_BufferDraws.clear();
    batch.Flush();
    ASSERT_EQ(Device().m_BufferDraws.size(), 2u);
    EXPECT_EQ(Device().m_BufferDraws[0].fog[0], 1u);
    EXPECT_EQ(Device().m_BufferDraws[0].fog[1], 0xFF332211u);
    EXPECT_EQ(Device().m_BufferDraws[1].fog[0], 0u);
}

// A batch whose index buffer cannot be locked is not made and keeps no index buffer; a
// made one gives every buffer back when destroyed.
TEST_F(RecordedBatches, CreateFailsWithoutItsIndicesAndDestroyGivesEveryBufferBack)
{
    const int live = Device().m_LiveBuffers;
    PCDynamicBuffer batch(&display);
    Device().m_FailCall = "LockIndexBuffer";
    EXPECT_FALSE(batch.Create(0));
    Device().m_FailCall.clear();
    EXPECT_EQ(batch.m_pIndexBuffer, nullptr);
    batch.Destroy();
    EXPECT_EQ(Device().m_LiveBuffers, live);

    ASSERT_TRUE(batch.Create(0));
    EXPECT_EQ(batch.Stride(), 32u);
    EXPECT_EQ(static_cast<PCRecorderBuffer*>(batch.m_pVertexBuffer)->data.size(), 1440000u);
    EXPECT_EQ(Device().m_LiveBuffers, live + 18);  // vertices, indices, 16 spares
    ASSERT_NE(batch.BeginRecord(Record(4)), nullptr);
    batch.EndRecord(0);
    batch.Destroy();
    EXPECT_EQ(Device().m_LiveBuffers, live);
    EXPECT_EQ(batch.m_Records.GetCount(), 0);
    EXPECT_EQ(batch.BeginRecord(Record(4)), nullptr);
}

// The display without vertex shaders (fewer than 15 streams).
class FixedFunctionBatches : public RecordedBatches {
protected:
    void SetUp() override
    {
        recorded.platform.deviceCaps.MaxStreams = 8;
        RecordedBatches::SetUp();
    }
};

// A texture that only scrolls.
struct ScrollingTexture : KWTexture {
    void ReleaseDevice() override {}
    void Apply() override {}
    void Update(float) override {}
    bool CreateBlank(int32_t, int32_t, uint32_t, uint32_t) override { return false; }
    void FreeBlank() override {}
    void Upload(bool) override {}
};

// Without shaders a record draws with its own world transform, white global colour,
// lighting off, the vertex kind's declaration, and its texture's scroll offset in the
// third row of the texture-0 transform.
TEST_F(FixedFunctionBatches, RecordsDrawWithTheirWorldAndTheirTexturesScroll)
{
    ASSERT_FALSE(g_UseShaders);
    ASSERT_EQ(Device().m_RenderStates[RS_LIGHTING], 1u);
    ScrollingTexture texture;
    texture.m_ScrollOffset[0] = 0.25f;
    texture.m_ScrollOffset[1] = -0.5f;
    KWMatrix scroll = KWMatrix::Identity();
    scroll.m[2][0] = 0.25f;
    scroll.m[2][1] = -0.5f;
    struct Case {
        PCDynamicBuffer* batch;
        PCVertexDeclaration* declaration;
        KWTexture* texture;
        KWMatrix textureTransform;
    } cases[] = {{display.m_pSpriteBatch, g_FixedFunction.colouredMesh, &texture, scroll},
                 {display.m_pMeshBatch, g_FixedFunction.mesh, nullptr, KWMatrix::Identity()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.batch->Stride());
        SetRenderStateCached(RS_LIGHTING, 1);
        SetRenderStateCached(RS_AMBIENT, 0);
        SetRenderStateCached(RS_TEXTUREFACTOR, 0);
        Device().m_Transforms.clear();
        PCDrawRecord r = Record(12, 1);
        r.m_World = KWMatrix::Scaling(2, 3, 4);
        r.m_pTexture = c.texture;
        ASSERT_NE(c.batch->BeginRecord(r), nullptr);
        c.batch->EndRecord(0);
        Device().m_BufferDraws.clear();
        c.batch->Flush();
        ASSERT_EQ(Device().m_BufferDraws.size(), 1u);
        EXPECT_EQ(Device().m_BufferDraws[0].declaration, c.declaration);
        EXPECT_EQ(Device().m_BufferDraws[0].count, 4u);
        const KWMatrix& world = Device().m_Transforms[TS_WORLD];
        EXPECT_EQ(std::vector<float>({world.m[0][0], world.m[1][1], world.m[2][2], world.m[3][3]}),
                  std::vector<float>({2, 3, 4, 1}));
        const KWMatrix& t = Device().m_Transforms[TS_TEXTURE0];
        EXPECT_EQ(std::memcmp(&t, &c.textureTransform, sizeof t), 0)
            << t.m[2][0] << " " << t.m[2][1] << " " << t.m[2][2];
        EXPECT_EQ(Device().m_StageStates[0][TSS_TEXCOORDINDEX], 0u);
        EXPECT_EQ(Device().m_RenderStates[RS_LIGHTING], 0u);
        EXPECT_EQ(Device().m_RenderStates[RS_TEXTUREFACTOR], 0xFFFFFFFFu);
        EXPECT_EQ(Device().m_RenderStates[RS_AMBIENT], 0x01010101u);
        EXPECT_EQ(Device().m_RenderStates[RS_FOGENABLE], 0u);
        c.batch->Reset();
    }
}

TEST_F(RecordedBatches, BatchesAndThePoolAreRebuiltAcrossResets)
{
    PCRecorderBuffer* indices = static_cast<PCRecorderBuffer*>(display.m_pSpriteBatch->m_pIndexBuffer);
    ASSERT_NE(indices, nullptr);
    const auto* i16 = reinterpret_cast<const uint16_t*>(indices->data.data());
    EXPECT_EQ(std::vector<uint16_t>(i16 + 6 * 7499, i16 + 6 * 7500),
              (std::vector<uint16_t>{29996, 29998, 29997, 29998, 29999, 29997}));
    EXPECT_NE(display.m_pSpriteBatch->m_pSpares[15], nullptr);
    const int live = Device().m_LiveBuffers;
    // Two batches (vertex, index, 16 spares each) and the pool's first buffer.
    EXPECT_EQ(live, 2 * 18 + 1);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(display.RecoverLostDevice());
    EXPECT_EQ(Device().m_LiveBuffers, live);
    display.ShutdownDevice();
    EXPECT_EQ(display.m_pSpriteBatch, nullptr);
}

// CPU-modified mesh vertices go through the mesh batch's ring of spare buffers: the
// slot's buffer is locked for 36 bytes a vertex with a discarding lock and 32 bytes a
// vertex are copied. A mesh too large for a spare (over 1,024 vertices) gets a buffer
// of its size in that slot, which later uploads there keep using.
TEST_F(RecordedBatches, CpuVerticesUploadThroughTheSpareRing)
{
    PCDynamicBuffer& batch = *display.m_pMeshBatch;
    const int live = Device().m_LiveBuffers;
    struct Case {
        uint32_t slot, vertices;
    } cases[] = {{3, 100}, {3, 2000}, {3, 10}, {15, 1024}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "slot " << c.slot << ", " << c.vertices << " vertices");
        std::vector<uint8_t> source(size_t(c.vertices) * 32);
        for (size_t i = 0; i < source.size(); ++i) source[i] = uint8_t(i * 7 + c.vertices);
        uint32_t offset = 99;
        PCDeviceVertexBuffer* buffer = display.UploadDynamicVertices(c.slot, source.data(), c.vertices, &offset);
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(buffer, batch.m_pSpares[c.slot]);
        EXPECT_EQ(offset, 0u);
        const auto* b = static_cast<const PCRecorderBuffer*>(buffer);
        EXPECT_FALSE(b->locked);
        EXPECT_EQ(b->lockSize, c.vertices * 36);
        EXPECT_EQ(b->lockFlags, LOCK_DISCARD | LOCK_NOSYSLOCK);
        EXPECT_GE(b->data.size(), size_t(c.vertices) * 36);
        EXPECT_EQ(std::memcmp(b->data.data(), source.data(), source.size()), 0);
    }
    // The grown slot holds one buffer still.
    EXPECT_EQ(Device().m_LiveBuffers, live);
    // There are 16 slots.
    const std::vector<uint8_t> four(4 * 32, 1);
    uint32_t offset = 0;
    EXPECT_EQ(display.UploadDynamicVertices(PCDynamicBuffer::kSpareBuffers, four.data(), 4, &offset), nullptr);
}

TEST_F(RecordedBatches, DeviceObjectsGiveUpTheirResourcesAtAReset)
{
    // An instance entity: 2 primitives (4 vertices of 36 bytes) from byte 96.
    std::vector<uint8_t> object(96 + 4 * 36, 0);
    const uint32_t n = 2;
    std::memcpy(object.data() + 84, &n, 4);
    for (size_t i = 96; i < object.size(); ++i) object[i] = uint8_t(i);
    PCVertexBuffer vb;
    vb.Create(object.data(), {object.data(), object.data() + object.size() - 1});
    EXPECT_EQ(vb.m_pBuffer, nullptr);  // the last vertex runs past the part
    vb.Create(object.data(), {object.data(), object.data() + object.size()});
    ASSERT_NE(vb.m_pBuffer, nullptr);
    const auto* data = static_cast<PCRecorderBuffer*>(vb.m_pBuffer);
    EXPECT_EQ(data->data.size(), 4u * 36u);
    EXPECT_EQ(std::memcmp(data->data.data(), object.data() + 96, 4 * 36), 0);

    PCEntityCacheArray caches;
    ASSERT_TRUE(caches.Create(3));
    caches.At(2)->m_pBlockA = MemAlloc(16);
    caches.At(2)->m_pBlockB = MemAlloc(16);
    PCSkinCacheArray skins;
    ASSERT_TRUE(skins.Create(2));
    EXPECT_EQ(skins.m_pRecords[1].m_pRenderer, nullptr);
    EXPECT_EQ(skins.m_pRecords[1].m_Level, 0u);

    ASSERT_TRUE(display.RecoverLostDevice());
    EXPECT_EQ(vb.m_pBuffer, nullptr);
    EXPECT_EQ(caches.At(2)->m_pBlockA, nullptr);
    EXPECT_NE(caches.At(2)->m_pBlockB, nullptr);
    const int objects = PCDeviceObject::Count();
    caches.Destroy();
    skins.ReleaseAll();
    EXPECT_EQ(PCDeviceObject::Count(), objects - 5);
    EXPECT_EQ(caches.m_Count, 0u);
}

// ---- Offscreen OpenGL ----

// A batch vertex: position, normal, colour and texture coordinates.
struct BatchVertex {
    float x, y, z, nx, ny, nz;
    uint32_t colour;
    float u, v;
};

// n x n quads of one colour over the whole target in clip space, each quad's corners in
// the order the shared indices join them.
void FillQuadGrid(BatchVertex* v, int n, uint32_t colour)
{
    const float step = 2.0f / float(n);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const float x0 = -1.0f + step * float(i), x1 = x0 + step;
            const float y0 = 1.0f - step * float(j), y1 = y0 - step;
            const float corners[4][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
            for (int k = 0; k < 4; ++k) *v++ = {corners[k][0], corners[k][1], 0.5f, 0, 0, 1, colour, 0, 0};
        }
}

TEST(GLBatches, AFortyThousandVertexQuadRecordDrawsEveryQuad)
{
    TestSupport::OffscreenGL gl;
    if (!TestSupport::OpenOffscreenGL(gl)) return;
    PCDisplay& display = *gl.Display();
    g_Device->Clear(CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    // 100 x 100 quads over the whole target in clip space (identity transforms).
    PCDrawRecord r{};
    r.Init();
    r.m_Kind = PCDrawRecord::kQuads;
    r.m_VertexCount = 40000;
    r.m_Transform = KWMatrix::Identity();
    r.m_World = KWMatrix::Identity();
    auto* v = static_cast<BatchVertex*>(display.m_pSpriteBatch->BeginRecord(r));
    ASSERT_NE(v, nullptr);
    FillQuadGrid(v, 100, 0x40404040u);
    display.m_pSpriteBatch->EndRecord(0);
    display.m_pSpriteBatch->End();
    std::vector<uint32_t> px(640 * 480);
    ASSERT_EQ(g_Device->ReadSurface(g_Device->GetBackBuffer(), px.data()), kOk);
    int missing = 0;
    for (int j = 0; j < 100; ++j)
        for (int i = 0; i < 100; ++i) {
            const int x = int((float(i) + 0.5f) * 6.4f), y = int((float(j) + 0.5f) * 4.8f);
            missing += (px[size_t(y) * 640 + size_t(x)] & 0xFFFFFF) != 0xFFFFFF;
        }
    EXPECT_EQ(missing, 0);
}

// A quad record after another record draws from its own first vertex (the base vertex
// of its indexed draws) through a declaration on every OpenGL path: the coloured-mesh
// shader, the fixed-function program and OpenGL's own fixed function.
TEST(GLBatches, QuadRecordsAfterAnotherRecordDrawOnEveryPath)
{
    struct Mode {
        const char* name;
        bool reportNoShaders, noPrograms, shaders;
    } modes[] = {{"shaders", false, false, true}, {"fixed program", true, false, false},
                 {"no programs", true, true, false}};
    for (const Mode& mode : modes) {
        SCOPED_TRACE(mode.name);
        TestSupport::OffscreenGL gl;
        if (!TestSupport::OpenOffscreenGL(gl, {.fixedFunction = mode.reportNoShaders, .noPrograms = mode.noPrograms}))
            return;
        PCDisplay& display = *gl.Display();
        EXPECT_EQ(g_UseShaders != 0, mode.shaders);
        g_Device->Clear(CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        PCDrawRecord r{};
        r.Init();
        r.m_ShaderType = 5;
        r.m_Transform = r.m_World = KWMatrix::Identity();
        // Three vertices of a triangle list outside the target first.
        r.m_Kind = 1;
        r.m_Primitive = PCDrawRecord::kTriangleList;
        r.m_VertexCount = 3;
        auto* v = static_cast<BatchVertex*>(display.m_pSpriteBatch->BeginRecord(r));
        ASSERT_NE(v, nullptr);
        for (int k = 0; k < 3; ++k) v[k] = {5.0f + float(k), 5.0f, 0.5f, 0, 0, 1, 0xFF0000FFu, 0, 0};
        display.m_pSpriteBatch->EndRecord(0);
        // Then 10 x 10 quads over the whole target in clip space.
        r.m_Kind = PCDrawRecord::kQuads;
        r.m_VertexCount = 400;
        v = static_cast<BatchVertex*>(display.m_pSpriteBatch->BeginRecord(r));
        ASSERT_NE(v, nullptr);
        FillQuadGrid(v, 10, 0xFF404040u);
        display.m_pSpriteBatch->EndRecord(0);
        display.m_pSpriteBatch->End();
        std::vector<uint32_t> px(640 * 480);
        ASSERT_EQ(g_Device->ReadSurface(g_Device->GetBackBuffer(), px.data()), kOk);
        const uint32_t first = px[size_t(24) * 640 + 32] & 0xFFFFFF;
        EXPECT_NE(first, 0u);
        int differing = 0;
        for (int j = 0; j < 10; ++j)
            for (int i = 0; i < 10; ++i) {
                const int x = 32 + 64 * i, y = 24 + 48 * j;
                differing += (px[size_t(y) * 640 + size_t(x)] & 0xFFFFFF) != first;
            }
        EXPECT_EQ(differing, 0);
    }
}

}  // namespace
