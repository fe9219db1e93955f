// The arc effect drawn into the effect draw list: segment counts, taper, heading, the
// ballistic curve and the draw entry's life.
#include "Code/Game/app/XLevelFiles.h"
#include "Code/Game/player/XCameraState.h"
#include "Code/Game/player/XArcModifier.h"
#include "Code/Game/player/XEffectList.h"
#include "Code/Game/player/XEffect_Arc.h"
#include "Code/Game/view/XEffectDrawList.h"
#include "Kordwell/math/KWRandom.h"
#include "Kordwell/math/KWVector.h"
#include "Kordwell/world/KWGeoFile.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/InventoryDefinitions.h"
#include "tests/support/engine/GeoFileSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

namespace {

constexpr HashCode kArcTestFile = 0x01000077;
constexpr HashCode kArcTestTexture = 0x06000001;

class EffectArcTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        XEffectDrawList::Reset();
        m_SavedCamera = g_CameraState.m_Position;
        // Beside the arcs, so that their side vector is vertical.
        g_CameraState.m_Position = {10, 0, 0, 1};
    }
    void TearDown() override
    {
        g_CameraState.m_Position = m_SavedCamera;
        m_List.RemoveAll();
        XEffectDrawList::Reset();
        if (m_Files) {
            ReleaseGeoFileByHash(kArcTestFile, true);
            m_Files.reset();
        }
    }
    // A loaded file holding the arc texture.
    void LoadTextureFile()
    {
        TestSupport::GeoFileBuilder b(kArcTestFile);
        TestSupport::GeoFileBuilder::Texture t;
        t.images = {std::vector<uint8_t>(TestSupport::GeoFileBuilder::Texture::LevelBytes(6, 4, 4), 0x80)};
        b.AddTexture(kArcTestTexture, t);
        m_Files = std::make_unique<TestSupport::GeoFileSet>();
        m_Files->Mount({{kArcTestFile, TestSupport::GeoFileSet::Bytes(b)}});
        ASSERT_TRUE(EnsureGeoFileLoading(kArcTestFile, "test"));
        TestSupport::GeoFileSet::PumpAll();
    }
    XEffect_Arc* Arc(int32_t type, const KWVector& start, const KWVector& end, HashCode file = kArcTestFile)
    {
        XEffect_Arc* arc = m_List.CreateArcEffect(file, kArcTestTexture, type);
        if (arc) {
            arc->m_Start = start;
            arc->m_End = end;
        }
        return arc;
    }
    static int32_t Vertices(const XEffect_Arc* arc) { return arc->m_pEntry ? arc->m_pEntry->m_Vertices.GetCount() : -1; }
    static const XEffectDrawEntry::Vertex& Vertex(const XEffect_Arc* arc, int32_t i) { return arc->m_pEntry->m_Vertices[i]; }

    TestSupport::InventoryApp m_App;
    std::unique_ptr<TestSupport::GeoFileSet> m_Files;
    XEffectList m_List;
    KWVector m_SavedCamera{};
};

// Without a fixed count the segments come from the length, at most 13; a fixed count
// holds; a zero-length arc has no segment. The segment length becomes the length over
// the count when the count is fixed or at its cap, and stays as set otherwise.
TEST_F(EffectArcTest, SegmentCountFollowsTheLengthUpToThirteen)
{
    struct Case {
        float length, segmentLength;
        int32_t fixed, segments;
        float segmentLengthAfter;
    };
    for (const Case& c : {Case{20.0f, 0.5f, 0, 13, 20.0f / 13.0f}, Case{3.0f, 0.5f, 0, 6, 0.5f},
                          Case{3.1f, 1.0f, 0, 4, 1.0f}, Case{20.0f, 0.5f, 12, 12, 20.0f / 12.0f},
                          Case{0.0f, 0.5f, 0, 0, 0.5f}}) {
        XEffect_Arc* arc = Arc(0, {0, 0, 0, 0}, {0, 0, c.length, 0});
        ASSERT_NE(arc, nullptr);
        arc->m_SegmentLength = c.segmentLength;
        arc->m_FixedSegments = c.fixed;
        EXPECT_TRUE(arc->Update());
        EXPECT_EQ(arc->m_SegmentCount, c.segments) << c.length;
        EXPECT_EQ(Vertices(arc), 2 * c.segments + 2) << c.length;
        EXPECT_NEAR(arc->m_SegmentLength, c.segmentLengthAfter, 1e-5f) << c.length;
        m_List.RemoveAll();
    }
}

// A type-0 arc of width 0.5 runs from the start to the end: each point's pair lies half
// the width apart across the view, the texture coordinates count the segments, and the
// last point drawn is the end. With taper the pairs narrow to nothing at the end. An arc
// starting away from the origin runs the same way from its own start.
TEST_F(EffectArcTest, RibbonPairsStraddleTheCurveAndTaper)
{
    for (const auto& [taper, from] : {std::pair<uint8_t, float>{0, 0.0f}, std::pair<uint8_t, float>{1, 0.0f},
                                      std::pair<uint8_t, float>{0, 5.0f}, std::pair<uint8_t, float>{1, 5.0f}}) {
        XEffect_Arc* arc = Arc(0, {0, 0, from, 0}, {0, 0, from + 20, 0});
        arc->m_Width = 0.5f;
        arc->m_Taper = taper;
        arc->m_Colour = 0x3CFF3232u;
        ASSERT_TRUE(arc->Update());
        ASSERT_EQ(Vertices(arc), 28);
        const int32_t n = 13;
        for (int32_t k = 0; k <= n; ++k) {
            const auto& a = Vertex(arc, 2 * k);
            const auto& b = Vertex(arc, 2 * k + 1);
            // The pair's spread: the width, or (tapered) width x the width of its segment.
            const int32_t segment = std::min(k, n - 1);
            const float w = taper ? 0.5f * (0.5f - float(segment) * 0.5f / float(n - 1)) : 0.5f;
            EXPECT_NEAR(b.y - a.y, w, 1e-5f) << int(taper) << " pair " << k;
            EXPECT_NEAR((a.z + b.z) / 2.0f, from + 20.0f * float(k) / float(n), 1e-4f) << from << " pair " << k;
            EXPECT_EQ(a.u, float(k));
            EXPECT_EQ(a.v, 0.0f);
            EXPECT_EQ(b.v, 1.0f);
            EXPECT_EQ(a.colour, 0x3CFF3232u);
        }
        EXPECT_NEAR(arc->m_LastPoint.z, from + 20.0f, 1e-4f);
        m_List.RemoveAll();
    }
}

// In jitter mode each segment's pair spreads a fresh random share of the segment's width
// (tapered, or the full width without taper) plus 0.01, one draw a segment in order; the
// end pair keeps the last one.
TEST_F(EffectArcTest, JitterSpreadsARandomShareOfTheWidthPlusAHundredth)
{
    for (const uint8_t taper : {1, 0}) {
        XEffect_Arc* arc = Arc(0, {0, 0, 0, 0}, {0, 0, 20, 0});
        arc->m_Width = 0.5f;
        arc->m_Taper = taper;
        arc->m_Jitter = 1;
        KWRandom draws = g_Random;
        ASSERT_TRUE(arc->Update());
        ASSERT_EQ(Vertices(arc), 28);
        const int32_t n = 13;
        float spread = 0.0f;
        for (int32_t k = 0; k <= n; ++k) {
            const float width = taper ? 0.5f - float(k) * 0.5f / float(n - 1) : 0.5f;
            if (k < n) spread = draws.NextFloat() * width + 0.01f;
            EXPECT_NEAR(Vertex(arc, 2 * k + 1).y - Vertex(arc, 2 * k).y, spread, 1e-5f)
                << int(taper) << " pair " << k;
        }
        m_List.RemoveAll();
    }
}

// Type 1 bends toward a point at the smoothed reach along its heading: the heading eases
// by 0.075 toward the end (snaps without smoothing), the reach by a tenth.
TEST_F(EffectArcTest, TypeOneHeadingEasesUnlessSmoothingIsOff)
{
    constexpr float kQuarter = 1.5707964f;
    for (const uint8_t smoothing : {1, 0}) {
        XEffect_Arc* arc = Arc(1, {0, 0, 0, 0}, {10, 0, 0, 0});
        arc->m_Smoothing = smoothing;
        ASSERT_TRUE(arc->Update());
        EXPECT_NEAR(arc->m_Heading, smoothing ? kQuarter * 0.075f : kQuarter, 1e-5f);
        EXPECT_NEAR(arc->m_Reach, 1.0f, 1e-6f);
        const KWVector c = arc->GetControlPoint();
        EXPECT_NEAR(c.x, std::sin(arc->m_Heading), 1e-5f);
        EXPECT_NEAR(c.z, std::cos(arc->m_Heading), 1e-5f);
        m_List.RemoveAll();
    }
}

// Type 2 with gravity 24.5 and launch height 3.0 to a point level with the start peaks
// 3.0 above it and ends at the end; a change of the point count resizes the entry; no
// points (or no gravity) draw nothing.
TEST_F(EffectArcTest, BallisticCurvePeaksAtTheLaunchHeight)
{
    XEffect_Arc* arc = Arc(2, {0, 1, 0, 0}, {0, 1, 12, 0});
    arc->m_Gravity = 24.5f;
    arc->m_LaunchHeight = 3.0f;
    arc->m_Width = 0.2f;
    arc->m_PointCount = 10;
    ASSERT_TRUE(arc->Update());
    ASSERT_EQ(Vertices(arc), 22);
    float peak = -1e9f;
    for (int32_t i = 0; i < 22; ++i) peak = std::max(peak, Vertex(arc, i).y);
    EXPECT_NEAR(peak, 4.0f, 1e-3f);
    // Evenly spaced in time: uniform along the ground, and on the parabola that rises 3.0
    // and comes down level, 1 + 12 f (1 - f) high at the share f of the flight.
    for (int32_t k = 0; k <= 10; ++k) {
        const float f = float(k) / 10.0f;
        const auto& a = Vertex(arc, 2 * k);
        const auto& b = Vertex(arc, 2 * k + 1);
        EXPECT_NEAR((a.z + b.z) / 2.0f, 12.0f * f, 1e-4f) << "point " << k;
        EXPECT_NEAR((a.y + b.y) / 2.0f, 1.0f + 12.0f * f * (1.0f - f), 1e-3f) << "point " << k;
        EXPECT_EQ(a.u, float(k));
    }
    EXPECT_NEAR(Vertex(arc, 20).z, 12.0f, 1e-5f);
    EXPECT_NEAR(Vertex(arc, 21).x - Vertex(arc, 20).x, 0.2f, 1e-6f);  // across the flight
    for (const auto& [points, vertices] : {std::pair{30, 62}, std::pair{4, 10}, std::pair{0, 0}}) {
        arc->m_PointCount = points;
        arc->Update();
        EXPECT_EQ(Vertices(arc), vertices) << points;
    }
    arc->m_PointCount = 10;
    arc->m_Gravity = 0.0f;
    arc->Update();
    EXPECT_EQ(Vertices(arc), 0);
    m_List.RemoveAll();

    // Gravity 1.0 to a point 2.0 higher with no launch height: launched at 2.0, the curve
    // peaks exactly at the end after a flight of 2.0, 4 f - 2 f^2 above the start.
    XEffect_Arc* up = Arc(2, {0, 0, 0, 0}, {0, 2, 4, 0});
    up->m_Gravity = 1.0f;
    up->m_PointCount = 4;
    ASSERT_TRUE(up->Update());
    ASSERT_EQ(Vertices(up), 10);
    for (int32_t k = 0; k <= 4; ++k) {
        const float f = float(k) / 4.0f;
        EXPECT_NEAR(Vertex(up, 2 * k).y, 4.0f * f - 2.0f * f * f, 1e-4f) << "point " << k;
        EXPECT_NEAR(Vertex(up, 2 * k).z, 4.0f * f, 1e-4f) << "point " << k;
    }
    EXPECT_NEAR(up->m_LastPoint.y, 2.0f, 1e-6f);
}

// File -1 draws nothing and makes no entry; a file without the texture gives an entry
// without one, kept so; a loaded texture is found. The entry goes with the arc.
TEST_F(EffectArcTest, EntryTextureAndFileMinusOne)
{
    XEffect_Arc* none = Arc(0, {0, 0, 0, 0}, {0, 0, 5, 0}, HashCode(-1));
    EXPECT_FALSE(none->Update());
    EXPECT_EQ(none->m_pEntry, nullptr);
    EXPECT_TRUE(XEffectDrawList::IsEmpty());

    XEffect_Arc* missing = Arc(0, {0, 0, 0, 0}, {0, 0, 5, 0});
    ASSERT_TRUE(missing->Update());
    ASSERT_NE(missing->m_pEntry, nullptr);
    EXPECT_EQ(missing->m_pEntry->m_pTexture, nullptr);
    LoadTextureFile();
    missing->Update();
    EXPECT_EQ(missing->m_pEntry->m_pTexture, nullptr);

    XEffect_Arc* found = Arc(0, {0, 0, 0, 0}, {0, 0, 5, 0});
    ASSERT_TRUE(found->Update());
    EXPECT_NE(found->m_pEntry->m_pTexture, nullptr);
    EXPECT_EQ(GetEffectDrawList()->m_Entries.GetCount(), 2);
    m_List.RemoveAll();
    EXPECT_TRUE(XEffectDrawList::IsEmpty());
}

// Bolts jitter the inner points but leave the last one at the end; a spiral winds round
// the arc at its radius.
TEST_F(EffectArcTest, ModifiersMoveInnerPoints)
{
    XEffect_Arc* bolt = Arc(0, {0, 0, 0, 0}, {0, 0, 12, 0});
    bolt->m_FixedSegments = 6;
    bolt->AddBolt(40.0f, 0);
    float moved = 0.0f;
    for (int frame = 0; frame < 12; ++frame) {
        ASSERT_TRUE(bolt->Update());
        for (int32_t k = 1; k < 6; ++k) {
            const auto& a = Vertex(bolt, 2 * k);
            moved = std::max(moved, std::fabs(a.x) + std::fabs(a.y));
        }
        EXPECT_NEAR(bolt->m_LastPoint.z, 12.0f, 1e-5f);
        EXPECT_NEAR(bolt->m_LastPoint.x, 0.0f, 1e-5f);
    }
    EXPECT_GT(moved, 0.01f);
    m_List.RemoveAll();

    XEffect_Arc* spiral = Arc(0, {0, 0, 0, 0}, {0, 0, 12, 0});
    spiral->m_FixedSegments = 12;
    spiral->AddSpiral(0, 0.5f, 0.5f, 1.5f);
    ASSERT_TRUE(spiral->Update());
    for (int32_t k = 1; k <= 12; ++k) {
        const auto& a = Vertex(spiral, 2 * k);
        const auto& b = Vertex(spiral, 2 * k + 1);
        const float x = (a.x + b.x) / 2.0f, y = (a.y + b.y) / 2.0f;
        EXPECT_NEAR(std::sqrt(x * x + y * y), 0.5f, 1e-4f) << k;
    }
}

// A spiral spreads its turns evenly from the first point to the last: a quarter turn over
// three points puts the first above the arc, the middle one 45 degrees round and the last
// beside it. A still spiral (direction byte 2) keeps that shape from frame to frame.
TEST(ArcSpiralTest, TurnsAreSpreadFromTheFirstPointToTheLast)
{
    XArcSpiral spiral(2, 0.5f, 0.5f, 0.25f);
    spiral.Resize(0, 3);
    const KWVector along{0, 0, 1, 0};
    const float h = 0.5f * 0.70710678f;
    const KWVector expected[3] = {{0, 0.5f, 0, 1}, {h, h, 0, 1}, {0.5f, 0, 0, 1}};
    for (int frame = 0; frame < 2; ++frame) {
        for (int32_t i = 0; i < 3; ++i) {
            KWVector point{0, 0, 0, 1};
            spiral.Apply(3, i, point, along);
            EXPECT_NEAR(point.x, expected[i].x, 1e-5f) << frame << " " << i;
            EXPECT_NEAR(point.y, expected[i].y, 1e-5f) << frame << " " << i;
            EXPECT_NEAR(point.z, 0.0f, 1e-5f) << frame << " " << i;
        }
    }
}

// Between re-targets a bolt's point (not the first) moves 1/k of the way to the target;
// each offset is smoothed to (previous + 2 own + next) / 4 and added to the point; the
// last point is left alone. Past k calls a new target of 7/8 of the offset (amplitude 0)
// is drawn and the count restarts.
TEST(ArcBoltTest, PointsDriftTowardTheTargetAndAreSmoothed)
{
    XArcBolt bolt(0.0f, 0);
    bolt.Resize(0, 3);
    bolt.m_Offsets[0] = {0.4f, 0, 0, 0};
    bolt.m_Offsets[1] = {1.0f, 0, 0, 0};
    bolt.m_Offsets[2] = {0, 0.8f, 0, 0};
    bolt.m_Target = {3.0f, 0, 0, 0};
    bolt.m_Period = 4;
    bolt.m_Calls = 0;
    const KWVector along{1, 0, 0, 0};
    KWVector points[3] = {{10, 0, 0, 1}, {10, 0, 0, 1}, {10, 0, 0, 1}};
    for (int i = 0; i < 3; ++i) bolt.Apply(3, i, points[i], along);
    // First: (0 + 2 x 0.4 + 1) / 4. Second: 1 + (3 - 1) / 4 = 1.5, then (0.45 + 3 + 0) / 4
    // and (0 + 0 + 0.8) / 4 in y.
    EXPECT_FLOAT_EQ(bolt.m_Offsets[0].x, 0.45f);
    EXPECT_FLOAT_EQ(points[0].x, 10.45f);
    EXPECT_FLOAT_EQ(bolt.m_Offsets[1].x, 0.8625f);
    EXPECT_FLOAT_EQ(bolt.m_Offsets[1].y, 0.2f);
    EXPECT_FLOAT_EQ(points[1].x, 10.8625f);
    EXPECT_FLOAT_EQ(points[1].y, 0.2f);
    EXPECT_EQ(points[2].x, 10.0f);
    EXPECT_EQ(points[2].y, 0.0f);
    EXPECT_EQ(bolt.m_Offsets[2].y, 0.8f);
    EXPECT_EQ(bolt.m_Calls, 3);
    // The fifth call passes k = 4: a new target from the offset, the count at 0.
    KWVector point{0, 0, 0, 1};
    bolt.Apply(3, 0, point, along);
    bolt.Apply(3, 1, point, along);
    EXPECT_EQ(bolt.m_Calls, 0);
    EXPECT_FLOAT_EQ(bolt.m_Target.x, 0.8625f * 7.0f / 8.0f);
    EXPECT_GE(bolt.m_Period, 3);
    EXPECT_LE(bolt.m_Period, 5);
}

}  // namespace
