// The reflection target and the screen-effect services: on the recording device and,
// for what must be seen in pixels, offscreen on OpenGL.
#include "Kordwell/pc/PCDisplay.h"
#include "Kordwell/pc/PCProjector.h"
#include "Kordwell/pc/PCRenderTarget.h"
#include "Kordwell/pc/PCScreenEffects.h"
#include "Kordwell/pc/PCShaderPipeline.h"
#include "Kordwell/pc/PCStateCache.h"
#include "Kordwell/pc/PCTexture.h"
#include "Kordwell/render/KWProjection.h"
#include "Kordwell/render/KWProjector.h"
#include "Kordwell/render/KWViewWnd.h"
#include "tests/support/engine/OpenOffscreenGL.h"
#include "tests/support/engine/RecordedDisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace PCDev;

namespace {

KWVector Apply(const KWVector& p, const KWMatrix& m)
{
    KWVector r;
    r.x = p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + p.w * m.m[3][0];
    r.y = p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + p.w * m.m[3][1];
    r.z = p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + p.w * m.m[3][2];
    r.w = p.x * m.m[0][3] + p.y * m.m[1][3] + p.z * m.m[2][3] + p.w * m.m[3][3];
    return r;
}

void ExpectNear(const KWMatrix& a, const KWMatrix& b, float tolerance)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(a.m[i][j], b.m[i][j], tolerance) << i << "," << j;
}

// The target's fixed matrices: texture-space scale S, sampling bias B and offset A.
const KWMatrix kS = {{{0.5f, 0, 0, 0}, {0, -0.5f, 0, 0}, {0.5f, 0.5f, 1, 0}, {0, 0, 0, 1}}};
const KWMatrix kB = {{{0.5f, 0, 0, 0}, {0, -0.5f, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
const KWMatrix kA = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0.5f, 0.5f, 1, 0}, {0, 0, 0, 1}}};

// A recorder that also keeps the render states, stage 0's states and sampler 0's states
// each screen-space draw was made with.
class DrawStateRecorder : public PCDeviceRecorder {
public:
    using PCDeviceRecorder::PCDeviceRecorder;
    struct States {
        uint32_t render[kRenderStateCount];
        uint32_t stage0[kStageStateCount];
        uint32_t sampler0[kSamplerStateCount];
    };
    int32_t DrawPrimitiveUP(uint32_t type, uint32_t count, const void* vertices, uint32_t stride) override
    {
        States s;
        std::memcpy(s.render, m_RenderStates, sizeof s.render);
        std::memcpy(s.stage0, m_StageStates[0], sizeof s.stage0);
        std::memcpy(s.sampler0, m_SamplerStates[0], sizeof s.sampler0);
        drawStates.push_back(s);
        return PCDeviceRecorder::DrawPrimitiveUP(type, count, vertices, stride);
    }
    std::vector<States> drawStates;
};

struct StateValue {
    uint32_t state, value;
};

class RecordedEffects : public ::testing::Test {
protected:
    void SetUp() override
    {
        recorded.Install();
        view.m_ScreenRect[2] = view.m_ClipRect[2] = 640;
        view.m_ScreenRect[3] = view.m_ClipRect[3] = 480;
        SetCurrentView(&view);
    }
    void TearDown() override
    {
        SetCurrentView(nullptr);
        recorded.Uninstall();
    }
    PCDeviceRecorder& Device() { return recorded.Device(); }
    // The display on a recorder that keeps each draw's states.
    DrawStateRecorder& InitKeepingDrawStates()
    {
        platform.makeDevice = [](const PCPresentParams& p, const PCDeviceCaps& c) {
            return new DrawStateRecorder(p, c);
        };
        EXPECT_TRUE(display.Init());
        return static_cast<DrawStateRecorder&>(Device());
    }

    TestSupport::RecordedDisplay<> recorded;
    PCDisplay& display = recorded.display;
    displaytest::FakePlatform& platform = recorded.platform;
    KWViewWnd view;
};

// ---- Reflection target ----

TEST_F(RecordedEffects, TheTargetExistsOnlyWithShadersAndStaysOneTextureOverResets)
{
    ASSERT_TRUE(display.Init());
    ASSERT_TRUE(g_UseShaders);
    ASSERT_NE(display.m_ShadowTarget.m_pTexture, nullptr);
    EXPECT_EQ(display.m_TextureCount, 1);
    // Each preparation starts the target over: identity matrices, inactive, perspective.
    PCRenderTarget& target = display.m_ShadowTarget;
    for (int i = 0; i < 3; ++i) {
        const KWMatrix moved = KWMatrix::FromRotation({0.3f, 0.2f, 0.1f, 0}, KWEulerOrder(2));
        target.m_View = target.m_Projection = target.m_ViewProjection = target.m_TextureProjection = moved;
        target.m_Active = 1;
        target.m_Perspective = 0;
        ASSERT_TRUE(display.RecoverLostDevice());
        for (const KWMatrix* m :
             {&target.m_View, &target.m_Projection, &target.m_ViewProjection, &target.m_TextureProjection})
            ExpectNear(*m, KWMatrix::Identity(), 0.0f);
        EXPECT_EQ(target.m_Active, 0);
        EXPECT_EQ(target.m_Perspective, 1);
    }
    EXPECT_EQ(display.m_TextureCount, 1);
    const auto* dt = static_cast<PCRecorderTexture*>(
        static_cast<PCTexture*>(display.m_ShadowTarget.m_pTexture)->m_pDeviceTexture);
    ASSERT_NE(dt, nullptr);
    EXPECT_EQ(dt->width, 1024u);
    EXPECT_EQ(dt->usage, USAGE_RENDERTARGET);
    EXPECT_EQ(display.m_ShadowTarget.m_pSurface, &const_cast<PCRecorderTexture*>(dt)->surfaces[0]);
    display.ShutdownDevice();
    EXPECT_EQ(display.m_TextureCount, 0);

    // The fixed-function path has no target; Begin and End do nothing.
    platform.deviceCaps.VertexShaderVersion = 0;
    ASSERT_TRUE(display.CreateDevice());
    EXPECT_FALSE(g_UseShaders);
    EXPECT_EQ(display.m_ShadowTarget.m_pTexture, nullptr);
    Device().ResetCounts();
    display.m_ShadowTarget.Begin();
    EXPECT_EQ(display.m_ShadowTarget.End(), 0);
    EXPECT_EQ(Device().TotalCalls(), 0);
}

TEST_F(RecordedEffects, BorderLinesOnlyWithoutBorderAddressing)
{
    for (uint32_t addressCaps : {0x0Fu, 0x07u}) {
        SCOPED_TRACE(addressCaps);
        platform.deviceCaps.TextureAddressCaps = addressCaps;
        ASSERT_TRUE(addressCaps == 0x0F ? display.Init() : display.CreateDevice());
        PCRenderTarget& target = display.m_ShadowTarget;
        target.Begin();
        EXPECT_EQ(Device().m_Target, target.m_pSurface);
        EXPECT_EQ(Device().m_Depth, nullptr);
        EXPECT_EQ(static_cast<PCRecorderSurface*>(target.m_pSurface)->pixels[5], 0xFFFFFFFFu);
        Device().m_Draws.clear();
        EXPECT_EQ(target.End(), kOk);
        if (addressCaps & 0x08) {
            EXPECT_TRUE(Device().m_Draws.empty());
        } else {
            ASSERT_EQ(Device().m_Draws.size(), 1u);
            EXPECT_EQ(Device().m_Draws[0].type, PT_LINELIST);
            EXPECT_EQ(Device().m_Draws[0].count, 4u);
        }
        EXPECT_EQ(Device().m_Target, Device().GetBackBuffer());
        EXPECT_EQ(Device().m_Depth, Device().GetDepthStencilSurface());
        EXPECT_EQ(Device().m_Viewport.Width, 640u);
        EXPECT_EQ(Device().m_RenderStates[RS_ZFUNC], 4u);
        // End tells when the device's own target or depth surface did not come back.
        for (const char* failing : {"SetRenderTarget", "SetDepthStencilSurface"}) {
            target.Begin();
            Device().m_FailCall = failing;
            EXPECT_EQ(target.End(), kFail) << failing;
            Device().m_FailCall.clear();
        }
        display.ShutdownDevice();
    }
}

TEST_F(RecordedEffects, ProjectorMatrices)
{
    ASSERT_TRUE(display.Init());
    PCRenderTarget& target = display.m_ShadowTarget;
    PCProjector projector;
    projector.m_Position = {2, 7, -3, 0};
    projector.m_Target = {1, 0, 1, 0};
    target.m_Perspective = 0;
    target.BuildProjectorMatrices(projector);
    EXPECT_EQ(target.m_Position[1], 7.0f);
    // Orthographic: a view-space point (x, y, z) becomes (x/6, y/6, 1, z) before S.
    const KWVector p = {0.5f, -1.0f, 3.0f, 1.0f};
    const KWVector q = Apply(p, target.m_View);
    const KWVector t = Apply(p, target.m_TextureProjection);
    const KWVector expect = Apply({q.x / 6, q.y / 6, 1, q.z}, kS);
    EXPECT_NEAR(t.x, expect.x, 1e-5f);
    EXPECT_NEAR(t.y, expect.y, 1e-5f);
    EXPECT_NEAR(t.z, expect.z, 1e-5f);
    EXPECT_NEAR(t.w, q.z, 1e-5f);
    ExpectNear(target.m_ViewProjection, target.m_View * target.m_Projection, 1e-6f);
    // The projector's orthographic volume is 12 x 12: view-space x and y land at a sixth.
    ASSERT_GT(std::fabs(q.x), 0.1f);
    ASSERT_GT(std::fabs(q.y), 0.1f);
    const KWVector clip = Apply(p, target.m_ViewProjection);
    EXPECT_NEAR(clip.x, q.x / 6, 1e-5f);
    EXPECT_NEAR(clip.y, q.y / 6, 1e-5f);
    EXPECT_NEAR(clip.z, (q.z - 0.0001f) / (1000.0f - 0.0001f), 1e-6f);
    EXPECT_NEAR(clip.w, 1.0f, 1e-5f);
    // The view looks from the projector's position along its target, which lands on the
    // view's z axis at its distance.
    EXPECT_EQ(target.m_Position[0], 2.0f);
    EXPECT_EQ(target.m_Position[2], -3.0f);
    const KWVector aim = Apply({1, 0, 1, 1}, target.m_View);
    EXPECT_NEAR(aim.x, 0.0f, 1e-5f);
    EXPECT_NEAR(aim.y, 0.0f, 1e-5f);
    EXPECT_NEAR(aim.z, std::sqrt(66.0f), 1e-4f);

    // Perspective: 22.5 degrees, square, depth 0.0001 to 1000; the texture projection is
    // that projection followed by S.
    target.m_Perspective = 1;
    target.BuildProjectorMatrices(projector);
    const float cot = 5.0273395f;  // 1 / tan(11.25 degrees)
    const KWMatrix perspective = {
        {{cot, 0, 0, 0}, {0, cot, 0, 0}, {0, 0, 1000.0f / 999.9999f, 1}, {0, 0, -0.1f / 999.9999f, 0}}};
    ExpectNear(target.m_Projection, perspective, 1e-5f);
    ExpectNear(target.m_ViewProjection, target.m_View * perspective, 1e-4f);
    ExpectNear(target.m_TextureProjection, target.m_View * perspective * kS, 1e-4f);
    target.m_Perspective = 0;
    target.BuildProjectorMatrices(projector);

    // The shader path's sampling: c51-c54 hold the transpose of world x R.
    KWMatrix world = KWMatrix::FromRotation({0.3f, 0.2f, 0.1f, 0}, KWEulerOrder(2));
    world.m[3][0] = 4;
    target.UploadSampleMatrixShader(world);
    KWMatrix uploaded;
    std::memcpy(&uploaded.m[0][0], Device().m_Constants[51], 64);
    KWMatrix p0, scaled;
    PerspectiveFov(&p0, 0.95993114f, 1.0f, 0.001f, 1000.0f);
    ScaleProjectionForDepth(&scaled, p0);
    // 16777215 / far, up to the rounding of P33 - P34 (a few millionths) in floats.
    EXPECT_NEAR(scaled.m[0][0] / p0.m[0][0], 16777215.0f / 1000.0f, 16777.0f * 0.06f);
    KWMatrix camera, cameraScaled;
    PerspectiveFov(&camera, 1.0f, 1.0f, 18.0f, 1000.0f);
    ScaleProjectionForDepth(&cameraScaled, camera);
    EXPECT_NEAR(cameraScaled.m[1][1] / camera.m[1][1], 16777215.0f / 1000.0f, 1.0f);
    const KWMatrix r = target.m_View * scaled * kB * kA;
    ExpectNear(uploaded, (world * r).Transpose(), 1e-2f);
    // The fixed path: projected coordinates on stage 1 from camera space.
    target.SetSampleMatrixFixed(world);
    EXPECT_EQ(Device().m_StageStates[1][TSS_TEXTURETRANSFORMFLAGS], 0x100u);
    ExpectNear(Device().m_Transforms[17], g_Transforms.View.Inverse() * r, 1e-2f);

    // The flattened matrix of projected reflections: the world's rows times R = rows
    // (1,0,0,0), (d.x,0,-d.z,0), (0,0,1,0), (0,0,0,1) and the target's view, with d the
    // unit direction from the point to the world's origin; the translation is the
    // world's raised by the height.
    target.m_View = KWMatrix::Identity();
    KWMatrix m = KWMatrix::Identity();
    m.m[0][1] = 2.0f;  // row 0 = (1, 2, 0, 0)
    m.m[3][0] = 3, m.m[3][1] = 4, m.m[3][2] = 5;
    KWMatrix flat;
    target.BuildFlattenedMatrix(&flat, m, 1.5f, {1, 0, 1, 1});  // d = (2, 4, 4) / 6
    const KWMatrix expectFlat = {{{1 + 2.0f / 3, 0, -4.0f / 3, 0},
                                  {1.0f / 3, 0, -2.0f / 3, 0},
                                  {0, 0, 1, 0},
                                  {3, 5.5f, 5, 1}}};
    ExpectNear(flat, expectFlat, 1e-5f);
    target.m_View = KWMatrix::FromRotation({0, 0.5f, 0, 0}, KWEulerOrder(2));
    target.BuildFlattenedMatrix(&flat, m, 1.5f, {1, 0, 1, 1});
    KWMatrix viewed = expectFlat * target.m_View;
    viewed.m[3][0] = 3, viewed.m[3][1] = 5.5f, viewed.m[3][2] = 5, viewed.m[3][3] = 1;
    ExpectNear(flat, viewed, 1e-5f);
}

// Begin binds the target alone (no depth surface), clears it white over a 1024 x 1024
// viewport and sets flat-colour drawing; End draws the black border (no border
// addressing here), then gives back the target and depth surface it found, the view's
// clip rectangle and depth testing.
TEST_F(RecordedEffects, BeginAndEndSwitchTargetsViewportsAndStates)
{
    platform.deviceCaps.TextureAddressCaps = 0x07;
    DrawStateRecorder& device = InitKeepingDrawStates();
    display.m_Settings.depthMode = 2;
    view.m_ClipRect[0] = 16, view.m_ClipRect[1] = 8, view.m_ClipRect[2] = 320, view.m_ClipRect[3] = 240;
    PCRenderTarget& target = display.m_ShadowTarget;
    auto* surface = static_cast<PCRecorderSurface*>(target.m_pSurface);
    ASSERT_NE(surface, nullptr);
    std::fill(surface->pixels.begin(), surface->pixels.end(), 0x12345678u);
    // Another pass's target, textures on stages 0 and 1, and states unlike the target's.
    PCSurface* other = nullptr;
    ASSERT_EQ(device.CreateRenderTarget(256, 256, kFmtA8R8G8B8, &other), kOk);
    ASSERT_EQ(device.SetRenderTarget(0, other), kOk);
    PCSurface* depth = device.GetDepthStencilSurface();
    ASSERT_EQ(device.m_Depth, depth);
    display.SetStageTexture(display.m_pWhiteTexture);
    device.SetTexture(1, display.m_pWhiteTexture);
    const StateValue before[] = {{RS_ZENABLE, 1}, {RS_ZWRITEENABLE, 1}, {RS_ALPHABLENDENABLE, 1},
                                 {RS_ZFUNC, 4},   {RS_ALPHAREF, 0x80}};
    for (const StateValue& s : before) SetRenderStateCached(s.state, s.value);
    const StateValue stageBefore[] = {{TSS_COLORARG1, TA_DIFFUSE}, {TSS_COLOROP, TOP_SELECTARG1},
                                      {TSS_COLORARG2, TA_TEXTURE}, {TSS_ALPHAARG1, TA_DIFFUSE},
                                      {TSS_ALPHAOP, TOP_SELECTARG1}, {TSS_ALPHAARG2, TA_TEXTURE}};
    for (const StateValue& s : stageBefore) SetTextureStageStateCached(0, s.state, s.value);
    target.m_Active = 1;

    target.Begin();
    EXPECT_EQ(device.m_Target, target.m_pSurface);
    EXPECT_EQ(device.m_Depth, nullptr);
    EXPECT_EQ(surface->pixels.front(), 0xFFFFFFFFu);
    EXPECT_EQ(surface->pixels.back(), 0xFFFFFFFFu);
    EXPECT_EQ(device.m_Viewport.X, 0u);
    EXPECT_EQ(device.m_Viewport.Y, 0u);
    EXPECT_EQ(device.m_Viewport.Width, 1024u);
    EXPECT_EQ(device.m_Viewport.Height, 1024u);
    EXPECT_EQ(device.m_Viewport.MinZ, 0.0f);
    EXPECT_EQ(device.m_Viewport.MaxZ, 1.0f);
    EXPECT_EQ(device.m_Textures[0], nullptr);
    EXPECT_EQ(device.m_Textures[1], nullptr);
    EXPECT_EQ(target.m_Active, 0);
    const StateValue drawing[] = {{RS_ZENABLE, 0}, {RS_ZWRITEENABLE, 0}, {RS_ALPHABLENDENABLE, 0},
                                  {RS_ZFUNC, 1},   {RS_ALPHAREF, 1}};
    for (const StateValue& s : drawing) EXPECT_EQ(device.m_RenderStates[s.state], s.value) << s.state;
    const StateValue modulate[] = {{TSS_COLORARG1, TA_TEXTURE}, {TSS_COLOROP, TOP_MODULATE},
                                   {TSS_COLORARG2, TA_CURRENT}, {TSS_ALPHAARG1, TA_TEXTURE},
                                   {TSS_ALPHAOP, TOP_MODULATE},  {TSS_ALPHAARG2, TA_CURRENT}};
    for (const StateValue& s : modulate) EXPECT_EQ(device.m_StageStates[0][s.state], s.value) << s.state;

    // The border: four black lines one texel in from the edges, drawn untextured with the
    // flat-colour shader.
    display.SetStageTexture(display.m_pWhiteTexture);
    g_ShaderPipeline.currentType = -1;
    device.m_Draws.clear();
    EXPECT_EQ(target.End(), kOk);
    ASSERT_EQ(device.m_Draws.size(), 1u);
    const auto& lines = device.m_Draws[0];
    EXPECT_EQ(lines.type, PT_LINELIST);
    EXPECT_EQ(lines.count, 4u);
    EXPECT_EQ(lines.stride, 20u);
    EXPECT_EQ(lines.texture0, nullptr);
    ASSERT_EQ(lines.vertices.size(), 8u * 20u);
    const float ends[8][2] = {{1, 1},       {1023, 1}, {1023, 1}, {1023, 1023},
                              {1, 1023}, {1023, 1023}, {1, 1},    {1, 1023}};
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        float v[4];
        uint32_t colour;
        std::memcpy(v, lines.vertices.data() + i * 20, 16);
        std::memcpy(&colour, lines.vertices.data() + i * 20 + 16, 4);
        EXPECT_EQ(v[0], ends[i][0]);
        EXPECT_EQ(v[1], ends[i][1]);
        EXPECT_EQ(v[2], 0.0f);
        EXPECT_EQ(v[3], 1.0f);
        EXPECT_EQ(colour, 0u);
    }
    EXPECT_EQ(g_ShaderPipeline.currentType, 2);
    // What the other pass had comes back.
    EXPECT_EQ(device.m_Target, other);
    EXPECT_EQ(device.m_Depth, depth);
    EXPECT_EQ(target.m_pSavedTarget, nullptr);
    EXPECT_EQ(target.m_pSavedDepth, nullptr);
    EXPECT_EQ(device.m_Textures[1], nullptr);
    EXPECT_EQ(device.m_Viewport.X, 16u);
    EXPECT_EQ(device.m_Viewport.Y, 8u);
    EXPECT_EQ(device.m_Viewport.Width, 320u);
    EXPECT_EQ(device.m_Viewport.Height, 240u);
    const StateValue after[] = {{RS_ZENABLE, 2}, {RS_ZWRITEENABLE, 1}, {RS_ZFUNC, 4}};
    for (const StateValue& s : after) EXPECT_EQ(device.m_RenderStates[s.state], s.value) << s.state;
    device.ReleaseSurface(other);
}

// The composite lays the target's texture over the view's clip area: a fan of four
// corners blended by inverse source alpha, point sampled and clamped, without depth;
// then the frame's drawing states come back.
TEST_F(RecordedEffects, CompositeBlendsTheTargetOverTheView)
{
    DrawStateRecorder& device = InitKeepingDrawStates();
    display.m_Settings.depthMode = 2;
    view.m_ClipRect[0] = 16, view.m_ClipRect[1] = 8, view.m_ClipRect[2] = 320, view.m_ClipRect[3] = 240;
    PCRenderTarget& target = display.m_ShadowTarget;
    PCDeviceTexture* texture = static_cast<PCTexture*>(target.m_pTexture)->m_pDeviceTexture;
    // States unlike the composite's.
    for (uint32_t s : {SAMP_MINFILTER, SAMP_MAGFILTER, SAMP_MIPFILTER, SAMP_ADDRESSU, SAMP_ADDRESSV})
        SetSamplerStateCached(0, s, 2);
    const StateValue before[] = {{RS_SRCBLEND, 2},         {RS_DESTBLEND, 1},     {RS_BLENDOP, 2},
                                 {RS_ALPHABLENDENABLE, 0}, {RS_ZWRITEENABLE, 1},  {RS_CULLMODE, 3},
                                 {RS_ZENABLE, 1}};
    for (const StateValue& s : before) SetRenderStateCached(s.state, s.value);
    for (uint32_t s : {TSS_COLORARG1, TSS_COLORARG2, TSS_ALPHAARG1, TSS_ALPHAARG2})
        SetTextureStageStateCached(0, s, TA_DIFFUSE);
    for (uint32_t s : {TSS_COLOROP, TSS_ALPHAOP}) SetTextureStageStateCached(0, s, TOP_SELECTARG1);
    const float grey[4] = {0.25f, 0.5f, 0.75f, 0.5f};
    SetGlobalDiffuse(grey);
    g_ShaderPipeline.currentType = -1;
    const int32_t drawCalls = display.m_DrawCalls;
    device.m_Draws.clear();
    device.drawStates.clear();

    target.Composite();
    ASSERT_EQ(device.m_Draws.size(), 1u);
    ASSERT_EQ(device.drawStates.size(), 1u);
    const auto& quad = device.m_Draws[0];
    EXPECT_EQ(quad.type, PT_TRIANGLEFAN);
    EXPECT_EQ(quad.count, 2u);
    EXPECT_EQ(quad.stride, 28u);
    EXPECT_EQ(quad.texture0, texture);
    EXPECT_EQ(display.m_DrawCalls, drawCalls + 1);
    EXPECT_EQ(g_ShaderPipeline.currentType, 3);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(device.m_Constants[12][k], 1.0f) << "c12 " << k;
    ASSERT_EQ(quad.vertices.size(), 4u * 28u);
    const float corners[4][4] = {{0, 0, 0, 0}, {0, 240, 0, 1}, {320, 240, 1, 1}, {320, 0, 1, 0}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        float v[7];
        uint32_t colour;
        std::memcpy(v, quad.vertices.data() + i * 28, 28);
        std::memcpy(&colour, quad.vertices.data() + i * 28 + 16, 4);
        EXPECT_EQ(v[0], corners[i][0]);
        EXPECT_EQ(v[1], corners[i][1]);
        EXPECT_EQ(v[2], 100.0f);
        EXPECT_EQ(v[3], 1.0f);
        EXPECT_EQ(colour, 0x7FFFFFFFu);
        EXPECT_EQ(v[5], corners[i][2]);
        EXPECT_EQ(v[6], corners[i][3]);
    }
    const DrawStateRecorder::States& at = device.drawStates[0];
    const StateValue drawn[] = {{RS_SRCBLEND, 6},         {RS_DESTBLEND, 5},    {RS_BLENDOP, 1},
                                {RS_ALPHABLENDENABLE, 1}, {RS_ZWRITEENABLE, 0}, {RS_CULLMODE, 1},
                                {RS_ZENABLE, 0}};
    for (const StateValue& s : drawn) EXPECT_EQ(at.render[s.state], s.value) << s.state;
    const StateValue sampled[] = {{SAMP_MINFILTER, 1}, {SAMP_MAGFILTER, 1}, {SAMP_MIPFILTER, 1},
                                  {SAMP_ADDRESSU, 3},  {SAMP_ADDRESSV, 3}};
    for (const StateValue& s : sampled) EXPECT_EQ(at.sampler0[s.state], s.value) << s.state;
    const StateValue modulate2x[] = {{TSS_COLORARG1, TA_TEXTURE}, {TSS_COLOROP, TOP_MODULATE2X},
                                     {TSS_COLORARG2, TA_CURRENT}, {TSS_ALPHAARG1, TA_TEXTURE},
                                     {TSS_ALPHAOP, TOP_MODULATE2X}, {TSS_ALPHAARG2, TA_CURRENT}};
    for (const StateValue& s : modulate2x) EXPECT_EQ(at.stage0[s.state], s.value) << s.state;

    const StateValue after[] = {{RS_CULLMODE, 3}, {RS_ZENABLE, 2}, {RS_ZWRITEENABLE, 1}, {RS_ALPHABLENDENABLE, 0}};
    for (const StateValue& s : after) EXPECT_EQ(device.m_RenderStates[s.state], s.value) << s.state;
    for (uint32_t s : {SAMP_MINFILTER, SAMP_MAGFILTER, SAMP_MIPFILTER})
        EXPECT_EQ(device.m_SamplerStates[0][s], 2u) << s;
}

// The draw into the target: c0-c3 take the rows of world x view x projection, so that a
// model point times them lands where the target's view-projection puts its world point.
TEST_F(RecordedEffects, UploadDrawMatrixMapsModelPointsIntoTheTarget)
{
    ASSERT_TRUE(display.Init());
    PCRenderTarget& target = display.m_ShadowTarget;
    PCProjector projector;
    projector.m_Position = {2, 7, -3, 0};
    projector.m_Target = {1, 0, 1, 0};
    projector.m_Up = {0, 1, 0, 0};
    target.BuildProjectorMatrices(projector);
    KWMatrix world = KWMatrix::FromRotation({0.3f, 0.2f, 0.1f, 0}, KWEulerOrder(2));
    world.m[3][0] = 4, world.m[3][1] = -1, world.m[3][2] = 2;
    EXPECT_EQ(target.UploadDrawMatrix(world), kOk);
    KWMatrix uploaded;
    std::memcpy(&uploaded.m[0][0], Device().m_Constants[0], 64);
    for (const KWVector& p : {KWVector{0.5f, -1.0f, 3.0f, 1.0f}, KWVector{-2.0f, 0.25f, 1.0f, 1.0f}}) {
        const KWVector got = Apply(p, uploaded);
        const KWVector expect = Apply(Apply(p, world), target.m_ViewProjection);
        EXPECT_NEAR(got.x, expect.x, 1e-4f);
        EXPECT_NEAR(got.y, expect.y, 1e-4f);
        EXPECT_NEAR(got.z, expect.z, 1e-4f);
        EXPECT_NEAR(got.w, expect.w, 1e-4f);
    }
    Device().m_FailCall = "SetVertexShaderConstantF";
    EXPECT_EQ(target.UploadDrawMatrix(world), kFail);
    Device().m_FailCall.clear();
}

// ---- Screen effects ----

TEST_F(RecordedEffects, ScreenQuadColoursByFlag)
{
    ASSERT_TRUE(display.Init());
    MakeGlowTargets();
    ASSERT_NE(g_ScreenEffects.m_pGlow, nullptr);
    struct Case {
        uint32_t flags;
        float strength;
        uint32_t colour;
        uint32_t expect;
    } cases[] = {
        {0x000, 0.5f, 0, 0xFFFFFFFFu},          {0x004, 0.5f, 0, 0x7F000000u},
        {0x040, 0.5f, 0, 0x7FFFFFFFu},          {0x010, 0.0745f, 0, 0xFF121212u},
        {0x800, 1.0f, 0, 0xFFFFFFFFu},          {0x1000, 0.5f, 0x11223344u, 0x11443322u},
        {0x1004, 0.5f, 0xE0FF0000u, 0xE00000FFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        Device().m_Draws.clear();
        DrawScreenQuad(g_ScreenEffects.m_pGlow, 10, 20, 30, 40, c.flags, c.strength, 1, 1, 0, 0, c.colour);
        ASSERT_EQ(Device().m_Draws.size(), 1u);
        const auto& d = Device().m_Draws[0];
        EXPECT_EQ(d.type, PT_TRIANGLEFAN);
        EXPECT_EQ(d.stride, 44u);
        uint32_t colour;
        std::memcpy(&colour, d.vertices.data() + 16, 4);
        EXPECT_EQ(colour, c.expect);
        float corner[2];
        std::memcpy(corner, d.vertices.data() + 2 * 44, 8);
        EXPECT_EQ(corner[0], 40.0f);
        EXPECT_EQ(corner[1], 60.0f);
    }
    // Flag 0x20 sets the states and draws nothing.
    Device().m_Draws.clear();
    ClearRenderStateCache();
    DrawScreenQuad(g_ScreenEffects.m_pGlow, 0, 0, 8, 8, 0x20 | 0x10 | 0x01, 1.0f, 1, 1);
    EXPECT_TRUE(Device().m_Draws.empty());
    EXPECT_EQ(Device().m_RenderStates[RS_DESTBLEND], 2u);
    EXPECT_EQ(Device().m_RenderStates[RS_ALPHABLENDENABLE], 1u);
    EXPECT_EQ(Device().m_SamplerStates[1][SAMP_ADDRESSU], 3u);
    EXPECT_EQ(Device().m_Textures[0], g_ScreenEffects.m_pGlow);
    // Nothing without a texture; otherwise the draw's own result.
    EXPECT_EQ(DrawScreenQuad(nullptr, 0, 0, 8, 8, 0, 1.0f, 1, 1), kFail);
    EXPECT_EQ(DrawScreenQuad(g_ScreenEffects.m_pGlow, 0, 0, 8, 8, 0, 1.0f, 1, 1), kOk);
    Device().m_FailCall = "DrawPrimitiveUP";
    EXPECT_EQ(DrawScreenQuad(g_ScreenEffects.m_pGlow, 0, 0, 8, 8, 0, 1.0f, 1, 1), kFail);
    Device().m_FailCall.clear();
}

// Texture coordinates of the four corners: sets 0 and 1 run from the start to start +
// extent, set 2 from the start to start + 1; the extent is 1 x 1, the quad's size (0x01)
// or the reference size (0x02); the noise texture takes the view's scale pair and the
// 512 screen copy the view's start, extent and rectangle factors.
TEST_F(RecordedEffects, ScreenQuadCoordinatesByFlagAndTexture)
{
    ASSERT_TRUE(display.Init());
    MakeGlowTargets();
    MakeNoiseTexture();
    CopyScreen512();
    PCScreenEffects& s = g_ScreenEffects;
    ASSERT_NE(s.m_pGlow, nullptr);
    ASSERT_NE(s.m_pNoise, nullptr);
    ASSERT_NE(s.m_pScreenCopy, nullptr);
    view.m_NoiseScale[0] = 3.0f, view.m_NoiseScale[1] = 5.0f;
    view.m_ScreenCopyStart[0] = 0.125f, view.m_ScreenCopyStart[1] = 0.375f;
    view.m_ScreenCopyExtent[0] = 0.5f, view.m_ScreenCopyExtent[1] = 0.25f;
    const float scale[4] = {2.0f, 3.0f, 0.5f, 0.25f};
    std::memcpy(view.m_ScreenCopyRectScale, scale, sizeof scale);
    struct Case {
        const char* what;
        PCDeviceTexture* texture;
        uint32_t flags;
        float rect[4];   // x, y of the first corner; x, y of the third
        float start[2];  // sets 0, 1 and 2 at the first corner
        float end[2];    // sets 0 and 1 at the third
    };
    const Case cases[] = {
        {"plain", s.m_pGlow, 0x000, {10, 20, 40, 60}, {0.25f, 0.5f}, {1.25f, 1.5f}},
        {"pixels", s.m_pGlow, 0x001, {10, 20, 40, 60}, {0.25f, 0.5f}, {30.25f, 40.5f}},
        {"reference", s.m_pGlow, 0x002, {10, 20, 40, 60}, {0.25f, 0.5f}, {64.25f, 16.5f}},
        {"noise", s.m_pNoise, 0x000, {10, 20, 40, 60}, {0.25f, 0.5f}, {3.25f, 5.5f}},
        {"noise in pixels", s.m_pNoise, 0x001, {10, 20, 40, 60}, {0.25f, 0.5f}, {3.25f, 5.5f}},
        {"screen copy", s.m_pScreenCopy, 0x001, {20, 60, 35, 70}, {0.125f, 0.375f}, {0.625f, 0.625f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Device().m_Draws.clear();
        DrawScreenQuad(c.texture, 10, 20, 30, 40, c.flags, 0.5f, 64, 16, 0.25f, 0.5f, 0);
        ASSERT_FALSE(Device().m_Draws.empty());
        const auto& d = Device().m_Draws[0];
        ASSERT_EQ(d.vertices.size(), 4u * 44u);
        float v[4][11];
        std::memcpy(v, d.vertices.data(), sizeof v);
        // Corners (x, y), (x, y + h), (x + w, y + h), (x + w, y); z 100, rhw 1.
        const float cornerX[4] = {c.rect[0], c.rect[0], c.rect[2], c.rect[2]};
        const float cornerY[4] = {c.rect[1], c.rect[3], c.rect[3], c.rect[1]};
        const float endU[4] = {c.start[0], c.start[0], c.end[0], c.end[0]};
        const float endV[4] = {c.start[1], c.end[1], c.end[1], c.start[1]};
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            EXPECT_FLOAT_EQ(v[i][0], cornerX[i]);
            EXPECT_FLOAT_EQ(v[i][1], cornerY[i]);
            EXPECT_EQ(v[i][2], 100.0f);
            EXPECT_EQ(v[i][3], 1.0f);
            for (int set = 0; set < 2; ++set) {
                EXPECT_FLOAT_EQ(v[i][5 + 2 * set], endU[i]) << "set " << set;
                EXPECT_FLOAT_EQ(v[i][6 + 2 * set], endV[i]) << "set " << set;
            }
            const float one[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
            EXPECT_FLOAT_EQ(v[i][9], c.start[0] + one[i][0]);
            EXPECT_FLOAT_EQ(v[i][10], c.start[1] + one[i][1]);
        }
    }
    // Drawing the 512 copy takes the second copy from the presented frame (back buffer 0).
    EXPECT_NE(s.m_pScreenCopy2, nullptr);

    // 0x08: the start is drawn at random (0 to 1) in place of the offsets given.
    Device().m_Draws.clear();
    DrawScreenQuad(s.m_pGlow, 0, 0, 8, 8, 0x08, 0.5f, 1, 1, 7.0f, 9.0f, 0);
    ASSERT_EQ(Device().m_Draws.size(), 1u);
    float r[4][11];
    std::memcpy(r, Device().m_Draws[0].vertices.data(), sizeof r);
    for (int k = 0; k < 2; ++k) {
        EXPECT_GE(r[0][5 + k], 0.0f);
        EXPECT_LE(r[0][5 + k], 1.0f);
        EXPECT_FLOAT_EQ(r[2][5 + k], r[0][5 + k] + 1.0f);
        EXPECT_FLOAT_EQ(r[0][9 + k], r[0][5 + k]);
    }
}

// The states a quad draws with (seen through 0x20, which stops before the draw) and the
// states every draw leaves behind.
TEST_F(RecordedEffects, ScreenQuadStatesWhileDrawingAndAfter)
{
    ASSERT_TRUE(display.Init());
    ASSERT_TRUE(g_UseShaders);
    MakeGlowTargets();
    CopyScreen512();
    PCScreenEffects& s = g_ScreenEffects;
    PCDeviceTexture* glow = s.m_pGlow;
    ASSERT_NE(glow, nullptr);
    auto& rs = Device().m_RenderStates;
    auto& samp = Device().m_SamplerStates;
    auto& stage = Device().m_StageStates;
    const float other[4] = {0.25f, 0.5f, 0.75f, 2.0f};
    for (int r : {4, 12, 13}) Device().SetVertexShaderConstantF(uint32_t(r), other, 1);

    // 0x20 alone: the states of a plain textured quad.
    DrawScreenQuad(glow, 0, 0, 8, 8, 0x20, 1.0f, 1, 1);
    EXPECT_EQ(rs[RS_ZFUNC], 8u);
    EXPECT_EQ(rs[RS_BLENDOP], 1u);
    EXPECT_EQ(rs[RS_SRCBLEND], 5u);
    EXPECT_EQ(rs[RS_DESTBLEND], 6u);
    EXPECT_EQ(rs[RS_ALPHABLENDENABLE], 1u);
    EXPECT_EQ(rs[RS_ZWRITEENABLE], 0u);
    EXPECT_EQ(rs[RS_CULLMODE], 1u);
    EXPECT_EQ(samp[0][SAMP_ADDRESSU], 1u);
    EXPECT_EQ(samp[0][SAMP_ADDRESSV], 1u);
    EXPECT_EQ(stage[1][TSS_COLOROP], TOP_DISABLE);
    EXPECT_EQ(stage[1][TSS_ALPHAOP], TOP_DISABLE);
    EXPECT_EQ(stage[0][TSS_COLORARG1], TA_TEXTURE);
    EXPECT_EQ(stage[0][TSS_COLOROP], TOP_SELECTARG1);
    EXPECT_EQ(stage[0][TSS_ALPHAARG1], TA_TEXTURE);
    EXPECT_EQ(stage[0][TSS_ALPHAOP], TOP_DISABLE);
    EXPECT_EQ(Device().m_Textures[0], glow);
    EXPECT_EQ(Device().m_Textures[1], nullptr);
    EXPECT_EQ(Device().m_Textures[2], nullptr);
    // The screen-quad shader's constants: global diffuse and ambient white, no scroll.
    for (int r : {12, 13})
        for (int k = 0; k < 4; ++k) EXPECT_EQ(Device().m_Constants[r][k], 1.0f) << "c" << r << " " << k;
    for (int k = 0; k < 4; ++k) EXPECT_EQ(Device().m_Constants[4][k], 0.0f) << "c4 " << k;

    // 0x02 clamps samplers 0-2; 0x800 keeps the stages as they were.
    SetTextureStageStateCached(0, TSS_COLOROP, TOP_MODULATE);
    DrawScreenQuad(glow, 0, 0, 8, 8, 0x20 | 0x02 | 0x800, 1.0f, 1, 1);
    for (uint32_t i : {0u, 1u, 2u}) {
        EXPECT_EQ(samp[i][SAMP_ADDRESSU], 3u) << i;
        EXPECT_EQ(samp[i][SAMP_ADDRESSV], 3u) << i;
    }
    EXPECT_EQ(stage[0][TSS_COLOROP], TOP_MODULATE);
    EXPECT_EQ(rs[RS_DESTBLEND], 6u);

    // 0x100 and 0x200: an opaque copy.
    for (uint32_t opaque : {0x100u, 0x200u}) {
        SCOPED_TRACE(opaque);
        SetRenderStateCached(RS_ALPHATESTENABLE, 1);
        DrawScreenQuad(glow, 0, 0, 8, 8, 0x20 | opaque, 1.0f, 1, 1);
        EXPECT_EQ(rs[RS_SRCBLEND], 2u);
        EXPECT_EQ(rs[RS_DESTBLEND], 1u);
        EXPECT_EQ(rs[RS_ALPHABLENDENABLE], 0u);
        EXPECT_EQ(rs[RS_ALPHATESTENABLE], 0u);
    }

    // 0x80: focus 1 in pixel constant c0's w, the second copy on stage 1, blended by
    // source alpha even over the added grey's blend.
    MakeSquareRenderTexture(512, &s.m_pScreenCopy2);
    ASSERT_NE(s.m_pScreenCopy2, nullptr);
    DrawScreenQuad(glow, 0, 0, 8, 8, 0x20 | 0x80 | 0x10, 1.0f, 1, 1);
    EXPECT_EQ(Device().m_PixelConstants[0][3], 1.0f);
    EXPECT_EQ(Device().m_PixelConstants[0][0], 0.0f);
    EXPECT_EQ(Device().m_Textures[1], s.m_pScreenCopy2);
    EXPECT_EQ(rs[RS_SRCBLEND], 5u);
    EXPECT_EQ(rs[RS_DESTBLEND], 6u);

    // A drawn quad leaves these states, whatever its flags.
    for (uint32_t flags : {0x000u, 0x010u, 0x101u, 0x400u}) {
        SCOPED_TRACE(flags);
        SetRenderStateCached(RS_ALPHAREF, 7);
        Device().m_Draws.clear();
        DrawScreenQuad(glow, 0, 0, 8, 8, flags, 1.0f, 1, 1);
        ASSERT_EQ(Device().m_Draws.size(), 1u);
        EXPECT_EQ(Device().m_Draws[0].texture0, glow);
        EXPECT_EQ(rs[RS_ALPHAREF], 1u);
        EXPECT_EQ(rs[RS_CULLMODE], 3u);
        EXPECT_EQ(rs[RS_ZENABLE], display.m_Settings.depthMode ? display.m_Settings.depthMode : 1u);
        EXPECT_EQ(rs[RS_ZWRITEENABLE], 1u);
        EXPECT_EQ(rs[RS_ZFUNC], 4u);
        EXPECT_EQ(rs[RS_ALPHATESTENABLE], 1u);
        EXPECT_EQ(rs[RS_DESTBLEND], flags == 0x010u ? 2u : flags == 0x101u ? 1u : 6u);
        for (uint32_t i : {0u, 2u}) {
            EXPECT_EQ(samp[i][SAMP_ADDRESSU], 1u) << i;
            EXPECT_EQ(samp[i][SAMP_ADDRESSV], 1u) << i;
        }
        EXPECT_EQ(samp[1][SAMP_ADDRESSU], 3u);
        EXPECT_EQ(samp[1][SAMP_ADDRESSV], 3u);
        EXPECT_EQ(stage[0][TSS_COLORARG1], TA_TEXTURE);
        EXPECT_EQ(stage[0][TSS_COLOROP], TOP_MODULATE2X);
        EXPECT_EQ(stage[0][TSS_COLORARG2], TA_DIFFUSE);
        EXPECT_EQ(stage[0][TSS_ALPHAARG1], TA_TEXTURE);
        EXPECT_EQ(stage[0][TSS_ALPHAOP], TOP_MODULATE);
        EXPECT_EQ(stage[0][TSS_ALPHAARG2], TA_DIFFUSE);
        for (int t = 0; t < 3; ++t) EXPECT_EQ(Device().m_Textures[t], nullptr) << t;
    }
}

// The glow's stencil pass states, its targets' sizes, the offset table of the view's
// aspect, the screen target's binding, and the copies and clears into textures.
TEST_F(RecordedEffects, GlowStencilTargetsOffsetsAndCopies)
{
    ASSERT_TRUE(display.Init());
    view.m_ScreenRect[2] = 800;
    view.m_ScreenRect[3] = 400;
    auto& rs = Device().m_RenderStates;
    ClearRenderStateCache();
    BeginGlowStencil();
    EXPECT_EQ(Device().m_StageStates[1][TSS_ALPHAOP], TOP_DISABLE);
    EXPECT_EQ(Device().m_StageStates[0][TSS_COLOROP], TOP_MODULATE2X);
    const struct {
        uint32_t state, value;
    } stencil[] = {{RS_ZWRITEENABLE, 1},      {RS_STENCILENABLE, 1},      {RS_STENCILFUNC, 8},
                   {RS_STENCILREF, 1},        {RS_STENCILMASK, 0xFFFFFFFFu}, {RS_STENCILWRITEMASK, 0xFFFFFFFFu},
                   {RS_STENCILZFAIL, 2},      {RS_STENCILFAIL, 1},        {RS_STENCILPASS, 2},
                   {RS_ALPHABLENDENABLE, 1},  {RS_ALPHATESTENABLE, 1},    {RS_ALPHAREF, 2},
                   {RS_ALPHAFUNC, 7}};
    for (const auto& s : stencil) EXPECT_EQ(rs[s.state], s.value) << s.state;
    // The first stencil pass made the targets and the offset table.
    PCScreenEffects& s = g_ScreenEffects;
    ASSERT_NE(s.m_pScreenTarget, nullptr);
    const auto* target = static_cast<PCRecorderSurface*>(s.m_pScreenTarget);
    EXPECT_EQ(target->width, display.m_Mode.screenWidth);
    EXPECT_EQ(target->height, display.m_Mode.screenHeight);
    ASSERT_NE(s.m_pGlow, nullptr);
    EXPECT_EQ(static_cast<PCRecorderTexture*>(s.m_pGlow)->width, 256u);
    const uint32_t chain[4] = {256, 128, 64, 32};
    for (int i = 0; i < 4; ++i) {
        auto* t = static_cast<PCRecorderTexture*>(s.m_pGlowChain[i]);
        ASSERT_NE(t, nullptr) << i;
        EXPECT_EQ(t->width, chain[i]) << i;
        EXPECT_EQ(t->height, chain[i]) << i;
        EXPECT_EQ(t->usage, USAGE_RENDERTARGET) << i;
        EXPECT_EQ(t->format, display.m_BackBufferFormat) << i;
    }
    const float offsets[10][2] = {{0, 0}, {-2, -2}, {0, -2}, {2, -2}, {-2, 0},
                                  {2, 0}, {-2, 2},  {0, 2},  {2, 2}};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(s.m_Offsets[i][0], offsets[i][0]) << i;
        EXPECT_EQ(s.m_Offsets[i][1], offsets[i][1]) << i;
    }
    EXPECT_GE(s.m_Offsets[9][0], 1000.0f);
    EndGlowStencil();
    EXPECT_EQ(rs[RS_ALPHABLENDENABLE], 0u);
    EXPECT_EQ(rs[RS_STENCILENABLE], 0u);
    EXPECT_EQ(rs[RS_ALPHAFUNC], 5u);

    // The screen target: bound and cleared, then the device's own targets come back.
    PCSurface* back = Device().GetBackBuffer();
    PCSurface* depth = Device().GetDepthStencilSurface();
    Device().ResetCounts();
    BeginScreenTarget();
    EXPECT_EQ(Device().m_Target, s.m_pScreenTarget);
    EXPECT_EQ(Device().Count("Clear"), 1);
    EndScreenTarget();
    EXPECT_EQ(Device().m_Target, back);
    EXPECT_EQ(Device().m_Depth, depth);
    EXPECT_EQ(s.m_pSavedTarget, nullptr);

    // ClearTexture: level 0 black, the targets restored.
    auto* glow = static_cast<PCRecorderTexture*>(s.m_pGlow);
    std::fill(glow->surfaces[0].pixels.begin(), glow->surfaces[0].pixels.end(), 0xFFFFFFFFu);
    ClearTexture(s.m_pGlow);
    EXPECT_EQ(glow->surfaces[0].pixels[0], 0u);
    EXPECT_EQ(glow->surfaces[0].pixels.back(), 0u);
    EXPECT_EQ(Device().m_Target, back);
    EXPECT_EQ(Device().m_Depth, depth);

    // CopyViewToTexture: the view's rectangle of the frame, stretched over the texture.
    auto* frame = static_cast<PCRecorderSurface*>(back);
    for (uint32_t y = 0; y < frame->height; ++y)
        for (uint32_t x = 0; x < frame->width; ++x) frame->pixels[size_t(y) * frame->width + x] = (y << 16) | x;
    KWViewWnd shot;
    shot.m_ScreenRect[0] = 100, shot.m_ScreenRect[1] = 50, shot.m_ScreenRect[2] = 256, shot.m_ScreenRect[3] = 256;
    CopyViewToTexture(&shot, s.m_pGlow, 0);
    EXPECT_EQ(glow->surfaces[0].pixels[0], (50u << 16) | 100u);
    EXPECT_EQ(glow->surfaces[0].pixels.back(), (305u << 16) | 355u);
}

// The glow's final quad covers the display in the current view's glow colour (red and
// blue exchanged) at alpha 0xE0, whatever alpha the view's colour has.
TEST_F(RecordedEffects, GlowCompositeDrawsTheViewsGlowColourAtAlphaE0)
{
    ASSERT_TRUE(display.Init());
    MakeGlowTargets();
    BuildOffsetTable();
    ASSERT_NE(g_ScreenEffects.m_pGlow, nullptr);
    for (uint32_t glow : {0x80102030u, 0x00102030u, 0xFF102030u}) {
        SCOPED_TRACE(glow);
        view.m_GlowColour = glow;
        Device().m_Draws.clear();
        GlowComposite();
        ASSERT_FALSE(Device().m_Draws.empty());
        const auto& d = Device().m_Draws.back();
        EXPECT_EQ(d.texture0, g_ScreenEffects.m_pGlow);
        uint32_t colour;
        std::memcpy(&colour, d.vertices.data() + 16, 4);
        EXPECT_EQ(colour, 0xE0302010u);
        float corner[2];
        std::memcpy(corner, d.vertices.data() + 2 * d.stride, 8);
        EXPECT_EQ(corner[0], float(display.m_Mode.screenWidth));
        EXPECT_EQ(corner[1], float(display.m_Mode.screenHeight));
        // Each chain texture is first drawn by its downsample into the next, at levels 2,
        // 3 and 4: quads of 255, 127 and 63 pixels, the first of them unshifted.
        const float downsampleSize[3] = {255, 127, 63};
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            const auto first = std::find_if(Device().m_Draws.begin(), Device().m_Draws.end(), [&](const auto& draw) {
                return draw.texture0 == g_ScreenEffects.m_pGlowChain[i];
            });
            ASSERT_NE(first, Device().m_Draws.end());
            std::memcpy(corner, first->vertices.data() + 2 * first->stride, 8);
            EXPECT_EQ(corner[0], downsampleSize[i]);
            EXPECT_EQ(corner[1], downsampleSize[i]);
        }
    }
    // The four chain textures go into the glow texture: the first replacing what is there
    // (0x802, blended by inverse source alpha), the other three added (0xC10, blend one),
    // and the glow is added over the frame. DESTBLEND as each quad is drawn:
    Device().m_LogCalls = true;
    Device().m_Log.clear();
    Device().m_Draws.clear();
    GlowComposite();
    Device().m_LogCalls = false;
    std::vector<uint32_t> destBlend;
    uint32_t current = 0;
    for (const std::string& call : Device().m_Log) {
        if (call.rfind("SetRenderState 20 ", 0) == 0) current = uint32_t(std::stoul(call.substr(18)));
        if (call.rfind("DrawPrimitiveUP ", 0) == 0) destBlend.push_back(current);
    }
    const auto& draws = Device().m_Draws;
    ASSERT_EQ(destBlend.size(), draws.size());
    ASSERT_GE(draws.size(), 5u);
    const size_t glowQuads = draws.size() - 5;
    const uint32_t expectBlend[5] = {6, 2, 2, 2, 2};
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(draws[glowQuads + i].texture0, i < 4 ? g_ScreenEffects.m_pGlowChain[i] : g_ScreenEffects.m_pGlow);
        EXPECT_EQ(destBlend[glowQuads + i], expectBlend[i]);
    }
    // The downsamples add their nine shifted quads.
    for (size_t i = 0; i < glowQuads; ++i) EXPECT_EQ(destBlend[i], 2u) << i;
}

// Glow targets the device could not make: a downsample into a missing texture, or the
// composite without its screen target, leaves the bound target (here the frame) as it
// was and draws nothing.
TEST_F(RecordedEffects, GlowPassesWithoutTheirTargetsLeaveTheFrameAlone)
{
    ASSERT_TRUE(display.Init());
    BuildOffsetTable();
    Device().m_FailCall = "CreateRenderTarget";
    MakeGlowTargets();
    Device().m_FailCall.clear();
    ASSERT_EQ(g_ScreenEffects.m_pScreenTarget, nullptr);
    ASSERT_NE(g_ScreenEffects.m_pGlowChain[0], nullptr);
    const auto* frame = static_cast<PCRecorderSurface*>(Device().GetBackBuffer());
    for (const char* pass : {"downsample", "composite"}) {
        SCOPED_TRACE(pass);
        ASSERT_EQ(Device().SetRenderTarget(0, Device().GetBackBuffer()), kOk);
        ASSERT_EQ(Device().Clear(CLEAR_TARGET, 0xFF123456u, 1.0f, 0), kOk);
        Device().ResetCounts();
        if (pass[0] == 'd')
            GlowDownsample(g_ScreenEffects.m_pGlowChain[0], nullptr, 2);
        else
            GlowComposite();
        EXPECT_EQ(Device().Count("Clear"), 0);
        EXPECT_EQ(Device().Count("DrawPrimitiveUP"), 0);
        EXPECT_EQ(Device().m_Target, Device().GetBackBuffer());
        EXPECT_EQ(frame->pixels[0], 0xFF123456u);
    }
    // Without the screen target its Begin and End leave the frame and its depth bound.
    BeginScreenTarget();
    EndScreenTarget();
    EXPECT_EQ(Device().m_Target, Device().GetBackBuffer());
    EXPECT_EQ(Device().m_Depth, Device().GetDepthStencilSurface());
}

TEST_F(RecordedEffects, NoiseIsGreyX1R5G5B5WithoutL8AndNoBlurPassesDrawNothing)
{
    ASSERT_TRUE(display.Init());
    for (bool refuse : {false, true}) {
        Device().m_RefuseL8 = refuse;
        ReleaseScreenEffects();
        MakeNoiseTexture();
        auto* t = static_cast<PCRecorderTexture*>(g_ScreenEffects.m_pNoise);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->usage, USAGE_DYNAMIC);
        if (!refuse) {
            EXPECT_EQ(t->format, kFmtL8);
            for (uint8_t v : t->data[0]) ASSERT_LT(v, 255);
            continue;
        }
        EXPECT_EQ(t->format, kFmtX1R5G5B5);
        bool varied = false;
        for (size_t i = 0; i < t->data[0].size(); i += 2) {
            uint16_t v;
            std::memcpy(&v, &t->data[0][i], 2);
            ASSERT_EQ(v & 0x8000, 0);
            ASSERT_EQ(v >> 10, (v >> 5) & 31);
            ASSERT_EQ(v >> 10, v & 31);
            varied = varied || v != 0;
        }
        EXPECT_TRUE(varied);
    }
    MakeSquareRenderTexture(128, &g_ScreenEffects.m_pBlur128);
    Make256Texture(&g_ScreenEffects.m_pBlur256);
    Device().ResetCounts();
    BlurPasses(g_ScreenEffects.m_pBlur128, g_ScreenEffects.m_pBlur256, 256.0f, 0, 0);
    EXPECT_EQ(Device().TotalCalls(), 0);
    BlurPasses(g_ScreenEffects.m_pBlur128, g_ScreenEffects.m_pBlur256, 256.0f, 2, 0);
    EXPECT_EQ(Device().Count("DrawPrimitiveUP"), 4);
    EXPECT_EQ(Device().m_Target, Device().GetBackBuffer());
    // Released with the device resources.
    ASSERT_TRUE(display.RecoverLostDevice());
    EXPECT_EQ(g_ScreenEffects.m_pBlur128, nullptr);
    EXPECT_EQ(g_ScreenEffects.m_pNoise, nullptr);
}

// ---- Offscreen OpenGL ----

class GLEffects : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!TestSupport::OpenOffscreenGL(gl)) return;
        display = gl.Display();
        view.m_ScreenRect[2] = view.m_ClipRect[2] = 640;
        view.m_ScreenRect[3] = view.m_ClipRect[3] = 480;
        SetCurrentView(&view);
    }
    void TearDown() override
    {
        SetCurrentView(nullptr);
        gl.Close();
    }
    static std::vector<uint32_t> Read(PCSurface* s)
    {
        uint32_t w = 0, h = 0;
        g_Device->GetSurfaceSize(s, &w, &h);
        std::vector<uint32_t> px(size_t(w) * h);
        EXPECT_EQ(g_Device->ReadSurface(s, px.data()), kOk);
        return px;
    }
    TestSupport::OffscreenGL gl;
    PCDisplay* display = nullptr;
    KWViewWnd view;
};

TEST_F(GLEffects, AMarkInTheTargetLandsWhereTheMatricesPutItTheRightWayUp)
{
    if (!g_UseShaders) GTEST_SKIP() << "the target exists only with vertex shaders";
    PCRenderTarget& target = display->m_ShadowTarget;
    ASSERT_NE(target.m_pTexture, nullptr);
    PCProjector projector;
    projector.m_Position = {0, 10, 0, 0};
    projector.m_Target = {0, 0, 0, 0};
    target.BuildProjectorMatrices(projector);
    // A world point in the upper left of the projector's picture.
    const KWVector point = {-1.0f, 0.0f, 1.5f, 1.0f};
    const KWVector clip = Apply(point, target.m_ViewProjection);
    const float px = (clip.x / clip.w + 1.0f) * 512.0f, py = (1.0f - clip.y / clip.w) * 512.0f;
    ASSERT_LT(px, 512.0f);
    ASSERT_LT(py, 512.0f);

    g_Device->Clear(CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF00FF00u, 1.0f, 0);
    target.Begin();
    // The mark: transparent black (what the composite shows) around the point.
    struct V {
        float x, y, z, rhw;
        uint32_t colour;
    };
    const V mark[4] = {{px - 20, py - 20, 0, 1, 0}, {px + 20, py - 20, 0, 1, 0}, {px + 20, py + 20, 0, 1, 0},
                       {px - 20, py + 20, 0, 1, 0}};
    SetTextureStageStateCached(0, TSS_COLOROP, TOP_SELECTARG2);
    SetTextureStageStateCached(0, TSS_ALPHAOP, TOP_SELECTARG2);
    SetRenderStateCached(RS_CULLMODE, 1);
    SetRenderStateCached(RS_ALPHATESTENABLE, 0);
    g_Device->SetFVF(FVF_XYZRHW | FVF_DIFFUSE);
    ASSERT_EQ(g_Device->DrawPrimitiveUP(PT_TRIANGLEFAN, 2, mark, sizeof(V)), kOk);
    target.End();
    target.Composite();

    const KWVector t = Apply(point, target.m_TextureProjection);
    const int sx = int(t.x / t.w * 640.0f), sy = int(t.y / t.w * 480.0f);
    const std::vector<uint32_t> screen = Read(g_Device->GetBackBuffer());
    // The composite lets the frame through where the target kept its white (a trace of
    // one step from the blend), and shows the mark where it was drawn.
    auto green = [](uint32_t c) { return (c >> 8 & 0xFF) > 0xF0 && (c >> 16 & 0xFF) < 4 && (c & 0xFF) < 4; };
    EXPECT_EQ(screen[size_t(sy) * 640 + size_t(sx)] & 0xFFFFFF, 0u) << sx << "," << sy;
    // Upside down it would show at the mirrored row; the rest keeps the frame.
    EXPECT_TRUE(green(screen[size_t(479 - sy) * 640 + size_t(sx)]));
    EXPECT_TRUE(green(screen[size_t(sy) * 640 + size_t(639 - sx)]));
}

TEST_F(GLEffects, GlowDownsampleAddsEighteenPerQuad)
{
    BuildOffsetTable();
    EXPECT_NEAR(g_ScreenEffects.m_Offsets[8][0], 640.0f / 480.0f, 1e-6f);
    PCDeviceTexture *source = nullptr, *dest = nullptr;
    Make256Texture(&source);
    Make256Texture(&dest);
    ASSERT_TRUE(source && dest);
    // An opaque 50 % grey source.
    g_Device->SetRenderTarget(0, g_Device->GetTextureSurface(source, 0));
    g_Device->Clear(CLEAR_TARGET, 0xFF808080u, 1.0f, 0);
    g_Device->SetRenderTarget(0, g_Device->GetBackBuffer());
    // The modulate-2x stage of the glow pass.
    SetTextureStageStateCached(0, TSS_COLOROP, TOP_MODULATE2X);
    SetTextureStageStateCached(0, TSS_COLORARG1, TA_TEXTURE);
    SetTextureStageStateCached(0, TSS_COLORARG2, TA_DIFFUSE);
    SetTextureStageStateCached(0, TSS_ALPHAOP, TOP_SELECTARG1);
    SetTextureStageStateCached(0, TSS_ALPHAARG1, TA_TEXTURE);
    SetRenderStateCached(RS_ALPHATESTENABLE, 0);
    GlowDownsample(source, dest, 2);
    const std::vector<uint32_t> px = Read(g_Device->GetTextureSurface(dest, 0));
    struct Probe {
        int x, y, quads;
    } probes[] = {{128, 128, 9}, {0, 0, 4}, {255, 255, 1}, {0, 255, 2}};
    for (const Probe& p : probes) {
        const uint32_t c = px[size_t(p.y) * 256 + size_t(p.x)];
        EXPECT_NEAR(int(c & 0xFF), 18 * p.quads, p.quads) << p.x << "," << p.y;
        EXPECT_EQ(c >> 24, 0xFFu);
    }
    g_Device->ReleaseTexture(source);
    g_Device->ReleaseTexture(dest);
}

TEST_F(GLEffects, NoiseTexelsAreGrey)
{
    MakeNoiseTexture();
    ASSERT_NE(g_ScreenEffects.m_pNoise, nullptr);
    EXPECT_EQ(g_ScreenEffects.m_NoiseFormat, kFmtL8);
    const std::vector<uint32_t> px = Read(g_Device->GetTextureSurface(g_ScreenEffects.m_pNoise, 0));
    ASSERT_EQ(px.size(), 256u * 256u);
    for (uint32_t c : px) {
        ASSERT_EQ(c >> 24, 0xFFu);
        ASSERT_EQ(c >> 16 & 0xFF, c & 0xFF);
        ASSERT_EQ(c >> 8 & 0xFF, c & 0xFF);
        ASSERT_LT(c & 0xFF, 255u);
    }
    ReleaseScreenEffects();
}

TEST_F(GLEffects, CopyScreen512TakesTheFramePresentedLast)
{
    g_Device->Clear(CLEAR_TARGET, 0xFFFF0000u, 1.0f, 0);
    // A present that keeps the frame (as the display's is while an effect reads it).
    g_Device->m_KeepPresented = 1;
    ASSERT_EQ(g_Device->Present(), kOk);
    g_Device->Clear(CLEAR_TARGET, 0xFF0000FFu, 1.0f, 0);
    CopyScreen512();
    ASSERT_NE(g_ScreenEffects.m_pScreenCopy, nullptr);
    const std::vector<uint32_t> px = Read(g_Device->GetTextureSurface(g_ScreenEffects.m_pScreenCopy, 0));
    ASSERT_EQ(px.size(), 512u * 512u);
    EXPECT_EQ(px[0] & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(px[511 * 512 + 511] & 0xFFFFFF, 0xFF0000u);
    // The glow chain runs end to end over the screen target.
    MakeGlowTargets();
    BuildOffsetTable();
    BeginScreenTarget();
    g_Device->Clear(CLEAR_TARGET, 0xFFFFFFFFu, 1.0f, 0);
    EndScreenTarget();
    view.m_GlowColour = 0x80808080u;
    g_Device->Clear(CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    GlowComposite();
    const std::vector<uint32_t> screen = Read(g_Device->GetBackBuffer());
    EXPECT_GT(screen[240 * 640 + 320] & 0xFF, 0u);
}

}  // namespace
