// The mesh entity's device buffers and its draw instance's CPU vertex copy.
#include <cstring>
#include <new>

#include "Kordwell/core/GrowableArray.h"
#include "Kordwell/core/KWLog.h"
#include "Kordwell/core/KWMemory.h"
#include "Kordwell/core/KWStaticOrder.h"
#include "Kordwell/core/KWTimer.h"
#include "Kordwell/pc/PCDevice.h"
#include "Kordwell/render/PCEntityCache.h"
#include "Kordwell/pc/PCVertexBufferPool.h"
#include "Kordwell/render/KWDisplay.h"
#include "Kordwell/world/KWGeoEntity.h"
#include "Kordwell/world/KWGeoEntityRenderData.h"

namespace {

// Every linked mesh's render data, so that a device reset can release all buffers.
struct RenderDataList {
    // Holds bare pointers: AllocRenderData adds an entry and FreeRenderData takes it out before
    // the memory is freed, so ReleaseAllEntityBuffers can follow what it finds here.
    GrowableArray<KWGeoEntityRenderData*> m_Items{0, 64};
};
RenderDataList s_RenderData KW_STATIC_ORDER(KW_PRIO_ENGINE_LATE);

constexpr uint32_t kStaticFVF = 0x112;  // XYZ | NORMAL | TEX1
constexpr uint32_t kDiffuseFVF = 0x40;
constexpr uint32_t kXYZWFVF = 0x4002;

// Every buffer holds at least one vertex.
uint32_t BufferVertices(const KWGeoEntity* e) { return e->m_VertexCount ? e->m_VertexCount : 1u; }

// Takes the pointer by reference and clears it even when there is no device, so a second release
// of the same slot does nothing.
void ReleaseVB(PCDeviceVertexBuffer*& b)
{
    if (b && g_Device) g_Device->ReleaseVertexBuffer(b);
    b = nullptr;
}

void ReleaseArray(PCDeviceVertexBuffer**& array, uint32_t n)
{
    // The null test lets ReleaseBuffers run on render data whose arrays were not made, and run
    // twice in a row.
    if (!array) return;
    for (uint32_t i = 0; i < n; ++i) ReleaseVB(array[i]);
    MemFree(array);
    array = nullptr;
}

PCDeviceVertexBuffer** NewArray(uint32_t n)
{
    // At least one slot is allocated, so a count of 0 still gives a non-null array and null can
    // only mean that the allocation failed.
    auto** a = static_cast<PCDeviceVertexBuffer**>(MemAlloc(size_t(n ? n : 1) * sizeof(PCDeviceVertexBuffer*)));
    // Null slots matter because MakeFilled may fail for some sets: ReleaseArray walks the full
    // count and skips the slots that stayed null.
    if (a) std::memset(a, 0, size_t(n ? n : 1) * sizeof(PCDeviceVertexBuffer*));
    return a;
}

// A write-only buffer of `bytes`, filled from `source` (when given) over `copy` bytes.
PCDeviceVertexBuffer* MakeFilled(uint32_t bytes, const void* source, size_t copy)
{
    PCDeviceVertexBuffer* b = nullptr;
    CheckResult(g_Device->CreateVertexBuffer(bytes, PCDev::USAGE_WRITEONLY, &b));
    if (!b) return nullptr;
    void* data = nullptr;
    // A buffer that cannot be filled is released here, so the caller gets either a filled buffer
    // or null.
    if (g_Device->LockVertexBuffer(b, 0, 0, &data, 0) != PCDev::kOk || !data) {
        g_Device->ReleaseVertexBuffer(b);
        return nullptr;
    }
    // `copy` may be smaller than `bytes`. A mesh with no vertices asks for 1 * 4 colour bytes and
    // copies 0, which leaves the one padding vertex unwritten.
    if (source && copy) std::memcpy(data, source, copy);
    CheckResult(g_Device->UnlockVertexBuffer(b));
    return b;
}

}  // namespace

void KWGeoEntityRenderData::ReleaseBuffers()
{
    // A pool block goes back to the pool and the buffer pointer is just dropped, since the buffer
    // belongs to the pool. Without a pool the block is only forgotten.
    if (m_pPooledBuffer || m_PoolBlock.m_pNode) {
        if (PCVertexBufferPool* pool = g_Display ? g_Display->GetStaticVertexPool() : nullptr)
            if (m_PoolBlock.m_pNode) pool->Free(&m_PoolBlock);
        m_PoolBlock = PCVertexAllocation{};
        m_pPooledBuffer = nullptr;
    }
    // The field stores the set count less one, so it needs the array pointer to tell one set (0)
    // from none (also 0). It must be read before it is cleared below.
    ReleaseArray(m_pColourSets, m_pColourSets ? m_ColourSetsMinus1 + 1 : 0);
    m_ColourSetsMinus1 = 0;
    ReleaseArray(m_pSkinBuffers, m_SkinCount);
    m_SkinCount = 0;
    ReleaseVB(m_pSharedSkin);
    if (m_pSkinOffsets) MemFree(m_pSkinOffsets);
    m_pSkinOffsets = nullptr;
    if (m_pIndexBuffer && g_Device) g_Device->ReleaseIndexBuffer(m_pIndexBuffer);
    m_pIndexBuffer = nullptr;
    ReleaseVB(m_pOwnBuffer);
    // The morph array holds the morph targets or the deformer sets: released by the
    // count that filled it.
    ReleaseArray(m_pMorphBuffers, m_MorphCount ? m_MorphCount : m_DeformerCount);
    m_MorphCount = 0;
    m_DeformerCount = 0;
}

// Gives the buffer to bind and the byte offset of this mesh's first vertex in it. A pool block
// that starts at vertex 100 gives 100 * kVertexSize, while the mesh's own buffer starts at 0. The
// result is null while neither buffer exists.
PCDeviceVertexBuffer* KWGeoEntityRenderData::VertexBuffer(uint32_t* offset) const
{
    if (m_pPooledBuffer) {
        *offset = uint32_t(m_PoolBlock.m_pNode ? m_PoolBlock.m_pNode->m_First : 0) * KWGeoEntity::kVertexSize;
        return m_pPooledBuffer;
    }
    *offset = 0;
    return m_pOwnBuffer;
}

void ReleaseAllEntityBuffers()
{
    // The render data stays linked and listed. With its pointers and counts cleared, the next
    // CreateVertexData call passes its "already made" tests and builds the buffers again.
    for (KWGeoEntityRenderData* data : s_RenderData.m_Items) data->ReleaseBuffers();
}

int32_t GetEntityRenderDataCount() { return s_RenderData.m_Items.GetCount(); }

KWGeoEntityRenderData* KWGeoEntity::RenderData() const
{
    // The entity keeps the pointer as a 32-bit address, with 0 for none, so it has to be converted
    // at each use.
    return m_RenderData ? Platform::FromAddr32<KWGeoEntityRenderData>(m_RenderData) : nullptr;
}

bool KWGeoEntity::AllocRenderData()
{
    void* mem = MemAlloc(sizeof(KWGeoEntityRenderData));
    if (!mem) return false;
    std::memset(mem, 0, sizeof(KWGeoEntityRenderData));
    auto* data = new (mem) KWGeoEntityRenderData{};
    // A negative index means the list could not grow. The new block is then freed and m_RenderData
    // is left as it was, because render data outside the list would be missed by a device reset
    // and refused by FreeRenderData.
    if (s_RenderData.m_Items.Add(data) < 0) {
        MemFree(data);
        if (s_RenderData.m_Items.GetCount() == 0) s_RenderData.m_Items.ClearGrowableArray(true);
        return false;
    }
    m_RenderData = Platform::ToAddr32(data);
    return true;
}

void KWGeoEntity::FreeRenderData()
{
    KWGeoEntityRenderData* data = RenderData();
    // Cleared before the lookup, so the entity lets go of the value whether or not it proves to be
    // listed render data.
    m_RenderData = 0;
    // Only render data this program made is freed (an entity whose link never ran
    // holds file bytes here).
    const int at = data ? s_RenderData.m_Items.Find(data) : -1;
    // Find compares pointer values alone, so an address that came from elsewhere is rejected here
    // without being read.
    if (at < 0) return;
    s_RenderData.m_Items.RemoveRange(at, 1);
    // The list's storage goes with the last mesh (it comes from the heap current when
    // the first one was linked).
    if (s_RenderData.m_Items.GetCount() == 0) s_RenderData.m_Items.ClearGrowableArray(true);
    data->ReleaseBuffers();
    MemFree(data);
}

const uint8_t* KWGeoEntity::TableEntry(const void* block, uint32_t i)
{
    // The block starts with a count word, so entry i lies at byte 4 * (i + 1): entry 2 is at byte
    // 12. The offset is taken from the field's own address, and 0 stands for no data.
    const auto* field = static_cast<const uint8_t*>(block) + 4 * (size_t(i) + 1);
    int32_t rel;
    std::memcpy(&rel, field, 4);
    return rel ? SelfRelative<const uint8_t>(field, rel) : nullptr;
}

// Counts the sets that CreateDeformerSets took on, not those in the file: it is 0 before that call
// and also when morph targets hold the shared array.
uint32_t KWGeoEntity::DeformerSetCount() const
{
    const KWGeoEntityRenderData* data = RenderData();
    return data ? data->m_DeformerCount : 0;
}

void KWGeoEntity::CreateIndexBuffer(PCEntityCache*)
{
    KWGeoEntityRenderData* data = RenderData();
    if (!data || !g_Device) return;
    // Indices are 16 bits wide, and an empty mesh still gets room for one, so the device is not
    // asked for a buffer of zero bytes.
    const uint32_t bytes = (m_IndexCount ? m_IndexCount : 1u) * 2;
    CheckResult(g_Device->CreateIndexBuffer(bytes, PCDev::USAGE_WRITEONLY, &data->m_pIndexBuffer));
    if (!data->m_pIndexBuffer) return;
    void* out = nullptr;
    if (g_Device->LockIndexBuffer(data->m_pIndexBuffer, 0, 0, &out, 0) != PCDev::kOk || !out) {
        g_Device->ReleaseIndexBuffer(data->m_pIndexBuffer);
        data->m_pIndexBuffer = nullptr;
        return;
    }
    if (const uint16_t* indices = Indices()) std::memcpy(out, indices, size_t(m_IndexCount) * 2);
    CheckResult(g_Device->UnlockIndexBuffer(data->m_pIndexBuffer));
}

void KWGeoEntity::CreateVertexData(PCEntityCache* instance, KWGeoFileHeader*)
{
    KWGeoEntityRenderData* data = RenderData();
    if (!data || !g_Device) return;
    const uint32_t n = BufferVertices(this);
    const uint32_t bytes = n * kVertexSize;
    PCVertexBufferPool* pool = g_Display ? g_Display->GetStaticVertexPool() : nullptr;
    // The vertex buffer is filled once. Later calls skip this part but still run the three set
    // builders below, which test for themselves what already exists.
    if (!data->m_pPooledBuffer && !data->m_pOwnBuffer) {
        PCDeviceVertexBuffer* buffer = nullptr;
        uint32_t offset = 0;
        if (pool) {
            // Returning here leaves both buffer pointers null, so a later call tries the pool
            // again.
            if (!pool->Alloc(&data->m_PoolBlock, int32_t(n))) return;
            buffer = pool->GetBuffer(data->m_PoolBlock);
            offset = uint32_t(data->m_PoolBlock.m_pNode->m_First) * kVertexSize;
            data->m_pPooledBuffer = buffer;
        } else {
            CheckResult(g_Device->CreateVertexBuffer(bytes, PCDev::USAGE_WRITEONLY, &data->m_pOwnBuffer));
            buffer = data->m_pOwnBuffer;
        }
        void* out = nullptr;
        // In a pool buffer only this mesh's own byte range is locked, as other blocks share that
        // buffer.
        if (!buffer || g_Device->LockVertexBuffer(buffer, offset, bytes, &out, 0) != PCDev::kOk || !out) {
            // Tried again on the next draw.
            if (pool) {
                if (data->m_PoolBlock.m_pNode) pool->Free(&data->m_PoolBlock);
                data->m_PoolBlock = PCVertexAllocation{};
                data->m_pPooledBuffer = nullptr;
            } else {
                ReleaseVB(data->m_pOwnBuffer);
            }
            return;
        }
        const uint8_t* source = nullptr;
        // Only a CPU copy that already exists is used as the source. LendVertexBuffer would
        // otherwise allocate one just for this upload.
        const bool lent = instance && instance->m_pBlockA;
        if (lent) source = LendVertexBuffer(instance);
        if (!source) source = Vertices();
        if (source) std::memcpy(out, source, size_t(m_VertexCount) * kVertexSize);
        if (lent) GiveBackVertexBuffer(instance);
        CheckResult(g_Device->UnlockVertexBuffer(buffer));
    }
    // Ends the use of the CPU copy that LendVertexBuffer marked, so CastVertices goes back to the
    // entity's own vertices.
    if (instance) instance->Flags() &= ~PCEntityCache::kCopyInUse;
    CreateColourSets();
    CreateMorphTargets();
    CreateDeformerSets();
}

void KWGeoEntity::CreateColourSets()
{
    KWGeoEntityRenderData* data = RenderData();
    // The existing array marks the work as done, which makes repeated calls from CreateVertexData
    // cheap.
    if (!data || data->m_pColourSets) return;
    const auto* block = static_cast<const uint8_t*>(FindBlock(kBlockColourSets));
    uint32_t sets = 1;
    if (block) std::memcpy(&sets, block, 4);
    if (sets < 1) sets = 1;  // set 0 is always the entity's own colours
    data->m_pColourSets = NewArray(sets);
    if (!data->m_pColourSets) return;
    data->m_ColourSetsMinus1 = sets - 1;
    const uint32_t n = BufferVertices(this);
    for (uint32_t i = 0; i < sets; ++i) {
        // Set 0 comes from the entity, so the block's entry 0 is not read. Without a block there
        // is one set and TableEntry is not reached with a null pointer.
        const uint8_t* source = i == 0 ? VertexColours() : TableEntry(block, i);
        data->m_pColourSets[i] = MakeFilled(n * 4, source, size_t(m_VertexCount) * 4);
    }
}

void KWGeoEntity::CreateMorphTargets()
{
    KWGeoEntityRenderData* data = RenderData();
    if (!data || data->m_pMorphBuffers || !m_MorphCount) return;
    const auto* block = static_cast<const uint8_t*>(FindBlock(kBlockMorphTargets));
    if (!block) return;
    data->m_pMorphBuffers = NewArray(m_MorphCount);
    if (!data->m_pMorphBuffers) return;
    // Recorded before the buffers are made, so ReleaseBuffers walks the whole array even if some
    // of them fail.
    data->m_MorphCount = m_MorphCount;
    for (uint32_t t = 0; t < m_MorphCount; ++t) {
        // Entry t is the offset at position t (no count word in front).
        int32_t rel;
        std::memcpy(&rel, block + 4 * size_t(t), 4);
        const uint8_t* source = rel ? SelfRelative<const uint8_t>(block + 4 * size_t(t), rel) : nullptr;
        data->m_pMorphBuffers[t] = MakeFilled(BufferVertices(this) * 16, source, size_t(m_VertexCount) * 16);
    }
}

void KWGeoEntity::CreateDeformerSets()
{
    KWGeoEntityRenderData* data = RenderData();
    if (!data) return;
    const auto* block = static_cast<const uint8_t*>(FindBlock(kBlockDeformerSets));
    uint32_t sets = 0;
    if (block) std::memcpy(&sets, block, 4);
    // The count is tested before the shared array. On a repeated call the array holds these very
    // sets, and the next test would take them for morph targets.
    if (!sets || data->m_DeformerCount) return;
    if (data->m_pMorphBuffers) {
        // Both use the one buffer array: the morph targets stay.
        KWLogWarning("KWGeoEntity: a mesh with morph targets also has %u deformer sets; they are not used", sets);
        return;
    }
    data->m_pMorphBuffers = NewArray(sets);
    if (!data->m_pMorphBuffers) return;
    data->m_DeformerCount = sets;
    for (uint32_t i = 0; i < sets; ++i)
        data->m_pMorphBuffers[i] = MakeFilled(BufferVertices(this) * 16, TableEntry(block, i),
                                              size_t(m_VertexCount) * 16);
}

// Hands out the instance's CPU copy of the vertices, making it from the entity's own on first use.
// Later calls return the same copy with whatever was written to it since. Without an instance the
// caller gets the entity's vertices themselves, and a failed allocation gives null with the flags
// untouched.
uint8_t* KWGeoEntity::LendVertexBuffer(PCEntityCache* instance)
{
    if (!instance) return Vertices();
    if (!instance->m_pBlockA) {
        const size_t bytes = size_t(m_VertexCount ? m_VertexCount : 1u) * kVertexSize;
        instance->m_pBlockA = MemAlloc(bytes);
        if (!instance->m_pBlockA) return nullptr;
        std::memset(instance->m_pBlockA, 0, bytes);
        if (const uint8_t* v = Vertices()) std::memcpy(instance->m_pBlockA, v, size_t(m_VertexCount) * kVertexSize);
    }
    // Two separate states: kCopyLent lasts until GiveBackVertexBuffer, while kCopyInUse stays on
    // after that and keeps the casts reading the copy until CreateVertexData clears it.
    instance->Flags() |= PCEntityCache::kCopyInUse | PCEntityCache::kCopyLent;
    instance->CopyFrame() = uint32_t(g_Timer.m_FrameCount);
    return static_cast<uint8_t*>(instance->m_pBlockA);
}

void KWGeoEntity::GiveBackVertexBuffer(PCEntityCache* instance)
{
    if (instance) instance->Flags() &= ~PCEntityCache::kCopyLent;
}
