#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "Kordwell/physics/KWBoxTriangle.h"
#include "Kordwell/physics/KWCollisionShape.h"
#include "tests/support/engine/CollisionCaseGenerator.h"

using TestSupport::CollisionCaseGenerator;

namespace {

KWVector V(float x, float y, float z) { return {x, y, z, 0.0f}; }

void ExpectXYZ(const KWVector& v, float x, float y, float z, float eps = 1e-5f)
{
    EXPECT_NEAR(v.x, x, eps);
    EXPECT_NEAR(v.y, y, eps);
    EXPECT_NEAR(v.z, z, eps);
}

KWCollisionShape AxisBox(const KWVector& centre, float h)
{
    return KWCollisionShape::MakeOrientedBox(centre, V(1, 0, 0), V(0, 1, 0), V(h, h, h));
}

// A horizontal triangle facing up, x, z in [-1, 3] with x + z <= 2; |N| = 16, so
// depths along its normal divide exactly.
const KWTriangle kFloor = {V(-1, 0, -1), V(0, 0, 4), V(4, 0, 0)};

const KWVector kSentinel = {-7, -7, -7, -7};

// The verdict of the thirteen axes by projecting the eight corners and three
// vertices: the first separating id (0: none), and the smallest normalised margin of
// the axes up to it, so that cases on the boundary can be left out.
struct BruteVerdict {
    int separatingId = 0;
    float closestMargin = FLT_MAX;
};

BruteVerdict BruteForce(const KWCollisionShape& box, const KWTriangle& tri)
{
    KWVector corners[8];
    box.GetBoxCorners(corners);
    const KWVector verts[3] = {tri.m_Origin, tri.m_Origin + tri.m_Edge0, tri.m_Origin + tri.m_Edge1};
    KWVector axes[3];
    for (int k = 0; k < 3; ++k) box.GetAxis(&axes[k], k);
    const KWVector edges[3] = {tri.m_Edge0, tri.m_Edge1, tri.m_Edge1 - tri.m_Edge0};
    BruteVerdict v;
    for (int id = 1; id <= 13; ++id) {
        KWVector l;
        if (id == 1) {
            l = Cross3(tri.m_Edge0, tri.m_Edge1);
        } else if (id <= 4) {
            l = axes[id - 2];
        } else {
            l = Cross3(axes[(id - 5) / 3], edges[(id - 5) % 3]);
        }
        const float len = Length3(l);
        if (len == 0.0f) continue;
        float bLo = FLT_MAX, bHi = -FLT_MAX, tLo = FLT_MAX, tHi = -FLT_MAX;
        for (const KWVector& c : corners) {
            bLo = std::fmin(bLo, Dot3(l, c));
            bHi = std::fmax(bHi, Dot3(l, c));
        }
        for (const KWVector& p : verts) {
            tLo = std::fmin(tLo, Dot3(l, p));
            tHi = std::fmax(tHi, Dot3(l, p));
        }
        // The normal is one-sided: only a box wholly in front separates.
        const float gap = id == 1 ? bLo - tHi : std::fmax(tLo - bHi, bLo - tHi);
        const float margin = gap / len;
        v.closestMargin = std::fmin(v.closestMargin, std::fabs(margin));
        if (margin > 0.0f) {
            v.separatingId = id;
            return v;
        }
    }
    return v;
}

}  // namespace

TEST(KWBoxTriangleTest, BoxPressedIntoFloorGivesFaceContact)
{
    // Pressed 0.1 into the floor: the normal (id 1) and the box's Y give the same
    // depth; the normal comes first and the later equal value does not replace it.
    const KWCollisionShape box = AxisBox(V(0, 0.15f, 0), 0.25f);
    KWSeparatingAxisResult result;
    ASSERT_TRUE(TestBoxTriangleOverlap(box, kFloor, &result));
    EXPECT_EQ(result.m_AxisId, 1);
    EXPECT_EQ(result.m_SeparatingAxisId, -1);
    ExpectXYZ(result.m_Axis, 0, -1, 0);

    KWVector boxPoint = kSentinel, triPoint = kSentinel;
    float depth = 0;
    ASSERT_TRUE(CollideBoxTriangle(box, kFloor, &boxPoint, &triPoint, &depth));
    EXPECT_NEAR(depth, 0.1f, 1e-6f);
    ExpectXYZ(triPoint, 0, 0, 0);  // the bottom face's centre, on the plane
    ExpectXYZ(boxPoint, 0, 1, 0);  // one unit from it along -Axis

    // A box wholly behind the plane passes the normal axis with a large depth.
    result = KWSeparatingAxisResult{};
    EXPECT_TRUE(TestTriangleNormalAxis(16 * 3.0f, 4.0f, V(0, 16, 0), 1, &result));
    EXPECT_FLOAT_EQ(result.m_Depth, 52.0f / 16.0f);
    // ... and one in front does not.
    EXPECT_FALSE(TestTriangleNormalAxis(16 * -0.3f, 4.0f, V(0, 16, 0), 1, &result));

    // A box standing on a corner (its diagonal vertical), wholly below the plane with
    // its top corner 0.068 under the triangle: no other axis separates it, so it
    // collides, on the normal axis with the depth of its lowest corner.
    const float a = std::sqrt(2.0f / 3), b = 1 / std::sqrt(3.0f), c = 1 / std::sqrt(6.0f), d = std::sqrt(0.5f);
    const KWCollisionShape behind = KWCollisionShape::MakeOrientedBox(V(0, -1.8f, 0), V(a, b, 0), V(-c, b, d), V(1, 1, 1));
    const KWTriangle big = {V(-8, 0, -8), V(0, 0, 32), V(32, 0, 0)};
    ASSERT_TRUE(TestBoxTriangleOverlap(behind, big, &result));
    EXPECT_EQ(result.m_AxisId, 1);
    EXPECT_NEAR(result.m_Depth, 1.8f + std::sqrt(3.0f), 1e-4f);
    EXPECT_TRUE(CollideBoxTriangle(behind, big, &boxPoint, &triPoint, &depth));
    EXPECT_GT(depth, 0.0f);
}

TEST(KWBoxTriangleTest, BoxFaceAndEdgeContacts)
{
    // A horizontal triangle poking 0.2 into the box's +X face: the box face axis wins.
    const KWCollisionShape box = AxisBox(V(0, 0, 0), 1);
    const KWTriangle tip = {V(0.8f, 0, 0), V(2.2f, -1, 0), V(2.2f, 1, 0)};
    KWSeparatingAxisResult result;
    ASSERT_TRUE(TestBoxTriangleOverlap(box, tip, &result));
    EXPECT_EQ(result.m_AxisId, 2);
    KWVector boxPoint = kSentinel, triPoint = kSentinel;
    float depth = 0;
    ASSERT_TRUE(CollideBoxTriangle(box, tip, &boxPoint, &triPoint, &depth));
    EXPECT_NEAR(depth, 0.2f, 1e-5f);
    ExpectXYZ(triPoint, 0.8f, 0, 0);
    ExpectXYZ(boxPoint, -0.2f, 0, 0);

    // Separated only along an edge pair: the triangle lies in the plane x + y = 2.1
    // (facing away, so its normal does not separate) and overlaps the box on X, Y, Z.
    const KWTriangle diagonal = {V(1.6f, 0.5f, -5), V(-1.1f, 1.1f, 0), V(-0.55f, 0.55f, 8)};
    EXPECT_FALSE(TestBoxTriangleOverlap(box, diagonal, &result));
    EXPECT_EQ(result.m_SeparatingAxisId, 11);  // Z x E0
    EXPECT_EQ(BruteForce(box, diagonal).separatingId, 11);
    depth = 0;
    EXPECT_FALSE(CollideBoxTriangle(box, diagonal, &boxPoint, &triPoint, &depth));
    EXPECT_EQ(depth, -FLT_MAX);

    // An edge-pair overlap replaces the best only below two thirds of it, and stores
    // the overlap itself (divided by |L|).
    struct EdgeCase {
        float p0, p1, radius;
        KWVector axis;
        bool records;
        float depth;
    } edgeCases[] = {
        {0.7f, 2.0f, 1.0f, V(0, 0, 1), false, 0.4f},   // overlap 0.3: 0.45 is not below 0.4
        {0.75f, 2.0f, 1.0f, V(0, 0, 1), true, 0.25f},  // 0.25: 0.375 is
        {1.5f, 4.0f, 2.0f, V(0, 0, 2), true, 0.25f},   // |L| = 2: overlap 0.5 / 2
        {-2.0f, -0.75f, 1.0f, V(0, 0, 1), true, 0.25f},// the low side: axis -L
        {0.0f, 0.0f, 0.0f, V(0, 0, 0), false, 0.4f},   // zero-length L passes, records nothing
    };
    for (const EdgeCase& e : edgeCases) {
        KWSeparatingAxisResult r;
        r.m_Depth = 0.4f;
        r.m_AxisId = 2;
        EXPECT_TRUE(TestEdgeCrossAxis(e.p0, e.p1, e.radius, e.axis, 7, &r));
        EXPECT_EQ(r.m_AxisId, e.records ? 7 : 2);
        EXPECT_NEAR(r.m_Depth, e.depth, 1e-6f);
        if (e.records) {
            EXPECT_EQ(r.m_Axis.z, e.p0 < 0 ? -1.0f : 1.0f);
        }
    }
    KWSeparatingAxisResult r;
    EXPECT_FALSE(TestEdgeCrossAxis(1.5f, 3.0f, 1.0f, V(0, 0, 1), 7, &r));
    EXPECT_FALSE(TestBoxFaceAxis(-3, -2, -2.5f, 1.0f, V(1, 0, 0), 2, &r));
}

// An edge-pair contact (box Z x triangle edge 0) is placed from the box edge through the
// corner farthest along the axis: with the axis toward +x+y that is the edge at x = y = 1,
// whose nearest point on the triangle's edge line y = 2, z = 0 is (1, 2, 0).
TEST(KWBoxTriangleTest, EdgePairContactStartsAtTheCornerFarthestAlongTheAxis)
{
    const KWCollisionShape box = AxisBox(V(0, 0, 0), 1);
    const KWTriangle tri = {V(-3, 2, 0), V(8, 0, 0), V(0, 0, 3)};
    const float h = std::sqrt(0.5f);
    const struct {
        KWVector axis;
        float x;
    } cases[] = {{V(h, h, 0), 1.0f}, {V(-h, -h, 0), -1.0f}, {V(h, -h, 0), 1.0f}};
    for (const auto& c : cases) {
        KWSeparatingAxisResult result;
        result.m_Axis = c.axis;
        result.m_AxisId = 5 + 3 * 2 + 0;
        result.m_Depth = 0.3f;
        KWVector triPoint = kSentinel;
        EXPECT_FLOAT_EQ(ComputeBoxTriangleContact(box, tri, &result, &triPoint), 0.3f);
        ExpectXYZ(triPoint, c.x, 2, 0);
    }
}

TEST(KWBoxTriangleTest, ExactlyTouchingHasNoContactPoint)
{
    // The box resting exactly on the floor: every clipped vertex weighs 0.
    const KWCollisionShape box = AxisBox(V(0, 0.25f, 0), 0.25f);
    KWVector boxPoint = kSentinel, triPoint = kSentinel;
    float depth = 0;
    EXPECT_TRUE(CollideBoxTriangle(box, kFloor, &boxPoint, &triPoint, &depth));
    EXPECT_EQ(depth, -FLT_MAX);
    EXPECT_EQ(boxPoint.x, -7.0f);
    EXPECT_EQ(triPoint.x, -7.0f);
    // The shape's triangle collision reports no contact for it.
    depth = 0;
    EXPECT_FALSE(box.CollideTriangle(kFloor, &depth, &boxPoint, &triPoint));
    EXPECT_EQ(depth, -FLT_MAX);
    EXPECT_EQ(boxPoint.x, -7.0f);
    EXPECT_EQ(triPoint.x, -7.0f);
}

TEST(KWBoxTriangleTest, ClipKeepsThePlaneSideWithinCapacity)
{
    const KWVector square[4] = {V(-1, 0, -1), V(1, 0, -1), V(1, 0, 1), V(-1, 0, 1)};
    KWVector out[kClipPolygonCapacity];
    int count = 0;
    ClipPolygonByPlane(square, 4, out, &count, kClipPolygonCapacity, {1, 0, 0, 0});  // keep x >= 0
    ASSERT_EQ(count, 4);
    for (int i = 0; i < count; ++i) EXPECT_GE(out[i].x, 0.0f);
    // Vertices alternating around a plane add a crossing each; the output stops at
    // the capacity instead of running past the buffer.
    KWVector zigzag[8];
    for (int i = 0; i < 8; ++i) zigzag[i] = V(i % 2 ? 1e-7f : -1e-7f, static_cast<float>(i), 0);
    ClipPolygonByPlane(zigzag, 8, out, &count, kClipPolygonCapacity, {1, 0, 0, 0});
    EXPECT_EQ(count, kClipPolygonCapacity);
}

// Over random boxes against random triangles (about half overlapping, some nearly
// parallel), the verdict and SeparatingAxisId equal the brute-force projections, and
// a contact's box point lies one unit from its triangle point.
TEST(KWBoxTriangleTest, RandomBoxesMatchBruteForceAxes)
{
    CollisionCaseGenerator gen(77);
    int compared = 0, overlapping = 0;
    for (int i = 0; i < 2000; ++i) {
        const TestSupport::ShapeTriangleCase c = gen.MixedCase(KWShapeType::OrientedBox, i);
        const BruteVerdict expect = BruteForce(c.shape, c.triangle);
        if (expect.closestMargin < 1e-3f) continue;  // on a boundary: rounding decides
        ++compared;
        KWSeparatingAxisResult result;
        const bool overlap = TestBoxTriangleOverlap(c.shape, c.triangle, &result);
        EXPECT_EQ(overlap, expect.separatingId == 0) << i;
        EXPECT_EQ(result.m_SeparatingAxisId, overlap ? -1 : expect.separatingId) << i;
        if (!overlap) continue;
        ++overlapping;
        KWVector boxPoint, triPoint;
        float depth;
        ASSERT_TRUE(CollideBoxTriangle(c.shape, c.triangle, &boxPoint, &triPoint, &depth)) << i;
        if (depth != -FLT_MAX) {
            EXPECT_GE(depth, 0.0f) << i;
            const KWVector d = boxPoint - triPoint;
            EXPECT_NEAR(Length3(d), 1.0f, 1e-5f) << i;
        }
    }
    EXPECT_GT(compared, 1500);
    EXPECT_GT(overlapping, 500);
}
