// Random picks, patterns, angle wrapping, GUID text, formatting, the spring damper and
// the quad collider.
#include "Code/Game/app/XGameUtilities.h"
#include "Code/Game/app/XPatternTable.h"
#include "Code/Game/app/XQuadCollider.h"
#include "Code/Game/app/XRandomPickTable.h"
#include "Code/Game/app/XSpringDamper.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/render/KWCameraBase.h"
#include "Kordwell/render/KWDisplay.h"
#include "Kordwell/render/KWFrustum.h"
#include "Kordwell/render/KWParticleRandom.h"
#include "Kordwell/render/KWViewWnd.h"
#include "Kordwell/world/KWPlacementItem.h"
#include "tests/support/engine/RecordedDisplay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <cmath>
#include <numbers>
#include <string>

// With list 1 holding 7 and 9, ruling out the previous pick leaves one candidate, so the fifty
// picks must alternate.
TEST(XRandomPickTable, PicksNeverRepeatAndStayBounded)
{
    // The generator's state is shared by the whole program, so the seed is fixed here for
    // repeatable draws and set again at the end of the test.
    KWParticleRandom::SetState(1);
    XRandomPickTable table;
    table.AddValue(1, 7);
    table.AddValue(1, 9);
    table.AddValue(2, 7);
    table.AddValue(3, 5);
    table.AddValue(3, 5);
    int32_t last = -1;
    for (int i = 0; i < 50; ++i) {
        const int32_t v = table.Pick(1);
        EXPECT_TRUE(v == 7 || v == 9);
        EXPECT_NE(v, last);
        last = v;
    }
    // List 2 holds the single value 7, so from the second pick on the previous pick equals the
    // whole list and 7 must still come back.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(table.Pick(2), 7);
    // Every value equal to the previous pick: the draws end, the value stays.
    EXPECT_EQ(table.Pick(3), 5);
    // The previous pick is now 5 and both values of list 3 are 5, so no draw can succeed and the
    // pick uses up its whole allowance of kMaxDraws.
    const uint32_t before = KWParticleRandom::GetState();
    EXPECT_EQ(table.Pick(3), 5);
    uint32_t s = before;
    // Replays the generator one step for each allowed draw, with unsigned wrap-around as part of
    // the sequence; equal states prove how many draws were made.
    for (int i = 0; i < XRandomPickTable::kMaxDraws; ++i) s = s * 1664525u + 1013904223u;
    EXPECT_EQ(KWParticleRandom::GetState(), s);
    // An unknown list gives -1, and that -1 also becomes the remembered previous pick.
    EXPECT_EQ(table.Pick(4), -1);
    EXPECT_EQ(table.m_PreviousPick, -1);
    EXPECT_EQ(XRandomPickTable::FindList(table.m_Lists, 3), table.FindList(3));
    KWParticleRandom::SetState(1);
}

TEST(XPatternTable, BytesPastTheEndAreZero)
{
    XPattern pattern;
    pattern.m_Bytes.Add(4);
    pattern.m_Bytes.Add(6);
    // The pattern holds two bytes, so index 1 is the last stored one and index 2 the first past
    // the end; a negative index and a null pattern read as 0 too.
    EXPECT_EQ(GetByteAt(&pattern, 1), 6);
    EXPECT_EQ(GetByteAt(&pattern, 2), 0);
    EXPECT_EQ(GetByteAt(&pattern, -1), 0);
    EXPECT_EQ(GetByteAt(nullptr, 0), 0);
}

TEST(XGameUtilities, FloatOperations)
{
    const float pi = std::numbers::pi_v<float>, twoPi = 2 * pi;
    const float inf = std::numeric_limits<float>::infinity();
    struct WrapCase { float in, out; };
    // Results lie in (-pi, pi], so -pi itself becomes pi. A case of two turns: -3pi - 0.25 is
    // about -9.67, and adding 4pi gives pi - 0.25, about 2.89.
    for (WrapCase c : {WrapCase{0, 0}, WrapCase{-pi, pi}, WrapCase{pi, pi}, WrapCase{7, 7 - twoPi},
                       WrapCase{-7, -7 + twoPi}, WrapCase{1.0f, 1.0f}, WrapCase{-3 * pi - 0.25f, pi - 0.25f},
                       WrapCase{inf, inf}, WrapCase{-inf, -inf}}) {
        const float got = WrapAngleByLoops(c.in);
        EXPECT_FLOAT_EQ(got, c.out) << c.in;
        // Infinities come back unchanged and so lie outside the range; the bounds hold for finite
        // input.
        if (std::isfinite(c.in)) {
            EXPECT_GT(got, -pi) << c.in;
            EXPECT_LE(got, pi) << c.in;
        }
    }
    EXPECT_TRUE(std::isnan(WrapAngleByLoops(std::numeric_limits<float>::quiet_NaN())));
    // Far values: whole turns come off at once.
    EXPECT_NEAR(WrapAngleByLoops(1000 * pi + 0.5f), 0.5f, 1e-3f);
    // Near 3142 neighbouring floats are about 0.00024 apart, so the remainder can't be exact and
    // the tolerance is 0.001.
    EXPECT_NEAR(WrapAngleByLoops(-1000 * pi - 0.5f), -0.5f, 1e-3f);
    // At this size 2pi is far below the spacing of floats, so taking off one turn would change
    // nothing and a plain loop would not end. The remainder carries no meaning, hence a check of
    // the range alone.
    for (float far : {1e30f, -1e30f, 3.0e38f}) {
        EXPECT_GT(WrapAngleByLoops(far), -pi) << far;
        EXPECT_LE(WrapAngleByLoops(far), pi) << far;
    }

    struct ClampCase { float value, min, max, out; };
    // The last two cases have the limits swapped and fix the order of the tests: 0.5 is below min
    // 1 and becomes 1 without then being cut to max 0, while 2 passes min and is cut to 0.
    for (ClampCase c : {ClampCase{-0.5f, 0, 1, 0}, ClampCase{1.5f, 0, 1, 1}, ClampCase{0.5f, 0, 1, 0.5f},
                        ClampCase{0.5f, 1, 0, 1}, ClampCase{2, 1, 0, 0}}) {
        float v = c.value;
        ClampFloat(v, c.min, c.max);
        EXPECT_EQ(v, c.out) << c.value << " in " << c.min << ".." << c.max;
    }
    float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN compares false with both limits, so it passes through unchanged.
    ClampFloat(nan, 0, 1);
    EXPECT_TRUE(std::isnan(nan));

    // The arguments are y, then x; the three cases tell the quadrants apart, which a plain
    // arctangent of y/x could not.
    EXPECT_FLOAT_EQ(ATan2FloatCrt(1, 0), pi / 2);
    EXPECT_FLOAT_EQ(ATan2FloatCrt(0, -1), pi);
    EXPECT_FLOAT_EQ(ATan2FloatCrt(-1, -1), -3 * pi / 4);
}

TEST(XGameUtilities, WrapAngleGuidAndFormat)
{
    const float pi = std::numbers::pi_v<float>;
    EXPECT_FLOAT_EQ(WrapAngle(4.0f), 4.0f - 2 * pi);
    EXPECT_EQ(WrapAngle(-3.0f), -3.0f);
    EXPECT_FLOAT_EQ(WrapAngle(-10.0f), -10.0f + 4 * pi);
    // Four turns come off here: 7pi + 0.5 - 8pi is -pi + 0.5, just inside the lower end.
    EXPECT_FLOAT_EQ(WrapAngle(7 * pi + 0.5f), -pi + 0.5f);

    // The first three fields are stored low byte first, so 78 56 34 12 prints as 12345678 and cd
    // ab as abcd; the last eight bytes print in stored order.
    const uint8_t guid[16] = {0x78, 0x56, 0x34, 0x12, 0xcd, 0xab, 0x01, 0xef, 1, 2, 3, 4, 5, 6, 7, 8};
    // Room for 32 hex digits, four dashes and the terminator.
    char text[37];
    FormatGuidText(guid, text);
    EXPECT_STREQ(text, "12345678-abcd-ef01-0102-030405060708");
    uint8_t back[16] = {};
    ASSERT_TRUE(ParseGuidText(text, back));
    EXPECT_EQ(std::memcmp(back, guid, 16), 0);
    // Three leading fields and eight single bytes make the eleven that parsing needs; this text
    // stops one byte early.
    EXPECT_FALSE(ParseGuidText("12345678-abcd-ef01-0102-0304050607", back));  // 10 fields
    EXPECT_FALSE(ParseGuidText(nullptr, back));

    EXPECT_STREQ(FormatText(nullptr), "");
    EXPECT_STREQ(FormatText("%s-%d", "a", 3), "a-3");
    const std::string big(3000, 'x');
    // Text that is too long is cut to leave room for the terminator.
    EXPECT_EQ(std::string(FormatText("%s", big.c_str())).size(), size_t(kFormatTextSize - 1));
}

TEST(XSpringDamper, StepAndZeroDamping)
{
    // The spring reads this global on each update, so the test sets it and doesn't rely on what
    // ran before.
    g_FrameRate.frameFactor = 1.0f;
    XSpringDamper s;
    s.SnapTo({1, 2, 3, 1});
    s.SetAnchor(0.5f, 0.0f, {0, 0, 0, 0});
    s.Update({11, 5, 13, 1});
    EXPECT_EQ(s.m_Position.x, 1.0f);  // damping 0: only y moves
    // The target's y is 5 and the start's was 2; the result 4 is reached without any damping, so y
    // doesn't go through the velocity as x and z do.
    EXPECT_EQ(s.m_Position.y, 4.0f);
    EXPECT_EQ(s.m_Position.z, 3.0f);
    s.Reset(0.5f, 1.0f, {0, 0, 0, 0});
    s.Update({10, 1, 20, 0});
    // The distance 10 times 0.5 times 1.0 gives 5, which also shows that Reset dropped the earlier
    // position (1, 4, 3).
    EXPECT_FLOAT_EQ(s.m_Velocity.x, 5.0f);
    EXPECT_EQ(s.m_Velocity.y, 0.0f);  // not driven
    EXPECT_FLOAT_EQ(s.m_Position.x, 5.0f);
    EXPECT_FLOAT_EQ(s.m_Position.z, 10.0f);
}

// In a level running 30 steps a second each step moves the spring twice as far, so it follows
// at the same speed in seconds.
TEST(XSpringDamper, StepScalesWithTheFrameFactor)
{
    g_FrameRate.frameFactor = 2.0f;
    XSpringDamper s;
    s.Reset(0.5f, 0.5f, {0, 0, 0, 0});
    s.Update({10, 1, 20, 0});
    // Put back before the checks, so that later tests run at factor 1.
    g_FrameRate.frameFactor = 1.0f;
    EXPECT_FLOAT_EQ(s.m_Velocity.x, 2.5f);
    // The velocity is 10 * 0.5 * 0.5 = 2.5 and isn't scaled itself; the position moves by 2.5 * 2
    // = 5.
    EXPECT_FLOAT_EQ(s.m_Position.x, 5.0f);
    EXPECT_FLOAT_EQ(s.m_Position.z, 10.0f);
    EXPECT_FLOAT_EQ(s.m_Position.y, 0.0f);
}

TEST(XQuadCollider, HitsMissesAndEdges)
{
    // A square of side 2 round the origin facing +x (heading pi/2 turns it to angle 0):
    // corners at z = +-1, y = +-1, in the plane x = 0.
    XQuadCollider quad;
    quad.SetSquare({0, 0, 0, 1}, std::numbers::pi_v<float> / 2, 1.0f);
    struct Case {
        KWVector start, direction;
        bool hit;
    } cases[] = {
        {{-1, 0.2f, 0.3f, 0}, {2, 0, 0, 5}, true},     // through the middle (w fixed)
        {{-1, 0.5f, -0.5f, 0}, {2, 0, 0, 0}, true},    // the other triangle
        {{-1, 1.5f, 0, 0}, {2, 0, 0, 0}, false},       // above
        {{-1, 0, 0, 0}, {0.5f, 0, 0, 0}, false},       // stops short
        {{1, 0, 0, 0}, {2, 0, 0, 0}, false},           // moving away
        {{-1, 0, 0, 0}, {0, 1, 0, 0}, false},          // parallel
        {{-1, 1.0f, 0.0f, 0}, {2, 0, 0, 0}, true},     // on the top edge
        {{-1, 0.999f, 0.999f, 0}, {2, 0, 0, 0}, true}, // at a corner
        {{-1, 0, 1.001f, 0}, {2, 0, 0, 0}, false},     // just past the side
    };
    for (const Case& c : cases) {
        // The direction carries the segment's full length: from x = -1, a direction of 2 ends at x
        // = 1 beyond the plane, and 0.5 ends at -0.5 before it.
        KWSegment seg(c.start, c.direction);
        // Filled with 9 so that a hit which leaves the point unwritten fails the checks below.
        KWVector hit = {9, 9, 9, 9};
        EXPECT_EQ(quad.IntersectSegment(seg, &hit), c.hit) << c.start.y << " " << c.start.z;
        // The cases pass other w values, such as 0 for the start and 5 for a direction; the
        // segment must store a point's 1 and a direction's 0.
        EXPECT_EQ(seg.m_Origin.w, 1.0f);
        EXPECT_EQ(seg.m_Direction.w, 0.0f);
        if (c.hit) {
            EXPECT_NEAR(hit.x, 0.0f, 1e-5f);
            EXPECT_EQ(hit.w, 1.0f);
        }
    }
}

TEST(XGameUtilities, PointBoxVisibilityAndElementFade)
{
    // Static so that the lambda can reach it without a capture.
    static KWBox s_Seen;
    SetFrustumScript([](const KWBox& box) -> int32_t {
        s_Seen = box;
        // A box that crosses the frustum counts as visible; here the point at x = 200 is the one
        // reported outside.
        return box.m_Min.x > 100.0f ? KW_FRUSTUM_OUTSIDE : KW_FRUSTUM_CROSSING;
    });
    EXPECT_TRUE(IsPointBoxVisible({1, 2, 3, 1}, 0.5f));
    // The box reaches the given size to both sides of the point: 1 - 0.5 on x, 3 + 0.5 on z.
    EXPECT_EQ(s_Seen.m_Min.x, 0.5f);
    EXPECT_EQ(s_Seen.m_Max.z, 3.5f);
    EXPECT_FALSE(IsPointBoxVisible({200, 0, 0, 1}, 1.0f));
    // The script is global; the next test needs the answer worked out from the matrices.
    SetFrustumScript(nullptr);

    KWPlacementItem e;
    EXPECT_FALSE(SetElementFade(nullptr, 0.5f));
    struct Case {
        float alpha, stored;
        bool faded;
    } cases[] = {{0.5f, 0.5f, true}, {-2.0f, 0.0f, true}, {1.0f, 1.0f, false}, {7.0f, 1.0f, false}};
    // One element goes through all cases in order, so alpha 1 must also clear the flag that the
    // first two cases set. Alpha is clamped to 0..1 before it is stored.
    for (const Case& c : cases) {
        EXPECT_TRUE(SetElementFade(&e, c.alpha));
        EXPECT_EQ(e.m_RenderState.colour[3], c.stored) << c.alpha;
        EXPECT_EQ((e.m_RenderState.flags & kElementFaded) != 0, c.faded) << c.alpha;
        EXPECT_EQ(e.m_RenderState.colour[0], 1.0f);
    }
}

// The point is tested in world space whatever object matrix an earlier draw left set:
// with view and culling projection at identity the frustum is the unit cube.
TEST(XGameUtilities, PointBoxVisibilityIgnoresTheLastObjectMatrix)
{
    // The test overwrites these shared matrices, so they are kept whole and put back at the end.
    const KWTransforms saved = g_Transforms;
    TestSupport::RecordedDisplay<> recorded;
    recorded.Install();
    g_Transforms.View = g_Transforms.CullProjection = g_Transforms.WorldParent = KWMatrix::Identity();
    // Marks both matrices as changed so that the next update rebuilds what is derived from them.
    g_Transforms.ViewChanged = g_Transforms.CullProjectionChanged = 1;
    KWMatrix away = KWMatrix::Identity();
    away.m[3][0] = 100.0f;
    // The earlier draw set its matrix and brought the clip matrices up to date with it.
    SetWorldMatrix(away);
    g_Display->UpdateMatrices();
    // Moved by the leftover matrix, the origin would land at x = 100, outside the cube.
    EXPECT_TRUE(IsPointBoxVisible({0, 0, 0, 1}, 0.25f));
    SetWorldMatrix(away);
    g_Display->UpdateMatrices();
    // The reverse case: the leftover matrix would bring x = -100 to the origin and make it visible
    // by mistake.
    EXPECT_FALSE(IsPointBoxVisible({-100, 0, 0, 1}, 0.25f));
    recorded.Uninstall();
    g_Transforms = saved;
}

TEST(XGameUtilities, RenderTextureViewFromTheCamera)
{
    struct Camera : KWCameraBase {
        void UpdateDisplay(int32_t) override { worldChangedAtUpdate = g_Transforms.WorldChanged; ++updates; }
        int updates = 0;
        uint8_t worldChangedAtUpdate = 0;
    } camera;
    KWViewWnd window;
    const int32_t rect[4] = {10, 20, 256, 128};
    window.SetRect(rect);
    const float viewport[4] = {0, 0, 640, 480};
    // The camera starts with another viewport, so the checks show that the size follows the window
    // while the field of view is kept.
    camera.SetVFOV(viewport, 0.8f);
    g_Transforms.World = KWMatrix::Identity();
    g_Transforms.World.m[3][0] = 5.0f;
    // Cleared beforehand, so a 1 seen by the camera can come from nothing but the set-up call.
    g_Transforms.WorldChanged = 0;
    SetUpRenderTextureView(&camera, &window);
    EXPECT_EQ(camera.updates, 1);
    EXPECT_EQ(camera.m_Viewport[2], 256.0f);
    EXPECT_EQ(camera.m_Viewport[3], 128.0f);
    EXPECT_EQ(camera.GetFOV(), 0.8f);
    // Half of the window's width and height; its position (10, 20) isn't added.
    EXPECT_EQ(camera.m_OriginX, 128.0f);
    EXPECT_EQ(camera.m_OriginY, 64.0f);
    EXPECT_EQ(camera.worldChangedAtUpdate, 1);  // the identity is set before the camera updates
    // Without a camera the call does nothing to the one used before: its update count stays at 1.
    SetUpRenderTextureView(nullptr, &window);
    EXPECT_EQ(camera.updates, 1);
}
