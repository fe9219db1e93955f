#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "Kordwell/physics/KWCollisionShape.h"
#include "Kordwell/physics/KWOverlapTests.h"

namespace {

KWVector V(float x, float y, float z) { return {x, y, z, 0.0f}; }

}  // namespace

TEST(KWOverlapTestsTest, PairTestsCountTouching)
{
    const KWCollisionShape a = KWCollisionShape::MakeSphere(V(0, 0, 0), 1.0f);
    EXPECT_TRUE(SpheresOverlap(a, KWCollisionShape::MakeSphere(V(3, 0, 0), 2.0f)));  // exactly rA + rB apart
    EXPECT_FALSE(SpheresOverlap(a, KWCollisionShape::MakeSphere(V(3.001f, 0, 0), 2.0f)));

    // Beyond the capsule's end the test is sphere against sphere at the end point:
    // 1.3 from the axis line (inside a cylinder of radius 1.5) but 1.58 from the end.
    const KWCollisionShape capsule = KWCollisionShape::MakeCapsule(V(0, 0, 0), V(0, 0, 2), 1.0f);
    EXPECT_TRUE(SphereCapsuleOverlap(KWCollisionShape::MakeSphere(V(0, 0, 3.5f), 0.5f), capsule));
    EXPECT_TRUE(SphereCapsuleOverlap(KWCollisionShape::MakeSphere(V(1.15f, 0, 2.9f), 0.5f), capsule));
    EXPECT_FALSE(SphereCapsuleOverlap(KWCollisionShape::MakeSphere(V(1.3f, 0, 2.9f), 0.5f), capsule));
    EXPECT_TRUE(SphereCapsuleOverlap(KWCollisionShape::MakeSphere(V(1.4f, 0, 1), 0.5f), capsule));

    EXPECT_TRUE(CapsulesOverlap(capsule, KWCollisionShape::MakeCapsule(V(-5, 2, 1), V(10, 0, 0), 1.0f)));
    EXPECT_FALSE(CapsulesOverlap(capsule, KWCollisionShape::MakeCapsule(V(-5, 2.01f, 1), V(10, 0, 0), 1.0f)));
}

TEST(KWOverlapTestsTest, LineAgainstCapsule)
{
    const KWCollisionShape capsule = KWCollisionShape::MakeCapsule(V(0, 0, 0), V(0, 0, 2), 1.0f);
    const float r = std::sqrt(0.75f);
    struct Case {
        const char* name;
        KWVector origin, direction;
        int count;
        float t0, t1;
    } cases[] = {
        {"along the axis", V(0, 0, -5), V(0, 0, 1), 2, 4, 8},
        {"against the axis", V(0, 0, 7), V(0, 0, -1), 2, 8, 4},
        {"along, scaled direction", V(0, 0, -5), V(0, 0, 2), 2, 2, 4},
        {"end sphere only", V(-5, 0, 2.5f), V(1, 0, 0), 2, 5 - r, 5 + r},
        {"tangent to the cylinder", V(1, -5, 1), V(0, 1, 0), 1, 5, 0},
        // Touches the side at (1, 0, 5/6), climbing: t = 4/3 in units of (0, 3, 4).
        {"tangent to the cylinder, climbing", V(1, -4, -4.5f), V(0, 3, 4), 1, 4.0f / 3.0f, 0},
        {"through the cylinder", V(-5, 0, 1), V(2, 0, 0), 2, 2, 3},
        {"across the start sphere", V(0, -5, -0.5f), V(0, 1, 0), 2, 5 - r, 5 + r},
        // Points (-2 + t, 0, t): into the cylinder at t = 1, out through the end sphere.
        {"in through the side, out through the end cap", V(-2, 0, 0), V(1, 0, 1), 2, 1, 2 + std::sqrt(0.5f)},
        // Crosses the infinite cylinder below the start, so only the start sphere decides.
        {"tangent to the start sphere", V(-5, 0, -1), V(1, 0, 0), 1, 5, 0},
        {"passes below the start sphere", V(-5, 0, -1.5f), V(1, 0, 0), 0, 0, 0},
        {"miss", V(-5, 3, 1), V(1, 0, 0), 0, 0, 0},
        {"parallel outside", V(2, 0, -5), V(0, 0, 1), 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        float out[2] = {-123, -123};
        ASSERT_EQ(IntersectLineCapsule(c.origin, c.direction, capsule, out), c.count);
        if (c.count >= 1) {
            EXPECT_NEAR(out[0], c.t0, 1e-4f);
        } else {
            EXPECT_EQ(out[0], -123.0f);
        }
        if (c.count == 2) {
            EXPECT_NEAR(out[1], c.t1, 1e-4f);
        } else {
            EXPECT_EQ(out[1], -123.0f);
        }
    }

    // A unit direction whose axial part is exactly 1 - FLT_EPSILON still counts as along
    // the axis: both caps, with no sideways drift. Down a long capsule that drift would
    // take the line out through the side near t = 2048.
    const KWCollisionShape longCapsule = KWCollisionShape::MakeCapsule(V(0, 0, 0), V(0, 0, 8192), 1.0f);
    const KWVector nearlyAlong = V(1.0f / 2048.0f, 0, 1.0f - FLT_EPSILON);
    float out[2] = {-123, -123};
    ASSERT_EQ(IntersectLineCapsule(V(0, 0, -10), nearlyAlong, longCapsule, out), 2);
    EXPECT_FLOAT_EQ(out[0], 9.0f);
    EXPECT_FLOAT_EQ(out[1], 8203.0f);
}

TEST(KWOverlapTestsTest, LineAgainstOrientedBox)
{
    const float c = std::sqrt(0.5f);
    const KWCollisionShape box = KWCollisionShape::MakeOrientedBox(V(-5, 0, 0), V(c, c, 0), V(-c, c, 0), V(1, 1, 1));
    float out[2];
    // A zero direction from inside: no plane clips the range, a miss.
    EXPECT_EQ(IntersectLineOrientedBox(V(-5, 0, 0), V(0, 0, 0), box, out), 0);
    EXPECT_EQ(out[0], -FLT_MAX);
    EXPECT_EQ(out[1], FLT_MAX);
    // Through the box behind the origin: negative entry and exit, t0 < t1. Along x
    // the turned box spans x from -5 - sqrt(2) to -5 + sqrt(2).
    ASSERT_EQ(IntersectLineOrientedBox(V(0, 0, 0), V(1, 0, 0), box, out), 2);
    EXPECT_NEAR(out[0], -5 - std::sqrt(2.0f), 1e-4f);
    EXPECT_NEAR(out[1], -5 + std::sqrt(2.0f), 1e-4f);
    // A miss above it.
    EXPECT_EQ(IntersectLineOrientedBox(V(0, 0, 1.5f), V(1, 0, 0), box, out), 0);

    // A box whose axes are the world's turned about: X = world y, Y = world z, so
    // Z = X x Y = world x. Half extents (1, 2, 3) make it span x 7..13, y -1..1,
    // z -2..2 around (10, 0, 0). Each line meets the faces of a different axis first.
    const KWCollisionShape turned = KWCollisionShape::MakeOrientedBox(V(10, 0, 0), V(0, 1, 0), V(0, 0, 1), V(1, 2, 3));
    struct Line {
        const char* name;
        KWVector origin, direction;
        int count;
        float t0, t1;
    } lines[] = {
        {"along world x", V(0, 0, 0), V(1, 0, 0), 2, 7, 13},
        {"along world x, backwards", V(20, 0, 0), V(-1, 0, 0), 2, 7, 13},
        {"along world x, scaled direction", V(0, 0, 0), V(2, 0, 0), 2, 3.5f, 6.5f},
        {"along world y", V(10, -5, 0), V(0, 1, 0), 2, 4, 6},
        {"along world z", V(10, 0, -5), V(0, 0, 2), 2, 1.5f, 3.5f},
        {"in through an x face, out through a z face", V(6, 0, -2.5f), V(1, 0, 1), 2, 1, 4.5f},
        {"beside it in world y", V(0, 1.5f, 0), V(1, 0, 0), 0, 0, 0},
        {"beside it in world z", V(0, 0, 2.5f), V(1, 0, 0), 0, 0, 0},
        {"beside it in world x", V(14, -5, 0), V(0, 1, 0), 0, 0, 0},
        {"past a corner", V(6, 0, -10), V(1, 0, 1), 0, 0, 0},
    };
    for (const Line& l : lines) {
        SCOPED_TRACE(l.name);
        ASSERT_EQ(IntersectLineOrientedBox(l.origin, l.direction, turned, out), l.count);
        if (l.count == 2) {
            EXPECT_NEAR(out[0], l.t0, 1e-5f);
            EXPECT_NEAR(out[1], l.t1, 1e-5f);
        }
    }

    struct Clip {
        float n, m, t0, t1;
        bool pass;
        float t0After, t1After;
    } clips[] = {
        {2, 4, 0, 10, true, 2, 10},   // n > 0 raises t0 to m / n
        {2, 4, 3, 10, true, 3, 10},   // already past it
        {2, 40, 0, 10, false, 0, 10}, // beyond t1
        {-2, -4, 0, 10, true, 0, 2},  // n < 0 lowers t1
        {-2, 4, 0, 10, false, 0, 10},
        {0, 0, 0, 10, true, 0, 10},   // n = 0: in when m <= 0
        {0, 1, 0, 10, false, 0, 10},
    };
    for (const Clip& k : clips) {
        float t0 = k.t0, t1 = k.t1;
        EXPECT_EQ(ClipLineParameter(k.n, k.m, t0, t1), k.pass) << k.n << " " << k.m;
        EXPECT_EQ(t0, k.t0After);
        EXPECT_EQ(t1, k.t1After);
    }
}
