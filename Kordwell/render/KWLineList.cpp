/*
 * Collects line segments as vertex pairs in one fixed buffer and draws them straight from that
 * memory, with no vertex buffer. Draw leaves the count alone, so the same lines are drawn again
 * until Reset or Free is called; Reset keeps the buffer for reuse.
 */
#include "Kordwell/render/KWLineList.h"

#include "Kordwell/core/KWMemory.h"
#include "Kordwell/pc/PCDevice.h"
#include "Kordwell/pc/PCStateCache.h"
#include "Kordwell/render/KWDisplay.h"

#include <cstring>

using namespace PCDev;

void KWLineList::AddLine(const KWLineVertex& from, const KWLineVertex& to)
{
    if (!m_pVertices) {
        m_pVertices = static_cast<KWLineVertex*>(MemAlloc(kMaxVertices * sizeof(KWLineVertex)));
        if (!m_pVertices) return;
        std::memset(m_pVertices, 0, kMaxVertices * sizeof(KWLineVertex));
    }
    // The count moves in steps of two and the limit is even, so one check covers both writes: at
    // 8190 the pair fills 8190 and 8191.
    if (m_VertexCount >= kMaxVertices) return;
    m_pVertices[m_VertexCount++] = from;
    m_pVertices[m_VertexCount++] = to;
}

void KWLineList::Free()
{
    MemFree(m_pVertices);
    m_pVertices = nullptr;
    m_VertexCount = 0;
}

void KWLineList::Draw()
{
    if (!m_VertexCount || !m_pVertices || !g_Display) return;
    SetRenderStateCached(RS_ZWRITEENABLE, 0);
    SetRenderStateCached(RS_CULLMODE, 1);
    SetRenderStateCached(RS_ALPHATESTENABLE, 1);
    SetRenderStateCached(RS_ALPHABLENDENABLE, 1);
    g_Display->SetStageTexture(g_Display->GetDefaultTexture());
    // The vertices are used as world positions, so the world matrix must be identity before the
    // combined matrix is uploaded.
    SetWorldMatrix(KWMatrix::Identity());
    g_Display->UpdateMatrices();
    g_Display->UploadWorldViewProj();
    if (g_Device) {
        for (uint32_t s = 0; s < 16; ++s) CheckResult(g_Device->UnbindStream(s));
        g_Display->SelectShader(2);
        CheckResult(g_Device->SetFVF(FVF_XYZW | FVF_DIFFUSE));
        const int32_t lines = m_VertexCount / 2;
        for (int32_t first = 0; first < lines; first += 16) {
            // 40 lines go out as 16, 16 and 8.
            const int32_t n = lines - first < 16 ? lines - first : 16;
            g_Display->CountDrawCall();
            CheckResult(g_Device->DrawPrimitiveUP(PT_LINELIST, uint32_t(n), m_pVertices + 2 * first,
                                                  sizeof(KWLineVertex)));
        }
    }
    SetRenderStateCached(RS_CULLMODE, 3);
    SetRenderStateCached(RS_ZWRITEENABLE, 1);
}
