// Cameras and projectors: the view matrix and its up-vector fall-backs, the projection,
// cull and screen matrices, degenerate cameras, the projector and the setters.
#include "Kordwell/pc/PCCamera.h"
#include "Kordwell/pc/PCProjector.h"
#include "Kordwell/pc/PCShaderPipeline.h"
#include "Kordwell/pc/PCStateCache.h"
#include "Kordwell/render/KWViewWnd.h"
#include "tests/support/engine/RecordedDisplay.h"
#include "tests/support/engine/ScopedScreen.h"
#include "tests/support/engine/StubDisplay.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class CameraFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_WideScreen = 0;
        g_Transforms.View = g_Transforms.Projection = g_Transforms.CullProjection = KWMatrix::Identity();
    }
    void TearDown() override { g_WideScreen = 0; }
    StubDisplay display;
    TestSupport::ScopedScreen screen{display};
};

KWVector Apply(const KWVector& p, const KWMatrix& m)
{
    KWVector r;
    r.x = p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + p.w * m.m[3][0];
    r.y = p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + p.w * m.m[3][1];
    r.z = p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + p.w * m.m[3][2];
    r.w = p.x * m.m[0][3] + p.y * m.m[1][3] + p.z * m.m[2][3] + p.w * m.m[3][3];
    return r;
}

}  // namespace

TEST_F(CameraFixture, LookingStraightDownFallsBackToTheZAxisAsUp)
{
    PCCamera cam;
    cam.m_Position = {0, 10, 0, 0};
    cam.m_Target = {0, 0, 0, 0};
    cam.UpdateDisplay(0);
    const KWMatrix& v = g_Transforms.View;
    // Columns are right, up and forward: forward (0, -1, 0), up (0, 0, 1), right (1, 0, 0).
    EXPECT_FLOAT_EQ(v.m[0][0], 1.0f);
    EXPECT_FLOAT_EQ(v.m[2][1], 1.0f);
    EXPECT_FLOAT_EQ(v.m[1][2], -1.0f);
    // The camera rotation matrix (for parts that face the camera) has them as rows.
    const KWMatrix& rotation = g_Transforms.Camera[0];
    const float rows[4][4] = {{1, 0, 0, 0}, {0, 0, 1, 0}, {0, -1, 0, 0}, {0, 0, 0, 1}};
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(rotation.m[r][k], rows[r][k], 1e-6f) << r << "," << k;
    // The camera's position maps to the view origin.
    const KWVector o = Apply({0, 10, 0, 1}, v);
    EXPECT_NEAR(o.x, 0, 1e-5);
    EXPECT_NEAR(o.y, 0, 1e-5);
    EXPECT_NEAR(o.z, 0, 1e-5);
}

TEST_F(CameraFixture, ProjectionNearPlaneScalesAndDepthScale)
{
    PCCamera cam;  // near 0.001, far 1000, 60 degrees, aspect correction on
    const float cot = 1.0f / std::tan(1.0471976f * 0.5f);
    struct Case {
        uint8_t wide;
        float xScale;
    } cases[] = {{0, 0.75f * cot}, {1, 0.5625f * cot}};
    for (const Case& c : cases) {
        g_WideScreen = c.wide;
        cam.UpdateDisplay(0);
        EXPECT_NEAR(g_RawProjection.m[0][0], c.xScale, 1e-5);
        EXPECT_NEAR(g_RawProjection.m[1][1], cot, 1e-5);
    }
    // The effective near plane is 18 x 0.001.
    const float n = 0.018f, F = 1000.0f;
    EXPECT_NEAR(g_RawProjection.m[3][2], -n * F / (F - n), 1e-4);
    // Projection = raw x 16777215 / F.
    EXPECT_NEAR(g_Transforms.Projection.m[2][2], g_RawProjection.m[2][2] * 16777215.0f / F, 1.0);
    EXPECT_NEAR(g_ProjectionDepthScale, 16777215.0f / F, 16777.0f * 1e-4f);  // float rounding of the general form
    // The cull projection takes view depth n to -w and F to +w.
    const KWVector nearPoint = Apply({0, 0, n, 1}, g_Transforms.CullProjection);
    const KWVector farPoint = Apply({0, 0, F, 1}, g_Transforms.CullProjection);
    EXPECT_NEAR(nearPoint.z / nearPoint.w, -1.0f, 1e-4);
    EXPECT_NEAR(farPoint.z / farPoint.w, 1.0f, 1e-4);
    EXPECT_FLOAT_EQ(g_Transforms.FrustumFactor[0], g_RawProjection.m[0][0]);
}

TEST_F(CameraFixture, DegenerateCamerasKeepTheirMatrices)
{
    PCCamera cam;
    cam.UpdateDisplay(0);
    const KWMatrix view = g_Transforms.View, projection = g_Transforms.Projection;
    // Target on the position: nothing changes.
    cam.m_Target = cam.m_Position;
    g_Transforms.ViewChanged = 0;
    cam.UpdateDisplay(0);
    EXPECT_EQ(std::memcmp(&view, &g_Transforms.View, sizeof view), 0);
    // A field of view near 0: the view is built, the projection stays.
    cam.m_Target = {5, 0, 0, 0};
    const float vp[4] = {0, 0, 100, 100};
    cam.SetVFOV(vp, 0.001f);
    cam.UpdateDisplay(0);
    EXPECT_NE(std::memcmp(&view, &g_Transforms.View, sizeof view), 0);
    EXPECT_EQ(std::memcmp(&projection, &g_Transforms.Projection, sizeof projection), 0);
    // Near at 1/18 of far: the projection stays too.
    cam.SetVFOV(vp, 1.0f);
    cam.m_NearZ = 1000.0f / 18.0f;
    cam.UpdateDisplay(0);
    EXPECT_EQ(std::memcmp(&projection, &g_Transforms.Projection, sizeof projection), 0);
}

TEST(CameraSetters, ClipSizeFocalLengthTraceAndIntPower)
{
    PCCamera cam;
    cam.SetClipSize(320, 240, 1);
    EXPECT_EQ(cam.m_ClipHeight, 1152);
    EXPECT_EQ(cam.m_ClipWidth, 320);
    cam.SetClipSize(320, 240, 0);
    EXPECT_EQ(cam.m_ClipHeight, 240);
    const int32_t rect[4] = {0, 0, 200, 100};
    cam.SetVFOVFromIntRect(rect, 1.0471976f);
    EXPECT_NEAR(cam.GetFocalLength(), 50.0f / std::tan(0.5235988f), 1e-3);
    cam.LogCommand(0x04, "ignored");
    EXPECT_EQ(cam.m_pTrace, nullptr);
    cam.m_TraceFlags = 0x04;
    cam.LogCommand(0x04, "SetOrigin ");
    cam.LogCommand(0x04, "SetClipSize");
    ASSERT_NE(cam.m_pTrace, nullptr);
    EXPECT_STREQ(cam.m_pTrace->Text(), "SetOrigin SetClipSize");

    struct Case {
        int32_t base, exponent, result;
    } cases[] = {{2, 10, 1024}, {-3, 3, -27}, {0, -1, 0}, {2, -1, 0}, {1, -5, 1}, {-1, -3, -1}, {7, 0, 1}};
    for (const Case& c : cases) EXPECT_EQ(IntPower(c.base, c.exponent), c.result) << c.base << "^" << c.exponent;
}

TEST(Projector, UnderAReflectingWindowOnlyThePerspectiveByteIsSet)
{
    TestSupport::RecordedDisplay<> recorded(TestSupport::kRecordingOwners);
    PCDisplay& display = recorded.display;
    ASSERT_TRUE(recorded.Open());
    KWViewWnd window;
    SetCurrentView(&window);
    PCProjector projector;
    projector.m_Mode = 0;
    window.m_Flags = KWWnd::kReflects;
    g_Transforms.View = KWMatrix::Identity();
    projector.UpdateDisplay(0);
    EXPECT_EQ(display.m_ShadowTarget.m_Perspective, 0);
    EXPECT_FLOAT_EQ(g_Transforms.View.m[3][2], 0.0f);
    // Otherwise the view looks from the projector's position.
    window.m_Flags = 0;
    g_ProjectorMatrixChanged = 0;
    projector.UpdateDisplay(0);
    const KWVector o = Apply({0, 5, 0, 1}, g_Transforms.View);
    EXPECT_NEAR(o.z, 0.0f, 1e-5);
    EXPECT_EQ(g_ProjectorMatrixChanged, 1);
    // The frustum factors are the cull projection applied to (1, 1, 1, 1), for the
    // orthographic (0) and the perspective (1) projector alike.
    for (uint8_t mode : {uint8_t(0), uint8_t(1)}) {
        projector.m_Mode = mode;
        for (float& f : g_Transforms.FrustumFactor) f = -99.0f;
        projector.UpdateDisplay(0);
        const KWVector ones = Apply({1, 1, 1, 1}, g_Transforms.CullProjection);
        EXPECT_NE(ones.y, 0.0f) << int(mode);
        EXPECT_FLOAT_EQ(g_Transforms.FrustumFactor[0], ones.x) << int(mode);
        EXPECT_FLOAT_EQ(g_Transforms.FrustumFactor[1], ones.y) << int(mode);
        EXPECT_FLOAT_EQ(g_Transforms.FrustumFactor[2], ones.z) << int(mode);
    }
    SetCurrentView(nullptr);
    recorded.Uninstall();
}
