/*
 * Manages a square texture that geometry is drawn into and that is then blended over the view or
 * sampled by meshes. Prepare creates it, Begin redirects the device to it, End brings back the
 * former target, and Composite draws the texture over the view. BuildProjectorMatrices fills the
 * view and projection that the draw and sampling matrices are made from; Prepare resets them to
 * the identity. Without a texture, Begin, End and Composite do nothing.
 */
#include "Kordwell/pc/PCRenderTarget.h"

#include <cmath>
#include <initializer_list>

#include "Kordwell/pc/PCDisplay.h"
#include "Kordwell/pc/PCShaderPipeline.h"
#include "Kordwell/pc/PCStateCache.h"
#include "Kordwell/pc/PCTexture.h"
#include "Kordwell/render/KWProjection.h"
#include "Kordwell/render/KWProjector.h"
#include "Kordwell/render/KWWnd.h"

using namespace PCDev;

namespace {

// The device transform of texture stage 1.
constexpr uint32_t kTexture1Transform = 17;

struct LineVertex {
    float x, y, z, w;
    uint32_t colour;
};

struct ScreenVertex {
    float x, y, z, rhw;
    uint32_t colour;
    float u, v;
};

// Gives 1 instead of 0, so that the depth test comes back on even without a display or a setting.
uint32_t DepthMode(const PCDisplay* d) { return d && d->m_Settings.depthMode ? d->m_Settings.depthMode : 1; }

}  // namespace

// Halves x and y, flips y and adds 0.5 times z, as the offsets stand in the third row. After the
// perspective projection z nearly equals w, the near plane being 0.0001, so the division by w
// turns -1..1 into about 0..1.
const KWMatrix PCRenderTarget::kScale = {{{0.5f, 0, 0, 0}, {0, -0.5f, 0, 0}, {0.5f, 0.5f, 1, 0}, {0, 0, 0, 1}}};
// Swaps the last two components: (x, y, z, 1) becomes (x/6, y/6, 1, z). The 1 in third place makes
// kScale add a plain 0.5, so x from -6 to 6 gives 0 to 1, matching the orthographic width of 12.
const KWMatrix PCRenderTarget::kOrthoTexture = {
    {{1.0f / 6.0f, 0, 0, 0}, {0, 1.0f / 6.0f, 0, 0}, {0, 0, 0, 1}, {0, 0, 1, 0}}};
// kBias * kOffset gives the same matrix as kScale, in two steps.
const KWMatrix PCRenderTarget::kBias = {{{0.5f, 0, 0, 0}, {0, -0.5f, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
const KWMatrix PCRenderTarget::kOffset = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0.5f, 0.5f, 1, 0}, {0, 0, 0, 1}}};

PCDeviceTexture* PCRenderTarget::DeviceTexture() const
{
    return m_pTexture ? static_cast<PCTexture*>(m_pTexture)->m_pDeviceTexture : nullptr;
}

// May be called again: an existing texture is kept, while the matrices and the mode go back to
// their defaults.
void PCRenderTarget::Prepare()
{
    if (g_UseShaders && m_pDisplay && !m_pTexture) {
        m_pTexture = m_pDisplay->CreateTexture(kSize, kSize, 16, 0);
        m_pSurface = DeviceTexture() && g_Device ? g_Device->GetTextureSurface(DeviceTexture(), 0) : nullptr;
    }
    m_View = m_Projection = m_ViewProjection = m_TextureProjection = KWMatrix::Identity();
    m_Active = 0;
    m_Perspective = 1;
}

// Clears both pointers, so a second call, such as the destructor's, does nothing. The surface goes
// with its texture.
void PCRenderTarget::Release()
{
    if (m_pTexture && m_pDisplay) m_pDisplay->ReleaseTexture(m_pTexture);
    m_pTexture = nullptr;
    m_pSurface = nullptr;
}

// m_Perspective must be set beforehand, as PCProjector::UpdateDisplay does, because it picks both
// the projection and the texture matrix.
void PCRenderTarget::BuildProjectorMatrices(const KWProjector& projector)
{
    MatrixLookAtLH(&m_View, &projector.m_Position, &projector.m_Target, &projector.m_Up);
    m_Position[0] = projector.m_Position.x;
    m_Position[1] = projector.m_Position.y;
    m_Position[2] = projector.m_Position.z;
    // The factor 0.017453292 turns degrees into radians, so the perspective field of view is 22.5
    // degrees.
    if (m_Perspective == 1)
        MatrixPerspectiveFovLH(&m_Projection, 22.5f * 0.017453292f, 1.0f, 0.0001f, 1000.0f);
    else
        MatrixOrthoLH(&m_Projection, 12.0f, 12.0f, 0.0001f, 1000.0f);
    m_ViewProjection = m_View * m_Projection;
    const KWMatrix t = (m_Perspective == 1 ? m_Projection : kOrthoTexture) * kScale;
    m_TextureProjection = m_View * t;
}

// Needs a matching End before the next Begin, which would otherwise overwrite the saved target and
// depth surface.
void PCRenderTarget::Begin()
{
    PCDeviceTexture* texture = DeviceTexture();
    if (!texture || !g_Device) return;
    m_pSavedTarget = g_Device->GetRenderTarget();
    m_pSavedDepth = g_Device->GetCurrentDepthSurface();
    m_pSurface = g_Device->GetTextureSurface(texture, 0);
    CheckResult(g_Device->SetRenderTarget(0, m_pSurface));
    // No depth surface is bound and depth testing is off, so later geometry simply covers earlier
    // geometry.
    CheckResult(g_Device->SetDepthStencilSurface(nullptr));
    CheckResult(g_Device->Clear(CLEAR_TARGET, 0xFFFFFFFFu, 1.0f, 0));
    CheckResult(g_Device->SetViewport({0, 0, kSize, kSize, 0.0f, 1.0f}));
    // Meshes sample this texture on stage 1, and it must not be read while it is being drawn to.
    CheckResult(g_Device->SetTexture(1, nullptr));
    SetRenderStateCached(RS_ZENABLE, 0);
    SetRenderStateCached(RS_ZWRITEENABLE, 0);
    SetRenderStateCached(RS_ALPHABLENDENABLE, 0);
    SetRenderStateCached(RS_ZFUNC, 1);
    SetRenderStateCached(RS_ALPHAREF, 1);
    if (m_pDisplay) m_pDisplay->SetStageTexture(nullptr);
    m_Active = 0;
    SetTextureStageStateCached(0, TSS_COLORARG1, TA_TEXTURE);
    SetTextureStageStateCached(0, TSS_COLOROP, TOP_MODULATE);
    SetTextureStageStateCached(0, TSS_COLORARG2, TA_CURRENT);
    SetTextureStageStateCached(0, TSS_ALPHAARG1, TA_TEXTURE);
    SetTextureStageStateCached(0, TSS_ALPHAOP, TOP_MODULATE);
    SetTextureStageStateCached(0, TSS_ALPHAARG2, TA_CURRENT);
}

int32_t PCRenderTarget::End()
{
    if (!DeviceTexture() || !g_Device) return 0;
    const bool border = m_pDisplay && (m_pDisplay->m_Caps.TextureAddressCaps & 0x08);
    if (!border && g_UseShaders && m_pDisplay) {
        // Black edges, so that clamped sampling outside the target reads black.
        m_pDisplay->SetStageTexture(m_pDisplay->m_pWhiteTexture);
        CheckResult(g_Device->SetTexture(1, nullptr));
        m_pDisplay->SetStageTexture(nullptr);
        m_pDisplay->m_pOwners->SelectShader(2);
        // Four separate lines of two vertices each, in the order top, right, bottom, left, running
        // from 1 to 1023.
        const LineVertex lines[8] = {{1, 1, 0, 1, 0},       {1023, 1, 0, 1, 0},    {1023, 1, 0, 1, 0},
                                     {1023, 1023, 0, 1, 0}, {1, 1023, 0, 1, 0},    {1023, 1023, 0, 1, 0},
                                     {1, 1, 0, 1, 0},       {1, 1023, 0, 1, 0}};
        CheckResult(g_Device->DrawPrimitiveUP(PT_LINELIST, 4, lines, sizeof(LineVertex)));
    }
    // The result tells whether the device's own target and depth surface came back.
    int32_t result = g_Device->SetRenderTarget(0, m_pSavedTarget ? m_pSavedTarget : g_Device->GetBackBuffer());
    CheckResult(result);
    const int32_t depth = g_Device->SetDepthStencilSurface(m_pSavedDepth);
    CheckResult(depth);
    // A failure to restore the target is kept; the depth result counts only when the target came
    // back.
    if (result >= 0) result = depth;
    m_pSavedTarget = m_pSavedDepth = nullptr;
    if (const KWWnd* view = GetCurrentView()) {
        const int32_t* r = view->m_ClipRect;
        // Begin set the viewport to the whole texture, so the view's own rectangle is put back
        // unless it is empty.
        if (r[2] > 0 && r[3] > 0 && m_pDisplay) m_pDisplay->SetViewport({r[0], r[1], r[2], r[3]});
    }
    SetRenderStateCached(RS_ZENABLE, DepthMode(m_pDisplay));
    SetRenderStateCached(RS_ZWRITEENABLE, 1);
    SetRenderStateCached(RS_ZFUNC, 4);
    return result;
}

// Runs after End, when the texture is no longer the render target.
void PCRenderTarget::Composite()
{
    PCDeviceTexture* texture = DeviceTexture();
    if (!texture || !g_Device || !m_pDisplay) return;
    auto stage0 = [](uint32_t op) {
        SetTextureStageStateCached(0, TSS_COLORARG1, TA_TEXTURE);
        SetTextureStageStateCached(0, TSS_COLOROP, op);
        SetTextureStageStateCached(0, TSS_COLORARG2, TA_CURRENT);
        SetTextureStageStateCached(0, TSS_ALPHAARG1, TA_TEXTURE);
        SetTextureStageStateCached(0, TSS_ALPHAOP, op);
        SetTextureStageStateCached(0, TSS_ALPHAARG2, TA_CURRENT);
    };
    stage0(TOP_MODULATE);
    for (uint32_t s : {SAMP_MINFILTER, SAMP_MAGFILTER, SAMP_MIPFILTER}) SetSamplerStateCached(0, s, 1);
    SetRenderStateCached(RS_SRCBLEND, 6);
    SetRenderStateCached(RS_DESTBLEND, 5);
    SetRenderStateCached(RS_BLENDOP, 1);
    SetSamplerStateCached(0, SAMP_ADDRESSU, 3);
    SetSamplerStateCached(0, SAMP_ADDRESSV, 3);
    SetRenderStateCached(RS_ALPHABLENDENABLE, 1);
    SetRenderStateCached(RS_ZWRITEENABLE, 0);
    SetRenderStateCached(RS_CULLMODE, 1);
    stage0(TOP_MODULATE2X);
    m_pDisplay->SetStageTexture(texture);
    const float one[4] = {1, 1, 1, 1};
    SetGlobalDiffuse(one);
    m_pDisplay->m_pOwners->SelectShader(3);
    SetRenderStateCached(RS_ZENABLE, 0);
    ++m_pDisplay->m_DrawCalls;
    float w = 0, h = 0;
    if (const KWWnd* view = GetCurrentView()) {
        w = float(view->m_ClipRect[2]);
        h = float(view->m_ClipRect[3]);
    }
    // Positions are in pixels and u and v run from 0 to 1, so the whole texture is stretched over
    // the view's size. Without a current view the quad has no area.
    const ScreenVertex quad[4] = {{0, 0, 100.0f, 1.0f, 0x7fffffffu, 0, 0},
                                  {0, h, 100.0f, 1.0f, 0x7fffffffu, 0, 1},
                                  {w, h, 100.0f, 1.0f, 0x7fffffffu, 1, 1},
                                  {w, 0, 100.0f, 1.0f, 0x7fffffffu, 1, 0}};
    CheckResult(g_Device->DrawPrimitiveUP(PT_TRIANGLEFAN, 2, quad, sizeof(ScreenVertex)));
    // These states outlive the call, so culling, depth, blending and filters are put back by hand.
    SetRenderStateCached(RS_CULLMODE, 3);
    SetRenderStateCached(RS_ZENABLE, DepthMode(m_pDisplay));
    SetRenderStateCached(RS_ZWRITEENABLE, 1);
    SetRenderStateCached(RS_ALPHABLENDENABLE, 0);
    for (uint32_t s : {SAMP_MINFILTER, SAMP_MAGFILTER, SAMP_MIPFILTER}) SetSamplerStateCached(0, s, 2);
}

// Multiplies m_View and m_Projection afresh instead of reading m_ViewProjection, so a direct
// change to either takes effect.
int32_t PCRenderTarget::UploadDrawMatrix(const KWMatrix& world)
{
    if (!g_Device) return kFail;
    const KWMatrix m = world * m_View * m_Projection;
    return g_Device->SetVertexShaderConstantF(0, &m.m[0][0], 4);
}

// Uses its own field of view of 0.95993114 radians, which is 55 degrees. Only m_View ties the
// sampling to the projector; m_Projection has no influence on it.
KWMatrix PCRenderTarget::SampleMatrix() const
{
    KWMatrix p, scaled;
    PerspectiveFov(&p, 0.95993114f, 1.0f, 0.001f, 1000.0f);
    ScaleProjectionForDepth(&scaled, p);
    return m_View * scaled * kBias * kOffset;
}

void PCRenderTarget::UploadSampleMatrixShader(const KWMatrix& world)
{
    if (!g_Device) return;
    // Transposed so that each of the four registers from 51 on holds one column, which gives one
    // output component as a single dot product.
    const KWMatrix t = (world * SampleMatrix()).Transpose();
    CheckResult(g_Device->SetVertexShaderConstantF(51, &t.m[0][0], 4));
}

// The world matrix is not needed, because the position that reaches stage 1 already has it
// applied.
void PCRenderTarget::SetSampleMatrixFixed(const KWMatrix& world)
{
    (void)world;
    if (!g_Device) return;
    SetTextureStageStateCached(1, TSS_TEXTURETRANSFORMFLAGS, 0x100);
    // Stage 1 takes the camera-space position: back to world space, then R.
    const KWMatrix m = g_Transforms.View.Inverse() * SampleMatrix();
    CheckResult(g_Device->SetTransform(kTexture1Transform, m));
}

// Turns height into a shift along the ground, away from p. With d = (0.6, 0.8, 0), the matrix r
// sends the point (0, 10, 0) to (6, 0, 0).
void PCRenderTarget::BuildFlattenedMatrix(KWMatrix* out, const KWMatrix& m, float height, const KWVector& p) const
{
    KWVector d = {m.m[3][0] - p.x, m.m[3][1] - p.y, m.m[3][2] - p.z, 0.0f};
    const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // When p lies exactly at the object's position, d stays zero and no division by zero occurs.
    if (len > 0.0f) d = {d.x / len, d.y / len, d.z / len, 0.0f};
    const KWMatrix r = {{{1, 0, 0, 0}, {d.x, 0, -d.z, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    // Built in a local, so out may be the same matrix as m, whose translation is still read below.
    KWMatrix result = m * r * m_View;
    // The product has changed the translation too, so the object's own position is written back,
    // raised by height.
    result.m[3][0] = m.m[3][0];
    result.m[3][1] = m.m[3][1] + height;
    result.m[3][2] = m.m[3][2];
    *out = result;
}
