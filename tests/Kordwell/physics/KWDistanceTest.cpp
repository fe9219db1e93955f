#include <gtest/gtest.h>

#include <cmath>

#include "Kordwell/physics/KWDistance.h"
#include "tests/support/engine/CollisionCaseGenerator.h"

using TestSupport::CollisionCaseGenerator;
using TestSupport::CollisionCaseKind;

namespace {

KWVector V(float x, float y, float z) { return {x, y, z, 0.0f}; }

KWVector OnTriangle(const KWTriangle& t, float s, float u) { return t.m_Origin + t.m_Edge0 * s + t.m_Edge1 * u; }
KWVector OnRectangle(const KWRectangle& r, float s, float t) { return r.m_Origin + r.m_Edge0 * s + r.m_Edge1 * t; }
KWVector OnSegment(const KWSegment& g, float r) { return g.m_Origin + g.m_Direction * r; }

float Sq(const KWVector& a, const KWVector& b)
{
    const KWVector d = a - b;
    return Dot3(d, d);
}

const KWTriangle kFloor = {V(0, 0, 0), V(2, 0, 0), V(0, 0, 2)};      // in the plane y = 0
const KWRectangle kSquare = {V(0, 0, 0), V(2, 0, 0), V(0, 0, 2)};    // the square x, z in [0, 2]

constexpr float kEps = 1e-5f;

// Tolerance of a rebuilt or grid distance against the returned one.
float Tolerance(float scaleSq) { return 1e-4f * (1.0f + scaleSq); }

}  // namespace

TEST(KWDistanceTest, DistanceToSegmentEnds)
{
    struct {
        KWSegment seg;
        KWVector p;
        float r, d;
    } cases[] = {
        {{V(0, 0, 0), V(4, 0, 0)}, V(7, 4, 0), 1.0f, 5.0f},   // past the end: to the end point
        {{V(0, 0, 0), V(4, 0, 0)}, V(-3, 0, 4), 0.0f, 5.0f},  // before the start: to the start
        {{V(1, 1, 1), V(0, 0, 0)}, V(1, 4, 5), 0.0f, 5.0f},   // zero length: to the start
        {{V(0, 0, 0), V(4, 0, 0)}, V(1, 0, 2), 0.25f, 2.0f},  // inside
    };
    for (const auto& c : cases) {
        float r = -1.0f;
        EXPECT_FLOAT_EQ(DistanceToSegment(c.p, c.seg, &r), c.d) << c.p.x;
        EXPECT_FLOAT_EQ(r, c.r) << c.p.x;
    }
    EXPECT_FLOAT_EQ(DistanceToSegment(V(0, 3, 0), {V(0, 0, 0), V(1, 0, 0)}, nullptr), 3.0f);
    const float nan = std::nanf("");
    EXPECT_EQ(DistanceToSegment(V(nan, 0, 0), {V(0, 0, 0), V(1, 0, 0)}, nullptr), 0.0f);
}

TEST(KWDistanceTest, PointSegmentAndPointFaceCases)
{
    const KWSegment seg = {V(0, 0, 0), V(2, 0, 0)};
    struct SegCase {
        KWVector p;
        float r, dSq;
    } segCases[] = {
        {V(3, 1, 0), 1.0f, 2.0f},    // projection beyond the end
        {V(0, 4, 0), 0.0f, 16.0f},   // projection exactly at the start (dot product 0)
        {V(-1, 0, 0), 0.0f, 1.0f},   // before the start
        {V(0.5f, 0, 3), 0.25f, 9.0f},
    };
    for (const SegCase& c : segCases) {
        float r = -1.0f;
        EXPECT_FLOAT_EQ(SquaredDistancePointSegment(c.p, seg, &r), c.dSq) << c.p.x << "," << c.p.y;
        EXPECT_FLOAT_EQ(r, c.r);
    }

    struct FaceCase {
        KWVector p;
        float s, t, dSq;
    } triCases[] = {
        {V(3, 1, 0), 1.0f, 0.0f, 2.0f},       // beyond V1
        {V(0.5f, 2, 0.5f), 0.25f, 0.25f, 4.0f},  // above the interior
        {V(-1, 0, -1), 0.0f, 0.0f, 2.0f},     // beyond V0
        {V(0, 0, 5), 0.0f, 1.0f, 9.0f},       // beyond V2
        {V(2, 1, 2), 0.5f, 0.5f, 3.0f},       // beyond the edge V1 V2
    };
    for (const FaceCase& c : triCases) {
        float s = -1, t = -1;
        EXPECT_NEAR(SquaredDistancePointTriangle(c.p, kFloor, &s, &t), c.dSq, kEps) << c.p.x << "," << c.p.z;
        EXPECT_NEAR(s, c.s, kEps);
        EXPECT_NEAR(t, c.t, kEps);
        EXPECT_NEAR(DistancePointTriangle(c.p, kFloor, nullptr, nullptr), std::sqrt(c.dSq), kEps);
    }
    // A triangle obtuse at V2 (and the same with its edges swapped, obtuse at V1): from
    // beyond that corner the nearest point lies inside the far edge, at (1.3, 0, 0.9).
    const KWTriangle obtuse[2] = {{V(0, 0, 0), V(4, 0, 0), V(1, 0, 1)}, {V(0, 0, 0), V(1, 0, 1), V(4, 0, 0)}};
    for (int k = 0; k < 2; ++k) {
        float s = -1, t = -1;
        EXPECT_NEAR(SquaredDistancePointTriangle(V(2, 1, 3), obtuse[k], &s, &t), 5.9f, kEps) << k;
        EXPECT_NEAR(k == 0 ? s : t, 0.1f, kEps) << k;
        EXPECT_NEAR(k == 0 ? t : s, 0.9f, kEps) << k;
    }
    // A zero-area triangle (both edges along x): the interior guard answers V0 itself,
    // not the nearest point of an edge.
    {
        const KWTriangle flat = {V(0, 0, 0), V(2, 0, 0), V(4, 0, 0)};
        float s = -1, t = -1;
        EXPECT_NEAR(SquaredDistancePointTriangle(V(1, 1, 0), flat, &s, &t), 2.0f, kEps);
        EXPECT_EQ(s, 0.0f);
        EXPECT_EQ(t, 0.0f);
    }
    const FaceCase rectCases[] = {
        {V(0.5f, 3, 1.5f), 0.25f, 0.75f, 9.0f},  // above the interior: the squared height
        {V(3, 1, -2), 1.0f, 0.0f, 6.0f},         // beyond a corner: both clamped
        {V(-1, 0, 1), 0.0f, 0.5f, 1.0f},
    };
    for (const FaceCase& c : rectCases) {
        float s = -1, t = -1;
        EXPECT_NEAR(SquaredDistancePointRectangle(c.p, kSquare, &s, &t), c.dSq, kEps);
        EXPECT_NEAR(s, c.s, kEps);
        EXPECT_NEAR(t, c.t, kEps);
    }
}

TEST(KWDistanceTest, SegmentSegmentAndLineLineCases)
{
    struct Case {
        KWSegment a, b;
        float s, t, dSq;
    } cases[] = {
        // Parallel, acute: the parallel branch keeps t = 0.
        {{V(0, 0, 0), V(2, 0, 0)}, {V(1, 1, 0), V(2, 0, 0)}, 0.5f, 0.0f, 1.0f},
        // Crossing at right angles at both midpoints, 1 apart along z: interior.
        {{V(-1, 0, 0), V(2, 0, 0)}, {V(0, -1, 1), V(0, 2, 0)}, 0.5f, 0.5f, 1.0f},
        // Parallel, obtuse, overlapping on x in [1, 2]: the first's end against the second.
        {{V(0, 0, 0), V(2, 0, 0)}, {V(3, 1, 0), V(-2, 0, 0)}, 1.0f, 0.5f, 1.0f},
        // Both clamped at ends: corner s = 1, t = 0.
        {{V(0, 0, 0), V(1, 0, 0)}, {V(2, 0, 0), V(1, 1, 0)}, 1.0f, 0.0f, 1.0f},
        // Skew, the second beyond the first's start.
        {{V(0, 0, 0), V(1, 0, 0)}, {V(-2, -1, 1), V(0, 2, 0)}, 0.0f, 0.5f, 5.0f},
    };
    for (const Case& c : cases) {
        float s = -1, t = -1;
        EXPECT_NEAR(SquaredDistanceSegmentSegment(c.a, c.b, &s, &t), c.dSq, kEps) << c.dSq;
        EXPECT_NEAR(s, c.s, kEps) << c.dSq;
        EXPECT_NEAR(t, c.t, kEps) << c.dSq;
    }
    // Lines: the crossing lines meet at their parameters 0.5; parallel lines take t = 0.
    float s, t;
    EXPECT_NEAR(SquaredDistanceLineLine(cases[1].a, cases[1].b, &s, &t), 1.0f, kEps);
    EXPECT_NEAR(s, 0.5f, kEps);
    EXPECT_NEAR(t, 0.5f, kEps);
    EXPECT_NEAR(DistanceLineLine({V(0, 0, 0), V(1, 0, 0)}, {V(5, 3, 4), V(-2, 0, 0)}, &s, &t), 5.0f, kEps);
    EXPECT_NEAR(s, 5.0f, kEps);
    EXPECT_EQ(t, 0.0f);
}

TEST(KWDistanceTest, SegmentFaceCases)
{
    float r, s, t;
    // Piercing the floor triangle at (0.5, 0, 0.5) halfway along.
    const KWSegment pierce = {V(0.5f, 1, 0.5f), V(0, -2, 0)};
    EXPECT_NEAR(SquaredDistanceSegmentTriangle(pierce, kFloor, &r, &s, &t), 0.0f, kEps);
    EXPECT_NEAR(r, 0.5f, kEps);
    EXPECT_NEAR(s, 0.25f, kEps);
    EXPECT_NEAR(t, 0.25f, kEps);
    EXPECT_NEAR(SquaredDistanceSegmentRectangle(pierce, kSquare, &r, &s, &t), 0.0f, kEps);
    EXPECT_NEAR(r, 0.5f, kEps);
    EXPECT_NEAR(s, 0.25f, kEps);
    // A slanted segment through a face with slanted edges, every term of the face
    // system non-zero: from (2, 1, 0.5) along (1, -4, 2) it meets the plane y = 0 a
    // quarter of the way along, at (2.25, 0, 1) = V0 + 0.5 E0 + 0.25 E1 of the triangle
    // and V0 + 0.5 E0 + 0.25 E1 of the square (from (1.75, 1, 0.5)): distance 0 there.
    struct Slanted {
        const char* name;
        KWSegment segment;
        bool triangle;
    } slanted[] = {
        {"triangle", {V(2, 1, 0.5f), V(1, -4, 2)}, true},
        {"rectangle", {V(1.75f, 1, 0.5f), V(1, -4, 2)}, false},
    };
    const KWTriangle leaning = {V(0, 0, 0), V(4, 0, 0), V(1, 0, 4)};
    const KWRectangle wide = {V(0, 0, 0), V(4, 0, 0), V(0, 0, 4)};
    for (const Slanted& c : slanted) {
        SCOPED_TRACE(c.name);
        r = s = t = -1.0f;
        const float d = c.triangle ? SquaredDistanceSegmentTriangle(c.segment, leaning, &r, &s, &t)
                                   : SquaredDistanceSegmentRectangle(c.segment, wide, &r, &s, &t);
        EXPECT_NEAR(d, 0.0f, kEps);
        EXPECT_NEAR(r, 0.25f, kEps);
        EXPECT_NEAR(s, 0.5f, kEps);
        EXPECT_NEAR(t, 0.25f, kEps);
    }

    // Crossing the plane halfway along, 1 beyond one of the square's far edges (z = 2,
    // x = 2) and in a plane parallel to it: the nearest pair is the crossing point and
    // the point of that edge below it.
    struct BeyondEdge {
        KWSegment segment;
        float s, t;
    } beyondEdges[] = {
        {{V(0.5f, 1, 3), V(1, -2, 0)}, 0.5f, 1.0f},  // crossing at (1, 0, 3): (1, 0, 2)
        {{V(3, 1, 0.5f), V(0, -2, 1)}, 1.0f, 0.5f},  // crossing at (3, 0, 1): (2, 0, 1)
    };
    for (const BeyondEdge& c : beyondEdges) {
        EXPECT_NEAR(SquaredDistanceSegmentRectangle(c.segment, kSquare, &r, &s, &t), 1.0f, kEps) << c.s;
        EXPECT_NEAR(r, 0.5f, kEps) << c.s;
        EXPECT_NEAR(s, c.s, kEps) << c.s;
        EXPECT_NEAR(t, c.t, kEps) << c.s;
    }

    // Starting or ending on the face at (0.5, 0, 0.5): that end touches it there.
    struct Touch {
        KWSegment segment;
        float r;
    };
    for (const Touch& c : {Touch{{V(0.5f, 0, 0.5f), V(0, 2, 0)}, 0.0f}, Touch{{V(0.5f, 2, 0.5f), V(0, -2, 0)}, 1.0f}}) {
        EXPECT_NEAR(SquaredDistanceSegmentTriangle(c.segment, kFloor, &r, &s, &t), 0.0f, kEps) << c.r;
        EXPECT_NEAR(r, c.r, kEps);
        EXPECT_NEAR(s, 0.25f, kEps) << c.r;
        EXPECT_NEAR(t, 0.25f, kEps) << c.r;
        EXPECT_NEAR(SquaredDistanceSegmentRectangle(c.segment, kSquare, &r, &s, &t), 0.0f, kEps) << c.r;
        EXPECT_NEAR(r, c.r, kEps);
        EXPECT_NEAR(s, 0.25f, kEps) << c.r;
        EXPECT_NEAR(t, 0.25f, kEps) << c.r;
    }

    // In the plane beside edge 0 (z < 0), parallel to it: the parallel branch. Edge 0
    // pairs the segment's end with s = 0.25; the start point (r = 0, s = 0.75) and the
    // end point are equally near, and the first candidate, edge 0, wins.
    const KWSegment beside = {V(1.5f, 0, -1), V(-1, 0, 0)};
    EXPECT_NEAR(SquaredDistanceSegmentTriangle(beside, kFloor, &r, &s, &t), 1.0f, kEps);
    EXPECT_EQ(r, 1.0f);
    EXPECT_NEAR(s, 0.25f, kEps);
    EXPECT_EQ(t, 0.0f);

    // Above the triangle, end point nearest: r = 1 from the point candidate.
    EXPECT_NEAR(SquaredDistanceSegmentTriangle({V(0.5f, 3, 0.5f), V(0, -1, 0)}, kFloor, &r, &s, &t), 4.0f, kEps);
    EXPECT_EQ(r, 1.0f);

    // Zero-length segment and zero-area triangle: the determinant is exactly 0; the
    // parallel candidates give a finite answer.
    const KWSegment point = {V(0.5f, 2, 0.5f), V(0, 0, 0)};
    EXPECT_NEAR(SquaredDistanceSegmentTriangle(point, kFloor, &r, &s, &t), 4.0f, kEps);
    const KWTriangle flat = {V(0, 0, 0), V(1, 0, 0), V(2, 0, 0)};
    const float d = SquaredDistanceSegmentTriangle({V(0, 1, 1), V(1, 0, 0)}, flat, &r, &s, &t);
    EXPECT_TRUE(std::isfinite(d));
    EXPECT_NEAR(d, 2.0f, kEps);
    EXPECT_TRUE(std::isfinite(r) && std::isfinite(s) && std::isfinite(t));

    // Triangle-rectangle: a triangle above the square, its lowest corner 1 up.
    const KWTriangle above = {V(1, 1, 1), V(0, 2, 0), V(1, 2, 0)};
    float u, v;
    EXPECT_NEAR(SquaredDistanceTriangleRectangle(above, kSquare, &s, &t, &u, &v), 1.0f, kEps);
    EXPECT_NEAR(s, 0.0f, kEps);
    EXPECT_NEAR(t, 0.0f, kEps);
    EXPECT_NEAR(u, 0.5f, kEps);
    EXPECT_NEAR(v, 0.5f, kEps);
    EXPECT_NEAR(DistanceTriangleRectangle(above, kSquare, nullptr, nullptr, nullptr, nullptr), 1.0f, kEps);
}

// Over random cases (near-parallel and degenerate ones included): the parameters lie
// in their domains, rebuild a point pair at the returned distance, no pair of a dense
// parameter grid is nearer, and null outputs give the same result.
TEST(KWDistanceTest, RandomCasesAgainstParameterGrids)
{
    CollisionCaseGenerator gen(2024);
    const CollisionCaseKind kinds[] = {CollisionCaseKind::Touching, CollisionCaseKind::NearParallel,
                                       CollisionCaseKind::Separated, CollisionCaseKind::Degenerate};
    for (int i = 0; i < 160; ++i) {
        const CollisionCaseKind kind = kinds[i % 4];
        const bool exact = kind != CollisionCaseKind::Degenerate;  // degenerate: finite only
        // Degenerate cases alternate a zero-area triangle and a zero-length segment.
        const bool flat = kind == CollisionCaseKind::Degenerate && i % 8 == 3;
        const KWTriangle tri = gen.Triangle(2.0f, flat ? CollisionCaseKind::Degenerate : CollisionCaseKind::Touching);
        const KWRectangle rect = gen.Rectangle(2.0f);
        const KWSegment seg0 = gen.Segment(2.0f, CollisionCaseKind::Touching);
        KWSegment edge0{tri.m_Origin, tri.m_Edge0};
        const KWSegment seg1 = gen.Segment(2.0f, flat ? CollisionCaseKind::Touching : kind, &edge0);
        const KWVector p = gen.Point(3.0f);
        constexpr int kGrid = 24;
        auto g = [](int k) { return static_cast<float>(k) / kGrid; };
        const bool triangleFine = Length3(Cross3(tri.m_Edge0, tri.m_Edge1)) > 1e-3f;

        {   // Segment-segment.
            float s, t;
            const float d = SquaredDistanceSegmentSegment(seg0, seg1, &s, &t);
            EXPECT_EQ(d, SquaredDistanceSegmentSegment(seg0, seg1, nullptr, nullptr));
            ASSERT_TRUE(std::isfinite(d)) << i;
            if (exact) {
                EXPECT_TRUE(s >= 0 && s <= 1 && t >= 0 && t <= 1) << i;
                EXPECT_NEAR(Sq(OnSegment(seg0, s), OnSegment(seg1, t)), d, Tolerance(d)) << i;
                float best = 1e30f;
                for (int a = 0; a <= kGrid; ++a)
                    for (int b = 0; b <= kGrid; ++b) best = std::fmin(best, Sq(OnSegment(seg0, g(a)), OnSegment(seg1, g(b))));
                EXPECT_LE(d, best + Tolerance(best)) << i;
            }
        }
        {   // Point-triangle and point-rectangle.
            float s, t;
            const float d = SquaredDistancePointTriangle(p, tri, &s, &t);
            EXPECT_EQ(d, SquaredDistancePointTriangle(p, tri, nullptr, nullptr));
            if (triangleFine) {
                EXPECT_TRUE(s >= 0 && t >= 0 && s + t <= 1 + kEps) << i;
                EXPECT_NEAR(Sq(p, OnTriangle(tri, s, t)), d, Tolerance(d)) << i;
            }
            const float dr = SquaredDistancePointRectangle(p, rect, &s, &t);
            EXPECT_TRUE(s >= 0 && s <= 1 && t >= 0 && t <= 1) << i;
            EXPECT_NEAR(Sq(p, OnRectangle(rect, s, t)), dr, Tolerance(dr)) << i;
        }
        {   // Segment-triangle and segment-rectangle against an r x face grid.
            float r, s, t;
            const float dt = SquaredDistanceSegmentTriangle(seg1, tri, &r, &s, &t);
            float r2, s2, t2;
            const float dr = SquaredDistanceSegmentRectangle(seg1, rect, &r2, &s2, &t2);
            EXPECT_EQ(dt, SquaredDistanceSegmentTriangle(seg1, tri, nullptr, nullptr, nullptr));
            EXPECT_EQ(dr, SquaredDistanceSegmentRectangle(seg1, rect, nullptr, nullptr, nullptr));
            ASSERT_TRUE(std::isfinite(dt) && std::isfinite(dr)) << i;
            if (exact && triangleFine) {
                EXPECT_TRUE(r >= 0 && r <= 1 && s >= -kEps && t >= -kEps && s + t <= 1 + kEps) << i;
                EXPECT_NEAR(Sq(OnSegment(seg1, r), OnTriangle(tri, s, t)), dt, Tolerance(dt)) << i;
                EXPECT_TRUE(r2 >= 0 && r2 <= 1 && s2 >= 0 && s2 <= 1 && t2 >= 0 && t2 <= 1) << i;
                EXPECT_NEAR(Sq(OnSegment(seg1, r2), OnRectangle(rect, s2, t2)), dr, Tolerance(dr)) << i;
                float bestT = 1e30f, bestR = 1e30f;
                for (int a = 0; a <= kGrid; ++a) {
                    const KWVector q = OnSegment(seg1, g(a));
                    for (int b = 0; b <= kGrid; ++b) {
                        for (int c = 0; c <= kGrid; ++c) {
                            bestR = std::fmin(bestR, Sq(q, OnRectangle(rect, g(b), g(c))));
                            if (b + c <= kGrid) bestT = std::fmin(bestT, Sq(q, OnTriangle(tri, g(b), g(c))));
                        }
                    }
                }
                EXPECT_LE(dt, bestT + Tolerance(bestT)) << i;
                EXPECT_LE(dr, bestR + Tolerance(bestR)) << i;
            }
        }
        if (i % 4 == 0 && triangleFine) {   // Triangle-rectangle (fewer: a 4-D grid).
            float s, t, u, v;
            const float d = SquaredDistanceTriangleRectangle(tri, rect, &s, &t, &u, &v);
            EXPECT_EQ(d, SquaredDistanceTriangleRectangle(tri, rect, nullptr, nullptr, nullptr, nullptr));
            EXPECT_TRUE(s >= -kEps && t >= -kEps && s + t <= 1 + kEps && u >= 0 && u <= 1 && v >= 0 && v <= 1) << i;
            EXPECT_NEAR(Sq(OnTriangle(tri, s, t), OnRectangle(rect, u, v)), d, Tolerance(d)) << i;
            constexpr int kCoarse = 12;
            auto gc = [](int k) { return static_cast<float>(k) / kCoarse; };
            float best = 1e30f;
            for (int a = 0; a <= kCoarse; ++a)
                for (int b = 0; a + b <= kCoarse; ++b) {
                    const KWVector q = OnTriangle(tri, gc(a), gc(b));
                    for (int c = 0; c <= kCoarse; ++c)
                        for (int e = 0; e <= kCoarse; ++e) best = std::fmin(best, Sq(q, OnRectangle(rect, gc(c), gc(e))));
                }
            EXPECT_LE(d, best + Tolerance(best)) << i;
        }
    }
}
