/*
 * Queues draw records together with their vertices and replays them to the device in the order
 * they were added. BeginRecord reserves a range at m_Cursor and leaves the buffer locked for the
 * caller to write; EndRecord trims and unlocks it. Flush draws what is not yet marked drawn but
 * keeps the list, which End and Reset empty as they put the cursor back to 0. FillSpare stands
 * apart: it uploads vertices to the spare buffers and adds no record.
 */
#include "Kordwell/pc/PCDynamicBuffer.h"

#include "Kordwell/pc/PCDisplay.h"
#include "Kordwell/render/PCFixedFunction.h"
#include "Kordwell/pc/PCShaderPipeline.h"
#include "Kordwell/pc/PCStateCache.h"
#include "Kordwell/render/KWRenderState.h"
#include "Kordwell/render/KWTexture.h"

#include <cstring>

using namespace PCDev;

namespace {

const float kOne[4] = {1.0f, 1.0f, 1.0f, 1.0f};

// Global diffuse and ambient (1, 1, 1, 1): the shader constants, or the fixed-function
// colour and ambient.
void SetGlobalColours()
{
    if (g_UseShaders) {
        SetGlobalDiffuse(kOne);
        SetGlobalAmbient(kOne);
    } else {
        SetFixedColour(1.0f, 1.0f, 1.0f, 1.0f);
        SetFixedAmbient(1.0f, 1.0f, 1.0f, 1.0f);
    }
}

}  // namespace

bool PCDynamicBuffer::Create(uint8_t kind)
{
    if (!g_Device) return false;
    m_Kind = kind;
    CheckResult(
        g_Device->CreateVertexBuffer(uint32_t(kCapacity) * Stride(), USAGE_DYNAMIC | USAGE_WRITEONLY, &m_pVertexBuffer));
    // The size is in bytes: 7,500 quads of 6 indices make 45,000 indices of 2 bytes, 90,000 in
    // all. The highest index is 4 * 7,499 + 3 = 29,999, which a uint16_t holds.
    CheckResult(g_Device->CreateIndexBuffer(kCapacity * 2, USAGE_WRITEONLY, &m_pIndexBuffer));
    if (!m_pIndexBuffer) return false;
    void* data = nullptr;
    if (g_Device->LockIndexBuffer(m_pIndexBuffer, 0, 0, &data, 0) != kOk || !data) {
        g_Device->ReleaseIndexBuffer(m_pIndexBuffer);
        m_pIndexBuffer = nullptr;
        return false;
    }
    auto* index = static_cast<uint16_t*>(data);
    for (int32_t q = 0; q < kQuads; ++q) {
        // The four vertices run in strip order and the two triangles share the edge of the middle
        // two: quad 1 gives 4, 6, 5 and 6, 7, 5.
        const auto v = uint16_t(4 * q);
        const uint16_t quad[6] = {v, uint16_t(v + 2), uint16_t(v + 1), uint16_t(v + 2), uint16_t(v + 3),
                                  uint16_t(v + 1)};
        for (int k = 0; k < 6; ++k) index[6 * q + k] = quad[k];
    }
    CheckResult(g_Device->UnlockIndexBuffer(m_pIndexBuffer));
    // A Create that finds a spare in slot 0 leaves them all alone. One that cannot be made is
    // recorded with 0 bytes, and FillSpare tries again when the slot is used.
    if (!g_SharedStaticBuffers && !m_pSpares[0])
        for (int i = 0; i < kSpareBuffers; ++i) {
            CheckResult(g_Device->CreateVertexBuffer(kSpareBytes, USAGE_DYNAMIC | USAGE_WRITEONLY, &m_pSpares[i]));
            m_SpareBytes[i] = m_pSpares[i] ? kSpareBytes : 0;
        }
    return true;
}

bool PCDynamicBuffer::Lock()
{
    if (!m_pVertexBuffer) return false;
    const uint32_t stride = Stride();
    void* data = nullptr;
    int32_t r;
    // The cursor still points at the start of the range being reserved. At 0 no undrawn record
    // needs the old contents, so they can be discarded; further on, the no-overwrite flag promises
    // the device that the vertices of earlier records are left untouched.
    if (m_Cursor == 0)
        r = g_Device->LockVertexBuffer(m_pVertexBuffer, 0, uint32_t(m_Pending) * stride, &data,
                                       LOCK_DISCARD | LOCK_NOSYSLOCK);
    else
        r = g_Device->LockVertexBuffer(m_pVertexBuffer, uint32_t(m_Cursor) * stride, uint32_t(m_Pending) * stride,
                                       &data, LOCK_NOOVERWRITE | LOCK_NOSYSLOCK);
    if (r != kOk || !data) return false;
    m_pVertices = data;
    m_Locked = 1;
    return true;
}

void PCDynamicBuffer::Unlock()
{
    if (g_Device && m_pVertexBuffer && g_Device->UnlockVertexBuffer(m_pVertexBuffer) == kOk) m_Locked = 0;
    m_pVertices = nullptr;
}

void* PCDynamicBuffer::BeginRecord(const PCDrawRecord& record)
{
    if (m_Locked) Unlock();
    const int32_t n = record.m_VertexCount;
    if (n > kCapacity || n < 0 || !g_Device) return nullptr;
    // A request that would pass the end first draws what is queued, since the discarding lock at 0
    // throws those vertices away. With the cursor at 44,000, 1,000 more vertices just fit; 2,000
    // would reach 46,000 and so start again at 0.
    if (m_Cursor + n > kCapacity) {
        Flush();
        m_Cursor = 0;
    }
    m_Pending = n;
    // The caller's record stays as it is. m_Drawn is copied as given, so a record passed in with
    // it set is skipped by Flush.
    PCDrawRecord copy = record;
    copy.m_FirstVertex = m_Cursor;
    m_Current = m_Records.GetCount();
    if (m_Records.Add(copy) < 0) return nullptr;
    if (!Lock()) {
        // A refused request leaves no record behind to be drawn with stale vertices.
        m_Records.RemoveRange(m_Current, 1);
        m_Current = -1;
        return nullptr;
    }
    // Advanced only after the lock succeeded: Lock takes its offset from the cursor, and a refused
    // request leaves the range free for the next.
    m_Cursor += n;
    return m_pVertices;
}

// The unwritten vertices are taken to be the last of the range: of 400 reserved with 100
// unwritten, the first 300 are drawn; with 400 or more unwritten the count becomes 0 and nothing
// is. The cursor does not move back, so the tail stays a gap. The index check covers a call after
// Reset or End, which empty the list but leave m_Current alone.
void PCDynamicBuffer::EndRecord(int32_t unwritten)
{
    if (unwritten > 0 && m_Current >= 0 && m_Current < m_Records.GetCount()) {
        PCDrawRecord& r = m_Records.GetData()[m_Current];
        r.m_VertexCount = unwritten < r.m_VertexCount ? r.m_VertexCount - unwritten : 0;
    }
    Unlock();
}

void PCDynamicBuffer::DrawRecord(PCDrawRecord& record)
{
    const int32_t n = record.m_VertexCount;
    if (n <= 0) return;
    if (record.m_Kind == PCDrawRecord::kQuads || record.m_Kind == 1) {
        SetTextureStageStateCached(0, TSS_ALPHAOP, TOP_MODULATE2X);
        const uint32_t op = record.m_Blend == PCDrawRecord::kSubtractive ? 3 : 1;  // reverse subtract, add
        SetRenderStateCached(RS_BLENDOP, op);
        SetRenderStateCached(RS_SRCBLEND, 5);
        SetRenderStateCached(RS_DESTBLEND, record.m_Blend == PCDrawRecord::kAdditive ||
                                                   record.m_Blend == PCDrawRecord::kSubtractive
                                               ? 2
                                               : 6);
    }
    KWVector scroll{0.0f, 0.0f, 0.0f, 0.0f};
    if (record.m_pTexture) {
        record.m_pTexture->Apply();
        scroll.x = record.m_pTexture->m_ScrollOffset[0];
        scroll.y = record.m_pTexture->m_ScrollOffset[1];
    } else if (m_pDisplay) {
        m_pDisplay->SetStageTexture(m_pDisplay->m_pWhiteTexture);
    }
    if (g_UseShaders) {
        KWMatrix transform = record.m_Transform;
        CheckResult(g_Device->SetVertexShaderConstantF(0, &transform.m[0][0], 4));
        if (record.m_Fog == 1) {
            g_FogState.colour = record.m_FogColour;
            g_FogState.start = record.m_FogStart;
            g_FogState.end = record.m_FogEnd;
            g_FogState.farAmount = record.m_FarAmount;
            g_FogState.nearAmount = record.m_NearAmount;
            g_FogState.on = 1;
        } else {
            g_FogState.on = 0;
            g_FogState.colour = 0;
        }
        SetFogConstants(true);
        if (m_pDisplay) m_pDisplay->m_pOwners->SelectShader(record.m_ShaderType);
        SetScrollUV(scroll);
        SetGlobalColours();
    } else {
        CheckResult(g_Device->SetTransform(TS_WORLD, record.m_World));
        SetGlobalColours();
        if (m_Kind == 1) SetColouredMeshDeclaration();
        else SetMeshDeclaration();
        // Texture coordinates scroll through the texture-0 transform (two coordinates:
        // the translation sits in the third row).
        KWMatrix scrollMatrix = KWMatrix::Identity();
        scrollMatrix.m[2][0] = scroll.x;
        scrollMatrix.m[2][1] = scroll.y;
        SetTextureTransform(scrollMatrix);
        SetTextureStageStateCached(0, TSS_TEXCOORDINDEX, 0);
        SetRenderStateCached(RS_LIGHTING, 0);
    }
    const int32_t first = record.m_FirstVertex;
    if (record.m_Kind == PCDrawRecord::kQuads) {
        // The index buffer holds 7,500 quads: longer records draw in pieces.
        const int32_t quads = n / 4;
        // Each piece moves the base vertex, so the index buffer is read from 0 each time: 45,000
        // vertices are 11,250 quads, drawn as 7,500 from first and 3,750 from first + 30,000.
        for (int32_t q = 0; q < quads; q += kQuads) {
            const int32_t count = quads - q < kQuads ? quads - q : kQuads;
            CheckResult(g_Device->DrawIndexedPrimitive(PT_TRIANGLELIST, first + 4 * q, 0, uint32_t(4 * count), 0,
                                                       uint32_t(2 * count)));
        }
    } else if (record.m_Primitive == PCDrawRecord::kTriangleList) {
        CheckResult(g_Device->DrawPrimitive(PT_TRIANGLELIST, uint32_t(first), uint32_t(n / 3)));
    } else if (record.m_Primitive == PCDrawRecord::kTriangleStrip && n >= 3) {
        // Six vertices make 4 triangles. The n >= 3 test keeps n - 2 from reaching the unsigned
        // count as 0 or as a wrapped negative.
        CheckResult(g_Device->DrawPrimitive(PT_TRIANGLESTRIP, uint32_t(first), uint32_t(n - 2)));
    }
    if (m_pDisplay) ++m_pDisplay->m_DrawCalls;
    if (g_UseShaders) SetFogConstants(false);
    g_FogState.on = 0;
    SetRenderStateCached(RS_FOGENABLE, 0);
    SetTextureStageStateCached(0, TSS_ALPHAOP, TOP_MODULATE);
    record.m_Drawn = 1;
}

// May be called with a record still open: the lock is closed first. The cursor stays where it is,
// so further records go in behind the drawn ones with no-overwrite locks.
void PCDynamicBuffer::Flush()
{
    if (m_Locked) Unlock();
    if (!m_Records.GetCount() || !g_Device) return;
    if (g_UseShaders) ClearStreams();
    SetTextureStageStateCached(1, TSS_COLOROP, TOP_DISABLE);
    SetTextureStageStateCached(1, TSS_ALPHAOP, TOP_DISABLE);
    SetTextureStageStateCached(1, TSS_COLORARG1, TA_CURRENT);
    SetTextureStageStateCached(1, TSS_COLORARG2, TA_TFACTOR);
    SetTextureStageStateCached(1, TSS_ALPHAARG1, TA_CURRENT);
    SetTextureStageStateCached(1, TSS_ALPHAARG2, TA_TFACTOR);
    SetRenderStateCached(RS_DESTBLEND, 6);
    SetRenderStateCached(RS_ALPHAREF, 0);
    SetRenderStateCached(RS_ZWRITEENABLE, 0);
    SetRenderStateCached(RS_CULLMODE, 1);
    SetRenderStateCached(RS_ALPHABLENDENABLE, 1);
    SetTextureStageStateCached(0, TSS_COLOROP, TOP_MODULATE4X);
    SetTextureStageStateCached(0, TSS_COLORARG1, TA_TEXTURE);
    SetTextureStageStateCached(0, TSS_COLORARG2, TA_DIFFUSE);
    SetTextureStageStateCached(0, TSS_ALPHAOP, TOP_MODULATE2X);
    SetTextureStageStateCached(0, TSS_ALPHAARG1, TA_TEXTURE);
    SetTextureStageStateCached(0, TSS_ALPHAARG2, TA_DIFFUSE);
    CheckResult(g_Device->SetStreamSource(0, m_pVertexBuffer, 0, Stride()));
    CheckResult(g_Device->SetIndices(m_pIndexBuffer));
    SetGlobalColours();
    if (!g_UseShaders) SetRenderStateCached(RS_LIGHTING, 0);
    PCDrawRecord* records = m_Records.GetData();
    // Order matters here: the records blend over each other with depth writes off, so the sequence
    // of adding is what layers them.
    for (int32_t i = 0; i < m_Records.GetCount(); ++i)
        if (!records[i].m_Drawn) DrawRecord(records[i]);
    // Blending stays enabled and depth writes stay off on return. End disables blending, but
    // neither method turns depth writes on again.
    SetRenderStateCached(RS_CULLMODE, 3);
    g_FogState.on = 0;
    if (g_UseShaders) SetFogConstants(false);
    else SetFixedFog(false);
    SetTextureStageStateCached(0, TSS_COLOROP, TOP_MODULATE2X);
}

void PCDynamicBuffer::End()
{
    if (m_Locked) Unlock();
    if (m_Records.GetCount()) Flush();
    m_Records.SetCount(0);
    m_Cursor = 0;
    m_Pending = 0;
    g_FogState.on = 0;
    SetRenderStateCached(RS_FOGENABLE, 0);
    SetRenderStateCached(RS_ALPHABLENDENABLE, 0);
}

// Drops undrawn records without drawing them and, unlike End, leaves the render states alone.
void PCDynamicBuffer::Reset()
{
    if (m_Locked) Unlock();
    m_Records.SetCount(0);
    m_Cursor = 0;
    m_Pending = 0;
}

void PCDynamicBuffer::ReleaseBuffer()
{
    if (m_Locked) Unlock();
    if (m_pVertexBuffer && g_Device) g_Device->ReleaseVertexBuffer(m_pVertexBuffer);
    m_pVertexBuffer = nullptr;
}

void PCDynamicBuffer::Destroy()
{
    if (m_Locked) Unlock();
    if (g_Device) {
        if (m_pVertexBuffer) g_Device->ReleaseVertexBuffer(m_pVertexBuffer);
        if (m_pIndexBuffer) g_Device->ReleaseIndexBuffer(m_pIndexBuffer);
        for (auto* spare : m_pSpares)
            if (spare) g_Device->ReleaseVertexBuffer(spare);
    }
    m_pVertexBuffer = nullptr;
    m_pIndexBuffer = nullptr;
    for (auto*& spare : m_pSpares) spare = nullptr;
    for (uint32_t& bytes : m_SpareBytes) bytes = 0;
    m_Records.SetCount(0);
}

// The buffer returned stays owned by this object. Growing the slot releases it, so a pointer from
// an earlier call must not be kept across the next one for the same slot.
PCDeviceVertexBuffer* PCDynamicBuffer::FillSpare(uint32_t slot, const void* source, uint32_t lockBytes,
                                                 uint32_t copyBytes)
{
    if (!g_Device || slot >= uint32_t(kSpareBuffers) || copyBytes > lockBytes) return nullptr;
    PCDeviceVertexBuffer*& spare = m_pSpares[slot];
    if (spare && m_SpareBytes[slot] < lockBytes) {
        // A mesh larger than the ring's buffers: this slot's buffer grows to its size.
        g_Device->ReleaseVertexBuffer(spare);
        spare = nullptr;
        m_SpareBytes[slot] = 0;
    }
    if (!spare) {
        // 36,864 bytes hold 1,024 vertices of 36 bytes. A lock for 2,000 takes 72,000, so the slot
        // is remade at that size and keeps it for smaller meshes.
        const uint32_t bytes = lockBytes > kSpareBytes ? lockBytes : kSpareBytes;
        CheckResult(g_Device->CreateVertexBuffer(bytes, USAGE_DYNAMIC | USAGE_WRITEONLY, &spare));
        if (!spare) return nullptr;
        m_SpareBytes[slot] = bytes;
    }
    void* data = nullptr;
    if (g_Device->LockVertexBuffer(spare, 0, lockBytes, &data, LOCK_DISCARD | LOCK_NOSYSLOCK) != kOk || !data)
        return nullptr;
    std::memcpy(data, source, copyBytes);
    CheckResult(g_Device->UnlockVertexBuffer(spare));
    return spare;
}
