#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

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
    // Exactly touching from the front (s = 0) still overlaps, with depth 0.
    result = KWSeparatingAxisResult{};
    EXPECT_TRUE(TestTriangleNormalAxis(-4.0f, 4.0f, V(0, 16, 0), 1, &result));
    EXPECT_EQ(result.m_AxisId, 1);
    EXPECT_EQ(result.m_Depth, 0.0f);
    ExpectXYZ(result.m_Axis, 0, -1, 0);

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
        {1.0f, 2.0f, 1.0f, V(0, 0, 1), true, 0.0f},    // touching on the high side: overlap 0
        {-2.0f, -1.0f, 1.0f, V(0, 0, 1), true, 0.0f},  // touching on the low side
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
    // Exactly two thirds: 1.5 x 0.25 is not below 0.375.
    r.m_Depth = 0.375f;
    r.m_AxisId = 2;
    EXPECT_TRUE(TestEdgeCrossAxis(0.75f, 2.0f, 1.0f, V(0, 0, 1), 7, &r));
    EXPECT_EQ(r.m_AxisId, 2);
    EXPECT_EQ(r.m_Depth, 0.375f);
    EXPECT_FALSE(TestEdgeCrossAxis(1.5f, 3.0f, 1.0f, V(0, 0, 1), 7, &r));
    EXPECT_FALSE(TestBoxFaceAxis(-3, -2, -2.5f, 1.0f, V(1, 0, 0), 2, &r));

    // A box face axis: the smaller of the overlaps past the face (lo) and past the
    // opposite face (hi), +A for lo and for a tie, -A for hi; touching is no gap.
    struct FaceCase {
        float p0, p1, p2;
        bool overlaps;
        float x, depth;  // the recorded axis's x and depth
    } faceCases[] = {
        {-0.2f, 0.5f, 0.1f, true, 1.0f, 1.2f},
        {-0.5f, 0.2f, 0.1f, true, -1.0f, 1.2f},
        {-0.1f, 0.1f, 0.0f, true, 1.0f, 1.1f},   // a tie takes +A
        {1.0f, 2.0f, 1.5f, true, 1.0f, 0.0f},    // touching the +A face
        {-2.0f, -1.0f, -1.5f, true, -1.0f, 0.0f},// touching the -A face
        {2.5f, 3.0f, 4.0f, false, 0.0f, FLT_MAX},
        {-3.0f, -2.0f, -2.5f, false, 0.0f, FLT_MAX},
    };
    for (const FaceCase& c : faceCases) {
        SCOPED_TRACE(testing::Message() << c.p0 << " " << c.p1 << " " << c.p2);
        KWSeparatingAxisResult f;
        EXPECT_EQ(TestBoxFaceAxis(c.p0, c.p1, c.p2, 1.0f, V(1, 0, 0), 3, &f), c.overlaps);
        EXPECT_EQ(f.m_AxisId, c.overlaps ? 3 : 0);
        EXPECT_NEAR(f.m_Axis.x, c.x, 1e-6f);
        EXPECT_NEAR(f.m_Depth, c.depth, 1e-6f);
    }
}

// Face contacts, each on the axis it is decided by: the triangle's normal (id 1) with
// the box face turned toward it clipped to the triangle, or a box face (ids 2-4) with
// the triangle clipped to the box. The box point lies one unit from the triangle
// point along minus the axis.
TEST(KWBoxTriangleTest, FaceContactsPerAxis)
{
    struct Case {
        const char* name;
        KWCollisionShape box;
        KWTriangle tri;
        int32_t id;
        float depth;
        KWVector triPoint, axis;
    } cases[] = {
        {"floor: the box's Y face", AxisBox(V(0.5f, 0.15f, -0.25f), 0.25f), kFloor, 1, 0.1f, V(0.5f, 0, -0.25f),
         V(0, -1, 0)},
        {"wall facing +x: the box's X face", AxisBox(V(0.15f, 0.5f, 0.3f), 0.25f),
         {V(0, -1, -1), V(0, 4, 0), V(0, 0, 4)}, 1, 0.1f, V(0, 0.5f, 0.3f), V(-1, 0, 0)},
        {"wall facing +z: the box's Z face", AxisBox(V(0.5f, 0.3f, 0.15f), 0.25f),
         {V(-1, -1, 0), V(4, 0, 0), V(0, 4, 0)}, 1, 0.1f, V(0.5f, 0.3f, 0), V(0, 0, -1)},
        // Over the floor's edge x + z = 2 only the corners (0.75, 0.75), (1.25, 0.75) and
        // (0.75, 1.25) of the bottom face remain, each 0.1 deep: their mean.
        {"floor: the bottom face clipped by an edge", AxisBox(V(1, 0.15f, 1), 0.25f), kFloor, 1, 0.1f,
         V(2.75f / 3, 0, 2.75f / 3), V(0, -1, 0)},
        // Over the floor's edge from V0 to V2 (z = -1) the bottom face keeps its half
        // z >= -1: corners at z = -0.75 and crossings at z = -1, each 0.1 deep.
        {"floor: the bottom face clipped by the edge V0 V2", AxisBox(V(0.5f, 0.15f, -1), 0.25f), kFloor, 1, 0.1f,
         V(0.5f, 0, -0.875f), V(0, -1, 0)},
        {"a tip into the +X face", AxisBox(V(0, 0, 0), 1), {V(0.8f, 0, 0), V(1.4f, -1, 0), V(1.4f, 1, 0)}, 2, 0.2f,
         V(0.8f, 0, 0), V(1, 0, 0)},
        {"a tip into the -Z face", AxisBox(V(0, 0, 0), 1), {V(0, 0, -0.8f), V(0, -1, -1.4f), V(0, 1, -1.4f)}, 4,
         0.2f, V(0, 0, -0.8f), V(0, 0, -1)},
        // A wide wall 0.8 along +X from a box away from the origin: the part inside the
        // box is cut by both side slabs (Y and Z) down to the square of the +X face,
        // every corner 0.2 deep, so the point is the face's centre moved in to the wall.
        {"a wide wall through the +X face, clipped by both side slabs", AxisBox(V(10, 20, 30), 1),
         {V(10.8f, 17, 27), V(0, 10, 0), V(0, 0, 10)}, 2, 0.2f, V(10.8f, 20, 30), V(1, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KWSeparatingAxisResult result;
        ASSERT_TRUE(TestBoxTriangleOverlap(c.box, c.tri, &result));
        EXPECT_EQ(result.m_AxisId, c.id);
        ExpectXYZ(result.m_Axis, c.axis.x, c.axis.y, c.axis.z);
        KWVector boxPoint = kSentinel, triPoint = kSentinel;
        float depth = 0;
        ASSERT_TRUE(CollideBoxTriangle(c.box, c.tri, &boxPoint, &triPoint, &depth));
        EXPECT_NEAR(depth, c.depth, 1e-5f);
        ExpectXYZ(triPoint, c.triPoint.x, c.triPoint.y, c.triPoint.z);
        ExpectXYZ(boxPoint, c.triPoint.x - c.axis.x, c.triPoint.y - c.axis.y, c.triPoint.z - c.axis.z);
    }
}

// An edge-pair contact (box axis m x triangle edge k, id 5 + 3m + k) is placed from the
// box edge along axis m through the corner farthest along the axis, at the nearest
// point of the triangle edge's line (edge 0 from V0, edge 1 from V2, edge 2 from V1) to
// it. With Z x E0 and the axis toward +x+y that is the edge at x = y = 1, whose nearest
// point on the triangle's edge line y = 2, z = 0 is (1, 2, 0).
TEST(KWBoxTriangleTest, EdgePairContactStartsAtTheCornerFarthestAlongTheAxis)
{
    const KWCollisionShape box = AxisBox(V(0, 0, 0), 1);
    const KWTriangle zE0 = {V(-3, 2, 0), V(8, 0, 0), V(0, 0, 3)};
    const float h = std::sqrt(0.5f);
    const struct {
        const char* name;
        int32_t id;
        KWTriangle tri;
        KWVector axis, point;
    } cases[] = {
        {"Z x E0, +x+y", 5 + 3 * 2 + 0, zE0, V(h, h, 0), V(1, 2, 0)},
        {"Z x E0, -x-y", 5 + 3 * 2 + 0, zE0, V(-h, -h, 0), V(-1, 2, 0)},
        {"Z x E0, +x-y", 5 + 3 * 2 + 0, zE0, V(h, -h, 0), V(1, 2, 0)},
        // The X edge at y = z = 1 against the line x = 0, y = 2 along z.
        {"X x E0", 5 + 0 + 0, {V(0, 2, -3), V(0, 0, 8), V(3, 0, 0)}, V(0, h, h), V(0, 2, 1)},
        // The Y edge at x = 1, z = 1 against the line (2, s, s): nearest at s = 1.
        {"Y x E0", 5 + 3 + 0, {V(2, -4, -4), V(0, 8, 8), V(0, 0, 3)}, V(h, 0, h), V(2, 1, 1)},
        // The Y edge at x = z = 1 against the line y = 5, z = 2 along x through V2.
        {"Y x E1", 5 + 3 + 1, {V(-3, 5, 2), V(0, 0, 3), V(8, 0, 0)}, V(h, 0, h), V(1, 5, 2)},
        // The Z edge at x = y = -1 against the line y = -2, z = 0 along x through V1.
        {"Z x (E1 - E0)", 5 + 6 + 2, {V(0, -5, 3), V(-5, 3, -3), V(5, 3, -3)}, V(-h, -h, 0), V(-1, -2, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KWSeparatingAxisResult result;
        result.m_Axis = c.axis;
        result.m_AxisId = c.id;
        result.m_Depth = 0.3f;
        KWVector triPoint = kSentinel;
        EXPECT_FLOAT_EQ(ComputeBoxTriangleContact(box, c.tri, &result, &triPoint), 0.3f);
        ExpectXYZ(triPoint, c.point.x, c.point.y, c.point.z);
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

    // Each vertex on the kept side (the plane included) after the previous one, then
    // a crossing where the edge from the previous vertex passes through the plane.
    const KWVector triangle[3] = {V(0, 0, 0), V(1, 0, 0), V(0, 0, 1)};
    const KWVector slanted[3] = {V(0, 0, 0), V(2, 4, 6), V(0, 2, 0)};
    const struct {
        const char* name;
        const KWVector* in;
        int n;
        KWVector plane;
        std::vector<KWVector> expected;
    } clips[] = {
        {"x >= 0", square, 4, {1, 0, 0, 0}, {V(0, 0, -1), V(1, 0, -1), V(1, 0, 1), V(0, 0, 1)}},
        {"x <= 0.5", square, 4, {-1, 0, 0, 0.5f}, {V(-1, 0, 1), V(-1, 0, -1), V(0.5f, 0, -1), V(0.5f, 0, 1)}},
        {"two vertices on the plane are kept", triangle, 3, {1, 0, 0, 0}, {V(0, 0, 1), V(0, 0, 0), V(1, 0, 0)}},
        {"all behind", square, 4, {0, 1, 0, -1}, {}},
        // x + y + z <= 3: the edge to (2, 4, 6) crosses at a quarter of its length, the
        // edge back from it at nine tenths.
        {"a slanted plane crossed in all three coordinates", slanted, 3, {-1, -1, -1, 3},
         {V(0, 2, 0), V(0, 0, 0), V(0.5f, 1, 1.5f), V(0.2f, 2.2f, 0.6f)}},
    };
    for (const auto& c : clips) {
        SCOPED_TRACE(c.name);
        ClipPolygonByPlane(c.in, c.n, out, &count, kClipPolygonCapacity, c.plane);
        ASSERT_EQ(count, int(c.expected.size()));
        for (int i = 0; i < count; ++i) ExpectXYZ(out[i], c.expected[size_t(i)].x, c.expected[size_t(i)].y, c.expected[size_t(i)].z);
    }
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
