#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Kordwell/physics/KWGeoCollisionMesh.h"
#include "Kordwell/physics/KWLevelChoice.h"
#include "Kordwell/physics/KWSphereQuery.h"
#include "Kordwell/world/KWGeoEntity.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "Kordwell/world/KWMapState.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/GeoImageFixture.h"
#include "tests/support/engine/HeapWalker.h"

using namespace TestSupport;

namespace {

constexpr HashCode Entity(uint32_t n) { return 0x02000000u | n; }

// A mesh's bytes in 16-byte aligned memory, as the loaded file holds them.
class MeshBytes {
public:
    explicit MeshBytes(const CollisionMeshSpec& spec)
    {
        const std::vector<uint8_t> bytes = spec.Bytes();
        m_Words.resize(bytes.size() / 4 + 4);
        std::memcpy(m_Words.data(), bytes.data(), bytes.size());
    }
    const KWGeoCollisionMesh* operator->() const { return reinterpret_cast<const KWGeoCollisionMesh*>(m_Words.data()); }
    const KWGeoCollisionMesh& operator*() const { return *operator->(); }

private:
    std::vector<uint32_t> m_Words;
};

// An L of two segments on the ground: (0, 0, 0) - (4, 0, 0) - (4, 0, 4); the first
// segment's start is an open end, the second's end too. And a unit square at y = 1
// over x, z in [10, 11], edges 0 and 3 open.
CollisionMeshSpec SampleMesh()
{
    CollisionMeshSpec s;
    s.polylines.push_back({{0, 0, 0}, {4, 0, 0, 0x01, 0x08}, {4, 0, 4, 0x02, 0x09}});
    CollisionMeshSpec::Polygon square;
    square.vertices = {{10, 1, 10}, {11, 1, 10}, {11, 1, 11}, {10, 1, 11}};
    square.edgeBits = 0x09;
    square.flags = 0x20;
    s.polygons.push_back(square);
    return s;
}

KWMatrix Translation(float x, float y, float z)
{
    KWMatrix m = KWMatrix::Identity();
    m.SetRow(3, {x, y, z, 1});
    return m;
}

}  // namespace

TEST(KWGeoCollisionMeshTest, SphereQueryCases)
{
    const MeshBytes mesh(SampleMesh());
    const KWMatrix id = KWMatrix::Identity();
    struct Case {
        const char* name;
        KWVector centre;
        float radius;
        uint32_t mode;
        bool hit;
        int32_t kind, feature;
        uint16_t flags;
        KWVector closest;
    } cases[] = {
        {"inside segment 0", {2, 1, 0, 0}, 2, 3, true, 1, -5, 0x08, {2, 0, 0, 0}},
        {"exactly at the radius is no hit", {2, 1, 0, 0}, 1, 3, false, 0, -5, 0, {}},
        {"before the open start", {-1, 0, 0, 0}, 2, 1, true, 3, 0, 0x08, {0, 0, 0, 0}},
        {"beyond the open end", {4, 0, 5, 0}, 2, 1, true, 3, 1, 0x09, {4, 0, 4, 0}},
        {"the shared corner: the first segment's end bit is clear", {5, 0, -1, 0}, 2, 1, true, 1, -5, 0x08,
         {4, 0, 0, 0}},
        {"polygon face", {10.5f, 1.5f, 10.5f, 0}, 1, 3, true, 2, -5, 0x20, {10.5f, 1, 10.5f, 0}},
        {"polygon open edge 0", {10.5f, 1, 9.5f, 0}, 1, 2, true, 4, 0, 0x20, {10.5f, 1, 10, 0}},
        {"polygon edge 1 is not open", {11.5f, 1, 10.5f, 0}, 1, 2, true, 2, -5, 0x20, {11, 1, 10.5f, 0}},
        {"polygon open edge 3 (the last fan triangle's P2P0)", {9.5f, 1, 10.5f, 0}, 1, 2, true, 4, 2, 0x20,
         {10, 1, 10.5f, 0}},
        {"polygons only", {2, 0.5f, 0, 0}, 5, 2, false, 0, -5, 0, {}},
        {"neither mode bit", {2, 0.5f, 0, 0}, 5, 0x100, false, 0, -5, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KWSphereQuery q;
        q.Init(c.centre, c.radius, c.mode);
        q.m_Hit.m_FeatureIndex = -5;  // shows whether the query wrote it
        EXPECT_EQ(mesh->SphereQuery(id, &q), c.hit);
        EXPECT_EQ(q.m_Hit.m_ResultKind, c.kind);
        EXPECT_EQ(q.m_Hit.m_FeatureIndex, c.feature);
        if (!c.hit) {
            EXPECT_EQ(q.m_Radius, c.radius);
            continue;
        }
        EXPECT_EQ(q.m_Hit.m_SurfaceFlags, c.flags);
        EXPECT_NEAR(q.m_Hit.m_ClosestPoint.x, c.closest.x, 1e-5f);
        EXPECT_NEAR(q.m_Hit.m_ClosestPoint.y, c.closest.y, 1e-5f);
        EXPECT_NEAR(q.m_Hit.m_ClosestPoint.z, c.closest.z, 1e-5f);
        const KWVector d = q.m_Hit.m_ClosestPoint - c.centre;
        EXPECT_NEAR(q.m_Radius, Length3(d), 1e-5f);
    }

    // The square with edges 1 and 2 open instead: each is a fan triangle's P1P2 side
    // (triangle 0 for edge 1, triangle 1 for edge 2), reported as feature 1; edge 0 is a face.
    CollisionMeshSpec inner = SampleMesh();
    inner.polygons[0].edgeBits = 0x06;
    const MeshBytes mesh3(inner);
    const struct {
        KWVector centre;
        int32_t kind, feature;
    } sides[] = {
        {{11.5f, 1, 10.5f, 0}, 4, 1},
        {{10.5f, 1, 11.5f, 0}, 4, 1},
        {{10.5f, 1, 9.5f, 0}, 2, -5},
    };
    for (const auto& c : sides) {
        KWSphereQuery q;
        q.Init(c.centre, 1, 2);
        q.m_Hit.m_FeatureIndex = -5;
        EXPECT_TRUE(mesh3->SphereQuery(id, &q)) << c.centre.x << " " << c.centre.z;
        EXPECT_EQ(q.m_Hit.m_ResultKind, c.kind) << c.centre.x << " " << c.centre.z;
        EXPECT_EQ(q.m_Hit.m_FeatureIndex, c.feature) << c.centre.x << " " << c.centre.z;
    }

    // A placed mesh: results in world space; the segment's frame points; a second
    // query with the same record only reports nearer elements.
    KWSphereQuery q;
    q.Init({2, 1, 100, 0}, 3, 3);
    ASSERT_TRUE(mesh->SphereQuery(Translation(0, 0, 100), &q));
    EXPECT_EQ(q.m_Hit.m_Point0.z, 100.0f);
    EXPECT_EQ(q.m_Hit.m_Point1.x, 4.0f);
    EXPECT_EQ(q.m_Hit.m_Point2.y, 1.0f);
    EXPECT_EQ(q.m_Hit.m_Axis.x, 1.0f);
    EXPECT_EQ(q.m_Hit.m_MeshMatrix.m[3][2], 100.0f);
    EXPECT_FLOAT_EQ(q.m_Radius, 1.0f);
    EXPECT_FALSE(mesh->SphereQuery(Translation(0, -1.5f, 100), &q));  // 1.5 away now: not nearer
    EXPECT_TRUE(mesh->SphereQuery(Translation(0, 0.5f, 100), &q));
    EXPECT_FLOAT_EQ(q.m_Radius, 0.5f);

    // With both mode bits a nearer polygon replaces the segment result entirely.
    CollisionMeshSpec both = SampleMesh();
    CollisionMeshSpec::Polygon near;
    near.vertices = {{1, 0.5f, -1}, {3, 0.5f, -1}, {3, 0.5f, 1}};
    near.normal = {0, 2, 0};
    both.polygons.push_back(near);
    const MeshBytes mesh2(both);
    q.Init({2, 1, 0, 0}, 3, 3);
    ASSERT_TRUE(mesh2->SphereQuery(KWMatrix::Scaling(1, 1, 1), &q));
    EXPECT_EQ(q.m_Hit.m_ResultKind, 2);
    EXPECT_EQ(q.m_Hit.m_Axis.y, 2.0f);  // the stored normal turned, not renormalised
    EXPECT_FLOAT_EQ(q.m_Radius, 0.5f);

    // A degenerate segment keeps a zero axis; the polyline switch turns polylines off.
    CollisionMeshSpec dot;
    dot.polylines.push_back({{1, 1, 1}, {1, 1, 1}});
    q.Init({1, 2, 1, 0}, 3, 1);
    ASSERT_TRUE(MeshBytes(dot)->SphereQuery(KWMatrix::Identity(), &q));
    EXPECT_EQ(q.m_Hit.m_Axis.x, 0.0f);
    EXPECT_EQ(q.m_Hit.m_Axis.y, 0.0f);
    dot.polylineSwitch = 0;
    q.Init({1, 2, 1, 0}, 3, 1);
    EXPECT_FALSE(MeshBytes(dot)->SphereQuery(KWMatrix::Identity(), &q));
}

TEST(KWGeoCollisionMeshTest, ContactQueryListsEveryElementAndBounds)
{
    // Two polygons sharing the edge x = 1: a point on it lists both (each fan
    // triangle is an element; all four are within reach).
    CollisionMeshSpec s;
    CollisionMeshSpec::Polygon a, b;
    a.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}};
    b.vertices = {{1, 0, 0}, {2, 0, 0}, {2, 0, 1}, {1, 0, 1}};
    b.flags = 7;
    s.polygons = {a, b};
    const MeshBytes mesh(s);
    KWSphereContactQuery q;
    q.Init({1, 0.25f, 0.5f, 0}, 0.5f, 2);
    EXPECT_TRUE(mesh->ContactQuery(KWMatrix::Identity(), &q));
    ASSERT_EQ(q.GetEntryCount(), 4u);
    EXPECT_EQ(q.GetEntry(0)->m_SurfaceFlags, 0);
    EXPECT_EQ(q.GetEntry(3)->m_SurfaceFlags, 7);


    EXPECT_EQ(q.m_Radius, 0.5f);  // unchanged

    // More than one block of entries: a long polyline of 40 segments, all in reach.
    CollisionMeshSpec line;
    line.polylines.emplace_back();
    for (int i = 0; i <= 40; ++i) line.polylines[0].push_back({float(i) * 0.1f, 0, 0, 0, uint16_t(i)});
    KWSphereContactQuery many;
    many.Init({2, 0, 0, 0}, 10, 1);
    EXPECT_TRUE(MeshBytes(line)->ContactQuery(KWMatrix::Identity(), &many));
    ASSERT_EQ(many.GetEntryCount(), 40u);
    EXPECT_EQ(many.GetEntry(39)->m_SurfaceFlags, 40);
    EXPECT_EQ(many.GetEntry(32)->m_SurfaceFlags, 33);
    EXPECT_EQ(many.GetEntry(40), nullptr);

    // Each entry carries the values a sphere query would give for that element alone;
    // an element out of reach is passed over without ending the walk, and one exactly
    // at the radius is out of reach.
    const MeshBytes sample(SampleMesh());
    struct Entry {
        int32_t kind, feature;
        uint16_t flags;
        KWVector closest, axis, p0, p1, p2;
    };
    struct Case {
        const char* name;
        KWVector centre;
        float radius;
        uint32_t mode;
        std::vector<Entry> entries;
    } cases[] = {
        {"the open start of segment 1 only", {-1, 0, 0, 0}, 2, 3,
         {{3, 0, 0x08, {0, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 0}, {4, 0, 0, 0}, {0, 1, 0, 0}}}},
        {"segment 1 out of reach, the open end of segment 2", {4, 0, 5, 0}, 2, 1,
         {{3, 1, 0x09, {4, 0, 4, 0}, {0, 0, 1, 0}, {4, 0, 0, 0}, {4, 0, 4, 0}, {4, 1, 0, 0}}}},
        {"the square's open edge 0 and, from triangle 1, its open edge 3", {10.5f, 1, 9.5f, 0}, 1, 2,
         {{4, 0, 0x20, {10.5f, 1, 10, 0}, {0, 1, 0, 0}, {10, 1, 10, 0}, {11, 1, 10, 0}, {11, 1, 11, 0}},
          {4, 2, 0x20, {10, 1, 10, 0}, {0, 1, 0, 0}, {10, 1, 10, 0}, {11, 1, 11, 0}, {10, 1, 11, 0}}}},
        {"triangle 0 out of reach, triangle 1's face by its closed edge 2", {10.5f, 1, 11.5f, 0}, 0.6f, 3,
         {{2, -5, 0x20, {10.5f, 1, 11, 0}, {0, 1, 0, 0}, {10, 1, 10, 0}, {11, 1, 11, 0}, {10, 1, 11, 0}}}},
        {"exactly at the radius", {2, 1, 0, 0}, 1, 3, {}},
        {"both triangles exactly at the radius", {10.5f, 2, 10.5f, 0}, 1, 2, {}},
    };
    auto expectVector = [](const KWVector& v, const KWVector& e, const char* what) {
        EXPECT_NEAR(v.x, e.x, 1e-5f) << what;
        EXPECT_NEAR(v.y, e.y, 1e-5f) << what;
        EXPECT_NEAR(v.z, e.z, 1e-5f) << what;
        EXPECT_EQ(v.w, 0.0f) << what;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KWSphereContactQuery cq;
        cq.Init(c.centre, c.radius, c.mode);
        EXPECT_EQ(sample->ContactQuery(KWMatrix::Identity(), &cq), !c.entries.empty());
        ASSERT_EQ(cq.GetEntryCount(), c.entries.size());
        for (size_t i = 0; i < c.entries.size(); ++i) {
            const Entry& e = c.entries[i];
            const KWSphereHit& h = *cq.GetEntry(uint32_t(i));
            SCOPED_TRACE(i);
            EXPECT_EQ(h.m_ResultKind, e.kind);
            if (e.feature != -5) {
                EXPECT_EQ(h.m_FeatureIndex, e.feature);
            }
            EXPECT_EQ(h.m_SurfaceFlags, e.flags);
            expectVector(h.m_ClosestPoint, e.closest, "closest");
            expectVector(h.m_Axis, e.axis, "axis");
            expectVector(h.m_Point0, e.p0, "point 0");
            expectVector(h.m_Point1, e.p1, "point 1");
            expectVector(h.m_Point2, e.p2, "point 2");
        }
        EXPECT_EQ(cq.m_Radius, c.radius);
    }
    {
        // Placed: world points and the mesh matrix in every entry.
        KWSphereContactQuery cq;
        cq.Init({-1, 5, 0, 0}, 2, 1);
        ASSERT_TRUE(sample->ContactQuery(Translation(0, 5, 0), &cq));
        ASSERT_EQ(cq.GetEntryCount(), 1u);
        expectVector(cq.GetEntry(0)->m_Point1, {4, 5, 0, 0}, "placed end");
        EXPECT_EQ(cq.GetEntry(0)->m_MeshMatrix.m[3][1], 5.0f);
    }

    // A short segment's axis: the sphere query normalises it above 1e-5, the contact
    // query above 1e-7.
    for (float length : {1.5e-5f, 1.5e-7f, 0.5e-7f}) {
        SCOPED_TRACE(length);
        CollisionMeshSpec tiny;
        tiny.polylines.push_back({{0, 0, 0}, {length, 0, 0}});
        const MeshBytes t(tiny);
        KWSphereQuery sq;
        sq.Init({0, 0.5f, 0, 0}, 1, 1);
        ASSERT_TRUE(t->SphereQuery(KWMatrix::Identity(), &sq));
        EXPECT_FLOAT_EQ(sq.m_Hit.m_Axis.x, length > 1e-5f ? 1.0f : length);
        KWSphereContactQuery cq;
        cq.Init({0, 0.5f, 0, 0}, 1, 1);
        ASSERT_TRUE(t->ContactQuery(KWMatrix::Identity(), &cq));
        EXPECT_FLOAT_EQ(cq.GetEntry(0)->m_Axis.x, length > 1e-7f ? 1.0f : length);
    }

    KWBox box;
    MeshBytes(SampleMesh())->ComputeBounds(&box);
    EXPECT_EQ(box.m_Min.x, 0.0f);
    EXPECT_EQ(box.m_Max.x, 11.0f);
    EXPECT_EQ(box.m_Max.y, 1.0f);
    EXPECT_EQ(box.m_Max.z, 11.0f);
    // Every point of every polyline (heads too) and every vertex of every polygon.
    CollisionMeshSpec spread;
    spread.polylines.push_back({{0, 0, 0}, {1, 2, 3}});
    spread.polylines.push_back({{-1, -2, -3}, {0, 0, 0}});
    CollisionMeshSpec::Polygon tri;
    tri.vertices = {{5, 0, 0}, {5, 1, 0}, {6, 7, 8}};
    spread.polygons.push_back(tri);
    MeshBytes(spread)->ComputeBounds(&box);
    EXPECT_EQ(box.m_Min.x, -1.0f);
    EXPECT_EQ(box.m_Min.y, -2.0f);
    EXPECT_EQ(box.m_Min.z, -3.0f);
    EXPECT_EQ(box.m_Max.x, 6.0f);
    EXPECT_EQ(box.m_Max.y, 7.0f);
    EXPECT_EQ(box.m_Max.z, 8.0f);
    EXPECT_EQ(box.m_Min.w, 0.0f);
    EXPECT_EQ(box.m_Max.w, 0.0f);
    MeshBytes(CollisionMeshSpec{})->ComputeBounds(&box);
    EXPECT_EQ(box.m_Min.x, 1000000.0f);
    EXPECT_EQ(box.m_Max.z, -1000000.0f);
    EXPECT_EQ(box.m_Max.w, 0.0f);
}

// A collision mesh is checked when its entity is linked: a corruption rejects the file.
TEST(KWGeoCollisionMeshTest, MalformedMeshesAreRejectedAtLink)
{
    struct Corruption {
        const char* name;
        size_t at;  // byte in the mesh
        uint32_t value;
        const char* expected;
    } corruptions[] = {
        {"negative polyline count", 0, 0xFFFFFFFFu, "negative element count"},
        {"polyline offset out of the file", 4, 0x7FFFFFF0u, "polyline 0 lies outside"},
        {"polyline too long", 32, 200, "polyline 0 lies outside"},
        {"polygon offset backwards out of the file", 12, 0x80000000u, "polygon 0 lies outside"},
        {"polygon with 2 vertices", 80, 2, "fewer than 3 vertices"},
        {"polygon count past the end", 8, 60, "collision mesh's polygon"},
    };
    auto build = [](GeoFileBuilder::Built* out, size_t* meshAt) {
        GeoFileBuilder b;
        const int entity = b.AddEntity(0, 0x600, 84);
        CollisionMeshSpec spec = SampleMesh();
        CollisionMeshSpec::Polygon triangle;  // three vertices: the fewest a polygon may have
        triangle.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
        spec.polygons.push_back(triangle);
        const int mesh = b.AddCollisionMesh(0, spec);
        b.SetOptionalParts(entity, {{6, mesh}});
        b.AddEntityEntry(Entity(1), entity);
        *out = b.Build();
        *meshAt = out->blobOffsets.at(mesh);
    };
    {
        GeoFileBuilder::Built good;
        size_t at;
        build(&good, &at);
        GeoImageFixture f(good);
        ASSERT_TRUE(f.Link()) << GetGeoLinkContext().m_Message;
        auto* e = f.Header()->FindEntity(Entity(1))->m_Entry.Target<KWGeoBaseEntity>();
        auto* mesh = static_cast<KWGeoCollisionMesh*>(e->FindOptionalPart(KWGeoBaseEntity::kCollisionMeshPart));
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->m_PolylineCount, 1);
        EXPECT_EQ(mesh->m_PolygonCount, 2);
    }
    for (const Corruption& c : corruptions) {
        SCOPED_TRACE(c.name);
        GeoFileBuilder::Built built;
        size_t at;
        build(&built, &at);
        if (c.at == 32 || c.at == 80) {
            built.Data()[at + c.at] = uint8_t(c.value);  // the element's count byte
        } else {
            std::memcpy(built.Data() + at + c.at, &c.value, 4);
        }
        GeoImageFixture f(built);
        EXPECT_FALSE(f.Link("mesh.geo"));
        EXPECT_NE(std::string(GetGeoLinkContext().m_Message).find(c.expected), std::string::npos)
            << GetGeoLinkContext().m_Message;
        EXPECT_FALSE(FuzzLinkGeoImage(built.Data(), built.size));
    }
}

// Detail levels: the top entity T has parts 0 (A), 2 (B) and 6 (a mesh); B has its own
// mesh, A none.
TEST(KWGeoCollisionMeshTest, LevelChoice)
{
    GeoFileBuilder b;
    const int top = b.AddEntity(0, 0x600, 84);
    const int a = b.AddEntity(0, 0x600, 84);
    const int bb = b.AddEntity(0, 0x600, 84);
    b.SetOptionalParts(bb, {{6, b.AddCollisionMesh(0, SampleMesh())}});
    b.SetOptionalParts(top, {{0, a}, {2, bb}, {6, b.AddCollisionMesh(0, SampleMesh())}});
    b.AddEntityEntry(Entity(1), top);
    GeoImageFixture f(b.Build());
    ASSERT_TRUE(f.Link()) << GetGeoLinkContext().m_Message;
    KWGeoBaseEntity* t = f.Header()->FindEntity(Entity(1))->m_Entry.Target<KWGeoBaseEntity>();
    KWGeoBaseEntity* partA = static_cast<KWGeoBaseEntity*>(t->FindOptionalPart(0));
    KWGeoBaseEntity* partB = static_cast<KWGeoBaseEntity*>(t->FindOptionalPart(2));
    ASSERT_TRUE(partA && partB);

    struct Case {
        bool collision;
        KWGeoBaseEntity* from;
        int32_t level;
        uint32_t flags;
        bool ok;
        KWGeoBaseEntity* chosen;
    } cases[] = {
        {false, t, 0, 0, true, partA},
        {false, t, 0, 0x400, true, t},       // 0x400: the entity unchanged
        {false, t, 1, 0, false, t},          // no part 1, no fallback
        {false, t, 1, 0x1, true, t},         // bit 0: the entity itself
        {false, t, 1, 0x2, true, partA},     // bit 1: level 0 acceptable
        {false, t, 2, 0, true, partB},
        {false, t, 3, 0x4, false, t},        // only level 1 acceptable, and it is missing
        {false, t, 3, 0x8, true, partB},
        {false, t, 5, 0, false, t},          // part 5 is no detail level
        {false, partB, 0, 0, true, partB},   // no part 0, level 0: the entity itself
        {false, partB, 2, 0, false, partB},
        {true, t, 0, 0, true, t},            // part 0 has no mesh
        {true, t, 2, 0, true, partB},
        {true, t, 1, 0x2, true, t},          // no level with a mesh; T has its own
        {true, partA, 1, 0, false, partA},   // and A has none
        {true, partA, 0, 0, true, partA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.collision << " level " << c.level << " flags " << c.flags);
        const KWLevelChoice choice{c.level, c.flags};
        KWGeoBaseEntity* e = c.from;
        EXPECT_EQ(c.collision ? choice.SelectCollisionLevel(&e) : choice.SelectRenderLevel(&e), c.ok);
        EXPECT_EQ(e, c.chosen);
    }
}

// A map object's box: the entity's box, widened by its detail parts and by its
// collision mesh, all under the object's matrix; an empty mesh widens nothing.
TEST(KWGeoCollisionMeshTest, MapObjectBoundsTakeThePartsAndTheCollisionMesh)
{
    GeoFileBuilder b;
    const float min0[3] = {0, 0, 0}, max0[3] = {1, 1, 1};
    const float min1[3] = {-2, 0, 0}, max1[3] = {0, 3, 1};
    const int top = b.AddEntity(0, 0x600, 84, 1.0f, min0, max0);
    const int level0 = b.AddEntity(0, 0x600, 84, 1.0f, min1, max1);
    b.SetOptionalParts(top, {{0, level0}, {6, b.AddCollisionMesh(0, SampleMesh())}});
    const int bare = b.AddEntity(0, 0x600, 84, 1.0f, min0, max0);
    b.SetOptionalParts(bare, {{6, b.AddCollisionMesh(0, CollisionMeshSpec{})}});
    b.AddEntityEntry(Entity(1), top);
    b.AddEntityEntry(Entity(2), bare);
    GeoImageFixture f(b.Build());
    ASSERT_TRUE(f.Link()) << GetGeoLinkContext().m_Message;

    KWMapObject o;
    o.m_Matrix = Translation(100, 0, 0);
    o.m_EntityCode2 = Entity(1);
    o.ComputeBounds(f.Header());
    // Entity [0,1]^3, level 0 [-2,0]x[0,3]x[0,1], the mesh's points [0,11]x[0,1]x[0,11].
    EXPECT_EQ(o.m_Box.m_Min.x, 98.0f);
    EXPECT_EQ(o.m_Box.m_Max.x, 111.0f);
    EXPECT_EQ(o.m_Box.m_Max.y, 3.0f);
    EXPECT_EQ(o.m_Box.m_Max.z, 11.0f);
    EXPECT_GT(o.m_Radius, 0.0f);

    o.m_EntityCode2 = Entity(2);
    o.ComputeBounds(f.Header());
    EXPECT_EQ(o.m_Box.m_Min.x, 100.0f);
    EXPECT_EQ(o.m_Box.m_Max.x, 101.0f);
    EXPECT_EQ(o.m_Box.m_Max.z, 1.0f);
}

using KWSphereContactQueryHeapTest = TestHeapFixture;

// A heap with room for two hit-list blocks: the third block fails, the query stops
// and keeps the 64 entries it had; destroying the query gives every block back.
TEST_F(KWSphereContactQueryHeapTest, FailedBlockKeepsWhatItHad)
{
    Recreate(12000);
    CollisionMeshSpec line;
    line.polylines.emplace_back();
    for (int i = 0; i <= 80; ++i) line.polylines[0].push_back({float(i) * 0.1f, 0, 0, 0, uint16_t(i)});
    const MeshBytes mesh(line);
    {
        KWSphereContactQuery q;
        q.Init({4, 0, 0, 0}, 100, kSphereQueryPolylines);
        EXPECT_TRUE(mesh->ContactQuery(KWMatrix::Identity(), &q));
        ASSERT_EQ(q.GetEntryCount(), 64u);
        EXPECT_EQ(q.GetEntry(63)->m_SurfaceFlags, 64);
        EXPECT_EQ(q.GetEntry(0)->m_SurfaceFlags, 1);
    }
    g_MemOutOfMemory = 0;
    EXPECT_TRUE(HeapIsEmpty());
}
