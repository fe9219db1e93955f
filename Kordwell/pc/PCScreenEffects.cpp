/*
 * Draws screen effects such as glow, blur and noise as textured quads, and copies the back buffer
 * for them. g_ScreenEffects holds the shared textures, which the Make functions create once and
 * ReleaseScreenEffects frees together. For the glow, BeginGlowStencil prepares the targets and
 * offsets, BeginScreenTarget and EndScreenTarget bracket the drawing into the screen target, and
 * GlowComposite shrinks that picture step by step and draws the result to the screen. The quads
 * all go through DrawScreenQuad, which sets its own states and afterwards puts back fixed ones.
 */
#include "Kordwell/pc/PCScreenEffects.h"

#include <cstring>
#include <initializer_list>

#include "Kordwell/math/KWRandom.h"
#include "Kordwell/pc/PCDisplay.h"
#include "Kordwell/render/PCFixedFunction.h"
#include "Kordwell/pc/PCShaderPipeline.h"
#include "Kordwell/pc/PCStateCache.h"
#include "Kordwell/render/KWViewWnd.h"

using namespace PCDev;

PCScreenEffects g_ScreenEffects;

namespace {

// Null when the current display is not a PCDisplay, so each caller tests the result.
PCDisplay* Display() { return dynamic_cast<PCDisplay*>(g_Display); }

// The window being drawn when it is a view (the screen-effect fields are a view's).
const KWViewWnd* CurrentView() { return dynamic_cast<const KWViewWnd*>(GetCurrentView()); }

uint32_t BackBufferFormat()
{
    PCDisplay* d = Display();
    return d ? d->m_BackBufferFormat : kFmtA8R8G8B8;
}

uint32_t DepthMode()
{
    PCDisplay* d = Display();
    return d && d->m_Settings.depthMode ? d->m_Settings.depthMode : 1;
}

// 44-byte screen-quad vertex.
struct QuadVertex {
    float x, y, z, rhw;
    uint32_t colour;
    // Three coordinate pairs: 16 + 4 + 3 * 8 bytes make the 44 asserted below, which is also the
    // stride of the draw.
    float uv[3][2];
};
static_assert(sizeof(QuadVertex) == 44);

void SaveTargets(PCSurface** target, PCSurface** depth)
{
    *target = g_Device->GetRenderTarget();
    *depth = g_Device->GetCurrentDepthSurface();
}

// A null target stands for the back buffer. A null depth surface is passed on, so drawing goes on
// without one, as it was when saved.
void RestoreTargets(PCSurface* target, PCSurface* depth)
{
    CheckResult(g_Device->SetRenderTarget(0, target ? target : g_Device->GetBackBuffer()));
    CheckResult(g_Device->SetDepthStencilSurface(depth));
}

void BindLevel0(PCDeviceTexture* texture, bool keepDepth)
{
    CheckResult(g_Device->SetRenderTarget(0, g_Device->GetTextureSurface(texture, 0)));
    if (!keepDepth) CheckResult(g_Device->SetDepthStencilSurface(nullptr));
}

void SetStage0(PCDeviceTexture* texture)
{
    if (PCDisplay* d = Display())
        d->SetStageTexture(texture);
    else
        CheckResult(g_Device->SetTexture(0, texture));
}

// The display's m_pStageTexture must not go on pointing to a released texture. The slot is passed
// by reference and becomes null, which lets MakeRenderTexture fill it again.
void ReleaseTexture(PCDeviceTexture*& t)
{
    if (t && g_Device) {
        if (PCDisplay* d = Display())
            if (d->m_pStageTexture == t) d->m_pStageTexture = nullptr;
        g_Device->ReleaseTexture(t);
    }
    t = nullptr;
}

}  // namespace

// Does nothing when the slot is filled, so it can be called before each use; the size of an
// existing texture is not compared. A failure leaves the slot null and the next call tries again.
void MakeRenderTexture(uint32_t width, uint32_t height, PCDeviceTexture** slot)
{
    if (*slot || !g_Device) return;
    if (g_Device->CreateTextureUsage(width, height, 1, USAGE_RENDERTARGET, BackBufferFormat(), POOL_DEFAULT, slot) !=
        kOk)
        *slot = nullptr;
}

void MakeSquareRenderTexture(uint32_t size, PCDeviceTexture** slot) { MakeRenderTexture(size, size, slot); }

void Make256Texture(PCDeviceTexture** slot) { MakeRenderTexture(256, 256, slot); }

void MakeNoiseTexture()
{
    PCScreenEffects& s = g_ScreenEffects;
    if (s.m_pNoise || !g_Device) return;
    // An 8-bit format is tried first. If the device refuses it, a 16-bit one takes its place, and
    // m_NoiseFormat tells the fill loop which texels to write.
    s.m_NoiseFormat = kFmtL8;
    if (g_Device->CreateTextureUsage(256, 256, 1, USAGE_DYNAMIC, kFmtL8, POOL_DEFAULT, &s.m_pNoise) != kOk) {
        s.m_pNoise = nullptr;
        s.m_NoiseFormat = kFmtX1R5G5B5;
        if (g_Device->CreateTextureUsage(256, 256, 1, USAGE_DYNAMIC, kFmtX1R5G5B5, POOL_DEFAULT, &s.m_pNoise) != kOk) {
            s.m_pNoise = nullptr;
            return;
        }
    }
    void* bits = nullptr;
    int32_t pitch = 0;
    if (g_Device->LockRect(s.m_pNoise, 0, &bits, &pitch) != kOk || !bits) return;
    auto* rows = static_cast<uint8_t*>(bits);
    for (uint32_t y = 0; y < 256; ++y) {
        // Rows lie pitch bytes apart, which may be more than their texels take.
        uint8_t* row = rows + size_t(y) * uint32_t(pitch);
        for (uint32_t x = 0; x < 256; ++x) {
            if (s.m_NoiseFormat == kFmtL8) {
                row[x] = uint8_t(g_Random.Next() % 255);
            } else {
                // 1057 is 1 + 32 + 1024, so the product puts the same 5-bit value into all three
                // colour fields and the texel is grey: 31 * 1057 = 0x7FFF.
                const auto v = uint16_t((g_Random.Next() % 32) * 1057);
                std::memcpy(row + 2 * x, &v, 2);
            }
        }
    }
    CheckResult(g_Device->UnlockRect(s.m_pNoise, 0));
}

void CopyViewToTexture(const KWWnd* view, PCDeviceTexture* texture, uint32_t backBuffer)
{
    if (!view || !texture || !g_Device) return;
    const int32_t* r = view->m_ScreenRect;
    // The view stores position and size, the device wants corners: 10, 20, 300, 200 becomes 10,
    // 20, 310, 220.
    const PCSurfaceRect rect = {r[0], r[1], r[0] + r[2], r[1] + r[3]};
    CheckResult(g_Device->StretchRect(g_Device->GetBackBufferIndex(backBuffer), &rect,
                                      g_Device->GetTextureSurface(texture, 0), nullptr, g_StretchFilter));
}

void CopyBackBuffer(PCDeviceTexture* texture, uint32_t width, uint32_t height, uint32_t backBuffer, uint32_t flags,
                    int32_t passes)
{
    (void)width, (void)height;
    if (!texture || !g_Device) return;
    CheckResult(g_Device->StretchRect(g_Device->GetBackBufferIndex(backBuffer), nullptr,
                                      g_Device->GetTextureSurface(texture, 0), nullptr, g_StretchFilter));
    // The blur starts by reading m_pBlur256, so it works on the picture just copied only when that
    // is the texture passed in.
    if (flags & 1) {
        MakeSquareRenderTexture(128, &g_ScreenEffects.m_pBlur128);
        BlurPasses(g_ScreenEffects.m_pBlur128, g_ScreenEffects.m_pBlur256, 256.0f, passes, 0);
    }
}

void CopyScreen512()
{
    MakeSquareRenderTexture(512, &g_ScreenEffects.m_pScreenCopy);
    CopyBackBuffer(g_ScreenEffects.m_pScreenCopy, 512, 512, 1, 0, 0);
}

void ClearTexture(PCDeviceTexture* texture)
{
    if (!texture || !g_Device) return;
    PCSurface *target, *depth;
    SaveTargets(&target, &depth);
    BindLevel0(texture, false);
    CheckResult(g_Device->Clear(CLEAR_TARGET, 0, 1.0f, 0));
    RestoreTargets(target, depth);
}

// Each pass draws b into a at half size and a back into b at full size; the detail lost in the
// smaller picture is what blurs. b holds both the input and the result, and zero passes leave it
// unchanged. With size 256 the quads are 128 and then 256 pixels wide.
void BlurPasses(PCDeviceTexture* a, PCDeviceTexture* b, float size, int32_t passes, uint32_t flags)
{
    if (!g_Device) return;
    for (int32_t i = 0; i < passes; ++i) {
        struct Step {
            PCDeviceTexture* target;
            PCDeviceTexture* source;
            // The reference is the size of the source, so it is the other step's extent.
            float extent, reference;
        } steps[2] = {{a, b, size * 0.5f, size}, {b, a, size, size * 0.5f}};
        for (const Step& s : steps) {
            if (!s.target) continue;
            PCSurface *target, *depth;
            // Saved for each step, because the quad has to go into s.target while the caller's
            // target must be back afterwards.
            SaveTargets(&target, &depth);
            if (g_Device->GetDepthStencilSurface()) BindLevel0(s.target, true);
            DrawScreenQuad(s.source, 0, 0, s.extent, s.extent, flags, 0.0f, s.reference, s.reference, 0, 0,
                           0x808080ffu);
            RestoreTargets(target, depth);
        }
    }
}

void MakeGlowTargets()
{
    PCScreenEffects& s = g_ScreenEffects;
    PCDisplay* d = Display();
    // The screen target marks the whole set as made. If its creation failed, the next call tries
    // again and keeps the textures that already exist.
    if (s.m_pScreenTarget || !g_Device || !d) return;
    if (g_Device->CreateRenderTarget(d->m_Mode.screenWidth, d->m_Mode.screenHeight, BackBufferFormat(),
                                     &s.m_pScreenTarget) != kOk)
        s.m_pScreenTarget = nullptr;
    Make256Texture(&s.m_pGlow);
    // Sizes 256, 128, 64 and 32.
    for (int i = 0; i < 4; ++i) MakeSquareRenderTexture(256u >> i, &s.m_pGlowChain[i]);
}

void BeginScreenTarget()
{
    PCScreenEffects& s = g_ScreenEffects;
    if (!g_Device || !s.m_pScreenTarget) return;
    // The pair is kept in g_ScreenEffects because it must last until EndScreenTarget. A second
    // call before that would overwrite it, so the two calls cannot be nested.
    SaveTargets(&s.m_pSavedTarget, &s.m_pSavedDepth);
    CheckResult(g_Device->SetRenderTarget(0, s.m_pScreenTarget));
    // Depth is not cleared, so what is drawn here can still be tested against the depth already
    // present.
    CheckResult(g_Device->Clear(CLEAR_TARGET | CLEAR_STENCIL, 0, 0.0f, 0));
}

void EndScreenTarget()
{
    PCScreenEffects& s = g_ScreenEffects;
    if (!g_Device || !s.m_pSavedTarget) return;
    RestoreTargets(s.m_pSavedTarget, s.m_pSavedDepth);
    s.m_pSavedTarget = s.m_pSavedDepth = nullptr;
}

void BeginGlowStencil()
{
    SetTextureStageStateCached(1, TSS_ALPHAOP, TOP_DISABLE);
    SetRenderStateCached(RS_ZWRITEENABLE, 1);
    SetTextureStageStateCached(0, TSS_COLOROP, TOP_MODULATE2X);
    // The offsets are built together with the targets and so keep the aspect ratio of the window
    // that was current then.
    if (!g_ScreenEffects.m_pScreenTarget) {
        MakeGlowTargets();
        BuildOffsetTable();
    }
    SetRenderStateCached(RS_STENCILENABLE, 1);
    SetRenderStateCached(RS_STENCILFUNC, 8);
    SetRenderStateCached(RS_STENCILREF, 1);
    SetRenderStateCached(RS_STENCILMASK, 0xFFFFFFFFu);
    SetRenderStateCached(RS_STENCILWRITEMASK, 0xFFFFFFFFu);
    SetRenderStateCached(RS_STENCILZFAIL, 2);
    SetRenderStateCached(RS_STENCILFAIL, 1);
    SetRenderStateCached(RS_STENCILPASS, 2);
    SetRenderStateCached(RS_ALPHABLENDENABLE, 1);
    SetRenderStateCached(RS_ALPHATESTENABLE, 1);
    SetRenderStateCached(RS_ALPHAREF, 2);
    SetRenderStateCached(RS_ALPHAFUNC, 7);
}

// Takes back only blending, the stencil test and the alpha function; the alpha test, its reference
// value and the texture stages stay as BeginGlowStencil set them.
void EndGlowStencil()
{
    SetRenderStateCached(RS_ALPHABLENDENABLE, 0);
    SetRenderStateCached(RS_STENCILENABLE, 0);
    SetRenderStateCached(RS_ALPHAFUNC, 5);
}

void BuildOffsetTable()
{
    float r = 1.0f;
    // Width over height of the current window: 800 by 600 gives 1.333. Without a window, or with a
    // height of 0, it stays 1.
    if (const KWWnd* view = GetCurrentView())
        if (view->m_ScreenRect[3]) r = float(view->m_ScreenRect[2]) / float(view->m_ScreenRect[3]);
    // The centre and its eight neighbours. The 1000 in the last entry ends the list for
    // GlowDownsample.
    const float table[10][2] = {{0, 0}, {-r, -r}, {0, -r}, {r, -r}, {-r, 0}, {r, 0}, {-r, r}, {0, r}, {r, r}, {1000, 0}};
    std::memcpy(g_ScreenEffects.m_Offsets, table, sizeof table);
}

// Draws the source nine times, shifted by one table offset each time, which softens it. The
// destination stays bound without a depth surface, so the caller has to save and restore the
// targets, as GlowComposite does.
void GlowDownsample(PCDeviceTexture* source, PCDeviceTexture* destination, int32_t level)
{
    if (!g_Device || !destination) return;
    // Levels 2, 3 and 4, which GlowComposite passes, give 255, 127 and 63.
    const float size = float(1023 >> level);
    BindLevel0(destination, false);
    CheckResult(g_Device->Clear(CLEAR_TARGET, 0xFF000000u, 1.0f, 0));
    for (const auto& o : g_ScreenEffects.m_Offsets) {
        if (o[0] >= 1000.0f) break;
        DrawScreenQuad(source, o[0], o[1], size, size, 0xC10, 0.0745f, 1.0f, 1.0f, 0, 0, 0x808080ffu);
    }
}

void GlowComposite()
{
    PCScreenEffects& s = g_ScreenEffects;
    PCDisplay* d = Display();
    if (!g_Device || !d || !s.m_pScreenTarget || !s.m_pGlowChain[0]) return;
    PCSurface *target, *depth;
    SaveTargets(&target, &depth);
    CheckResult(g_Device->StretchRect(s.m_pScreenTarget, nullptr, g_Device->GetTextureSurface(s.m_pGlowChain[0], 0),
                                      nullptr, g_StretchFilter));
    // Each step reads what the step before has written, so the order cannot change.
    for (int i = 0; i < 3; ++i) GlowDownsample(s.m_pGlowChain[i], s.m_pGlowChain[i + 1], i + 2);
    if (s.m_pGlow) {
        BindLevel0(s.m_pGlow, false);
        CheckResult(g_Device->Clear(CLEAR_TARGET, 0, 1.0f, 0));
        // All four pictures are drawn over the same 256 by 256 area, so the smaller ones are
        // enlarged more and spread the glow further.
        for (int i = 0; i < 4; ++i)
            DrawScreenQuad(s.m_pGlowChain[i], 0, 0, 256, 256, i == 0 ? 0x802 : 0xC10, 0.5f, 1.0f, 1.0f, 0, 0,
                           0x808080ffu);
    }
    // Restored before the last quad, which has to land in the caller's target.
    RestoreTargets(target, depth);
    uint32_t glow = 0x80808080u;
    if (const KWViewWnd* view = CurrentView()) glow = view->m_GlowColour;
    const float w = float(d->m_Mode.screenWidth), h = float(d->m_Mode.screenHeight);
    // Keeps the three colour bytes and fixes the top byte at 0xE0: 0x80808080 becomes 0xE0808080.
    DrawScreenQuad(s.m_pGlow, 0, 0, w, h, 0x1410, 0.5f, w, h, 0, 0, (glow & 0x00FFFFFFu) | 0xE0000000u);
    // DrawScreenQuad leaves its blend states in place, so they are reset here.
    SetRenderStateCached(RS_ALPHABLENDENABLE, 0);
    SetRenderStateCached(RS_SRCBLEND, 5);
    SetRenderStateCached(RS_DESTBLEND, 6);
    SetRenderStateCached(RS_BLENDOP, 1);
}

// Every slot ends up null, with or without a device, so the effects can be made again later.
void ReleaseScreenEffects()
{
    PCScreenEffects& s = g_ScreenEffects;
    if (s.m_pScreenTarget && g_Device) g_Device->ReleaseSurface(s.m_pScreenTarget);
    s.m_pScreenTarget = nullptr;
    ReleaseTexture(s.m_pGlow);
    for (auto*& t : s.m_pGlowChain) ReleaseTexture(t);
    ReleaseTexture(s.m_pBlur256);
    ReleaseTexture(s.m_pBlur128);
    ReleaseTexture(s.m_pScreenCopy);
    ReleaseTexture(s.m_pScreenCopy2);
    ReleaseTexture(s.m_pNoise);
    // These surfaces are only borrowed from the device; the pointers are dropped without a
    // release.
    s.m_pSavedTarget = s.m_pSavedDepth = nullptr;
}

// Draws one textured rectangle, in pixels, into the target that is bound. Where several colour
// flags are given, the later test wins. The result is kFail without a texture or device, otherwise
// that of the draw. With SQ_STATES_ONLY it returns kOk before drawing and skips the restore, so
// its states and textures stay set for the caller.
int32_t DrawScreenQuad(PCDeviceTexture* texture, float x, float y, float width, float height, uint32_t flags,
                       float strength, float referenceWidth, float referenceHeight, float uOffset, float vOffset,
                       uint32_t colourArg)
{
    if (!texture || !g_Device) return kFail;
    PCScreenEffects& s = g_ScreenEffects;
    PCDisplay* display = Display();
    const KWViewWnd* view = CurrentView();
    const bool screenCopy = texture == s.m_pScreenCopy;

    // 1. Colour (device order a, r, g, b).
    uint32_t colour = 0xFFFFFFFFu;
    // The product is cut to a whole number: 0.5 gives 127 and 0.0745 gives 18. Strength must lie
    // between 0 and 1, since the mask keeps only the low byte and 1.01 would wrap round to 1.
    const uint32_t level = uint32_t(int32_t(strength * 255.0f)) & 0xFF;
    if (flags & SQ_FADE_BLACK) colour = level << 24;
    if (flags & SQ_FADE_WHITE) colour = (level << 24) | 0xFFFFFFu;
    if (flags & (SQ_ADD_GREY | SQ_GREY)) colour = 0xFF000000u | (level << 16) | (level << 8) | level;
    // Swaps the first and third colour bytes and keeps the others: 0x11223344 becomes 0x11443322.
    if (flags & SQ_COLOUR)
        colour = (colourArg & 0xFF00FF00u) | ((colourArg & 0xFF) << 16) | ((colourArg >> 16) & 0xFF);

    // 2. Texture coordinates.
    float su = uOffset, sv = vOffset;
    // A new start for each draw keeps a repeated pattern from standing still.
    if (flags & SQ_RANDOM_START) {
        su = g_Random.NextFloat();
        sv = g_Random.NextFloat();
    }
    float eu = 1.0f, ev = 1.0f;
    if (flags & SQ_PIXEL_EXTENT) eu = width, ev = height;
    if (flags & SQ_REFERENCE_EXTENT) eu = referenceWidth, ev = referenceHeight;
    // Overrides the extent the flags chose. A scale of 4 runs the coordinate over four units,
    // which repeats the texture four times where addressing wraps.
    if (view && texture == s.m_pNoise) eu = view->m_NoiseScale[0], ev = view->m_NoiseScale[1];
    // The view decides both which part of the copy is shown and how the caller's rectangle is
    // scaled. This has to come before the corners are worked out.
    if (view && screenCopy) {
        su = view->m_ScreenCopyStart[0];
        sv = view->m_ScreenCopyStart[1];
        eu = view->m_ScreenCopyExtent[0];
        ev = view->m_ScreenCopyExtent[1];
        x *= view->m_ScreenCopyRectScale[0];
        y *= view->m_ScreenCopyRectScale[1];
        width *= view->m_ScreenCopyRectScale[2];
        height *= view->m_ScreenCopyRectScale[3];
    }

    // 3. The four corners.
    const float cx[4] = {x, x, x + width, x + width}, cy[4] = {y, y + height, y + height, y};
    // Same corner order as above: top left, bottom left, bottom right, top right, which a fan
    // turns into two triangles.
    const float tu[4] = {0, 0, 1, 1}, tv[4] = {0, 1, 1, 0};
    QuadVertex v[4];
    for (int i = 0; i < 4; ++i) {
        v[i] = {cx[i], cy[i], 100.0f, 1.0f, colour, {}};
        for (int set = 0; set < 2; ++set) {
            v[i].uv[set][0] = su + tu[i] * eu;
            v[i].uv[set][1] = sv + tv[i] * ev;
        }
        // The third set always spans exactly one unit from the start, whatever extent the other
        // two use.
        v[i].uv[2][0] = su + tu[i];
        v[i].uv[2][1] = sv + tv[i];
    }

    // 4. States.
    SetRenderStateCached(RS_ZFUNC, 8);
    SetRenderStateCached(RS_BLENDOP, 1);
    SetRenderStateCached(RS_SRCBLEND, 5);
    SetRenderStateCached(RS_DESTBLEND, (flags & SQ_ADD_GREY) ? 2 : 6);
    if (flags & (SQ_PIXEL_EXTENT | SQ_REFERENCE_EXTENT)) {
        for (uint32_t sampler : {0u, 1u, 2u}) {
            SetSamplerStateCached(sampler, SAMP_ADDRESSU, 3);
            SetSamplerStateCached(sampler, SAMP_ADDRESSV, 3);
        }
    } else {
        SetSamplerStateCached(0, SAMP_ADDRESSU, 1);
        SetSamplerStateCached(0, SAMP_ADDRESSV, 1);
    }
    if (!(flags & (SQ_ADD_GREY | SQ_GREY))) {
        SetTextureStageStateCached(1, TSS_COLOROP, TOP_DISABLE);
        SetTextureStageStateCached(1, TSS_ALPHAOP, TOP_DISABLE);
        SetTextureStageStateCached(0, TSS_COLORARG1, TA_TEXTURE);
        SetTextureStageStateCached(0, TSS_COLOROP, TOP_SELECTARG1);
        SetTextureStageStateCached(0, TSS_ALPHAARG1, TA_TEXTURE);
        SetTextureStageStateCached(0, TSS_ALPHAOP, TOP_DISABLE);
    }
    SetRenderStateCached(RS_ZWRITEENABLE, 0);
    SetRenderStateCached(RS_CULLMODE, 1);
    SetStage0(texture);
    // Emptied so that no texture left over from a mesh takes part; SQ_FOCUS fills stage 1 again
    // further down.
    CheckResult(g_Device->SetTexture(1, nullptr));
    CheckResult(g_Device->SetTexture(2, nullptr));

    // 5. The screen-space vertex path.
    if (g_UseShaders) {
        if (display) display->m_pOwners->SelectShader(4);
        // White colours and no scrolling, so that values left from meshes neither tint nor move
        // the quad. The fixed path below does the same.
        const float one[4] = {1, 1, 1, 1};
        SetGlobalDiffuse(one);
        SetGlobalAmbient(one);
        SetScrollUV(KWVector{0.0f, 0.0f, 0.0f, 0.0f});
    } else {
        SetScreenQuadDeclaration();
        SetFixedColour(1.0f, 1.0f, 1.0f, 1.0f);
        SetFixedAmbient(1.0f, 1.0f, 1.0f, 1.0f);
        SetTextureTransform(KWMatrix::Identity());
        if (screenCopy) {
            SetTextureStageStateCached(0, TSS_COLOROP, TOP_MODULATE);
            SetTextureStageStateCached(0, TSS_COLORARG2, TA_DIFFUSE);
        }
    }

    // 6. Blending; an opaque copy for 0x100 and 0x200.
    SetRenderStateCached(RS_ALPHABLENDENABLE, 1);
    if (flags & (SQ_OPAQUE | SQ_OPAQUE2)) {
        SetRenderStateCached(RS_SRCBLEND, 2);
        SetRenderStateCached(RS_DESTBLEND, 1);
        SetRenderStateCached(RS_ALPHABLENDENABLE, 0);
        // Without the alpha test, texels with low alpha are copied too.
        SetRenderStateCached(RS_ALPHATESTENABLE, 0);
    }
    // 7. Focus.
    if (flags & SQ_FOCUS) {
        float focus = 1.0f;
        focus = focus < -1.0f ? -1.0f : focus > 2.0f ? 2.0f : focus;
        const float c0[4] = {0, 0, 0, focus};
        CheckResult(g_Device->SetPixelShaderConstantF(0, c0, 1));
        CheckResult(g_Device->SetTexture(1, s.m_pScreenCopy2));
        SetRenderStateCached(RS_SRCBLEND, 5);
        SetRenderStateCached(RS_DESTBLEND, 6);
    }
    // 8. States only.
    if (flags & SQ_STATES_ONLY) return kOk;
    // 9. The draw.
    if (flags & SQ_CLAMP_ALL)
        for (uint32_t sampler : {0u, 1u, 2u}) {
            // Overrides the address modes chosen in step 4, for all three samplers.
            SetSamplerStateCached(sampler, SAMP_ADDRESSU, 3);
            SetSamplerStateCached(sampler, SAMP_ADDRESSV, 3);
        }
    SetRenderStateCached(RS_ZENABLE, 0);
    SetRenderStateCached(RS_ALPHAREF, 1);
    if (display) ++display->m_DrawCalls;
    const int32_t result = g_Device->DrawPrimitiveUP(PT_TRIANGLEFAN, 2, v, sizeof(QuadVertex));
    // After the screen copy has been drawn, back buffer 0 is captured in m_pScreenCopy2, which a
    // later call with SQ_FOCUS binds to stage 1. The capture must follow the draw to include it.
    if (screenCopy) {
        MakeSquareRenderTexture(512, &s.m_pScreenCopy2);
        CopyBackBuffer(s.m_pScreenCopy2, 512, 512, 0, 0, 0);
    }
    // 10. Restore.
    SetRenderStateCached(RS_CULLMODE, 3);
    // The states restored here are fixed values, not those found on entry, so a caller that used
    // others must set them again. The blend switch and factors are not among them.
    SetRenderStateCached(RS_ZENABLE, DepthMode());
    for (uint32_t sampler : {0u, 2u}) {
        SetSamplerStateCached(sampler, SAMP_ADDRESSU, 1);
        SetSamplerStateCached(sampler, SAMP_ADDRESSV, 1);
    }
    // Sampler 1 goes back to clamping, unlike 0 and 2, because meshes sample the PCRenderTarget
    // texture there and rely on its edges.
    SetSamplerStateCached(1, SAMP_ADDRESSU, 3);
    SetSamplerStateCached(1, SAMP_ADDRESSV, 3);
    SetRenderStateCached(RS_ZWRITEENABLE, 1);
    SetRenderStateCached(RS_ZFUNC, 4);
    SetTextureStageStateCached(0, TSS_COLORARG1, TA_TEXTURE);
    SetTextureStageStateCached(0, TSS_COLOROP, TOP_MODULATE2X);
    SetTextureStageStateCached(0, TSS_COLORARG2, TA_DIFFUSE);
    SetTextureStageStateCached(0, TSS_ALPHAARG1, TA_TEXTURE);
    SetTextureStageStateCached(0, TSS_ALPHAOP, TOP_MODULATE);
    SetTextureStageStateCached(0, TSS_ALPHAARG2, TA_DIFFUSE);
    SetRenderStateCached(RS_ALPHATESTENABLE, 1);
    // Unbound so that the texture can become a render target next, as BlurPasses needs when it
    // swaps source and target.
    SetStage0(nullptr);
    CheckResult(g_Device->SetTexture(1, nullptr));
    CheckResult(g_Device->SetTexture(2, nullptr));
    return result;
}
