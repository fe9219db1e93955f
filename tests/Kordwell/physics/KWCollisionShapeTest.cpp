/*
 * Checks KWCollisionShape as a value whose type word decides how its four slots are read: sphere,
 * capsule, rounded rectangle or oriented box. The tests build shapes through the Make functions or
 * from a locator record, then query or transform them and compare the answers with hand-computed
 * numbers. Most shapes are a core (point, segment or rectangle) plus a radius, so distances run
 * between cores and penetration is the radius, or the sum of radii, minus that distance. Outputs
 * are prefilled with marker values, because which outputs a call leaves alone on a miss or an
 * unsupported type is part of what is tested.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <utility>

#include "Kordwell/physics/KWCollisionShape.h"

namespace {

// w defaults to 0; a test passes another w to see whether a call carries it through or clears it.
KWVector V(float x, float y, float z, float w = 0.0f) { return {x, y, z, w}; }

// Leaves w unchecked, so a test that cares about w compares it separately and exactly.
void ExpectXYZ(const KWVector& v, float x, float y, float z, float eps = 1e-5f)
{
    EXPECT_NEAR(v.x, x, eps);
    EXPECT_NEAR(v.y, y, eps);
    EXPECT_NEAR(v.z, z, eps);
}

// The plane y = 0 with its normal E0 x E1 up: x, z in [0, 2], x + z <= 2.
const KWTriangle kUpFloor = {V(0, 0, 0), V(0, 0, 2), V(2, 0, 0)};

// No expected result has a component of -7, so finding it after a call means the output was not
// written.
const KWVector kSentinel = {-7, -7, -7, -7};

}  // namespace

TEST(KWCollisionShapeTest, BoundsPerType)
{
    // Each expected box is the core's extent widened by the radius. The capsule's axis points
    // down, so its y range must be sorted first: the core spans -2 to 0, and radius 1 makes it -3
    // to 1.
    struct Case {
        KWCollisionShape shape;
        KWVector lo, hi;
    } cases[] = {
        {KWCollisionShape::MakeSphere(V(1, 2, 3, 1), 0.5f), V(0.5f, 1.5f, 2.5f, 1), V(1.5f, 2.5f, 3.5f, 1)},
        {KWCollisionShape::MakeCapsule(V(0, 0, 0), V(0, -2, 0), 1.0f), V(-1, -3, -1), V(1, 1, 1)},
        {KWCollisionShape::MakeRoundedRectangle(V(0, 0, 0), V(2, 0, 0), V(0, 0, 1), 0.5f), V(-0.5f, -0.5f, -0.5f),
         V(2.5f, 0.5f, 1.5f)},
        {KWCollisionShape::MakeOrientedBox(V(1, 1, 1), V(1, 0, 0), V(0, 1, 0), V(1, 2, 3)), V(0, -1, -2), V(2, 3, 4)},
    };
    for (const Case& c : cases) {
        KWBox box;
        c.shape.GetBounds(&box);
        ExpectXYZ(box.m_Min, c.lo.x, c.lo.y, c.lo.z);
        ExpectXYZ(box.m_Max, c.hi.x, c.hi.y, c.hi.z);
        // The sphere row has w = 1 in its centre and expects exactly 1 in both corners: the radius
        // of 0.5 must widen x, y and z only.
        EXPECT_EQ(box.m_Min.w, c.lo.w);
        EXPECT_EQ(box.m_Max.w, c.hi.w);
    }
}

TEST(KWCollisionShapeTest, BoxCornersAxesAndPlacement)
{
    // The three half extents differ, so a mix-up between axes would show in the corners.
    KWCollisionShape box = KWCollisionShape::MakeOrientedBox(V(1, 2, 3), V(1, 0, 0), V(0, 1, 0), V(1, 2, 3));
    KWVector z;
    // Only X and Y are passed in; the third axis is derived as X cross Y, a direction with w = 0.
    ExpectXYZ(*box.GetAxis(&z, 2), 0, 0, 1);
    EXPECT_EQ(z.w, 0.0f);

    // The listed order: the face at -Z (-X-Y, +X-Y, +X+Y, -X+Y), then the same at +Z.
    const float sx[8] = {-1, 1, 1, -1, -1, 1, 1, -1}, sy[8] = {-1, -1, 1, 1, -1, -1, 1, 1};
    const float sz[8] = {-1, -1, -1, -1, 1, 1, 1, 1};
    KWVector corners[8];
    box.GetBoxCorners(corners);
    // Corner = centre + sign * half extent on each axis: corner 0 is (0, 0, 0) and corner 6 is (2,
    // 4, 6).
    for (int i = 0; i < 8; ++i) ExpectXYZ(corners[i], 1 + sx[i], 2 + 2 * sy[i], 3 + 3 * sz[i]);

    // Translation moves only the centre.
    KWMatrix move = KWMatrix::Identity();
    move.SetRow(3, {5, 0, 0, 1});
    KWCollisionShape moved = box;
    moved.Transform(move);
    ExpectXYZ(moved.m_Slots[0], 6, 2, 3);
    EXPECT_EQ(moved.m_Slots[0].w, 0.0f);
    // 48 bytes are slots 1 to 3 at 16 bytes each: both axes, the extents and whatever shares those
    // slots must not change by a single bit.
    EXPECT_EQ(std::memcmp(&moved.m_Slots[1], &box.m_Slots[1], 48), 0);

    // Rotation +90 degrees about y turns X to -Z and Y stays; the derived Z turns to +X.
    // The corners keep their order: each is the old corner placed by the matrix.
    KWMatrix turn = KWMatrix::FromAxisAngle({0, 1, 0, 1.5707964f});
    turn.SetRow(3, {5, 0, 0, 1});
    KWCollisionShape turned = box;
    turned.Transform(turn);
    ExpectXYZ(turned.m_Slots[1], 0, 0, -1);
    ExpectXYZ(turned.m_Slots[2], 0, 1, 0);
    ExpectXYZ(*turned.GetAxis(&z, 2), 1, 0, 0);
    // Half extents are measured along the box's own axes, so a rotation must leave them as they
    // are.
    EXPECT_EQ(turned.m_Slots[3].x, 1.0f);
    EXPECT_EQ(turned.GetType(), 3);
    KWVector placed[8];
    turned.GetBoxCorners(placed);
    for (int i = 0; i < 8; ++i) {
        // w = 1 makes the matrix's translation apply to the corner. Corner 6, (2, 4, 6), turns to
        // (6, 4, -2) and moves to (11, 4, -2).
        const KWVector expect = TransformVector4({corners[i].x, corners[i].y, corners[i].z, 1}, turn);
        ExpectXYZ(placed[i], expect.x, expect.y, expect.z, 1e-4f);
    }

    // Other types: points as points, direction slots as vectors.
    KWCollisionShape capsule = KWCollisionShape::MakeCapsule(V(1, 0, 0, 1), V(0, 0, 2), 0.5f);
    capsule.Transform(turn);
    // The start (1, 0, 0) turns to (0, 0, -1) and then moves by 5 in x; its w of 1 comes out as 0.
    ExpectXYZ(capsule.m_Slots[0], 5, 0, -1);
    // The axis turns but takes no translation; treated as a point it would end at (7, 0, 0).
    ExpectXYZ(capsule.m_Slots[1], 2, 0, 0);
    EXPECT_EQ(capsule.m_Slots[0].w, 0.0f);
    EXPECT_EQ(capsule.m_Slots[2].x, 0.5f);
    KWCollisionShape rectangle = KWCollisionShape::MakeRoundedRectangle(V(1, 0, 0), V(2, 0, 0), V(0, 0, 1), 0.5f);
    rectangle.Transform(turn);
    ExpectXYZ(rectangle.m_Slots[0], 5, 0, -1);
    ExpectXYZ(rectangle.m_Slots[1], 0, 0, -2);
    ExpectXYZ(rectangle.m_Slots[2], 1, 0, 0);
}

TEST(KWCollisionShapeTest, RadiusCentreAndClosestCorePoint)
{
    struct Case {
        KWCollisionShape shape;
        float radius;
    } radii[] = {
        {KWCollisionShape::MakeSphere(V(0, 0, 0), 1.5f), 1.5f},
        {KWCollisionShape::MakeCapsule(V(0, 0, 0), V(1, 0, 0), 0.25f), 0.25f},
        {KWCollisionShape::MakeRoundedRectangle(V(0, 0, 0), V(1, 0, 0), V(0, 1, 0), 0.75f), 0.75f},
        {KWCollisionShape::MakeOrientedBox(V(3, 3, 3), V(1, 0, 0), V(0, 1, 0), V(2, 0.5f, 1)), 0.5f},
        {KWCollisionShape::MakeOrientedBox(V(3, 3, 3), V(1, 0, 0), V(0, 1, 0), V(0.7f, 0.7f, 0.7f)), 0.7f},
    };
    // Compared exactly: the radius is a stored value or the smallest extent handed back, with no
    // arithmetic to round it.
    for (const Case& c : radii) EXPECT_EQ(c.shape.GetRadius(), c.radius);
    // A box's smallest half extent, whichever axis it lies on.
    for (const auto& [extents, radius] : {std::pair{V(0.25f, 0.5f, 1), 0.25f}, std::pair{V(2, 1, 0.3f), 0.3f}}) {
        const KWCollisionShape box = KWCollisionShape::MakeOrientedBox(V(3, 3, 3), V(1, 0, 0), V(0, 1, 0), extents);
        EXPECT_EQ(box.GetRadius(), radius) << extents.x;
    }

    KWVector centre;
    ExpectXYZ(*radii[3].shape.GetCentre(&centre), 0, 0, 0);  // a box answers zero, not its centre
    EXPECT_EQ(centre.w, 0.0f);
    const KWCollisionShape capsule = KWCollisionShape::MakeCapsule(V(1, 2, 3, 0.5f), V(2, 0, 0), 1);
    // GetCentre passes on the w the capsule was made with, whereas Transform clears it.
    EXPECT_EQ(capsule.GetCentre(&centre)->w, 0.5f);

    KWVector out = kSentinel;
    radii[0].shape.GetClosestCorePoint(V(9, 9, 9), &out);
    ExpectXYZ(out, 0, 0, 0);
    // The core runs from (1, 2, 3) to (3, 2, 3), and the projection onto it is clamped to its
    // ends. For this point the parameter is (0 - 1) * 2 / 4 = -0.5, which clamps to the start; the
    // next two give 0.5, the middle, and 3, clamped to the end.
    capsule.GetClosestCorePoint(V(0, 0, 0), &out);
    ExpectXYZ(out, 1, 2, 3);
    capsule.GetClosestCorePoint(V(2, 5, 5), &out);
    ExpectXYZ(out, 2, 2, 3);
    capsule.GetClosestCorePoint(V(7, 0, 0), &out);
    ExpectXYZ(out, 3, 2, 3);
    // Each edge is clamped on its own: x = 0.25 stays, y = 5 drops to 1, and z = -3 falls away
    // because the core is flat.
    radii[2].shape.GetClosestCorePoint(V(0.25f, 5, -3), &out);
    ExpectXYZ(out, 0.25f, 1, 0);
    // A box has no core point to offer, so all 16 bytes of the output must stay as they were, w
    // included.
    out = kSentinel;
    radii[3].shape.GetClosestCorePoint(V(0, 0, 0), &out);
    EXPECT_EQ(std::memcmp(&out, &kSentinel, sizeof out), 0);
}

TEST(KWCollisionShapeTest, UnknownTypesDoNothing)
{
    // 4 lies just past the box's type 3 and -1 is negative. The last value has the bits of a NaN
    // if read as a float, so a copy or comparison that treated the word as a number could go wrong
    // on it.
    for (const int32_t type : {4, -1, 0x7fc00001}) {
        KWCollisionShape shape = KWCollisionShape::MakeSphere(V(1, 2, 3), 1);
        shape.SetType(type);
        const KWCollisionShape copy = shape;
        EXPECT_EQ(copy.GetType(), type);  // the type word survives copies bit for bit

        KWBox box = {kSentinel, kSentinel};
        shape.GetBounds(&box);
        EXPECT_EQ(box.m_Min.x, -7.0f);
        // A scale of 2 would change the centre if it were applied, so the comparison of the whole
        // shape would catch it.
        shape.Transform(KWMatrix::Scaling(2, 2, 2));
        EXPECT_EQ(std::memcmp(&shape, &copy, sizeof shape), 0);
        KWVector out = kSentinel, a = kSentinel, b = kSentinel;
        shape.GetClosestCorePoint(V(0, 0, 0), &out);
        EXPECT_EQ(out.x, -7.0f);
        float pen = 5.0f;
        EXPECT_EQ(shape.DistanceToTriangle(kUpFloor, &pen, &a, &b), -9999.0f);
        EXPECT_FALSE(shape.CollideTriangle(kUpFloor, &pen, &a, &b));
        // An unknown type leaves even the penetration alone, unlike a supported shape that misses,
        // which still writes a negative one.
        EXPECT_EQ(pen, 5.0f);
        EXPECT_EQ(a.x, -7.0f);
        EXPECT_EQ(b.x, -7.0f);
        // GetCentre and GetRadius have no "not written" answer: for an unknown type they give
        // zero.
        ExpectXYZ(*shape.GetCentre(&out), 0, 0, 0);
        EXPECT_EQ(shape.GetRadius(), 0.0f);
    }
}

TEST(KWCollisionShapeTest, ShapeAgainstTriangle)
{
    // Penetration is radius minus core distance. "capsule beside" starts at (3, 0, 3) and the
    // nearest triangle point is (1, 0, 1), so the distance is sqrt(8) and the result is negative.
    // In "rectangle above" every core point is equally near, so the row also fixes which of the
    // tied points is reported: the corner over the first vertex.
    struct Case {
        const char* name;
        KWCollisionShape shape;
        bool touches;
        float distance, penetration;
        KWVector shapePoint, trianglePoint;
    } cases[] = {
        // Exactly touching (penetration 0) counts.
        {"sphere touching", KWCollisionShape::MakeSphere(V(0.5f, 1, 0.5f), 1), true, 1, 0, V(0.5f, 1, 0.5f),
         V(0.5f, 0, 0.5f)},
        {"sphere apart", KWCollisionShape::MakeSphere(V(0.5f, 1.5f, 0.5f), 1), false, -9999, -0.5f, {}, {}},
        {"capsule, end dipping", KWCollisionShape::MakeCapsule(V(0.5f, 2, 0.5f), V(0, -1.75f, 0), 0.5f), true, 0.25f,
         0.25f, V(0.5f, 0.25f, 0.5f), V(0.5f, 0, 0.5f)},
        {"capsule beside", KWCollisionShape::MakeCapsule(V(3, 0, 3), V(1, 0, 0), 0.5f), false, -9999, 0.5f - 2.8284271f,
         {}, {}},
        {"rectangle above", KWCollisionShape::MakeRoundedRectangle(V(0, 0.25f, 0), V(1, 0, 0), V(0, 0, 1), 0.5f), true,
         0.25f, 0.25f, V(0, 0.25f, 0), V(0, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        float pen = 99;
        KWVector a = kSentinel, b = kSentinel;
        const float d = c.shape.DistanceToTriangle(kUpFloor, &pen, &a, &b);
        EXPECT_NEAR(d, c.distance, 1e-5f);
        EXPECT_NEAR(pen, c.penetration, 1e-5f);
        if (c.touches) {
            // The shape's point lies on its core, not on its surface: the touching sphere reports
            // its centre at y = 1.
            ExpectXYZ(a, c.shapePoint.x, c.shapePoint.y, c.shapePoint.z);
            ExpectXYZ(b, c.trianglePoint.x, c.trianglePoint.y, c.trianglePoint.z);
            EXPECT_EQ(a.w, 0.0f);
            EXPECT_EQ(b.w, 0.0f);
        } else {
            // On a miss the penetration is written but the two points are not, so a caller must
            // not read them.
            EXPECT_EQ(a.x, -7.0f);
            EXPECT_EQ(b.x, -7.0f);
        }
        KWVector a2 = kSentinel, b2 = kSentinel;
        float pen2 = 99;
        EXPECT_EQ(c.shape.CollideTriangle(kUpFloor, &pen2, &a2, &b2), c.touches);
        // Both entry points must agree exactly on the penetration, for hits and misses alike.
        EXPECT_EQ(pen2, pen);
    }

    // The distance does not handle boxes: -9999 and nothing written.
    const KWCollisionShape box = KWCollisionShape::MakeOrientedBox(V(0.5f, 0.2f, 0.5f), V(1, 0, 0), V(0, 1, 0),
                                                                   V(0.25f, 0.25f, 0.25f));
    float pen = 99;
    KWVector a = kSentinel, b = kSentinel;
    EXPECT_EQ(box.DistanceToTriangle(kUpFloor, &pen, &a, &b), -9999.0f);
    EXPECT_EQ(pen, 99.0f);
    EXPECT_EQ(a.x, -7.0f);
    EXPECT_EQ(b.x, -7.0f);
    // CollideTriangle hands it to the box test.
    EXPECT_TRUE(box.CollideTriangle(kUpFloor, &pen, &a, &b));
    // The box's lowest face is at 0.2 - 0.25 = -0.05, which is 0.05 below the floor.
    EXPECT_NEAR(pen, 0.05f, 1e-5f);
}

// Sphere and capsule pairs: the overlap, the contact it reports and the core distance.
TEST(KWCollisionShapeTest, RoundPairsOverlapAndContact)
{
    const KWCollisionShape sphere = KWCollisionShape::MakeSphere(V(0, 0, 0), 1.0f);
    // A capsule along x from (1.5, 2, 0) to (5.5, 2, 0): its nearest point to the
    // origin is its start.
    const KWCollisionShape capsule = KWCollisionShape::MakeCapsule(V(1.5f, 2, 0), V(4, 0, 0), 0.5f);
    // Two crossing capsules: along x at y = 0 and along z at y = 1.
    const KWCollisionShape capX = KWCollisionShape::MakeCapsule(V(-2, 0, 0), V(4, 0, 0), 0.6f);
    const KWCollisionShape capZ = KWCollisionShape::MakeCapsule(V(0, 1, -2), V(0, 0, 4), 0.6f);
    // The vector leads from a's nearest core point to b's, so swapping the pair negates it: (0,
    // 1.5, 0) to (1.5, 2, 0) gives (1.5, 0.5, 0). Unlike the triangle test, exact touching is no
    // overlap here. The crossing capsules have radii adding up to 1.2, hence a hit at distance 1
    // and a miss at 1.3.
    struct Case {
        KWCollisionShape a, b;
        bool overlap;
        float distance;
        KWVector vector;
    } cases[] = {
        {sphere, KWCollisionShape::MakeSphere(V(1.5f, 0, 0), 0.6f), true, 1.5f, V(1.5f, 0, 0)},
        {sphere, KWCollisionShape::MakeSphere(V(1.6f, 0, 0), 0.6f), false, 1.6f, {}},  // exactly touching
        {sphere, capsule, false, 2.5f, {}},
        {KWCollisionShape::MakeSphere(V(0, 1.5f, 0), 1.2f), capsule, true, std::sqrt(2.5f), V(1.5f, 0.5f, 0)},
        {capsule, KWCollisionShape::MakeSphere(V(0, 1.5f, 0), 1.2f), true, std::sqrt(2.5f), V(-1.5f, -0.5f, 0)},
        {KWCollisionShape::MakeSphere(V(3, 1.5f, 0), 0.6f), capsule, true, 0.5f, V(0, 0.5f, 0)},  // over its middle
        {capsule, KWCollisionShape::MakeSphere(V(3, 1.5f, 0), 0.6f), true, 0.5f, V(0, -0.5f, 0)},
        {capX, capZ, true, 1.0f, V(0, 1, 0)},
        {capX, KWCollisionShape::MakeCapsule(V(0, 1.3f, -2), V(0, 0, 4), 0.6f), false, 1.3f, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        EXPECT_EQ(KWCollisionShape::Overlaps(c.a, c.b), c.overlap);
        // This distance is between cores, without the radii, and is valid for a miss too, where
        // DistanceToTriangle would return -9999.
        EXPECT_NEAR(KWCollisionShape::Distance(c.a, c.b), c.distance, 1e-5f);
        KWShapeContact contact{-1, -1, -1, kSentinel};
        EXPECT_EQ(KWCollisionShape::Contact(c.a, c.b, &contact), c.overlap);
        if (!c.overlap) {
            // The -1 put in beforehand must survive a miss.
            EXPECT_EQ(contact.m_Depth, -1.0f);
            continue;
        }
        EXPECT_EQ(contact.m_RadiusA, c.a.GetSphereRadius());
        EXPECT_EQ(contact.m_RadiusB, c.b.GetSphereRadius());
        // For the first row this is 1 + 0.6 - 1.5 = 0.1.
        EXPECT_NEAR(contact.m_Depth, c.a.GetSphereRadius() + c.b.GetSphereRadius() - c.distance, 1e-5f);
        ExpectXYZ(contact.m_Vector, c.vector.x, c.vector.y, c.vector.z);
    }
    // Other types never overlap, even in the same place.
    const KWCollisionShape box = KWCollisionShape::MakeOrientedBox(V(0, 0, 0), V(1, 0, 0), V(0, 1, 0), V(1, 1, 1));
    KWShapeContact contact{};
    EXPECT_FALSE(KWCollisionShape::Overlaps(sphere, box));
    EXPECT_FALSE(KWCollisionShape::Overlaps(KWCollisionShape::MakeNone(), sphere));
    EXPECT_FALSE(KWCollisionShape::Contact(box, sphere, &contact));
}

TEST(KWCollisionShapeTest, GeometryRecordsAndAccessors)
{
    KWLocatorRecord record{};
    record.m_Position = V(1, 2, 3, 1);
    // The identity quaternion, so the capsule below stands along y.
    record.m_Rotation = {0, 0, 0, 1};
    record.m_Size[0] = 0.75f;  // sphere radius; capsule half-length
    record.m_Size[1] = 0.25f;  // capsule radius
    KWCollisionShape s = KWCollisionShape::FromGeometry(record);
    EXPECT_TRUE(s.IsType(KWShapeType::Sphere));
    ExpectXYZ(s.m_Slots[0], 1, 2, 3);
    EXPECT_EQ(s.m_Slots[0].w, 0.0f);
    EXPECT_EQ(s.GetSphereRadius(), 0.75f);

    // The same record now reads differently: m_Size[0] turns from a radius into a half-length.
    record.m_Kind = KWLocatorRecord::kKindCapsule;
    s = KWCollisionShape::FromGeometry(record);
    EXPECT_TRUE(s.IsType(KWShapeType::Capsule));
    // The start is the record's position moved down by the half-length, 2 - 0.75 = 1.25, and the
    // axis covers the full length, 1.5.
    ExpectXYZ(s.m_Slots[0], 1, 1.25f, 3);
    ExpectXYZ(s.m_Slots[1], 0, 1.5f, 0);
    EXPECT_EQ(s.GetSphereRadius(), 0.25f);

    // The capsule keeps its form: a new radius and start, the same axis.
    s.SetSphereRadius(0.5f);
    // This places the start of the capsule, not its middle: the core now runs from y = 5 to y =
    // 6.5.
    s.SetCentre(V(4, 5, 6, 1));
    EXPECT_TRUE(s.IsType(KWShapeType::Capsule));
    EXPECT_EQ(s.GetSphereRadius(), 0.5f);
    ExpectXYZ(s.m_Slots[0], 4, 5, 6);
    ExpectXYZ(s.m_Slots[1], 0, 1.5f, 0);

    // Other types become spheres.
    KWCollisionShape none = KWCollisionShape::MakeNone();
    EXPECT_TRUE(none.IsType(KWShapeType::None));
    EXPECT_EQ(none.GetSphereRadius(), 0.0f);
    // Setting a centre is enough to turn the empty shape into a sphere, whose radius stays 0 until
    // it is set.
    none.SetCentre(V(1, 1, 1));
    EXPECT_TRUE(none.IsType(KWShapeType::Sphere));
    EXPECT_EQ(none.GetSphereRadius(), 0.0f);
    KWCollisionShape box = KWCollisionShape::MakeOrientedBox(V(2, 0, 0), V(1, 0, 0), V(0, 1, 0), V(1, 1, 1));
    // GetSphereRadius gives 0 for a box, while GetRadius would give its smallest half extent.
    EXPECT_EQ(box.GetSphereRadius(), 0.0f);
    box.SetSphereRadius(2.0f);
    EXPECT_TRUE(box.IsType(KWShapeType::Sphere));
    EXPECT_EQ(box.GetSphereRadius(), 2.0f);
    // The conversion keeps slot 0, so the new sphere sits where the box was centred.
    ExpectXYZ(box.m_Slots[0], 2, 0, 0);
}
