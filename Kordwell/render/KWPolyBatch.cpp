/*
 * Copies polygons, with the texture, blend mode and flags of the selected state set, into the
 * store shared by the batches.
 */
#include "Kordwell/render/KWPolyBatch.h"

#include <cstring>

KWPolyRecord KWPolyBatch::s_Store[KWPolyBatch::kStoreSize];

void KWPolyBatch::Add(uint32_t vertexCount, const void* vertices)
{
    if (m_Count >= kStoreSize || vertexCount > kMaxVertices || !vertices) return;
    const uint32_t set = m_Selector ? 1 : 0;
    KWPolyRecord& r = s_Store[m_Count];
    // The set index doubles as the strip bit, so set 1 stores strips and set 0 fans.
    r.flags = m_Flags[set] | set;
    r.vertexCount = vertexCount;
    r.blendMode = m_BlendMode[set];
    r.texture = m_pTexture[set];
    const auto* in = static_cast<const KWPolyInputVertex*>(vertices);
    for (uint32_t i = 0; i < vertexCount; ++i) {
        KWPolyVertex& v = r.vertices[i];
        v.x = in[i].x;
        v.y = in[i].y;
        v.z = in[i].z;
        v.w = in[i].w;
        v.u = in[i].u;
        v.v = in[i].v;
        // Alpha goes to the top byte: R 255, G 0, B 0, A 128 packs to 0x80ff0000.
        v.colour = (uint32_t(in[i].a) << 24) | (uint32_t(in[i].r) << 16) | (uint32_t(in[i].g) << 8) | in[i].b;
    }
    ++m_Count;
}

void KWPolyBatch::Reset()
{
    m_Count = 0;
    m_Flags[0] = m_Flags[1] = kDepthWrite | kDepthTest;
    m_pTexture[0] = m_pTexture[1] = nullptr;
    m_BlendMode[0] = m_BlendMode[1] = 0;
}
