// The display's drawing services of the views' passes: the reflection target's shadow
// stage, the glow target, the full-screen effects, captures and the dynamic batches.
#include "Kordwell/pc/PCDisplay.h"
#include "Kordwell/pc/PCDynamicBuffer.h"
#include "Kordwell/pc/PCScreenEffects.h"
#include "Kordwell/pc/PCTexture.h"
#include "Kordwell/render/KWWnd.h"

using namespace PCDev;

void PCDisplay::UnbindShadowStage()
{
    if (g_Device) CheckResult(g_Device->SetTexture(1, nullptr));
}

void PCDisplay::BeginGlowTarget()
{
    MakeGlowTargets();
    BuildOffsetTable();
    BeginScreenTarget();
    m_pGlowView = g_ScreenEffects.m_pScreenTarget ? GetCurrentView() : nullptr;
}

void PCDisplay::EndGlowTarget() { EndScreenTarget(); }

void PCDisplay::DrawViewEffect(KWWnd* view, uint32_t effect)
{
    if (!view) return;
    PCScreenEffects& s = g_ScreenEffects;
    const KWWnd::EffectParams& p = view->m_EffectParams;
    const float x = float(view->m_ClipRect[0]), y = float(view->m_ClipRect[1]);
    const float w = float(view->m_ClipRect[2]), h = float(view->m_ClipRect[3]);
    switch (effect) {
    case 0x1:
        // The glow records of this frame, blurred down the glow chain and added.
        if (m_pGlowView == view) GlowComposite();
        m_pGlowView = nullptr;
        break;
    case 0x2:
        // The frame presented last, faded over the view.
        CopyScreen512();
        DrawScreenQuad(s.m_pScreenCopy, x, y, w, h, SQ_FADE_BLACK | SQ_RANDOM_START, p.strength2, 640.0f, 480.0f);
        break;
    case 0x8:
        MakeNoiseTexture();
        DrawScreenQuad(s.m_pNoise, x, y, w, h, SQ_FADE_WHITE, p.strength8, 1.0f, 1.0f);
        break;
    case 0x100:
        // The view's image blurred by ping-pong passes between the blur textures, drawn
        // back with the intensity as its alpha. It needs the colour-write mask.
        if (!g_ColourWriteCaps || p.blurPasses <= 0) break;
        MakeSquareRenderTexture(256, &s.m_pBlur256);
        MakeSquareRenderTexture(128, &s.m_pBlur128);
        if (!s.m_pBlur256 || !s.m_pBlur128) break;
        ::CopyViewToTexture(view, s.m_pBlur256, 0);
        BlurPasses(s.m_pBlur128, s.m_pBlur256, 256.0f, p.blurPasses, 0);
        DrawScreenQuad(s.m_pBlur256, x, y, w, h, SQ_FADE_WHITE | SQ_CLAMP_ALL, p.blurIntensity, 1.0f, 1.0f);
        break;
    default: break;
    }
}

void PCDisplay::CopyViewToTexture(KWWnd* view, KWTexture* texture)
{
    if (texture) ::CopyViewToTexture(view, static_cast<PCTexture*>(texture)->m_pDeviceTexture, 0);
}

void PCDisplay::FlushBatch(int32_t kind)
{
    if (PCDynamicBuffer* b = kind == 0 ? m_pMeshBatch : kind == 1 ? m_pSpriteBatch : nullptr) b->Flush();
}

void PCDisplay::ResetBatch(int32_t kind)
{
    if (PCDynamicBuffer* b = kind == 0 ? m_pMeshBatch : kind == 1 ? m_pSpriteBatch : nullptr) b->Reset();
}

void* PCDisplay::BeginBatchRecord(int32_t kind, const PCDrawRecord& record)
{
    PCDynamicBuffer* b = kind == 0 ? m_pMeshBatch : kind == 1 ? m_pSpriteBatch : nullptr;
    return b ? b->BeginRecord(record) : nullptr;
}

void PCDisplay::EndBatchRecord(int32_t kind, int32_t unwritten)
{
    if (PCDynamicBuffer* b = kind == 0 ? m_pMeshBatch : kind == 1 ? m_pSpriteBatch : nullptr) b->EndRecord(unwritten);
}

// ----- Mesh record executors -----

bool PCDisplay::BindReflectionTexture(uint32_t stage, const KWMatrix& world)
{
    PCTexture* target = static_cast<PCTexture*>(m_ShadowTarget.m_pTexture);
    if (!g_Device || !target || !target->m_pDeviceTexture) return false;
    CheckResult(g_Device->SetTexture(stage, target->m_pDeviceTexture));
    if (g_UseShaders)
        m_ShadowTarget.UploadSampleMatrixShader(world);
    else
        m_ShadowTarget.SetSampleMatrixFixed(world);
    return true;
}

void PCDisplay::SetReflectionDrawMatrix(const KWMatrix& world)
{
    m_ShadowTarget.m_Active = 1;
    CheckResult(m_ShadowTarget.UploadDrawMatrix(world));
}

PCDeviceTexture* PCDisplay::GetScreenCopyTexture() { return g_ScreenEffects.m_pScreenCopy; }

PCDeviceVertexBuffer* PCDisplay::UploadDynamicVertices(uint32_t slot, const void* vertices, uint32_t count,
                                                       uint32_t* offset)
{
    *offset = 0;
    if (!m_pMeshBatch || !vertices || !count) return nullptr;
    // The lock covers 36 bytes a vertex (the spare buffers' layout); 32 are copied.
    const uint64_t lock = uint64_t(count) * 36;
    if (lock > 0xFFFFFFFFu) return nullptr;
    return m_pMeshBatch->FillSpare(slot, vertices, uint32_t(lock), count * 32u);
}
