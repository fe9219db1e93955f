/*
 * Draws one view's frame: draw records wait in numbered buckets, and Render takes them in a fixed
 * order on a shader path or a fixed-function path. BeginRender must come first, as it sets the
 * viewport, the preset states, the clears and the fill mode that the passes rely on. Opaque
 * buckets go through BucketPass, blended records and particle systems through SortedPass, and both
 * reach the executors in g_RecordExecutors. Polygons added to the batch are drawn by
 * DrawPolyBatch, which hands those on shadow-receiving textures to ShadowPass. Sprites, quads,
 * clips and blend changes are recorded as byte commands and replayed by PlayCommands. The passes
 * share the cached device states and g_Display, so each one sets what it needs and puts back what
 * the next expects.
 */
#include "Kordwell/render/KWViewWnd.h"

#include "Kordwell/core/KWTimer.h"
#include "Kordwell/pc/PCDevice.h"
#include "Kordwell/pc/PCShaderPipeline.h"
#include "Kordwell/render/PCEntityCache.h"
#include "Kordwell/pc/PCStateCache.h"
#include "Kordwell/render/KWDisplay.h"
#include "Kordwell/render/KWMoviePlayer.h"
#include "Kordwell/render/KWParticleSys.h"
#include "Kordwell/render/KWParticleSysManager.h"
#include "Kordwell/render/KWQuadBatchList.h"
#include "Kordwell/render/KWRenderState.h"
#include "Kordwell/render/KWSwooshList.h"
#include "Kordwell/render/KWTexture.h"
#include "Kordwell/world/KWGeoEntity.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "Kordwell/world/KWPlacementItem.h"

#include <cmath>
#include <cstddef>
#include <cstring>

using namespace PCDev;

const KWRecordExecutors KWRecordExecutors::kMesh = {
    &KWGeoEntity::DrawRecordShader,     &KWGeoEntity::DrawRecordShaderShadowStage, &KWGeoEntity::DrawRecordFixed,
    &KWGeoEntity::DrawRecordFixedShadowStage, &KWGeoEntity::DrawRecordReflection,
    &KWGeoEntity::DrawRecordProjectedReflection};
// The passes call through this copy and never through kMesh, so replacing its pointers changes how
// records are drawn without touching the passes.
KWRecordExecutors g_RecordExecutors = KWRecordExecutors::kMesh;

namespace {

// Device values of the states set here.
enum : uint32_t {
    kBlendZero = 1, kBlendOne = 2, kBlendSrcAlpha = 5, kBlendInvSrcAlpha = 6,
    kOpAdd = 1, kOpRevSubtract = 3,
    kCmpNever = 1, kCmpLessEqual = 4, kCmpGreater = 5, kCmpAlways = 8,
    kCullNone = 1, kCullCcw = 3,
    kFillWireframe = 2, kFillSolid = 3,
    kFilterPoint = 1, kFilterLinear = 2,
    kAddressWrap = 1, kAddressClamp = 3,
};

// States go through the cached setters. A state set on the device directly would leave the cache
// with an old value.
void RS(uint32_t state, uint32_t value) { SetRenderStateCached(state, value); }
void TSS(uint32_t stage, uint32_t type, uint32_t value) { SetTextureStageStateCached(stage, type, value); }
void SS(uint32_t sampler, uint32_t type, uint32_t value) { SetSamplerStateCached(sampler, type, value); }

// False without a display as well, so a true result also means that g_Display may be used.
bool Shaders() { return g_Display && g_Display->m_UseShaders; }
// A missing display counts as suspended. Functions that return early on this test can therefore
// use g_Display without a check of their own.
bool Suspended() { return !g_Display || g_Display->IsSuspended(); }
uint32_t DepthTest() { return g_Display ? g_Display->GetDepthTest() : 1; }

// Engine colour (bytes A, B, G, R) to the device's A, R, G, B.
uint32_t ToDevice(uint32_t c) { return (c & 0xFF00FF00u) | ((c & 0xFF) << 16) | ((c >> 16) & 0xFF); }

// Direct3D stops the texture cascade at the first stage whose colour operation is disabled, so
// only stage 0 then shades the pixel.
void DisableStage1()
{
    TSS(1, TSS_COLOROP, TOP_DISABLE);
    TSS(1, TSS_ALPHAOP, TOP_DISABLE);
}

void SamplerWrap(uint32_t sampler)
{
    SS(sampler, SAMP_ADDRESSU, kAddressWrap);
    SS(sampler, SAMP_ADDRESSV, kAddressWrap);
}

void SamplerFilter(uint32_t filter)
{
    SS(0, SAMP_MAGFILTER, filter);
    SS(0, SAMP_MINFILTER, filter);
    SS(0, SAMP_MIPFILTER, filter);
}

void FlushBatch(int32_t kind) { g_Display->FlushBatch(kind); }

// The texture's flags word, scroll offsets and binding (the parts of a texture the
// views read).
uint32_t TextureFlags(const KWTexture* t) { return t && t->m_pRecord ? t->m_pRecord->Flags() : 0; }
// Binds a texture with its own address modes and scroll offset. A null texture changes nothing, so
// whatever was bound before stays in use.
void ApplyTexture(KWTexture* t)
{
    if (!t) return;
    t->Apply();
    // U and V are chosen separately: a texture may clamp on one axis and wrap on the other. One
    // without a record has flags 0 and wraps on both.
    SS(0, SAMP_ADDRESSU, (TextureFlags(t) & KWTextureRecord::kClampU) ? kAddressClamp : kAddressWrap);
    SS(0, SAMP_ADDRESSV, (TextureFlags(t) & KWTextureRecord::kClampV) ? kAddressClamp : kAddressWrap);
    if (!g_Device) return;
    if (Shaders()) {
        // The shader path takes the scroll offset as a constant, the fixed path as the matrix of
        // texture stage 0 (transform 16).
        SetScrollUV({t->m_ScrollOffset[0], t->m_ScrollOffset[1], 0.0f, 0.0f});
    } else {
        KWMatrix m = KWMatrix::Identity();
        // Two-component texture coordinates are extended to (u, v, 1), so a shift belongs in the
        // third row and not in the fourth as for positions.
        m.m[2][0] = t->m_ScrollOffset[0];
        m.m[2][1] = t->m_ScrollOffset[1];
        CheckResult(g_Device->SetTransform(16, m));
    }
}

// The depth key of a record: w of its box centre under the key matrix.
float DepthKey(const KWDrawRecord* r)
{
    const KWBox box = r->Box();
    const float x = (box.m_Min.x + box.m_Max.x) * 0.5f;
    const float y = (box.m_Min.y + box.m_Max.y) * 0.5f;
    const float z = (box.m_Min.z + box.m_Max.z) * 0.5f;
    const KWMatrix& m = r->m_KeyMatrix;
    // Points are row vectors, so w is the product with the matrix's fourth column. x, y and z of
    // the result are not needed for sorting.
    return x * m.m[0][3] + y * m.m[1][3] + z * m.m[2][3] + m.m[3][3];
}

// After a record is drawn: a CPU vertex copy not refreshed this frame is no longer the
// instance's vertices.
void ForgetStaleCopy(KWDrawRecord* r)
{
    PCEntityCache* instance = r->m_pInstance;
    // The flag is cleared only after the draw, because the record just drawn may still have used
    // the copy.
    if (instance && instance->CopyFrame() != uint32_t(g_Timer.m_FrameCount))
        instance->Flags() &= ~PCEntityCache::kCopyInUse;
}

// One element of a draw order. The object is untyped so that records and particle systems can
// share a list; type says which cast is right.
struct SortEntry {
    float key;
    void* object;
    int32_t type;  // 1 record, 2 particle system
};

// Stable merge sort of the entries by key, ascending or descending, through a scratch
// block from the engine heap (same order as an exchange sort).
void StableSort(SortEntry* e, int n, bool descending)
{
    if (n < 2) return;
    auto* tmp = static_cast<SortEntry*>(MemAlloc(uint32_t(n) * sizeof(SortEntry)));
    if (!tmp) {
        // Without scratch memory: insertion sort, also stable.
        for (int i = 1; i < n; ++i) {
            const SortEntry v = e[i];
            int j = i - 1;
            // The strict comparison stops at an equal key, so equal entries are never moved past
            // each other.
            while (j >= 0 && (descending ? e[j].key < v.key : e[j].key > v.key)) {
                e[j + 1] = e[j];
                --j;
            }
            e[j + 1] = v;
        }
        return;
    }
    // Sorted runs of 1, 2, 4 and so on are merged in pairs until one run covers the array. Five
    // entries take three rounds, with widths 1, 2 and 4.
    for (int width = 1; width < n; width *= 2) {
        for (int lo = 0; lo < n; lo += 2 * width) {
            // Both ends are cut to n. With n = 5 and width 4 the runs are 0 to 3 and 4 alone; with
            // width 1 the run at 4 has no partner and is only copied.
            const int mid = lo + width < n ? lo + width : n;
            const int hi = lo + 2 * width < n ? lo + 2 * width : n;
            int i = lo, j = mid, k = lo;
            while (i < mid && j < hi) {
                // On equal keys the left entry wins, which is what keeps the sort stable. With >=
                // or <= here, records of equal depth would change places.
                const bool takeRight = descending ? e[j].key > e[i].key : e[j].key < e[i].key;
                tmp[k++] = takeRight ? e[j++] : e[i++];
            }
            while (i < mid) tmp[k++] = e[i++];
            while (j < hi) tmp[k++] = e[j++];
        }
        // Each round merges into the scratch block and copies back, so the result is in the
        // caller's array whichever round was the last.
        std::memcpy(e, tmp, size_t(n) * sizeof(SortEntry));
    }
    MemFree(tmp);
}

// A record's skin context is current only while that record executes. Left current, the
// next geometry drawn outside a skin (the following frame's map, another view) would take
// the context of a skin that may be gone by then, and read its bone remap.
struct RecordSkinScope {
    // The destructor sets null and not the former value, so these scopes must not be nested: the
    // inner one would end the outer one's skin.
    explicit RecordSkinScope(const KWDrawRecord* r) { g_CurrentSkinContext = r->m_pSkinContext; }
    ~RecordSkinScope() { g_CurrentSkinContext = nullptr; }
    RecordSkinScope(const RecordSkinScope&) = delete;
    RecordSkinScope& operator=(const RecordSkinScope&) = delete;
};

}  // namespace

KWViewWnd::~KWViewWnd()
{
    // Closing the movie deletes the player this view holds; without one the call does nothing.
    CloseMovie();
    m_Lines.Free();
}

// ----- Preparation and begin -----

void KWViewWnd::PrepareDraw()
{
    // Only the two reflection buckets are emptied here. BeginRender leaves them alone, so records
    // put in them before it runs are still there for Render.
    m_Buckets[1].Empty();
    m_Buckets[2].Empty();
}

void KWViewWnd::BeginRender()
{
    // Buckets 1 and 2 are skipped on purpose: PrepareDraw empties those, and clearing them here
    // would lose records already waiting for the reflection passes.
    m_Buckets[0].Empty();
    for (int i = 3; i < kBucketCount; ++i) m_Buckets[i].Empty();
    m_ShadowPolygons.ClearGrowableArray(false);
    // The lists are emptied before this test, so a suspended display does not let records pile up
    // from frame to frame.
    if (Suspended()) return;
    if (!g_Display->SetViewportRect(m_ClipRect[0], m_ClipRect[1], m_ClipRect[2], m_ClipRect[3])) {
        // The caller can see from this flag that the view has no usable viewport. Nothing is
        // cleared or preset in that case, and the line and polygon batches are not reset.
        m_ViewportFailed = 1;
        return;
    }
    m_ViewportFailed = 0;
    PresetRenderStates(DepthTest(), Shaders(), false);
    if (m_Flags & kClearColour) {
        const uint32_t alpha = m_ClearColour >> 24;
        // The alpha is doubled within its byte: 0x40 becomes 0x80, while for 0x80 and above the
        // top bit is lost, so 0xFF becomes 0xFE.
        const uint32_t doubled = ((alpha << 1) & 0xFF) << 24;
        const uint32_t colour = (m_ClearColour & 0x00FFFFFFu) | doubled;
        // From 0x80 on the colour counts as opaque and a device clear will do. Below that it must
        // blend with what is there, which a clear cannot, so a rectangle is drawn.
        if (alpha >= 0x80) {
            if (g_Device) CheckResult(g_Device->Clear(CLEAR_TARGET, ToDevice(colour), 1.0f, 0));
        } else if (alpha != 0) {
            // A fill of alpha 0 changes no pixel (the source-alpha blend set above keeps
            // the target, and the alpha test discards it first), yet it is a whole-window
            // pass on a software rasteriser: it is not sent.
            FillRect2D(colour, 0, 0, m_Rect[2], m_Rect[3]);
        }
    }
    if ((m_Flags & kClearDepth) && g_Device) CheckResult(g_Device->Clear(CLEAR_ZBUFFER | CLEAR_STENCIL, 0, 1.0f, 0));
    if (m_Flags & kFramed) {
        const int32_t sw = g_Display->m_Mode.screenWidth, sh = g_Display->m_Mode.screenHeight;
        // The frame lies one pixel outside the view, so the viewport is widened by one on each
        // side and then cut to the screen. A view at 10, 20 of size 100 by 50 gives 9, 19 and 102
        // by 52.
        int32_t l = m_ScreenRect[0] - 1, t = m_ScreenRect[1] - 1;
        int32_t r = m_ScreenRect[0] + m_ScreenRect[2] + 1, b = m_ScreenRect[1] + m_ScreenRect[3] + 1;
        l = l < 0 ? 0 : l;
        t = t < 0 ? 0 : t;
        r = r > sw ? sw : r;
        b = b > sh ? sh : b;
        // A frame wholly off the screen would give a negative size after the cut; 0 is passed
        // instead.
        g_Display->SetViewportRect(l, t, r > l ? r - l : 0, b > t ? b - t : 0);
        DrawFrame2D(g_Display->m_pActiveWnd == this ? m_ActiveBorderColour : m_BorderColour, -1, -1, m_Rect[2],
                    m_Rect[3]);
    }
    SamplerFilter(kFilterLinear);
    m_Lines.Reset();
    m_PolyBatch.Reset();
    // Wireframe holds for the scene passes only. Both render paths go back to solid before they
    // draw the text grid and the commands.
    RS(RS_FILLMODE, (g_ParentRenderState.flags & 1) ? kFillWireframe : kFillSolid);
}

// ----- Render -----

void KWViewWnd::Render()
{
    if (Suspended()) return;
    // ShadowPass sets this when it has something to draw, and Effects reads it later in the same
    // frame. Without the reset an old shadow target would be composited.
    m_ShadowedThisFrame = 0;
    if (Shaders())
        RenderShader();
    else
        RenderFixed();
    // The copy is taken after the whole view is drawn, so it includes text and commands. The
    // request is cleared and holds for one frame only.
    if (m_CaptureRequested) {
        g_Display->CopyViewToTexture(this, m_pCaptureTexture);
        m_CaptureRequested = 0;
    }
}

// The shader path. Buckets 3, 9 and 11 are drawn with sorted passes 1 and 2 between and after
// them; then come batched polygons and shadows, sorted pass 0, buckets 5 and 6 with passes 3 and
// 4, and last the overlays.
void KWViewWnd::RenderShader()
{
    if (m_pParticles) m_pParticles->RenderAll(0);
    RS(RS_ALPHABLENDENABLE, 0);
    RS(RS_ZWRITEENABLE, 1);
    BucketPass(3, true);
    g_Display->ResetBatch(0);
    BucketPass(9, true);
    SortedPass(1, 10, true);
    FlushBatch(1);
    ProjectedReflectionPass();
    BucketPass(11, true);
    SortedPass(2, 12, true);
    FlushBatch(1);
    m_Lines.Draw();
    // Must come before ShadowPass, because it fills the list of shadow polygons which that pass
    // draws and then clears. In the other order those polygons would be missing from the frame.
    DrawPolyBatch();
    if (g_Display->m_ShadowsOn == 1) ShadowPass(true);
    SortedPass(0, 0, true);
    DisableStage1();
    FlushBatch(1);
    RS(RS_ZWRITEENABLE, 1);
    if (m_pSwooshes) m_pSwooshes->Draw();
    if (m_pQuadBatches) m_pQuadBatches->Draw();
    BucketPass(5, true);
    SortedPass(3, 7, true);
    FlushBatch(1);
    Effects(true);
    FlushBatch(1);
    BucketPass(6, true);
    SortedPass(4, 8, true);
    FlushBatch(1);
    // BeginRender may have chosen wireframe, in which glyphs and sprites would show as outlines.
    RS(RS_FILLMODE, kFillSolid);
    RS(RS_ALPHABLENDENABLE, 0);
    if (m_pText) DrawTextGrid();
    RS(RS_ZENABLE, DepthTest());
    RS(RS_ZFUNC, kCmpLessEqual);
    PlayCommands();
    ReflectionPass();
}

// The fixed-function path. It keeps the bucket order of RenderShader but has no projected
// reflection pass, so bucket 2 is left for PrepareDraw to empty.
void KWViewWnd::RenderFixed()
{
    if (m_pParticles) m_pParticles->RenderAll(0);
    // Lighting stays on for the scene passes. Effects turns it off around its composite and relies
    // on it being on here.
    RS(RS_LIGHTING, 1);
    TSS(1, TSS_COLOROP, TOP_DISABLE);
    TSS(1, TSS_ALPHAOP, TOP_DISABLE);
    TSS(1, TSS_COLORARG1, TA_CURRENT);
    TSS(1, TSS_COLORARG2, TA_TFACTOR);
    TSS(1, TSS_ALPHAARG1, TA_CURRENT);
    TSS(1, TSS_ALPHAARG2, TA_TFACTOR);
    SamplerWrap(0);
    BucketPass(3, false);
    g_Display->ResetBatch(0);
    BucketPass(9, false);
    SamplerWrap(0);
    SortedPass(1, 10, false);
    BucketPass(11, false);
    SamplerWrap(0);
    SortedPass(2, 12, false);
    DrawPolyBatch();
    if (g_Display->m_ShadowsOn == 1) ShadowPass(false);
    SortedPass(0, 0, false);
    if (m_pSwooshes) m_pSwooshes->Draw();
    FlushBatch(1);
    if (m_pQuadBatches) m_pQuadBatches->Draw();
    BucketPass(5, false);
    SamplerWrap(0);
    SortedPass(3, 7, false);
    FlushBatch(1);
    Effects(false);
    FlushBatch(1);
    BucketPass(6, false);
    SortedPass(4, 8, false);
    FlushBatch(1);
    RS(RS_LIGHTING, 0);
    // Without shaders this draws nothing and only empties bucket 1.
    ReflectionPass();
    // Lines are drawn here, once lighting is off, and not before the polygon batch as on the
    // shader path.
    m_Lines.Draw();
    RS(RS_FILLMODE, kFillSolid);
    if (m_pText) DrawTextGrid();
    PlayCommands();
}

// Draws one record through the executor for the path in use. Both the skin context and the matrix
// or geometry image must be current before the executor runs.
void KWViewWnd::DrawRecord(KWDrawRecord* r, bool shader)
{
    const RecordSkinScope skin(r);
    if (shader) {
        // Constants 0 to 3 hold the record's world-view-projection matrix. UploadViewProjection
        // writes the same four, so they have to be set again for each record.
        if (g_Device) CheckResult(g_Device->SetVertexShaderConstantF(0, &r->m_WorldViewProj.m[0][0], 4));
        g_RecordExecutors.m_Shader(r);
    } else {
        SetCurrentGeoImage(const_cast<KWGeoFileHeader*>(r->m_pGeoImage));
        g_RecordExecutors.m_Fixed(r);
    }
}

// Draws an opaque bucket in depth order and empties it. Blending is off at the start of each
// record and alpha test is on; an empty bucket changes no state at all.
void KWViewWnd::BucketPass(int bucket, bool shader)
{
    KWRenderBucket& b = m_Buckets[bucket];
    const int n = b.GetCount();
    if (!n) return;
    auto* keys = static_cast<SortEntry*>(MemAlloc(uint32_t(n) * sizeof(SortEntry)));
    int count = 0;
    // If the key block cannot be had, count stays 0: nothing is drawn this frame, but the closing
    // states are still set and the bucket is still emptied.
    if (keys) {
        for (KWDrawRecord* r = b.begin(); r != b.end(); ++r) {
            if (!r || !r->m_pEntity) continue;
            const float w = DepthKey(r);
            // The sort is ascending, so the sign decides the direction. Records with w 5 and 20
            // are drawn 5 then 20 with shaders, and 20 then 5 (keys -20, -5) without.
            keys[count++] = {shader ? w : -w, r, 1};
        }
        StableSort(keys, count, false);
    }
    RS(RS_ALPHABLENDENABLE, 0);
    DisableStage1();
    RS(RS_ALPHATESTENABLE, 1);
    for (int i = 0; i < count; ++i) {
        auto* r = static_cast<KWDrawRecord*>(keys[i].object);
        if (!r->m_pInstance) continue;
        DrawRecord(r, shader);
        ForgetStaleCopy(r);
        // An executor may turn blending on for its own record; the next one must not inherit it.
        RS(RS_ALPHABLENDENABLE, 0);
    }
    MemFree(keys);
    DisableStage1();
    SamplerWrap(0);
    RS(RS_DESTBLEND, kBlendInvSrcAlpha);
    RS(RS_ALPHABLENDENABLE, 0);
    b.Empty();
}

// Draws one bucket together with the particle systems of the same pass, so that blended surfaces
// and particles overlap correctly. Entries go into three lists, drawn one after another, and each
// list runs from the highest key to the lowest.
void KWViewWnd::SortedPass(int pass, int bucket, bool shader)
{
    RS(RS_ALPHAREF, 0);
    KWRenderBucket& b = m_Buckets[bucket];
    KWParticleSysManager* particles = m_pParticles && !m_pParticles->m_Hidden ? m_pParticles : nullptr;
    const int systems = particles ? particles->GetCount() : 0;
    // The worst case is that all entries land in one list. Each of the three therefore gets room
    // for the full number, and the fill loops need no bounds check.
    const int capacity = b.GetCount() + systems;
    if (!capacity) return;
    auto* lists = static_cast<SortEntry*>(MemAlloc(uint32_t(capacity) * 3 * sizeof(SortEntry)));
    if (!lists) {
        b.Empty();
        return;
    }
    SortEntry* a = lists;
    SortEntry* l2 = lists + capacity;
    SortEntry* c = lists + 2 * capacity;
    int na = 0, nb = 0, nc = 0;
    for (KWDrawRecord* r = b.begin(); r != b.end(); ++r) {
        if (!r || !r->m_pEntity) continue;
        const float w = DepthKey(r);
        const int16_t sortBias = r->SortBias();
        // The bias outweighs distance as long as w stays below 16384. At w = 50, bias 1 gives
        // 16434 and bias -1 gives -16334.
        const float biased = float(sortBias) * 16384.0f + w;
        // The first list takes blend modes 1 and 3 and positive biases, the middle one the
        // unbiased rest, and the last modes 2 and 4 and negative biases. A mode 1 record at w = 50
        // has key 10050, so it follows a record of bias 1 at the same depth, whose key is 16434.
        switch (r->BlendMode()) {
        case 1:
        case 3: a[na++] = {w + 10000.0f, r, 1}; break;
        case 2:
        case 4: c[nc++] = {biased, r, 1}; break;
        default:
            if (sortBias == 0)
                l2[nb++] = {w, r, 1};
            else if (sortBias > 0)
                a[na++] = {biased, r, 1};
            else
                c[nc++] = {biased, r, 1};
        }
    }
    if (particles) {
        KWMatrix viewProj;
        // A particle system has no key matrix of its own. Its depth is the w of the emitter
        // position under the current view and projection, so g_Transforms must still be this
        // view's.
        MatrixMultiply(&viewProj, &g_Transforms.View, &g_Transforms.Projection);
        for (int i = 0; i < systems; ++i) {
            KWBaseParticleSys* s = particles->GetSystem(i);
            // Systems of other passes are left for their own call; they were still counted in the
            // capacity, which only makes the block larger.
            if (!s || s->m_SortedPass != pass) continue;
            const KWVector& p = s->m_EmitterPosition;
            const KWMatrix& m = viewProj;
            const float w = p.x * m.m[0][3] + p.y * m.m[1][3] + p.z * m.m[2][3] + m.m[3][3];
            const float bias = s->m_SortBias;
            // The pass number plays the part that the blend mode plays for records: in passes 1
            // and 3 the systems go to the first list, in 2 and 4 to the last, and only pass 0
            // looks at the bias.
            switch (s->m_SortedPass) {
            case 1:
            case 3: a[na++] = {w + 10000.0f, s, 2}; break;
            case 2:
            case 4: c[nc++] = {bias * 16384.0f + w, s, 2}; break;
            default:
                if (bias == 0.0f)
                    l2[nb++] = {w, s, 2};
                else if (bias < 0.0f)
                    c[nc++] = {bias * 16384.0f + w, s, 2};
                else
                    a[na++] = {bias * 16383.0f + w, s, 2};
            }
        }
    }
    // Descending w puts the farthest first, as blending over the target requires. Equal keys keep
    // the order in which they were added.
    StableSort(a, na, true);
    StableSort(l2, nb, true);
    StableSort(c, nc, true);
    const SortEntry* order[3] = {a, l2, c};
    const int counts[3] = {na, nb, nc};
    for (int list = 0; list < 3; ++list) {
        for (int i = 0; i < counts[list]; ++i) {
            const SortEntry& e = order[list][i];
            if (e.type == 1) {
                auto* r = static_cast<KWDrawRecord*>(e.object);
                if (!r->m_pInstance) continue;
                DrawRecord(r, shader);
                ForgetStaleCopy(r);
                RS(RS_ALPHABLENDENABLE, 0);
            } else {
                particles->DrawSorted(static_cast<KWBaseParticleSys*>(e.object));
            }
        }
    }
    MemFree(lists);
    b.Empty();
}

// Draws bucket 13 and the shadow polygons twice: first into the render target with the ordinary
// executors, then into the view with the shadow-stage executors. Both lists must stay filled until
// the second round is over.
void KWViewWnd::ShadowPass(bool shader)
{
    KWRenderBucket& casters = m_Buckets[13];
    // With nothing to draw the target is not touched and the shadowed flag stays 0, so Effects
    // skips its composite.
    if (!casters.GetCount() && !m_ShadowPolygons.GetCount()) return;
    m_ShadowedThisFrame = 1;
    g_Display->RenderTargetBegin();
    // This setup is needed twice, because drawing the records in between may change stage 1.
    auto stage1 = [] {
        DisableStage1();
        TSS(1, TSS_COLORARG1, TA_CURRENT);
        TSS(1, TSS_COLORARG2, TA_TFACTOR);
        TSS(1, TSS_ALPHAARG1, TA_CURRENT);
        TSS(1, TSS_ALPHAARG2, TA_TFACTOR);
    };
    RS(RS_ALPHABLENDENABLE, 0);
    stage1();
    RS(RS_ALPHATESTENABLE, 1);
    RS(RS_DESTBLEND, kBlendInvSrcAlpha);
    SamplerWrap(0);
    for (KWDrawRecord* r = casters.begin(); r != casters.end(); ++r)
        if (r && r->m_pInstance) DrawRecord(r, shader);
    stage1();
    RS(RS_ALPHABLENDENABLE, 0);
    RS(RS_SRCBLEND, kBlendSrcAlpha);
    RS(RS_DESTBLEND, kBlendInvSrcAlpha);
    RS(RS_BLENDOP, kOpAdd);
    SamplerWrap(0);
    SetPolygonStates();
    DrawShadowPolygons();
    g_Display->RenderTargetEnd();
    for (KWDrawRecord* r = casters.begin(); r != casters.end(); ++r) {
        if (!r || !r->m_pInstance) continue;
        const RecordSkinScope skin(r);
        if (shader) {
            if (g_Device) CheckResult(g_Device->SetVertexShaderConstantF(0, &r->m_WorldViewProj.m[0][0], 4));
            g_RecordExecutors.m_ShaderShadowStage(r);
        } else {
            g_RecordExecutors.m_FixedShadowStage(r);
        }
    }
    // The shadow-stage executors leave their own texture, shader and matrix behind, so the polygon
    // states are set again before the second round.
    SetPolygonStates();
    DrawShadowPolygons();
    g_Display->UnbindShadowStage();
    DisableStage1();
    SamplerWrap(0);
    RS(RS_DESTBLEND, kBlendInvSrcAlpha);
    RS(RS_ALPHABLENDENABLE, 0);
    SS(0, SAMP_ADDRESSU, kAddressWrap);
    TSS(0, TSS_ALPHAOP, TOP_MODULATE);
    RS(RS_ALPHAREF, 150);
    // Puts the viewport back to the view's clip rectangle for the passes that follow the render
    // target.
    g_Display->SetViewportRect(m_ClipRect[0], m_ClipRect[1], m_ClipRect[2], m_ClipRect[3]);
    casters.Empty();
    m_ShadowPolygons.ClearGrowableArray(false);
}

// Draws bucket 4 into the glow target in the order the records were added, without a depth sort.
// The states are set even for an empty bucket, but the target is switched only when there is a
// record.
void KWViewWnd::GlowPass(bool shader)
{
    KWRenderBucket& b = m_Buckets[4];
    RS(RS_ALPHAREF, 1);
    RS(RS_ALPHABLENDENABLE, 0);
    RS(RS_DESTBLEND, kBlendInvSrcAlpha);
    RS(RS_ZWRITEENABLE, 1);
    RS(RS_ALPHATESTENABLE, 1);
    TSS(0, TSS_ALPHAARG1, TA_TEXTURE);
    DisableStage1();
    // Clamped here, and set back to wrap below for the passes that follow.
    SS(0, SAMP_ADDRESSU, kAddressClamp);
    SS(0, SAMP_ADDRESSV, kAddressClamp);
    RS(RS_FOGENABLE, 0);
    if (b.GetCount()) {
        g_Display->BeginGlowTarget();
        for (KWDrawRecord* r = b.begin(); r != b.end(); ++r)
            if (r && r->m_pInstance) DrawRecord(r, shader);
        g_Display->EndGlowTarget();
    }
    SamplerWrap(0);
    b.Empty();
}

// Draws bucket 2 into the render target with each record's world matrix flattened first. A view
// without kReflects drops the records.
void KWViewWnd::ProjectedReflectionPass()
{
    KWRenderBucket& b = m_Buckets[2];
    if (!(m_Flags & kReflects)) {
        b.Empty();
        return;
    }
    if (g_Device) CheckResult(g_Device->SetTexture(0, nullptr));
    RS(RS_ZENABLE, DepthTest());
    RS(RS_ZWRITEENABLE, 1);
    RS(RS_ZFUNC, kCmpLessEqual);
    g_Display->RenderTargetBegin();
    for (KWDrawRecord* r = b.begin(); r != b.end(); ++r) {
        if (!r || !r->m_pInstance) continue;
        const RecordSkinScope skin(r);
        // The record's world flattened for the target, then its view and projection. A
        // record carries no projector of its own, so its height is 0.
        const KWVector point = {r->m_ProjectorPosition[0], r->m_ProjectorPosition[1], r->m_ProjectorPosition[2], 1.0f};
        KWMatrix flattened;
        g_Display->FlattenForRenderTarget(&flattened, r->m_World, 0.0f, point);
        // Row vectors are multiplied from the left, so the flattened world must come first, then
        // view, then projection. DrawRecord is not used because it would upload the unflattened
        // matrix.
        const KWMatrix m = flattened * r->m_View * r->m_Projection;
        if (g_Device) CheckResult(g_Device->SetVertexShaderConstantF(0, &m.m[0][0], 4));
        g_RecordExecutors.m_ProjectedReflection(r);
    }
    g_Display->RenderTargetEnd();
    b.Empty();
}

// Draws bucket 1 into the render target when shaders, the view's kPrepares flag and a target are
// all there. The bucket is emptied in either case.
void KWViewWnd::ReflectionPass()
{
    KWRenderBucket& b = m_Buckets[1];
    if (Shaders() && (m_Flags & kPrepares) && g_Display->HasRenderTarget()) {
        RS(RS_ZENABLE, 1);
        RS(RS_ZWRITEENABLE, 1);
        RS(RS_ZFUNC, kCmpLessEqual);
        g_Display->RenderTargetBegin();
        for (KWDrawRecord* r = b.begin(); r != b.end(); ++r) {
            if (!r || !r->m_pInstance) continue;
            const RecordSkinScope skin(r);
            g_RecordExecutors.m_Reflection(r);
        }
        g_Display->RenderTargetEnd();
    }
    b.Empty();
}

// Effect 0x2 is drawn whatever the shadow setting. The rest, GlowPass included, needs shadows on;
// otherwise bucket 4 is not drawn and BeginRender empties it.
void KWViewWnd::Effects(bool shader)
{
    if (m_Effects & 0x2) g_Display->DrawViewEffect(this, 0x2);
    if (g_Display->m_ShadowsOn != 1) return;
    GlowPass(shader);
    if (m_Effects & 0x1) g_Display->DrawViewEffect(this, 0x1);
    if (m_Effects & 0x8) g_Display->DrawViewEffect(this, 0x8);
    if (m_Effects & 0x100) g_Display->DrawViewEffect(this, 0x100);
    // The flag from ShadowPass matters here: in a frame without shadows the target has not been
    // redrawn for this view.
    if ((m_Flags & kShadowOverlay) && m_ShadowedThisFrame) {
        if (!shader) RS(RS_LIGHTING, 0);
        g_Display->RenderTargetComposite();
        if (!shader) RS(RS_LIGHTING, 1);
    }
}

// ----- Text grid -----

void KWViewWnd::DrawTextGrid()
{
    if (!m_pText || !g_Display) return;
    // The glyph texture is bound once, as the glyphs of the grid all come from it.
    g_Display->SetStageTexture(g_Display->GetGlyphTexture());
    for (uint32_t row = 0; row < m_Rows; ++row) {
        for (uint32_t col = 0; col < m_Columns; ++col) {
            // The low byte of a cell is the character, the high byte its colour with two bits each
            // for red, green and blue. Cell 0x3041 is an A with attribute 0x30: pure red.
            const uint16_t cell = m_pText[row * m_Columns + col];
            const uint8_t code = uint8_t(cell & 0xFF);
            if (code < 32 || code > 182) continue;
            const uint32_t attr = cell >> 8;
            // The factor 85 spreads the values 0 to 3 over 0, 85, 170 and 255.
            const uint32_t r = ((attr >> 4) & 3) * 85, g = ((attr >> 2) & 3) * 85, b = (attr & 3) * 85;
            const float pos[4] = {float(m_ScreenRect[0] + 12 * int32_t(col)), float(m_ScreenRect[1] + 12 * int32_t(row)),
                                  0.0f, 1.0f};
            g_Display->DrawGlyph(code, pos, 0xFF000000u | (b << 16) | (g << 8) | r);
        }
    }
}

// ----- Lines -----

static KWLineVertex LineVertex(const KWColouredPoint& p)
{
    // The colour is built in the device's A, R, G, B order at once, so it must not go through
    // ToDevice, which would swap red and blue.
    return {p.x, p.y, p.z, 1.0f, (uint32_t(p.a) << 24) | (uint32_t(p.r) << 16) | (uint32_t(p.g) << 8) | p.b};
}

void KWViewWnd::AddLine(const KWColouredPoint& from, const KWColouredPoint& to)
{
    m_Lines.AddLine(LineVertex(from), LineVertex(to));
}

void KWViewWnd::AddLineStrip(int32_t count, const KWColouredPoint* points)
{
    // n points give n - 1 lines. Fewer than two points add nothing.
    for (int32_t i = 0; i + 1 < count; ++i) AddLine(points[i], points[i + 1]);
}

// ----- Polygon batch -----

// The batch keeps two render-state sets: 0 for polygons, 1 for strips.
static void SetPolyCullFlag(uint32_t& f, bool cull)
{
    f = cull ? f | KWPolyBatch::kCull : f & ~KWPolyBatch::kCull;
}
static void SetPolyDepthFlags(uint32_t& f, bool write, bool test)
{
    // Both bits are cleared before they are set, so a call replaces the earlier depth setting and
    // does not add to it.
    f = (f & ~(KWPolyBatch::kDepthWrite | KWPolyBatch::kDepthTest)) | (write ? KWPolyBatch::kDepthWrite : 0) |
        (test ? KWPolyBatch::kDepthTest : 0);
}

void KWViewWnd::SetPolyCull(bool cull) { SetPolyCullFlag(m_PolyBatch.m_Flags[0], cull); }
void KWViewWnd::SetPolyBlend(uint32_t mode) { m_PolyBatch.m_BlendMode[0] = mode; }
void KWViewWnd::SetPolyDepth(bool write, bool test) { SetPolyDepthFlags(m_PolyBatch.m_Flags[0], write, test); }
void KWViewWnd::SetPolyTexture(KWTexture* texture) { m_PolyBatch.m_pTexture[0] = texture; }
void KWViewWnd::AddPolygon(uint32_t vertexCount, const void* vertices)
{
    // Selects state set 0, which the setters without a B write; AddPolygonStrip uses set 1.
    m_PolyBatch.m_Selector = 0;
    m_PolyBatch.Add(vertexCount, vertices);
}
void KWViewWnd::SetPolyCullB(bool cull) { SetPolyCullFlag(m_PolyBatch.m_Flags[1], cull); }
void KWViewWnd::SetPolyBlendB(uint32_t mode) { m_PolyBatch.m_BlendMode[1] = mode; }
void KWViewWnd::SetPolyDepthB(bool write, bool test) { SetPolyDepthFlags(m_PolyBatch.m_Flags[1], write, test); }
void KWViewWnd::SetPolyTextureB(KWTexture* texture) { m_PolyBatch.m_pTexture[1] = texture; }
void KWViewWnd::AddPolygonStrip(uint32_t vertexCount, const void* vertices)
{
    m_PolyBatch.m_Selector = 1;
    m_PolyBatch.Add(vertexCount, vertices);
    // The selector goes back to 0, so polygons stay the default after a strip.
    m_PolyBatch.m_Selector = 0;
}

// A polygon as the device draws it: {x, y, z, w, colour, u, v}.
struct PolyDrawVertex {
    // The member order must match the vertex format in DrawPolygon: position with w, colour, then
    // one pair of texture coordinates.
    float x, y, z, w;
    uint32_t colour;
    float u, v;
};

static void DrawPolygon(const KWPolyRecord& p, bool strip)
{
    // Fewer than three vertices make no triangle, and the count below would wrap around, as it is
    // unsigned.
    if (!g_Device || p.vertexCount < 3) return;
    PolyDrawVertex v[KWPolyBatch::kMaxVertices];
    for (uint32_t i = 0; i < p.vertexCount; ++i) {
        const KWPolyVertex& s = p.vertices[i];
        v[i] = {s.x, s.y, s.z, s.w, s.colour, s.u, s.v};
    }
    CheckResult(g_Device->SetFVF(FVF_XYZW | FVF_DIFFUSE | FVF_TEX1));
    if (g_Display) g_Display->CountDrawCall();
    // A fan and a strip both make n - 2 triangles from n vertices, so five vertices give three.
    CheckResult(g_Device->DrawPrimitiveUP(strip ? PT_TRIANGLESTRIP : PT_TRIANGLEFAN, p.vertexCount - 2, v,
                                          sizeof(PolyDrawVertex)));
}

static void SetPolyBlendStates(uint32_t mode)
{
    RS(RS_SRCBLEND, kBlendSrcAlpha);
    // Mode 2 adds the source to the target and mode 3 subtracts it from the target, both scaled by
    // source alpha. Any other value is ordinary alpha blending.
    if (mode == 2) {
        RS(RS_DESTBLEND, kBlendOne);
        RS(RS_BLENDOP, kOpAdd);
    } else if (mode == 3) {
        RS(RS_DESTBLEND, kBlendOne);
        RS(RS_BLENDOP, kOpRevSubtract);
    } else {
        RS(RS_DESTBLEND, kBlendInvSrcAlpha);
        RS(RS_BLENDOP, kOpAdd);
    }
}

// The batch's vertices are world-space points. Its draws name a vertex format, and the
// device draws a vertex-format primitive through its fixed-function transforms even
// while a shader is selected: the world and view transforms are set on the shader path
// too (without them the strips went through whatever view an earlier draw left, which
// put a screen-space camera's grid behind the eye).
static void UploadViewProjection()
{
    if (!g_Device) return;
    if (Shaders()) {
        KWMatrix vp;
        MatrixMultiply(&vp, &g_Transforms.View, &g_Transforms.Projection);
        CheckResult(g_Device->SetVertexShaderConstantF(0, &vp.m[0][0], 4));
    }
    CheckResult(g_Device->SetTransform(TS_WORLD, KWMatrix::Identity()));
    CheckResult(g_Device->SetTransform(TS_VIEW, g_Transforms.View));
}

void KWViewWnd::SetPolygonStates()
{
    g_Display->SetStageTexture(g_Display->GetDefaultTexture());
    DisableStage1();
    TSS(0, TSS_ALPHAOP, TOP_MODULATE2X);
    RS(RS_BLENDOP, kOpAdd);
    RS(RS_SRCBLEND, kBlendSrcAlpha);
    RS(RS_DESTBLEND, kBlendInvSrcAlpha);
    RS(RS_ZWRITEENABLE, 1);
    RS(RS_CULLMODE, kCullNone);
    RS(RS_ALPHATESTENABLE, 1);
    RS(RS_ALPHABLENDENABLE, 1);
    UploadViewProjection();
    g_Display->SelectShader(5);
}

void KWViewWnd::DrawShadowPolygons()
{
    // The list is not cleared here, since ShadowPass draws it twice and clears it at its end.
    for (KWPolyRecord* p : m_ShadowPolygons) {
        RS(RS_CULLMODE, kCullNone);
        RS(RS_ZWRITEENABLE, (p->flags & KWPolyBatch::kDepthWrite) ? 1 : 0);
        RS(RS_ZFUNC, (p->flags & KWPolyBatch::kDepthTest) ? kCmpLessEqual : kCmpAlways);
        ApplyTexture(p->texture);
        if (!Shaders()) {
            TSS(0, TSS_TEXCOORDINDEX, 0);
            TSS(0, TSS_ALPHAOP, TOP_MODULATE4X);
            TSS(0, TSS_COLOROP, TOP_MODULATE2X);
        }
        SetPolyBlendStates(p->blendMode);
        DrawPolygon(*p, true);
    }
    RS(RS_ZWRITEENABLE, 1);
    RS(RS_ZFUNC, kCmpLessEqual);
    TSS(0, TSS_ALPHAOP, TOP_MODULATE);
}

// Draws the batched polygons in the order they were added and resets the batch. With shadows on,
// polygons whose texture receives shadows are passed on to ShadowPass and not drawn here.
void KWViewWnd::DrawPolyBatch()
{
    KWPolyBatch& batch = m_PolyBatch;
    if (!batch.m_Count) return;
    g_Display->SetStageTexture(g_Display->GetDefaultTexture());
    TSS(0, TSS_ALPHAOP, TOP_MODULATE2X);
    DisableStage1();
    RS(RS_BLENDOP, kOpAdd);
    RS(RS_SRCBLEND, kBlendSrcAlpha);
    RS(RS_DESTBLEND, kBlendInvSrcAlpha);
    RS(RS_ALPHAFUNC, kCmpGreater);
    RS(RS_ZWRITEENABLE, 1);
    RS(RS_CULLMODE, kCullNone);
    RS(RS_ALPHATESTENABLE, 1);
    RS(RS_ALPHABLENDENABLE, 1);
    UploadViewProjection();
    g_Display->SelectShader(5);
    KWTexture* current = nullptr;
    // Wider than a blend mode and negative, so no mode can match it and the first polygon drawn
    // sets its blend states.
    int64_t lastBlend = -1;
    for (uint32_t i = 0; i < batch.m_Count; ++i) {
        KWPolyRecord& p = batch.Record(i);
        RS(RS_CULLMODE, (p.flags & KWPolyBatch::kCull) ? kCullCcw : kCullNone);
        RS(RS_ZWRITEENABLE, (p.flags & KWPolyBatch::kDepthWrite) ? 1 : 0);
        RS(RS_ZFUNC, (p.flags & KWPolyBatch::kDepthTest) ? kCmpLessEqual : kCmpAlways);
        // A polygon without a texture takes the last one named before it. Until one is named, the
        // default texture bound above stays.
        if (p.texture) current = p.texture;
        if (g_Display->m_ShadowsOn == 1 && (TextureFlags(current) & KWTextureRecord::kShadowReceiver)) {
            // The inherited texture is written into the record, because DrawShadowPolygons applies
            // each record's own texture and knows nothing of the polygons before it.
            p.texture = current;
            AddShadowPolygon(&p);
            continue;
        }
        ApplyTexture(current);
        if (int64_t(p.blendMode) != lastBlend) {
            SetPolyBlendStates(p.blendMode);
            lastBlend = p.blendMode;
        }
        DrawPolygon(p, (p.flags & KWPolyBatch::kStrip) != 0);
    }
    RS(RS_BLENDOP, kOpAdd);
    RS(RS_SRCBLEND, kBlendSrcAlpha);
    RS(RS_DESTBLEND, kBlendInvSrcAlpha);
    TSS(0, TSS_ALPHAOP, TOP_MODULATE);
    RS(RS_ZWRITEENABLE, 1);
    RS(RS_ZFUNC, kCmpLessEqual);
    RS(RS_CULLMODE, kCullCcw);
    batch.Reset();
}

// ----- Draw commands -----

namespace {
// Packing puts the 8-byte pointer at offset 4 and the flags at 12. With normal alignment the
// pointer would move to 8 and the record would grow to 24 bytes.
struct __attribute__((packed)) CmdImage {
    uint32_t code;
    KWTexture* texture;
    uint8_t flags;
    uint8_t unused[3];
};
struct CmdClip {
    uint32_t code;
    int16_t x, y;
    uint16_t w, h;
};
struct CmdBlend {
    uint32_t code;
    uint32_t mode;
};
using CmdSprite = KWViewWnd::SpriteCommand;
// Starts with the whole sprite record, so PlaySprite can read both kinds through the same type;
// the angles are passed separately.
struct CmdRotated : CmdSprite {
    float angle, uvAngle;
};
struct CmdQuad {
    uint32_t code;
    KWQuadVertex v[4];
};
// PlayCommands steps from record to record by these sizes. Each must equal what was allocated when
// recording, or the next code word would be read from the wrong place.
static_assert(sizeof(CmdClip) == 12 && sizeof(CmdBlend) == 8 && sizeof(CmdSprite) == 32 && sizeof(CmdRotated) == 40 &&
              sizeof(CmdQuad) == 68);
// The image record keeps its size of 16 bytes with the native texture pointer at offset 4.
constexpr uint32_t kCmdImageSize = 16;
static_assert(offsetof(CmdImage, texture) == 4 && offsetof(CmdImage, flags) == 12 && sizeof(CmdImage) == 16);

}  // namespace

// Records the texture for the sprites and quads that follow. A null texture is allowed and plays
// as the default texture. When no command space is left it returns null and the current image
// stays as it was.
void* KWViewWnd::AddDrawObject(KWTexture* texture, bool pointFilter, bool wrap)
{
    auto* c = static_cast<CmdImage*>(AllocCommand(kCmdImageSize));
    if (!c) return nullptr;
    c->code = 1;
    c->texture = texture;
    c->flags = uint8_t((pointFilter ? 1 : 0) | (wrap ? 2 : 0));
    m_pCurrentImage = texture;
    return c;
}

// Records a clip rectangle given relative to the view; in a view at x = 100, x = 5 is stored as
// 105. It is cut to the view only on replay.
void* KWViewWnd::AddDrawRect(int32_t x, int32_t y, int32_t w, int32_t h)
{
    auto* c = static_cast<CmdClip*>(AllocCommand(sizeof(CmdClip)));
    if (!c) return nullptr;
    *c = {2, int16_t(x + m_ScreenRect[0]), int16_t(y + m_ScreenRect[1]), uint16_t(w), uint16_t(h)};
    return c;
}

void* KWViewWnd::AddDrawValue(uint32_t blendMode)
{
    auto* c = static_cast<CmdBlend*>(AllocCommand(sizeof(CmdBlend)));
    if (!c) return nullptr;
    *c = {3, blendMode};
    return c;
}

void* KWViewWnd::AddDrawQuad(const KWQuadVertex vertices[4])
{
    auto* c = static_cast<CmdQuad*>(AllocCommand(sizeof(CmdQuad)));
    if (!c) return nullptr;
    c->code = 6;
    for (int i = 0; i < 4; ++i) {
        c->v[i] = vertices[i];
        // Corners are moved from view to screen coordinates while recording, so moving the view
        // afterwards does not move commands already recorded.
        c->v[i].x = int16_t(c->v[i].x + m_ScreenRect[0]);
        c->v[i].y = int16_t(c->v[i].y + m_ScreenRect[1]);
    }
    return c;
}

void* KWViewWnd::AddDrawRotatedSprite(const KWRotatedSpriteRect& s)
{
    auto* c = static_cast<CmdRotated*>(AllocCommand(sizeof(CmdRotated)));
    if (!c) return nullptr;
    c->code = 5;
    // The alpha limit matters on replay, where alpha is scaled by 4 on the assumption that it has
    // been applied.
    c->colour = LimitSpriteAlpha(s.colour);
    c->x = int16_t(s.x + m_ScreenRect[0]);
    c->y = int16_t(s.y + m_ScreenRect[1]);
    c->w = s.w;
    c->h = s.h;
    c->u0 = s.u0;
    c->v0 = s.v0;
    c->u1 = s.u1;
    c->v1 = s.v1;
    c->angle = s.angle;
    // The sign is turned here, once. PlaySprite uses the same rotation for the corners and the
    // texture coordinates and must not negate it again.
    c->uvAngle = -s.uvAngle;
    return c;
}

void* KWViewWnd::DrawTextureByHash(KWGeoFile* file, HashCode code, bool pointFilter, bool wrap)
{
    KWGeoFileHeader* header = file ? file->GetImage() : nullptr;
    // Without a loaded geometry file no command is recorded, so the texture set before stays in
    // force for later sprites.
    if (!header) return nullptr;
    return AddDrawObject(header->GetTexture(code), pointFilter, wrap);
}

void* KWViewWnd::DrawTextureByHash(const KWPlacementItem* item, HashCode code, bool pointFilter, bool wrap)
{
    return item ? DrawTextureByHash(item->m_GeoRef.m_pFile, code, pointFilter, wrap) : nullptr;
}

namespace {
struct ScreenVertex {
    float x, y, z, rhw;
    uint32_t colour;
    float u, v;
};
// Shared scratch for sprites and quads: it holds only the quad about to be drawn and is
// overwritten by the next.
ScreenVertex s_PlayVertices[4];

void Rotate(float* x, float* y, float cx, float cy, float a)
{
    // Both differences are taken before x is written, since the new y needs the old x. Angles are
    // in radians, and with y pointing down a positive angle turns clockwise: (1, 0) about the
    // origin goes to (0, 1) at a quarter turn.
    const float dx = *x - cx, dy = *y - cy, c = std::cos(a), s = std::sin(a);
    *x = cx + dx * c - dy * s;
    *y = cy + dy * c + dx * s;
}

void DrawPlayQuad()
{
    if (!g_Device) return;
    if (g_Display) g_Display->CountDrawCall();
    CheckResult(g_Device->SetFVF(FVF_XYZRHW | FVF_DIFFUSE | FVF_TEX1));
    // Pre-transformed vertices skip the device's transforms. Four corners in order around the quad
    // make a fan of two triangles.
    CheckResult(g_Device->DrawPrimitiveUP(PT_TRIANGLEFAN, 2, s_PlayVertices, sizeof(ScreenVertex)));
}

void PlaySprite(const CmdSprite& c, float angle, float uvAngle)
{
    const float x0 = c.x, y0 = c.y, x1 = float(c.x) + c.w, y1 = float(c.y) + c.h;
    // The corners run clockwise from the top left. A sprite at x = 10 with width 20 has its sides
    // at 10 and 30.
    const float px[4] = {x0, x1, x1, x0}, py[4] = {y0, y0, y1, y1};
    const float pu[4] = {c.u0, c.u1, c.u1, c.u0}, pv[4] = {c.v0, c.v0, c.v1, c.v1};
    const uint32_t colour = ToDevice(c.colour);
    for (int i = 0; i < 4; ++i) {
        ScreenVertex& v = s_PlayVertices[i];
        v = {px[i], py[i], 0.9f, 0.9f, colour, pu[i], pv[i]};
        // The corners turn about the sprite's centre and the texture coordinates about the centre
        // of their own rectangle, so the image can spin inside a sprite that stands still.
        if (angle != 0.0f) Rotate(&v.x, &v.y, x0 + c.w / 2.0f, y0 + c.h / 2.0f, angle);
        if (uvAngle != 0.0f) Rotate(&v.u, &v.v, (c.u0 + c.u1) * 0.5f, (c.v0 + c.v1) * 0.5f, uvAngle);
    }
    DrawPlayQuad();
}
}  // namespace

// Replays the recorded commands in order, over the finished scene and without depth. The blocks
// are not cleared here, so the same commands play again until something else resets them.
void KWViewWnd::PlayCommands()
{
    bool any = false;
    // If no block holds a command, the function returns before it changes any device state.
    for (CommandBlockHeader* b : m_CommandBlocks) any = any || (b && b->used);
    if (!any) return;
    RS(RS_BLENDOP, kOpAdd);
    RS(RS_SRCBLEND, kBlendSrcAlpha);
    RS(RS_DESTBLEND, kBlendInvSrcAlpha);
    RS(RS_ZFUNC, kCmpAlways);
    RS(RS_ZWRITEENABLE, 0);
    RS(RS_ALPHABLENDENABLE, 1);
    TSS(0, TSS_COLOROP, TOP_MODULATE2X);
    // Sprite alphas are recorded at most 0x80, so alpha is scaled by 4 on both paths:
    // with the stage's plain modulate the vertex-shader path could never draw a sprite
    // (a fade to black, say) more than half opaque.
    TSS(0, TSS_ALPHAOP, TOP_MODULATE4X);
    if (Shaders()) {
        g_Display->SelectShader(3);
        const float one[4] = {1, 1, 1, 1};
        if (g_Device) {
            CheckResult(g_Device->SetVertexShaderConstantF(4, one, 1));
            CheckResult(g_Device->SetVertexShaderConstantF(5, one, 1));
        }
    }
    for (CommandBlockHeader* b : m_CommandBlocks) {
        if (!b) continue;
        // The commands start right behind the block's header and take up its used bytes. Texture,
        // blend and clip carry over from one block to the next.
        const uint8_t* p = reinterpret_cast<const uint8_t*>(b + 1);
        const uint8_t* end = p + b->used;
        while (p < end) {
            uint32_t code;
            std::memcpy(&code, p, 4);
            switch (code) {
            case 1: {
                const auto& c = *reinterpret_cast<const CmdImage*>(p);
                if (c.texture) {
                    c.texture->Apply();
                    if (Shaders()) SetScrollUV({c.texture->m_ScrollOffset[0], c.texture->m_ScrollOffset[1], 0, 0});
                } else {
                    g_Display->SetStageTexture(g_Display->GetDefaultTexture());
                }
                SamplerFilter((c.flags & 1) ? kFilterPoint : kFilterLinear);
                const uint32_t address = (c.flags & 2) ? kAddressWrap : kAddressClamp;
                SS(0, SAMP_ADDRESSU, address);
                SS(0, SAMP_ADDRESSV, address);
                p += kCmdImageSize;
                break;
            }
            case 2: {
                const auto& c = *reinterpret_cast<const CmdClip*>(p);
                const int32_t* clip = m_ClipRect;
                // Both edges are clamped, not just the size. With a view clip of 0 to 640, x = 600
                // and width 100 give 600 to 640, so 40 remain; at x = 700 both edges become 640
                // and the width is 0.
                auto clampTo = [](int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; };
                const int32_t l = clampTo(c.x, clip[0], clip[0] + clip[2]);
                const int32_t t = clampTo(c.y, clip[1], clip[1] + clip[3]);
                const int32_t r = clampTo(c.x + c.w, clip[0], clip[0] + clip[2]);
                const int32_t btm = clampTo(c.y + c.h, clip[1], clip[1] + clip[3]);
                g_Display->SetViewportRect(l, t, r > l ? r - l : 0, btm > t ? btm - t : 0);
                p += sizeof(CmdClip);
                break;
            }
            case 3: {
                const auto& c = *reinterpret_cast<const CmdBlend*>(p);
                // Mode 1 copies the source without blending, 2 adds and 3 subtracts; any other
                // value restores ordinary alpha blending. The choice holds until the next blend
                // command.
                switch (c.mode) {
                case 1: RS(RS_BLENDOP, kOpAdd); RS(RS_SRCBLEND, kBlendOne); RS(RS_DESTBLEND, kBlendZero); break;
                case 2: RS(RS_BLENDOP, kOpAdd); RS(RS_SRCBLEND, kBlendSrcAlpha); RS(RS_DESTBLEND, kBlendOne); break;
                case 3:
                    RS(RS_BLENDOP, kOpRevSubtract);
                    RS(RS_SRCBLEND, kBlendSrcAlpha);
                    RS(RS_DESTBLEND, kBlendOne);
                    break;
                default:
                    RS(RS_BLENDOP, kOpAdd);
                    RS(RS_SRCBLEND, kBlendSrcAlpha);
                    RS(RS_DESTBLEND, kBlendInvSrcAlpha);
                }
                p += sizeof(CmdBlend);
                break;
            }
            case 4:
                PlaySprite(*reinterpret_cast<const CmdSprite*>(p), 0.0f, 0.0f);
                p += sizeof(CmdSprite);
                break;
            case 5: {
                const auto& c = *reinterpret_cast<const CmdRotated*>(p);
                PlaySprite(c, c.angle, c.uvAngle);
                p += sizeof(CmdRotated);
                break;
            }
            case 6: {
                const auto& c = *reinterpret_cast<const CmdQuad*>(p);
                for (int i = 0; i < 4; ++i)
                    s_PlayVertices[i] = {float(c.v[i].x), float(c.v[i].y), 0.9f, 0.9f, ToDevice(c.v[i].colour),
                                         c.v[i].u, c.v[i].v};
                DrawPlayQuad();
                p += sizeof(CmdQuad);
                break;
            }
            default:
                // Only this view writes its blocks; an unknown code ends the block.
                p = end;
            }
        }
    }
    RS(RS_ZWRITEENABLE, 1);
    RS(RS_ZFUNC, kCmpLessEqual);
    RS(RS_ALPHABLENDENABLE, 0);
    TSS(0, TSS_ALPHAOP, TOP_MODULATE);
    TSS(0, TSS_COLOROP, TOP_MODULATE2X);
}

// ----- Movie -----

int32_t KWViewWnd::OpenMovie(const char* file, int32_t, int32_t, int32_t, int32_t, int32_t)
{
    RS(RS_ZENABLE, 0);
    if (m_pMovie) CloseMovie();
    KWMoviePlayer* player = g_Display ? g_Display->CreateMoviePlayer() : nullptr;
    if (!player) return 0;
    // The player is kept even if opening fails, so that CloseMovie or the next OpenMovie deletes
    // it. A return of 0 thus does not mean that the view has no player.
    m_pMovie = player;
    const bool ok = file && player->Open(file);
    if (ok) m_MovieDone = 0;
    return ok ? 1 : 0;
}

void KWViewWnd::AdvanceMovie()
{
    if (!m_pMovie) return;
    // A false update ends the movie: the done flag is set and the player is deleted at once, so
    // later calls return at the first test.
    if (!m_pMovie->Update()) {
        m_MovieDone = 1;
        CloseMovie();
    } else {
        m_MovieDone = 0;
    }
}

void KWViewWnd::CloseMovie()
{
    if (!m_pMovie) return;
    m_pMovie->Stop();
    m_pMovie->Release();
    delete m_pMovie;
    // Cleared so that a second close, such as the one in the destructor, does nothing.
    m_pMovie = nullptr;
    // The display may already be gone when a view is destroyed; then there is no screen mode to
    // restore.
    if (g_Display) {
        g_Display->ReapplyScreenMode();
        RS(RS_ZENABLE, DepthTest());
    }
}

// ----- Immediate primitives -----

namespace {
// Used for both 2D and 3D primitives. Only the vertex format passed with it decides whether the
// fourth value is a reciprocal w or a w.
struct Vertex2D {
    float x, y, z, w;
    uint32_t colour;
};
}  // namespace

// Draws untextured screen-space vertices at once, with depth test off and blending on, then puts
// both back. Count is the number of primitives, not of vertices.
void KWViewWnd::Draw2D(uint32_t type, uint32_t count, const void* vertices, uint32_t)
{
    RS(RS_ZENABLE, 0);
    RS(RS_ALPHABLENDENABLE, 1);
    g_Display->SetStageTexture(nullptr);
    if (g_Device) CheckResult(g_Device->SetTexture(1, nullptr));
    g_Display->SelectShader(2);
    if (g_Device) {
        CheckResult(g_Device->SetFVF(FVF_XYZRHW | FVF_DIFFUSE));
        g_Display->CountDrawCall();
        CheckResult(g_Device->DrawPrimitiveUP(type, count, vertices, sizeof(Vertex2D)));
    }
    RS(RS_ZENABLE, DepthTest());
    RS(RS_ALPHABLENDENABLE, 0);
}

void KWViewWnd::DrawLine2D(uint32_t colour, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    if (Suspended()) return;
    const float z = g_Display->m_Depth2D, ox = float(m_ScreenRect[0]), oy = float(m_ScreenRect[1]);
    const uint32_t c = ToDevice(colour);
    const Vertex2D v[2] = {{x0 + ox, y0 + oy, z, 1.0f, c}, {x1 + ox, y1 + oy, z, 1.0f, c}};
    Draw2D(PT_LINELIST, 1, v, colour);
}

void KWViewWnd::DrawRect2D(uint32_t type, uint32_t count, uint32_t colour, int32_t x0, int32_t y0, int32_t x1,
                           int32_t y1)
{
    if (Suspended()) return;
    const float z = g_Display->m_Depth2D, ox = float(m_ScreenRect[0]), oy = float(m_ScreenRect[1]);
    const uint32_t c = ToDevice(colour);
    // Five corners form a closed loop. An outline of four lines uses all five, a filled fan of two
    // triangles only the first four.
    const Vertex2D v[5] = {{x0 + ox, y0 + oy, z, 1.0f, c},
                           {x1 + ox, y0 + oy, z, 1.0f, c},
                           {x1 + ox, y1 + oy, z, 1.0f, c},
                           {x0 + ox, y1 + oy, z, 1.0f, c},
                           {x0 + ox, y0 + oy, z, 1.0f, c}};
    Draw2D(type, count, v, colour);
}

void KWViewWnd::DrawFrame2D(uint32_t colour, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    DrawRect2D(PT_LINESTRIP, 4, colour, x0, y0, x1, y1);
}

void KWViewWnd::FillRect2D(uint32_t colour, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    DrawRect2D(PT_TRIANGLEFAN, 2, colour, x0, y0, x1, y1);
}

void KWViewWnd::Draw3D(uint32_t type, uint32_t count, const KWVector* points, uint32_t colour)
{
    if (Suspended() || !count) return;
    g_Display->UploadWorldViewProj();
    Vertex2D v[5];
    // A single line needs two points; a strip of n lines needs n + 1, so a closed quad with 4
    // lines takes 5, which is the size of the array.
    const uint32_t n = type == PT_LINELIST ? 2 : count + 1;
    const uint32_t c = ToDevice(colour);
    for (uint32_t i = 0; i < n && i < 5; ++i) v[i] = {points[i].x, points[i].y, points[i].z, 1.0f, c};
    RS(RS_ALPHABLENDENABLE, 1);
    g_Display->SelectShader(2);
    if (g_Device) {
        CheckResult(g_Device->SetFVF(FVF_XYZW | FVF_DIFFUSE));
        g_Display->CountDrawCall();
        CheckResult(g_Device->DrawPrimitiveUP(type, count, v, sizeof(Vertex2D)));
    }
    RS(RS_ALPHABLENDENABLE, 0);
}

void KWViewWnd::DrawLine3D(uint32_t colour, const KWVector& from, const KWVector& to)
{
    const KWVector p[2] = {from, to};
    Draw3D(PT_LINELIST, 1, p, colour);
}

void KWViewWnd::DrawPolyline3D(uint32_t colour, int32_t count, const KWVector* points)
{
    // Each segment is a draw call of its own, so long lines are better recorded with AddLineStrip.
    for (int32_t i = 0; i + 1 < count; ++i) DrawLine3D(colour, points[i], points[i + 1]);
}

void KWViewWnd::DrawTriangle3D(uint32_t colour, const KWVector& a, const KWVector& b, const KWVector& c)
{
    // The first point is repeated to close the outline; the triangle is not filled.
    const KWVector p[4] = {a, b, c, a};
    Draw3D(PT_LINESTRIP, 3, p, colour);
}

void KWViewWnd::DrawQuad3D(uint32_t colour, const KWVector& a, const KWVector& b, const KWVector& c,
                           const KWVector& d)
{
    const KWVector p[5] = {a, b, c, d, a};
    Draw3D(PT_LINESTRIP, 4, p, colour);
}

// Projects the point to the screen and draws the text there at a fixed size, 12 pixels for each
// character and line, whatever the distance.
void KWViewWnd::DrawText3D(const KWVector& point, int32_t alignment, const char* text, uint32_t colour)
{
    if (Suspended() || !text) return;
    const KWMatrix& m = g_Transforms.ViewScreen;
    const float x = point.x * m.m[0][0] + point.y * m.m[1][0] + point.z * m.m[2][0] + m.m[3][0];
    const float y = point.x * m.m[0][1] + point.y * m.m[1][1] + point.z * m.m[2][1] + m.m[3][1];
    const float w = point.x * m.m[0][3] + point.y * m.m[1][3] + point.z * m.m[2][3] + m.m[3][3];
    // A point on or behind the eye plane has no valid projection; dividing by its w would fail or
    // mirror the text onto the screen.
    if (w <= 0.0f) return;
    float sx = x / w, sy = y / w;
    // The first pass over the text measures it: width is the longest line. "AB" over "C" gives 24
    // by 24, and alignment 4 then moves the start by -12, -12 to centre it.
    int32_t width = 0, height = 12, line = 0;
    for (const char* p = text; *p; ++p) {
        if (*p == '\n') {
            height += 12;
            line = 0;
        } else if ((line += 12) > width) {
            width = line;
        }
    }
    // 0 to 2 put the point at the left edge, 3 to 5 at the middle and 6 to 8 at the right. Note
    // that 1 is the bottom and 2 the middle, while 4 and 7 are the middle and 5 and 8 the bottom.
    switch (alignment) {
    case 1: sy -= float(height); break;
    case 2: sy -= float(height) * 0.5f; break;
    case 3: sx -= float(width) * 0.5f; break;
    case 4: sx -= float(width) * 0.5f; sy -= float(height) * 0.5f; break;
    case 5: sx -= float(width) * 0.5f; sy -= float(height); break;
    case 6: sx -= float(width); break;
    case 7: sx -= float(width); sy -= float(height) * 0.5f; break;
    case 8: sx -= float(width); sy -= float(height); break;
    default: break;
    }
    RS(RS_FILLMODE, kFillSolid);
    RS(RS_ZFUNC, kCmpAlways);
    RS(RS_ZENABLE, 0);
    g_Display->SetStageTexture(g_Display->GetGlyphTexture());
    float penX = sx, penY = sy;
    for (const auto* p = reinterpret_cast<const uint8_t*>(text); *p; ++p) {
        if (*p == '\n') {
            // A new line returns to the aligned left edge, so lines are not centred one by one;
            // the block is placed as a whole.
            penX = sx;
            penY += 12.0f;
            continue;
        }
        if (*p > '!') {
            const float pos[4] = {penX, penY, 0.0f, 1.0f};
            g_Display->DrawGlyph(*p, pos, colour);
        }
        penX += 12.0f;
    }
    RS(RS_CULLMODE, kCullCcw);
    RS(RS_ZENABLE, DepthTest());
    RS(RS_ZFUNC, kCmpLessEqual);
}
