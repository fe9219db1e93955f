#include <gtest/gtest.h>

#include <cmath>

#include "Kordwell/physics/KWCollisionList.h"
#include "Kordwell/physics/KWCollisionShape.h"

namespace {

KWVector V(float x, float y, float z) { return {x, y, z, 0.0f}; }

KWMatrix Translation(float x, float y, float z)
{
    KWMatrix m = KWMatrix::Identity();
    m.SetRow(3, {x, y, z, 1});
    return m;
}

}  // namespace

// The pools: Init takes them, the destructor gives them back; a copy shares them and
// gives nothing back; a list started while another holds them gets no room at all.
TEST(KWCollisionListTest, SharedPools)
{
    {
        KWCollisionList outer;
        outer.Init();
        EXPECT_EQ(outer.m_Capacity, 64u);
        EXPECT_EQ(outer.m_ContactCapacity, 512u);
        EXPECT_EQ(outer.m_Levels.m_LevelFlags, 0u);
        outer.m_Count = 2;
        outer.m_Candidates[1].m_SubIndex = 42;
        outer.m_ContactCount = 1;
        outer.m_Contacts[0].m_Depth = 0.5f;
        {
            KWCollisionList copy(outer);  // a swept step's copy gathers into the same pools
            EXPECT_EQ(copy.m_Candidates, outer.m_Candidates);
            EXPECT_EQ(copy.m_Capacity, 64u);
            EXPECT_EQ(copy.m_ContactCapacity, 512u);
            EXPECT_EQ(copy.m_Count, 2u);
        }
        KWCollisionList nested;  // say, from a contact callback
        nested.Init();
        EXPECT_EQ(nested.m_Capacity, 0u);
        EXPECT_EQ(nested.m_ContactCapacity, 0u);
        EXPECT_TRUE(nested.IsFull());
        EXPECT_FALSE(nested.HasContactRoom());
        nested.ComputeBoundingSphere(KWMatrix::Identity(), 4);
        // The holder's records are intact.
        EXPECT_EQ(outer.m_Candidates[1].m_SubIndex, 42);
        EXPECT_EQ(outer.m_Contacts[0].m_Depth, 0.5f);
    }
    KWCollisionList next;
    next.Init();
    EXPECT_EQ(next.m_Capacity, 64u);
    EXPECT_EQ(next.m_Count, 0u);
    EXPECT_TRUE(next.HasContactRoom());
}

TEST(KWCollisionListTest, BoundingSphereAndFarthestExtent)
{
    KWCollisionList list;
    list.Init();
    const KWMatrix place = Translation(10, 0, 0);

    struct Case {
        const char* name;
        KWCollisionShape shape;
        KWVector centre;
        float radius;
    } cases[] = {
        {"sphere", KWCollisionShape::MakeSphere(V(0, 1, 0), 0.5f), V(10, 1, 0), 0.5f},
        // A capsule: its middle, half its length plus its radius.
        {"capsule", KWCollisionShape::MakeCapsule(V(0, 0, 0), V(0, 4, 0), 0.5f), V(10, 2, 0), 2.5f},
        {"box: its half diagonal",
         KWCollisionShape::MakeOrientedBox(V(0, 0, 1), V(1, 0, 0), V(0, 1, 0), V(1, 2, 2)), V(10, 0, 1), 3.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        list.m_pShapes = &c.shape;
        list.m_ShapeCount = 1;
        list.ComputeBoundingSphere(place, 4);
        EXPECT_NEAR(list.m_QueryCentre.x, c.centre.x, 1e-5f);
        EXPECT_NEAR(list.m_QueryCentre.y, c.centre.y, 1e-5f);
        EXPECT_NEAR(list.m_QueryCentre.z, c.centre.z, 1e-5f);
        EXPECT_EQ(list.m_QueryCentre.w, 0.0f);
        EXPECT_NEAR(list.m_QueryRadius, c.radius, 1e-5f);
    }

    // Farthest extents from a centre at the origin.
    KWCollisionShape shapes[3] = {
        KWCollisionShape::MakeSphere(V(3, 0, 0), 1),                                         // 4
        KWCollisionShape::MakeCapsule(V(0, -1, 0), V(0, -4, 0), 0.5f),                      // end 5 away: 5.5
        KWCollisionShape::MakeOrientedBox(V(0, 0, 2), V(1, 0, 0), V(0, 1, 0), V(1, 1, 1)),  // corner (1, 1, 3)
    };
    list.m_QueryCentre = V(0, 0, 0);
    list.m_pShapes = shapes;
    KWVector d;
    for (uint32_t n : {1u, 2u, 3u}) {
        list.m_ShapeCount = n;
        const float far = list.FarthestExtent(&d, KWMatrix::Identity());
        if (n == 1) {
            EXPECT_FLOAT_EQ(far, 4.0f);
            EXPECT_FLOAT_EQ(d.x, 3.0f);  // the vector to the sphere's centre
        } else {
            EXPECT_FLOAT_EQ(far, 5.5f);
            EXPECT_FLOAT_EQ(d.y, -5.0f);  // to the capsule's far end; the box corner is sqrt(11) away
        }
    }
    list.m_ShapeCount = 0;
    EXPECT_EQ(list.FarthestExtent(&d, KWMatrix::Identity()), 0.0f);

    // One shape each, placed by the matrix: the point farthest from the centre and the
    // vector to it. A box takes, along each axis, the half extent on the side facing
    // away from the centre (seen from the box's centre), the minus side when the axis
    // is square to that direction; a capsule its farther end, whichever it is.
    struct Far {
        const char* name;
        KWCollisionShape shape;
        KWMatrix matrix;
        float extent;
        KWVector to;
    } fars[] = {
        {"box ahead", KWCollisionShape::MakeOrientedBox(V(1, 2, 2), V(1, 0, 0), V(0, 1, 0), V(1, 1, 1)),
         KWMatrix::Identity(), std::sqrt(22.0f), V(2, 3, 3)},
        {"box behind", KWCollisionShape::MakeOrientedBox(V(-4, 1, 0), V(1, 0, 0), V(0, 1, 0), V(1, 2, 3)),
         KWMatrix::Identity(), std::sqrt(43.0f), V(-5, 3, -3)},
        {"box placed", KWCollisionShape::MakeOrientedBox(V(0, 0, 0), V(1, 0, 0), V(0, 1, 0), V(1, 1, 1)),
         Translation(0, 0, -10), std::sqrt(123.0f), V(-1, -1, -11)},
        {"box turned: its X along world z", KWCollisionShape::MakeOrientedBox(V(0, 0, 5), V(0, 0, 1), V(0, 1, 0), V(2, 1, 1)),
         KWMatrix::Identity(), std::sqrt(51.0f), V(1, -1, 7)},
        {"capsule: the start is farther", KWCollisionShape::MakeCapsule(V(0, 5, 0), V(0, -4, 0), 0.5f),
         KWMatrix::Identity(), 5.5f, V(0, 5, 0)},
        {"sphere placed", KWCollisionShape::MakeSphere(V(1, 0, 0), 2), Translation(0, 3, 0), std::sqrt(10.0f) + 2.0f,
         V(1, 3, 0)},
    };
    for (const Far& f : fars) {
        SCOPED_TRACE(f.name);
        list.m_pShapes = &f.shape;
        list.m_ShapeCount = 1;
        EXPECT_NEAR(list.FarthestExtent(&d, f.matrix), f.extent, 1e-5f);
        EXPECT_NEAR(d.x, f.to.x, 1e-5f);
        EXPECT_NEAR(d.y, f.to.y, 1e-5f);
        EXPECT_NEAR(d.z, f.to.z, 1e-5f);
    }
    EXPECT_EQ(fars[2].shape.m_Slots[0].z, 0.0f);  // placed on a copy

    // Two spheres: the halving search ends with a sphere holding both, smaller than
    // the one around the first centre, with the centre that gave the smallest radius.
    KWCollisionShape pair[2] = {KWCollisionShape::MakeSphere(V(0, 0, 0), 1), KWCollisionShape::MakeSphere(V(4, 0, 0), 1)};
    list.m_pShapes = pair;
    list.m_ShapeCount = 2;
    list.ComputeBoundingSphere(KWMatrix::Identity(), 4);
    EXPECT_LT(list.m_QueryRadius, 5.0f);
    EXPECT_GE(list.m_QueryRadius, 3.0f);
    KWVector far;
    EXPECT_NEAR(list.FarthestExtent(&far, KWMatrix::Identity()), list.m_QueryRadius, 1e-5f);
    EXPECT_NEAR(list.m_QueryCentre.x, 2.0f, 0.5f);

    // Spheres of radius 3 at x = 0 and radius 1 at x = 4 span x = -3 .. 5. From the first
    // centre the steps are 2 (to x = 2: no better) and then 1 back (to x = 1): the
    // smallest sphere, radius 4, is found on the second pass only because the step halves.
    KWCollisionShape uneven[2] = {KWCollisionShape::MakeSphere(V(0, 0, 0), 3),
                                  KWCollisionShape::MakeSphere(V(4, 0, 0), 1)};
    list.m_pShapes = uneven;
    for (int passes : {2, 4}) {
        list.ComputeBoundingSphere(KWMatrix::Identity(), passes);
        EXPECT_NEAR(list.m_QueryCentre.x, 1.0f, 1e-5f) << passes;
        EXPECT_NEAR(list.m_QueryRadius, 4.0f, 1e-5f) << passes;
    }
}
