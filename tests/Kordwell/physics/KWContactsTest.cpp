#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "Kordwell/physics/KWCollisionList.h"
#include "Kordwell/physics/KWCollisionShape.h"
#include "Kordwell/world/KWGeoEntity.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/GeoImageFixture.h"

using namespace TestSupport;

namespace {

constexpr HashCode Entity(uint32_t n) { return 0x02000000u | n; }

KWVector V(float x, float y, float z) { return {x, y, z, 0.0f}; }

KWMatrix Translation(float x, float y, float z)
{
    KWMatrix m = KWMatrix::Identity();
    m.SetRow(3, {x, y, z, 1});
    return m;
}

struct Tri {
    std::array<float, 3> a, b, c;
    uint16_t material = 0;
};

// A mesh entity whose faces are the given triangles in one face group, each with its
// own three vertices and index-list entries.
MeshSpec TriangleMesh(const std::vector<Tri>& tris)
{
    MeshSpec m;
    for (int k = 0; k < 3; ++k) {
        m.boxMin[k] = 1e9f;
        m.boxMax[k] = -1e9f;
    }
    m.faceGroups.emplace_back();
    for (const Tri& t : tris) {
        const auto first = uint16_t(m.vertices.size());
        for (const auto& p : {t.a, t.b, t.c}) {
            m.vertices.push_back({p[0], p[1], p[2], 0, 1, 0, 0, 0});
            for (int k = 0; k < 3; ++k) {
                m.boxMin[k] = std::fmin(m.boxMin[k], p[size_t(k)]);
                m.boxMax[k] = std::fmax(m.boxMax[k], p[size_t(k)]);
            }
        }
        m.faceGroups[0].faces.push_back({{first, uint16_t(first + 1), uint16_t(first + 2)}, t.material, first});
    }
    for (size_t i = 0; i < m.vertices.size(); ++i) m.indices.push_back(uint16_t(i));
    return m;
}

// Two triangles over x, z in [-10, 10] at height y, normals up.
std::vector<Tri> Floor(float y = 0.0f, uint16_t material = 0)
{
    return {{{-10, y, -10}, {-10, y, 10}, {10, y, 10}, material}, {{-10, y, -10}, {10, y, 10}, {10, y, -10}, material}};
}

class Contacts : public testing::Test {
protected:
    void Build(const std::vector<Tri>& tris)
    {
        GeoFileBuilder b;
        const int mesh = b.AddMesh(0, TriangleMesh(tris));
        b.AddEntityEntry(Entity(1), mesh);
        m_File = std::make_unique<GeoImageFixture>(b.Build());
        ASSERT_TRUE(m_File->Link()) << GetGeoLinkContext().m_Message;
        m_Mesh = m_File->Header()->FindEntity(Entity(1))->m_Entry.Target<KWGeoBaseEntity>();
        m_Group = reinterpret_cast<KWGeoEntity*>(m_Mesh)->FacesBlock() + 8;
    }
    // Init, the shapes at `placement`, the bounding sphere.
    static void Start(KWCollisionList& list, const KWCollisionShape* shapes, uint32_t n, const KWMatrix& placement)
    {
        list.Init();
        list.m_pShapes = shapes;
        list.m_ShapeCount = n;
        list.m_Placement = placement;
        list.ComputeBoundingSphere(placement, 4);
    }
    // Offers the mesh under `matrix` as an animator would.
    bool Offer(KWCollisionList& list, const KWMatrix& matrix = KWMatrix::Identity(), uint32_t matrixFlags = 0,
               KWPlacementItem* by = nullptr, int32_t sub = 0, uint32_t testFlags = 0)
    {
        list.m_Matrix = matrix;
        list.m_pCurrentPlacement = by;
        list.m_CurrentSubIndex = sub;
        return m_Mesh->GatherCollisionCandidates(&list, nullptr, testFlags, matrixFlags);
    }
    // One sphere of radius r at p against the mesh: contacts generated and classified.
    void SphereAt(KWCollisionList& list, const KWCollisionShape& sphere, const KWVector& p)
    {
        Start(list, &sphere, 1, Translation(p.x, p.y, p.z));
        Offer(list);
        list.CollideMeshes();
        list.ClassifyContacts();
    }
    std::unique_ptr<GeoImageFixture> m_File;
    KWGeoBaseEntity* m_Mesh = nullptr;
    const uint8_t* m_Group = nullptr;
};

// A sphere sunk into a two-triangle floor: normals up, depth = radius - distance,
// points in world space; over the shared edge both triangles give a contact.
TEST_F(Contacts, SphereOnATwoTriangleFloor)
{
    Build(Floor());
    const KWCollisionShape sphere = KWCollisionShape::MakeSphere(V(0, 0, 0), 1.0f);
    {
        KWCollisionList list;
        Start(list, &sphere, 1, Translation(3, 0.75f, -2));
        ASSERT_TRUE(Offer(list));
        list.m_Contacts[0].m_Normal = {0, 0, 0, 5};  // the pool record as an earlier step left it
        list.CollideMeshes();
        ASSERT_EQ(list.m_ContactCount, 1u);  // the first triangle lies 3.5 away sideways
        const KWContact& c = list.m_Contacts[0];
        EXPECT_NEAR(c.m_Normal.y, 1.0f, 1e-6f);
        EXPECT_EQ(c.m_Normal.w, 0.0f);
        EXPECT_NEAR(c.m_Depth, 0.25f, 1e-6f);
        EXPECT_NEAR(c.m_ShapePoint.x, 3.0f, 1e-6f);
        EXPECT_NEAR(c.m_ShapePoint.y, 0.75f, 1e-6f);
        EXPECT_NEAR(c.m_SurfacePoint.x, 3.0f, 1e-6f);
        EXPECT_NEAR(c.m_SurfacePoint.y, 0.0f, 1e-6f);
        EXPECT_EQ(c.m_pCandidate, &list.m_Candidates[0]);
        EXPECT_EQ(c.m_pGroup, m_Group);
        EXPECT_EQ(c.m_FaceIndex, 1);
        EXPECT_EQ(c.m_ShapeIndex, 0);
        EXPECT_EQ(c.m_ContactFlags, 0);
    }
    {
        // Over the shared edge both triangles touch, in face order.
        KWCollisionList list;
        Start(list, &sphere, 1, Translation(0.3f, 0.75f, 0));
        Offer(list);
        list.CollideMeshes();
        ASSERT_EQ(list.m_ContactCount, 2u);
        EXPECT_EQ(list.m_Contacts[0].m_FaceIndex, 0);
        EXPECT_EQ(list.m_Contacts[1].m_FaceIndex, 1);
        EXPECT_NEAR(list.m_Contacts[1].m_Depth, 0.25f, 1e-6f);
    }
    {
        // Pressed up into it from below by a hair (its top 0.0005 above the face): still
        // a contact, as deep as the overlap.
        KWCollisionList list;
        Start(list, &sphere, 1, Translation(3, -0.9995f, -2));
        ASSERT_TRUE(Offer(list));
        list.CollideMeshes();
        ASSERT_EQ(list.m_ContactCount, 1u);
        EXPECT_NEAR(list.m_Contacts[0].m_Depth, 0.0005f, 1e-5f);
    }
    for (float y : {1.0f, -1.0f}) {
        // Resting exactly on it or exactly under it: the face's box meets the list's
        // cube at its edge, which counts, and the touch is a contact of depth 0.
        SCOPED_TRACE(y);
        KWCollisionList list;
        Start(list, &sphere, 1, Translation(3, y, -2));
        ASSERT_TRUE(Offer(list));
        list.CollideMeshes();
        ASSERT_EQ(list.m_ContactCount, 1u);
        EXPECT_EQ(list.m_Contacts[0].m_Depth, 0.0f);
    }
    {
        // Far from the floor: the candidate is culled before any face is read.
        KWCollisionList list;
        Start(list, &sphere, 1, Translation(3, 5, -2));
        EXPECT_FALSE(Offer(list));
        EXPECT_EQ(list.m_Count, 0u);
        list.CollideMeshes();
        EXPECT_EQ(list.m_ContactCount, 0u);
    }
}

// Two shapes on one face give one contact each, told apart by ShapeIndex; a
// degenerate face (zero area) that a capsule crosses yields the normal (1, 0, 0, 0).
TEST_F(Contacts, TwoShapesAndADegenerateFace)
{
    Build({Floor()[1], {{-1, 0, 0}, {0, 0, 0}, {1, 0, 0}}});
    const KWCollisionShape shapes[2] = {KWCollisionShape::MakeSphere(V(0, 0, 0), 1.0f),
                                        KWCollisionShape::MakeSphere(V(0.5f, 0, 0), 1.0f)};
    {
        KWCollisionList list;
        Start(list, shapes, 2, Translation(3, 0.5f, -2));
        Offer(list);
        list.CollideMeshes();
        ASSERT_EQ(list.m_ContactCount, 2u);
        const KWContact* c = list.m_Contacts;
        EXPECT_EQ(c[0].m_FaceIndex, 0);
        EXPECT_EQ(c[0].m_ShapeIndex, 0);
        EXPECT_EQ(c[1].m_FaceIndex, 0);
        EXPECT_EQ(c[1].m_ShapeIndex, 1);
        EXPECT_NEAR(c[1].m_ShapePoint.x, 3.5f, 1e-6f);  // shape 1's centre in world space
    }
    const KWCollisionShape capsule = KWCollisionShape::MakeCapsule(V(0, 0, -1), V(0, 0, 2), 0.5f);
    KWCollisionList list;
    Start(list, &capsule, 1, Translation(0, 0.25f, 0));
    Offer(list);
    list.CollideMeshes();
    ASSERT_GE(list.m_ContactCount, 1u);
    const KWContact& last = list.m_Contacts[list.m_ContactCount - 1];
    EXPECT_EQ(last.m_FaceIndex, 1);
    EXPECT_EQ(last.m_Normal.x, 1.0f);
    EXPECT_EQ(last.m_Normal.y, 0.0f);
}

// Candidates offered under a matrix: consecutive ones from one (placement, sub-index)
// share the first one's inverse; a new pair computes its own, the general inverse
// for a scaled matrix (matrix flags bit 1).
TEST_F(Contacts, CandidateInversePerPlacementAndSubIndex)
{
    Build(Floor());
    const KWCollisionShape sphere = KWCollisionShape::MakeSphere(V(0, 0, 0), 1.0f);
    auto* a = reinterpret_cast<KWPlacementItem*>(0x1000);
    auto* b = reinterpret_cast<KWPlacementItem*>(0x2000);
    KWMatrix scaled = Translation(0, 3, 0);
    scaled.m[0][0] = scaled.m[1][1] = scaled.m[2][2] = 2.0f;

    struct Case {
        const char* name;
        KWPlacementItem* second;
        int32_t sub;
        uint32_t flags;
        KWMatrix expected;  // the inverse left after the second candidate
        uint32_t contacts;
    } cases[] = {
        {"shared", a, 0, 0, KWMatrix::Identity(), 1},  // the first candidate's inverse stays
        {"another sub-index", a, 1, 0, Translation(0, -3, 0), 1},
        {"another animator", b, 0, 0, Translation(0, -3, 0), 1},
        {"scaled", b, 0, 2, scaled.Inverse(), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KWCollisionList list;
        Start(list, &sphere, 1, Translation(3, 0.75f, -2));
        Offer(list, KWMatrix::Identity(), 0, a, 0);
        const bool scale = c.flags != 0;
        Offer(list, scale ? scaled : Translation(0, 3, 0), c.flags, c.second, c.sub, 1);
        ASSERT_EQ(list.m_Count, 2u);
        list.CollideMeshes();
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k) EXPECT_NEAR(list.m_CandidateInverse.m[r][k], c.expected.m[r][k], 1e-6f);
        EXPECT_EQ(list.m_ContactCount, c.contacts);
    }
}

// The contact pool: one record short of full, a candidate is skipped before it starts;
// otherwise a candidate that fills the pool stops at the record that does not fit. A
// list holding no pools (nested) generates nothing and leaves the holder intact.
TEST_F(Contacts, PoolLimits)
{
    Build(Floor());
    const KWCollisionShape shapes[4] = {
        KWCollisionShape::MakeSphere(V(0, 0, 0), 1.0f), KWCollisionShape::MakeSphere(V(0.1f, 0, 0), 1.0f),
        KWCollisionShape::MakeSphere(V(0.2f, 0, 0), 1.0f), KWCollisionShape::MakeSphere(V(0.3f, 0, 0), 1.0f)};
    KWCollisionList list;
    Start(list, shapes, 4, Translation(3, 0.5f, -2));  // the second triangle only
    Offer(list);
    list.m_ContactCount = 511;
    list.CollideMeshes();
    EXPECT_EQ(list.m_ContactCount, 511u);
    list.m_ContactCount = 510;
    list.m_Contacts[511].m_Depth = -7.0f;
    list.CollideMeshes();
    EXPECT_EQ(list.m_ContactCount, 512u);  // two made of four
    EXPECT_EQ(list.m_Contacts[511].m_ShapeIndex, 1);

    list.m_ContactCount = 3;
    list.m_Contacts[0].m_Depth = 0.125f;
    {
        KWCollisionList nested;
        Start(nested, shapes, 1, Translation(3, 0.5f, -2));
        EXPECT_FALSE(Offer(nested));
        nested.CollideMeshes();
        EXPECT_EQ(nested.m_ContactCount, 0u);
        nested.ClassifyContacts();
    }
    EXPECT_EQ(list.m_Contacts[0].m_Depth, 0.125f);
    // A copy (a swept step) gathers and generates into its source's pools.
    KWCollisionList copy(list);
    copy.m_ContactCount = 0;
    copy.CollideMeshes();
    EXPECT_EQ(copy.m_ContactCount, 4u);
    EXPECT_EQ(copy.m_Contacts, list.m_Contacts);
}

// A mesh offered under a rotation: its faces are placed by the whole matrix. The first
// floor triangle at height 1 (the half of x, z in [-10, 10] with z >= x) turned by
// x -> +z, y -> +x, z -> +y stands as a wall in the plane x = 1 facing +x, covering the
// points of that plane with y >= z; a sphere at y 5, z -3 sinks 0.25 into it.
TEST_F(Contacts, RotatedMeshIsPlacedByTheWholeMatrix)
{
    Build({Floor(1.0f)[0]});
    const KWCollisionShape sphere = KWCollisionShape::MakeSphere(V(0, 0, 0), 1.0f);
    KWMatrix turn = KWMatrix::Identity();
    turn.SetRow(0, {0, 0, 1, 0});
    turn.SetRow(1, {1, 0, 0, 0});
    turn.SetRow(2, {0, 1, 0, 0});
    KWCollisionList list;
    Start(list, &sphere, 1, Translation(1.75f, 5, -3));
    ASSERT_TRUE(Offer(list, turn));
    list.CollideMeshes();
    ASSERT_EQ(list.m_ContactCount, 1u);
    const KWContact& c = list.m_Contacts[0];
    EXPECT_NEAR(c.m_Depth, 0.25f, 1e-5f);
    EXPECT_NEAR(std::fabs(c.m_Normal.x), 1.0f, 1e-5f);
    EXPECT_NEAR(c.m_SurfacePoint.x, 1.0f, 1e-5f);
    EXPECT_NEAR(c.m_SurfacePoint.y, 5.0f, 1e-5f);
    EXPECT_NEAR(c.m_SurfacePoint.z, -3.0f, 1e-5f);
    EXPECT_NEAR(c.m_ShapePoint.x, 1.75f, 1e-5f);
}

// Classification by the normal's y (0.81 floor, 0.79 wall, -0.81 ceiling), in front of
// and behind one- and two-sided faces; 0x40 when the shape point is over the face. Which
// side the shape is on is judged along y alone for normals with |y| >= 0.8 and across
// x, z for the others; the rows with a surface offset of their own tell the two apart.
TEST_F(Contacts, ClassificationTable)
{
    Build(Floor(0, 0));
    KWCollisionList list;
    list.Init();
    const KWCollisionShape sphere = KWCollisionShape::MakeSphere(V(0, 0, 0), 1.0f);
    list.m_pShapes = &sphere;
    list.m_ShapeCount = 1;
    Offer(list, KWMatrix::Identity(), 0, nullptr, 0, 1);
    uint8_t* group = const_cast<uint8_t*>(m_Group);
    auto setMaterial = [&](uint16_t m) { std::memcpy(group + 4 + 6, &m, 2); };

    struct Case {
        float ny;
        bool behind;
        uint16_t material;
        std::array<float, 3> shapePoint;
        uint8_t flags;
        bool reversed;
        std::array<float, 3> toSurface{};  // zero: along -n in front of the face, n behind
    } cases[] = {
        {0.81f, false, 0, {1, 1, 5}, 0x43, false},       // over face 0 (z >= x)
        {0.81f, false, 0, {50, 1, 5}, 0x03, false},      // beside it
        {0.81f, true, 0, {1, 1, 5}, 0x00, false},        // behind a one-sided face
        {0.81f, true, 0x100, {1, 1, 5}, 0x11, true},     // a two-sided face from below: a ceiling
        {0.79f, false, 0, {1, 1, 5}, 0x01, false},
        {0.8f, false, 0, {1, 1, 5}, 0x01, false},        // exactly 0.8: still a wall
        {-0.8f, false, 0, {1, 1, 5}, 0x01, false},       // exactly -0.8 too
        {0.79f, true, 0, {1, 1, 5}, 0x00, false},
        {0.79f, true, 0x100, {1, 1, 5}, 0x01, true},
        {-0.81f, false, 0, {1, 1, 5}, 0x11, false},
        {-0.81f, true, 0x100, {1, 1, 5}, 0x43, true},    // seen from above: a floor
        // The surface below and toward +x: in front by y, behind by x.
        {0.8f, false, 0, {1, 1, 5}, 0x01, false, {0.5f, -0.5f, 0}},
        {0.79f, false, 0, {1, 1, 5}, 0x00, false, {0.5f, -0.5f, 0}},
        // The surface above and toward +x under a normal pointing down.
        {-0.8f, false, 0, {1, 1, 5}, 0x01, false, {0.5f, 0.5f, 0}},
        {-0.79f, false, 0, {1, 1, 5}, 0x00, false, {0.5f, 0.5f, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ny << (c.behind ? " behind " : " front ") << c.material);
        setMaterial(c.material);
        const float nx = std::sqrt(1.0f - c.ny * c.ny);
        const KWVector n = V(nx, c.ny, 0);
        KWContact& k = list.m_Contacts[0];
        k = {};
        k.m_Normal = n;
        k.m_ShapePoint = V(c.shapePoint[0], c.shapePoint[1], c.shapePoint[2]);
        // The surface lies along -n from the shape in front of the face, along n behind.
        k.m_SurfacePoint = k.m_ShapePoint + n * (c.behind ? 0.5f : -0.5f);
        if (c.toSurface != std::array<float, 3>{})
            k.m_SurfacePoint = k.m_ShapePoint + V(c.toSurface[0], c.toSurface[1], c.toSurface[2]);
        k.m_pGroup = m_Group;
        k.m_pCandidate = &list.m_Candidates[0];
        k.m_ShapeIndex = 0x80;  // a stale reversal bit is cleared
        k.m_ContactFlags = 0xFF;
        list.m_ContactCount = 1;
        list.ClassifyContacts();
        EXPECT_EQ(k.m_ContactFlags, c.flags);
        EXPECT_EQ((k.m_ShapeIndex & KWContact::kReversedNormal) != 0, c.reversed);
        EXPECT_EQ(k.m_Normal.y, c.ny);  // the normal stays as generated
    }
}

// The response over a floor and a wall: a list with a sphere against the given faces,
// classified, then CollideShape.
class Response : public Contacts {
protected:
    struct Result {
        KWVector offset{0, 0, 0, 0};
        uint16_t status = 0;
        int calls = 0;
    };
    Result Run(const KWVector& at, float radius, uint16_t status = 0, uint32_t levelFlags = 0, int passes = 3,
               KWCollisionList::ContactCallback callback = nullptr)
    {
        Result r;
        r.status = status;
        const KWCollisionShape sphere = KWCollisionShape::MakeSphere(V(0, 0, 0), radius);
        KWCollisionList list;
        SphereAt(list, sphere, at);
        list.m_Levels.m_LevelFlags = levelFlags;
        m_Calls = 0;
        list.CollideShape(this, &r.offset, &r.status, passes, callback ? callback : &Count);
        r.calls = m_Calls;
        m_LastCount = list.m_ContactCount;
        return r;
    }
    static void Count(KWContact*, void* self) { ++static_cast<Response*>(self)->m_Calls; }
    int m_Calls = 0;
    uint32_t m_LastCount = 0;
};

TEST_F(Response, FloorPushesUpOnceAndCallsBackOnce)
{
    Build(Floor());
    const Result r = Run(V(3, 0.75f, -2), 1.0f);
    EXPECT_NEAR(r.offset.y, 0.25f, 1e-6f);
    EXPECT_EQ(r.offset.x, 0.0f);
    EXPECT_EQ(r.status, KWCollisionList::kStatusOnFloor);
    EXPECT_EQ(r.calls, 1);  // once over three passes

    // Beside the floor, touching its edge at x = 10: the direction to the edge is 45
    // degrees off the normal, so a floor contact off its face pushes nothing.
    const Result beside = Run(V(10.5f, 0.5f, 0), 1.0f);
    EXPECT_EQ(m_LastCount, 1u);  // it touches the face at x = 10
    EXPECT_EQ(beside.offset.x, 0.0f);
    EXPECT_EQ(beside.offset.y, 0.0f);
    EXPECT_EQ(beside.status, 0);

    // 0x1000 and 0x2000 together: nothing at all.
    const Result none = Run(V(3, 0.75f, -2), 1.0f, 0, 0x3000);
    EXPECT_EQ(none.offset.y, 0.0f);
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.calls, 0);
    // 0x2000 ignores floors.
    EXPECT_EQ(Run(V(3, 0.75f, -2), 1.0f, 0, 0x2000).status, 0);
}

// A steep floor (normal y 0.9) with the shape over it pushes straight up by the y of
// the shape-to-surface direction times the depth.
TEST_F(Response, SteepFloorOverTheFacePushesStraightUp)
{
    // The plane y = 0.4843 x (normal (-0.436, 0.9, 0)).
    const float s = 0.43588989f / 0.9f;
    Build({{{-10, -10 * s, -10}, {-10, -10 * s, 10}, {10, 10 * s, 10}}, {{-10, -10 * s, -10}, {10, 10 * s, 10}, {10, 10 * s, -10}}});
    const Result r = Run(V(0, 0.5f, 0), 1.0f);
    // Distance from the centre to the plane: 0.5 x 0.9 = 0.45; depth 0.55; direction
    // (0.436, -0.9, 0): the push is 0.9 x 0.55 straight up, counted once a face (two).
    EXPECT_EQ(r.offset.x, 0.0f);
    EXPECT_EQ(r.offset.z, 0.0f);
    EXPECT_GT(r.offset.y, 0.9f * 0.55f - 1e-4f);
    EXPECT_EQ(r.status, KWCollisionList::kStatusOnFloor);
}

// A wall: pass 0 pushes only face-on; status bit 1; with the status already on a floor
// a push that would lift the body loses its upward part; 0x2000 still lets walls push.
TEST_F(Response, WallsPushFaceOnAndNeverLiftAStandingBody)
{
    // A wall in the plane x = 0 facing +x (normal (1, 0, 0)).
    Build({{{0, -10, -10}, {0, 10, -10}, {0, 10, 10}}, {{0, -10, -10}, {0, 10, 10}, {0, -10, 10}}});
    const Result r = Run(V(0.6f, 0, 0), 1.0f);
    EXPECT_NEAR(r.offset.x, 0.4f, 1e-5f);
    EXPECT_EQ(r.status, KWCollisionList::kStatusTouchesWall);
    EXPECT_NEAR(Run(V(0.6f, 0, 0), 1.0f, 0, 0x2000).offset.x, 0.4f, 1e-5f);
    EXPECT_EQ(Run(V(0.6f, 0, 0), 1.0f, 0, 0x1000).status, 0);

    // Over the wall's top edge the direction is not face-on: pass 0 skips it, later
    // passes push along the direction; a body on a floor keeps its height.
    const Result edge = Run(V(0.3f, 10.4f, 0), 1.0f, KWCollisionList::kStatusOnFloor);
    EXPECT_GT(edge.offset.x, 0.0f);
    EXPECT_EQ(edge.offset.y, 0.0f);
    EXPECT_EQ(edge.status, KWCollisionList::kStatusOnFloor | KWCollisionList::kStatusTouchesWall);
    const Result free = Run(V(0.3f, 10.4f, 0), 1.0f);
    EXPECT_GT(free.offset.y, 0.0f);
    const Result onePass = Run(V(0.3f, 10.4f, 0), 1.0f, 0, 0, 1);
    EXPECT_EQ(onePass.offset.x, 0.0f);
    EXPECT_EQ(onePass.status, 0);
}

// A ceiling (a face turned down) pushes the body down without reporting a wall.
TEST_F(Response, ACeilingPushesDownAndIsNoWall)
{
    // The floor's two triangles at y = 1 with their winding reversed: normals down.
    std::vector<Tri> ceiling = Floor(1.0f);
    for (Tri& t : ceiling) std::swap(t.b, t.c);
    Build(ceiling);
    const Result r = Run(V(3, 0.4f, -2), 1.0f);
    EXPECT_NEAR(r.offset.y, -0.4f, 1e-5f);
    EXPECT_EQ(r.status, 0);
}

// A body pressed 0.6 up into a floor from below: a one-sided floor does not answer it;
// a two-sided one does as a ceiling (classified with its normal reversed), pushing the
// body down out of it without reporting a wall, the callback called once.
TEST_F(Response, AFloorSeenFromBelow)
{
    const struct {
        uint16_t material;
        float offsetY;
        int calls;
    } cases[] = {{0, 0.0f, 0}, {0x100, -0.6f, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.material);
        Build(Floor(0, c.material));
        const Result r = Run(V(3, -0.4f, -2), 1.0f);
        EXPECT_EQ(m_LastCount, 1u);
        EXPECT_NEAR(r.offset.y, c.offsetY, 1e-5f);
        EXPECT_EQ(r.offset.x, 0.0f);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.calls, c.calls);
    }
}

// A callback that sets 0x08 on a floor leaves the status and the offset as they were.
TEST_F(Response, IgnoredContactLeavesStatusAndOffset)
{
    Build(Floor());
    const Result r = Run(V(3, 0.75f, -2), 1.0f, 0, 0, 3,
                         [](KWContact* c, void*) { c->m_ContactFlags |= KWContact::kIgnore; });
    EXPECT_EQ(r.offset.y, 0.0f);
    EXPECT_EQ(r.status, 0);
}

}  // namespace
