#include <gtest/gtest.h>

#include "Kordwell/math/KWGeomTests.h"
#include "Kordwell/math/KWMatrix.h"
#include "Kordwell/math/KWSegment.h"

TEST(KWSegmentTest, ClosestPointTellsStartProjectionOrEnd)
{
    const KWSegment seg({1, 0, 0, 0.5f}, {2, 0, 0, 0.25f});
    struct Case {
        KWVector p;
        int which;
        KWVector nearest;
    } cases[] = {
        {{0, 5, 0, 0}, 1, {1, 0, 0, 0.5f}},      // before the start: the start, all four words
        {{1, 5, 0, 0}, 1, {1, 0, 0, 0.5f}},      // projection exactly at the start
        {{2, 5, 0, 0}, 2, {2, 0, 0, 0.625f}},    // inside: start + t direction
        {{3, -1, 0, 0}, 3, {3, 0, 0, 0.75f}},    // exactly at the end: the end wins
        {{9, 0, 0, 0}, 3, {3, 0, 0, 0.75f}},
    };
    for (const Case& c : cases) {
        KWVector out{};
        EXPECT_EQ(seg.ClosestPoint(c.p, &out), c.which) << c.p.x;
        EXPECT_FLOAT_EQ(out.x, c.nearest.x);
        EXPECT_FLOAT_EQ(out.y, c.nearest.y);
        EXPECT_FLOAT_EQ(out.w, c.nearest.w);
    }
    // A zero direction: the end test comes first and answers the end (= the start).
    KWVector out{};
    EXPECT_EQ(KWSegment({1, 2, 3, 0}, {0, 0, 0, 0}).ClosestPoint({5, 5, 5, 0}, &out), 3);
    EXPECT_EQ(out.z, 3.0f);

    EXPECT_TRUE(seg.IsPointOn({2.5f, 0, 0, 0}));
    EXPECT_TRUE(seg.IsPointOn({2.5f, 5e-5f, 0, 0}));   // squared distance 2.5e-9
    EXPECT_FALSE(seg.IsPointOn({2.5f, 2e-4f, 0, 0}));  // 4e-8
    EXPECT_FALSE(seg.IsPointOn({3.01f, 0, 0, 0}));
}

TEST(KWSegmentTest, TransformPlacesOriginAsPointAndDirectionAsVector)
{
    KWMatrix m = KWMatrix::FromAxisAngle({0, 0, 1, 1.5707964f});  // +90 degrees about z
    m.SetRow(3, {10, 20, 30, 1});
    KWSegment seg({1, 0, 0, 1}, {2, 0, 0, 0});
    seg.Transform(m);
    EXPECT_NEAR(seg.m_Origin.x, 10, 1e-5f);
    EXPECT_NEAR(seg.m_Origin.y, 21, 1e-5f);
    EXPECT_EQ(seg.m_Origin.w, 0.0f);
    EXPECT_NEAR(seg.m_Direction.x, 0, 1e-5f);
    EXPECT_NEAR(seg.m_Direction.y, 2, 1e-5f);
    EXPECT_NEAR(seg.m_Direction.z, 0, 1e-5f);
    EXPECT_EQ(seg.m_Direction.w, 0.0f);
}

// Only x and z count; the half-open rule on z and the strict rule on the crossing's
// x offset decide points on edges, without tolerance.
TEST(KWGeomTestsTest, PointInTriangleXZ)
{
    const KWVector a = {0, 0, 0, 0}, b = {4, 0, 0, 0}, c = {0, 0, 4, 0};
    struct Case {
        KWVector p;
        bool inside;
    } cases[] = {
        {{1, 0, 1, 0}, true},
        {{1, 1000, 1, 0}, true},   // far above still counts
        {{3, 0, 3, 0}, false},     // beyond the hypotenuse
        {{-1, 0, 1, 0}, false},    // quick rejection on x
        {{1, 0, -1, 0}, false},    // quick rejection on z
        {{2, 0, 2, 0}, false},     // on the hypotenuse: crossing offset 0 is not > 0
        {{0, 0, 2, 0}, false},     // on edge c-a: it counts (dx 0 is ahead), and so does b-c
        {{2, 0, 0, 0}, false},     // on edge a-b (dz = 0 at both ends): no edge spans
    };
    // Neither the winding nor which corner comes first matters.
    const KWVector orders[6][3] = {{a, b, c}, {b, c, a}, {c, a, b}, {a, c, b}, {c, b, a}, {b, a, c}};
    for (const Case& k : cases) {
        for (const auto& o : orders) {
            EXPECT_EQ(IsPointInTriangleXZ(k.p, o[0], o[1], o[2]), k.inside)
                << k.p.x << "," << k.p.z << " corners from " << o[0].x << "," << o[0].z << " to " << o[2].x << ","
                << o[2].z;
        }
    }
}
