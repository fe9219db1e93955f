#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>

#include "Kordwell/physics/KWCollisionShape.h"

namespace {

KWVector V(float x, float y, float z, float w = 0.0f) { return {x, y, z, w}; }

void ExpectXYZ(const KWVector& v, float x, float y, float z, float eps = 1e-5f)
{
    EXPECT_NEAR(v.x, x, eps);
    EXPECT_NEAR(v.y, y, eps);
    EXPECT_NEAR(v.z, z, eps);
}

// The plane y = 0 with its normal E0 x E1 up: x, z in [0, 2], x + z <= 2.
const KWTriangle kUpFloor = {V(0, 0, 0), V(0, 0, 2), V(2, 0, 0)};

const KWVector kSentinel = {-7, -7, -7, -7};

}  // namespace

TEST(KWCollisionShapeTest, BoundsPerType)
{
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
        EXPECT_EQ(box.m_Min.w, c.lo.w);
        EXPECT_EQ(box.m_Max.w, c.hi.w);
    }
}

TEST(KWCollisionShapeTest, BoxCornersAxesAndPlacement)
{
    KWCollisionShape box = KWCollisionShape::MakeOrientedBox(V(1, 2, 3), V(1, 0, 0), V(0, 1, 0), V(1, 2, 3));
    KWVector z;
    ExpectXYZ(*box.GetAxis(&z, 2), 0, 0, 1);
    EXPECT_EQ(z.w, 0.0f);

    // The listed order: the face at -Z (-X-Y, +X-Y, +X+Y, -X+Y), then the same at +Z.
    const float sx[8] = {-1, 1, 1, -1, -1, 1, 1, -1}, sy[8] = {-1, -1, 1, 1, -1, -1, 1, 1};
    const float sz[8] = {-1, -1, -1, -1, 1, 1, 1, 1};
    KWVector corners[8];
    box.GetBoxCorners(corners);
    for (int i = 0; i < 8; ++i) ExpectXYZ(corners[i], 1 + sx[i], 2 + 2 * sy[i], 3 + 3 * sz[i]);

    // Translation moves only the centre.
    KWMatrix move = KWMatrix::Identity();
    move.SetRow(3, {5, 0, 0, 1});
    KWCollisionShape moved = box;
    moved.Transform(move);
    ExpectXYZ(moved.m_Slots[0], 6, 2, 3);
    EXPECT_EQ(moved.m_Slots[0].w, 0.0f);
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
    EXPECT_EQ(turned.m_Slots[3].x, 1.0f);
    EXPECT_EQ(turned.GetType(), 3);
    KWVector placed[8];
    turned.GetBoxCorners(placed);
    for (int i = 0; i < 8; ++i) {
        const KWVector expect = TransformVector4({corners[i].x, corners[i].y, corners[i].z, 1}, turn);
        ExpectXYZ(placed[i], expect.x, expect.y, expect.z, 1e-4f);
    }

    // Other types: points as points, direction slots as vectors.
    KWCollisionShape capsule = KWCollisionShape::MakeCapsule(V(1, 0, 0, 1), V(0, 0, 2), 0.5f);
    capsule.Transform(turn);
    ExpectXYZ(capsule.m_Slots[0], 5, 0, -1);
    ExpectXYZ(capsule.m_Slots[1], 2, 0, 0);
    EXPECT_EQ(capsule.m_Slots[0].w, 0.0f);
    EXPECT_EQ(capsule.m_Slots[2].x, 0.5f);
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
    for (const Case& c : radii) EXPECT_EQ(c.shape.GetRadius(), c.radius);

    KWVector centre;
    ExpectXYZ(*radii[3].shape.GetCentre(&centre), 0, 0, 0);  // a box answers zero, not its centre
    EXPECT_EQ(centre.w, 0.0f);
    const KWCollisionShape capsule = KWCollisionShape::MakeCapsule(V(1, 2, 3, 0.5f), V(2, 0, 0), 1);
    EXPECT_EQ(capsule.GetCentre(&centre)->w, 0.5f);

    KWVector out = kSentinel;
    radii[0].shape.GetClosestCorePoint(V(9, 9, 9), &out);
    ExpectXYZ(out, 0, 0, 0);
    capsule.GetClosestCorePoint(V(0, 0, 0), &out);
    ExpectXYZ(out, 1, 2, 3);
    capsule.GetClosestCorePoint(V(2, 5, 5), &out);
    ExpectXYZ(out, 2, 2, 3);
    capsule.GetClosestCorePoint(V(7, 0, 0), &out);
    ExpectXYZ(out, 3, 2, 3);
    radii[2].shape.GetClosestCorePoint(V(0.25f, 5, -3), &out);
    ExpectXYZ(out, 0.25f, 1, 0);
    out = kSentinel;
    radii[3].shape.GetClosestCorePoint(V(0, 0, 0), &out);
    EXPECT_EQ(std::memcmp(&out, &kSentinel, sizeof out), 0);
}

TEST(KWCollisionShapeTest, UnknownTypesDoNothing)
{
    for (const int32_t type : {4, -1, 0x7fc00001}) {
        KWCollisionShape shape = KWCollisionShape::MakeSphere(V(1, 2, 3), 1);
        shape.SetType(type);
        const KWCollisionShape copy = shape;
        EXPECT_EQ(copy.GetType(), type);  // the type word survives copies bit for bit

        KWBox box = {kSentinel, kSentinel};
        shape.GetBounds(&box);
        EXPECT_EQ(box.m_Min.x, -7.0f);
        shape.Transform(KWMatrix::Scaling(2, 2, 2));
        EXPECT_EQ(std::memcmp(&shape, &copy, sizeof shape), 0);
        KWVector out = kSentinel, a = kSentinel, b = kSentinel;
        shape.GetClosestCorePoint(V(0, 0, 0), &out);
        EXPECT_EQ(out.x, -7.0f);
        float pen = 5.0f;
        EXPECT_EQ(shape.DistanceToTriangle(kUpFloor, &pen, &a, &b), -9999.0f);
        EXPECT_FALSE(shape.CollideTriangle(kUpFloor, &pen, &a, &b));
        EXPECT_EQ(pen, 5.0f);
        EXPECT_EQ(a.x, -7.0f);
        EXPECT_EQ(b.x, -7.0f);
        ExpectXYZ(*shape.GetCentre(&out), 0, 0, 0);
        EXPECT_EQ(shape.GetRadius(), 0.0f);
    }
}

TEST(KWCollisionShapeTest, ShapeAgainstTriangle)
{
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
            ExpectXYZ(a, c.shapePoint.x, c.shapePoint.y, c.shapePoint.z);
            ExpectXYZ(b, c.trianglePoint.x, c.trianglePoint.y, c.trianglePoint.z);
            EXPECT_EQ(a.w, 0.0f);
            EXPECT_EQ(b.w, 0.0f);
        } else {
            EXPECT_EQ(a.x, -7.0f);
            EXPECT_EQ(b.x, -7.0f);
        }
        KWVector a2 = kSentinel, b2 = kSentinel;
        float pen2 = 99;
        EXPECT_EQ(c.shape.CollideTriangle(kUpFloor, &pen2, &a2, &b2), c.touches);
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
    EXPECT_NEAR(pen, 0.05f, 1e-5f);
}
