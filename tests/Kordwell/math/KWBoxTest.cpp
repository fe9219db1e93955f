#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "Kordwell/math/KWBox.h"
#include "Kordwell/math/KWGeomTests.h"

namespace {

const KWBox kUnit = {{0, 0, 0, 1}, {1, 1, 1, 1}};

}  // namespace

TEST(KWBoxTest, ContainmentWithMarginInBothLayouts)
{
    const KWBounds bounds = KWBounds::FromBox(kUnit);
    struct Case {
        KWVector p;
        float margin;
        bool inside;
    } cases[] = {
        {{1, 0.5f, 0.5f, 1}, 0, true},        // on a face
        {{1.5f, 0.5f, 0.5f, 1}, 0.5f, true},  // 0.5 outside, margin 0.5
        {{1.5f, 0.5f, 0.5f, 1}, 0.49f, false},
        {{0.5f, -0.5f, 0.5f, 1}, 0.49f, false},
        {{0.5f, 0.5f, 0.5f, 1}, 0, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kUnit.ContainsPointWithMargin(c.p, c.margin), c.inside) << c.p.x << " " << c.p.y;
        EXPECT_EQ(bounds.ContainsPoint(c.p, c.margin), c.inside);
    }
    EXPECT_TRUE(kUnit.IsPointInside({1, 1, 1, 1}));
    EXPECT_FALSE(kUnit.IsPointInside({1.001f, 1, 1, 1}));
    const KWVector cp = kUnit.ClosestPoint({2, -1, 0.5f, 7});
    EXPECT_EQ(cp.x, 1);
    EXPECT_EQ(cp.y, 0);
    EXPECT_EQ(cp.z, 0.5f);
}

TEST(KWBoxTest, OverlapTouchingCounts)
{
    const KWBox faceShare = {{1, 0, 0, 1}, {2, 1, 1, 1}};
    const KWBox apart = {{1.01f, 0, 0, 1}, {2, 1, 1, 1}};
    EXPECT_TRUE(kUnit.Overlaps(faceShare));
    EXPECT_TRUE(faceShare.Overlaps(kUnit));
    EXPECT_FALSE(kUnit.Overlaps(apart));
    EXPECT_TRUE(KWBounds::FromBox(kUnit).OverlapsBox(faceShare));
    EXPECT_FALSE(KWBounds::FromBox(kUnit).OverlapsBox(apart));
}

TEST(KWBoxTest, SegmentCrossing)
{
    const KWBounds bounds = KWBounds::FromBox(kUnit);
    struct Case {
        KWVector start, delta;
        bool hit;
    } cases[] = {
        {{0.2f, 0.2f, 0.2f, 1}, {0.1f, 0.1f, 0.1f, 0}, true},  // wholly inside
        {{-1, 0.5f, 0.5f, 1}, {3, 0, 0, 0}, true},             // through along x
        {{-1, 0.5f, 0.5f, 1}, {0.5f, 0, 0, 0}, false},          // stops short
        {{-1, 2, 0.5f, 1}, {3, 0, 0, 0}, false},                // parallel, beside the box
        {{-1, 0.5f, 0.5f, 1}, {3, 0.000009f, 0, 0}, true},      // tiny y delta: only the x faces are tried
        {{0.5f, 3, 0.5f, 1}, {0, -2, 0, 0}, true},              // reaches the max face exactly
        {{0.5f, 3, 0.5f, 1}, {0, -1.99f, 0, 0}, false},
        {{-1, -1, 0.5f, 1}, {1.5f, 3, 0, 0}, true},             // diagonal through the x = 0 face
        {{-1, 0.5f, 1, 1}, {3, 0, 0, 0}, true},                 // along the top face: z on the max edge
        {{-1, 1, 0.5f, 1}, {3, 0, 0, 0}, true},                 // along the y = 1 face
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kUnit.IntersectsSegment(c.start, c.delta), c.hit) << c.start.x << " " << c.delta.x;
        EXPECT_EQ(bounds.IntersectsSegment(c.start, c.delta), c.hit);
    }
}

TEST(KWBoxTest, TransformAndUnion)
{
    // 90 degrees about z: the x range goes onto the y range.
    const KWBox box = {{1, 2, 3, 1}, {4, 6, 8, 1}};
    KWMatrix rz = KWMatrix::FromRotation({0, 0, 1.5707964f, 0}, KW_EULER_ZYX);
    rz.SetRow(3, {10, 0, 0, 1});
    const KWBox t = box.Transform(rz);
    EXPECT_NEAR(t.m_Min.x, 10 - 6, 1e-5f);
    EXPECT_NEAR(t.m_Max.x, 10 - 2, 1e-5f);
    EXPECT_NEAR(t.m_Min.y, 1, 1e-5f);
    EXPECT_NEAR(t.m_Max.y, 4, 1e-5f);
    EXPECT_NEAR(t.m_Min.z, 3, 1e-5f);
    EXPECT_NEAR(t.m_Max.z, 8, 1e-5f);

    const KWBox c = box.TransformCorners(KWMatrix::Scaling(2, 2, 2));
    EXPECT_EQ(c.m_Min.x, 2);
    EXPECT_EQ(c.m_Min.w, 0);
    EXPECT_EQ(c.m_Max.z, 16);
    EXPECT_EQ(c.m_Max.w, 1);

    KWBox u = kUnit;
    u.Union({{-1, 0.5f, 0.5f, 0}, {0.5f, 3, 0.5f, 2}});
    EXPECT_EQ(u.m_Min.x, -1);
    EXPECT_EQ(u.m_Max.y, 3);
    EXPECT_EQ(u.m_Min.w, 0);
    EXPECT_EQ(u.m_Max.w, 2);

    const KWBox s = KWBox::FromSphere({1, 2, 3, 1}, 0.5f);
    KWVector centre;
    EXPECT_NEAR(s.GetBoundingSphere(&centre), std::sqrt(3.0f) * 0.5f, 1e-6f);
    EXPECT_EQ(centre.y, 2);
}

TEST(KWGeomTest, PlanesAndRays)
{
    const KWPlane p = PlaneFromPoints({0, 2, 0, 1}, {1, 2, 0, 1}, {1, 2, -1, 1});
    EXPECT_NEAR(p.y, 1, 1e-6f);
    EXPECT_NEAR(p.d, -2, 1e-6f);
    const KWPlane degenerate = PlaneFromPoints({0, 0, 0, 1}, {1, 1, 1, 1}, {2, 2, 2, 1});
    EXPECT_EQ(degenerate.x, 1);
    EXPECT_EQ(degenerate.d, 0);

    float dist = -1;
    EXPECT_TRUE(RayPlaneDistance(p, {0, 5, 0, 1}, {0, -2, 0, 0}, &dist));
    EXPECT_NEAR(dist, 1.5f, 1e-6f);
    dist = -1;
    EXPECT_FALSE(RayPlaneDistance(p, {0, 5, 0, 1}, {1, 0, 0, 0}, &dist));
    EXPECT_EQ(dist, -1);
}

TEST(KWGeomTest, PointTriangleDistanceMatchesSampling)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-2, 2);
    for (int n = 0; n < 200; ++n) {
        const KWTriangle tri = {{u(rng), u(rng), u(rng), 1}, {u(rng), u(rng), u(rng), 0}, {u(rng), u(rng), u(rng), 0}};
        const KWVector p = {u(rng) * 2, u(rng) * 2, u(rng) * 2, 1};
        float s = -1, t = -1;
        const float d2 = PointTriangleDistanceSquared(tri, p, &s, &t);
        if (d2 == kDegenerateTriangleDistance) continue;
        ASSERT_GE(s, 0);
        ASSERT_GE(t, 0);
        ASSERT_LE(s + t, 1.0001f);
        // The reported point lies at the reported distance.
        const KWVector q = tri.m_Origin + tri.m_Edge0 * s + tri.m_Edge1 * t - p;
        EXPECT_NEAR(Dot3(q, q), d2, 1e-3f * (1 + d2));
        // No sampled point of the triangle is nearer.
        float best = 1e30f;
        const int k = 60;
        for (int i = 0; i <= k; ++i)
            for (int j = 0; i + j <= k; ++j) {
                const KWVector r = tri.m_Origin + tri.m_Edge0 * (float(i) / k) + tri.m_Edge1 * (float(j) / k) - p;
                best = std::min(best, Dot3(r, r));
            }
        EXPECT_LE(d2, best + 1e-3f * (1 + best));
        EXPECT_GE(d2, best - 0.2f * std::sqrt(best) - 0.01f);  // sampling is at most one cell away
    }
}

// Around the right triangle (0, 0, 0), (1, 0, 0), (0, 1, 0) a point off each edge and each
// corner is nearest to that edge's foot or that corner.
TEST(KWGeomTest, PointTriangleDistanceFindsTheNearestEdgeOrCorner)
{
    const KWTriangle tri = {{0, 0, 0, 1}, {1, 0, 0, 0}, {0, 1, 0, 0}};
    struct Case {
        const char* name;
        KWVector p;
        float s, t, distanceSquared;
    } cases[] = {
        {"above the inside", {0.25f, 0.25f, 2, 1}, 0.25f, 0.25f, 4},
        {"beyond the long edge", {1, 1, 0, 1}, 0.5f, 0.5f, 0.5f},
        {"beside the edge along y", {-1, 0.5f, 0, 1}, 0, 0.5f, 1},
        {"beside the edge along x", {0.5f, -1, 0, 1}, 0.5f, 0, 1},
        {"beyond the right-angle corner", {-1, -2, 0, 1}, 0, 0, 5},
        {"beyond the corner on y", {-0.5f, 2, 0, 1}, 0, 1, 1.25f},
        {"beyond the corner on x", {3, -1, 0, 1}, 1, 0, 5},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        float s = -1, t = -1;
        EXPECT_NEAR(PointTriangleDistanceSquared(tri, k.p, &s, &t), k.distanceSquared, 1e-5f);
        EXPECT_NEAR(s, k.s, 1e-6f);
        EXPECT_NEAR(t, k.t, 1e-6f);
    }
    // Edge 0 long and edge 1 leaning towards it: a point up and behind the origin lies
    // past the corner at edge 1's end in (s, t), yet the origin corner is nearest.
    const KWTriangle lean = {{0, 0, 0, 1}, {2.5f, 0, 0, 0}, {0.6f, 0.8f, 0, 0}};
    float s = -1, t = -1;
    EXPECT_NEAR(PointTriangleDistanceSquared(lean, {-5, 3.5f, 0, 1}, &s, &t), 37.25f, 1e-4f);
    EXPECT_EQ(s, 0.0f);
    EXPECT_EQ(t, 0.0f);
    // The triangle (0, 0), (2, 0), (1, 0.5) is obtuse at (1, 0.5): the point (1.4, 0.8)
    // lies past that corner in (s, t), yet its nearest point is the foot (1.2, 0.4) on
    // the long edge, 0.2 squared away. With the edges either way round.
    const struct {
        const char* name;
        KWTriangle tri;
        float s, t;
    } obtuse[] = {
        {"long edge first", {{0, 0, 0, 1}, {2, 0, 0, 0}, {1, 0.5f, 0, 0}}, 0.2f, 0.8f},
        {"long edge second", {{0, 0, 0, 1}, {1, 0.5f, 0, 0}, {2, 0, 0, 0}}, 0.8f, 0.2f},
    };
    for (const auto& k : obtuse) {
        SCOPED_TRACE(k.name);
        s = -1, t = -1;
        EXPECT_NEAR(PointTriangleDistanceSquared(k.tri, {1.4f, 0.8f, 0, 1}, &s, &t), 0.2f, 1e-5f);
        EXPECT_NEAR(s, k.s, 1e-5f);
        EXPECT_NEAR(t, k.t, 1e-5f);
    }
}

TEST(KWGeomTest, DegenerateTriangleGivesTheHugeDistance)
{
    const KWTriangle tri = {{0, 0, 0, 1}, {1, 2, 3, 0}, {2, 4, 6, 0}};
    float s = 42, t = 43;
    EXPECT_EQ(PointTriangleDistanceSquared(tri, {5, 5, 5, 1}, &s, &t), 1.8446743e19f);
    EXPECT_EQ(s, 42);
    EXPECT_EQ(t, 43);
}

TEST(KWGeomTest, PerpendicularAxes)
{
    for (const KWVector d : {KWVector{3, 1, 1, 0}, KWVector{0.2f, -5, 1, 0}, KWVector{1, 1, 1, 0}}) {
        KWVector a1, a2;
        MakePerpendicularAxes(d, false, &a1, &a2);
        EXPECT_NEAR(Dot3(a1, d), 0, 1e-5f);
        EXPECT_NEAR(Dot3(a2, d), 0, 1e-5f);
        EXPECT_NEAR(Dot3(a1, a2), 0, 1e-5f);
        EXPECT_NEAR(Length3(a1), 1, 1e-5f);
        EXPECT_NEAR(Length3(a2), 1, 1e-5f);
        EXPECT_EQ(a2.w, 0);
    }
    // Ties go to x: (1, 1, 1) gives axis 1 along (-y, x, 0).
    KWVector a1, a2;
    MakePerpendicularAxes({1, 1, 1, 0}, true, &a1, &a2);
    EXPECT_NEAR(a1.x, -0.70710677f, 1e-6f);
    EXPECT_EQ(a1.z, 0);
}

// The vector box transform against the scalar enclosing-box sums (std::min and
// std::max of the two products an axis), bit for bit, on random boxes and matrices
// with zeros of both signs, flat boxes and w words that must be kept.
TEST(KWBoxTest, TransformMatchesTheScalarSumsOnRandomInputs)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-50.0f, 50.0f);
    std::uniform_int_distribution<int> kind(0, 7);
    auto element = [&] { const int k = kind(rng); return k == 0 ? 0.0f : k == 1 ? -0.0f : u(rng); };
    for (int trial = 0; trial < 2000; ++trial) {
        KWMatrix m;
        for (auto& row : m.m)
            for (float& x : row) x = element();
        KWBox box;
        float lo[3], hi[3];
        for (int a = 0; a < 3; ++a) {
            lo[a] = element();
            hi[a] = kind(rng) == 0 ? lo[a] : lo[a] + std::abs(u(rng));
        }
        box.m_Min = {lo[0], lo[1], lo[2], u(rng)};
        box.m_Max = {hi[0], hi[1], hi[2], u(rng)};
        float rlo[3], rhi[3];
        for (int j = 0; j < 3; ++j) {
            rlo[j] = rhi[j] = m.m[3][j];
            for (int i = 0; i < 3; ++i) {
                const float a = m.m[i][j] * lo[i], b = m.m[i][j] * hi[i];
                rlo[j] += std::min(a, b);
                rhi[j] += std::max(a, b);
            }
        }
        const KWBox expected = {{rlo[0], rlo[1], rlo[2], box.m_Min.w}, {rhi[0], rhi[1], rhi[2], box.m_Max.w}};
        const KWBox r = box.Transform(m);
        ASSERT_EQ(std::memcmp(&r, &expected, sizeof r), 0) << trial;
    }
}
