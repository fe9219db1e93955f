// The mesh entity's casts over a faces block of stacked horizontal quads: the ray cast
// (nearest against first hit, parallel rays, edges, masks, degenerate faces, group
// counts that differ, the plane cache freed by the heap), the shadow cast's four
// results, the link checks of the faces block, and the surface points over the strips.
#include "Kordwell/core/KWHeap.h"
#include "Kordwell/core/KWMemory.h"
#include "Kordwell/math/KWRandom.h"
#include "Kordwell/render/PCEntityCache.h"
#include "Kordwell/physics/KWCollisionList.h"
#include "Kordwell/world/KWEntityInstanceList.h"
#include "Kordwell/world/KWGeoEntity.h"
#include "tests/support/engine/GeoImageFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

using TestSupport::GeoFileBuilder;
using TestSupport::MeshSpec;

namespace {

constexpr HashCode kMesh = 0x02000031u;
using Faces = std::vector<GeoFileBuilder::FaceSpec>;

// Quad k (k = 0, 1, ...) at height heights[k] over x, z in [-1, 1]: two faces.
Faces Quad(uint16_t k, uint16_t flags = 0)
{
    const uint16_t b = uint16_t(4 * k);
    return {{b, uint16_t(b + 1), uint16_t(b + 2), flags}, {b, uint16_t(b + 2), uint16_t(b + 3), flags}};
}

struct Mesh {
    std::unique_ptr<TestSupport::GeoImageFixture> image;
    KWGeoEntity* entity = nullptr;
};

// Levels at the heights; each a group of its own unless `oneGroup`.
Mesh Build(const std::vector<float>& heights, const std::vector<uint16_t>& flags, uint16_t rayGroups = 0xFFFF,
           uint16_t cacheGroups = 0xFFFF, int32_t total = -1, bool link = true, uint16_t badVertex = 0)
{
    GeoFileBuilder b;
    MeshSpec spec;
    spec.boxMin[1] = -1;
    spec.boxMax[1] = 3;
    spec.vertices.clear();
    for (float y : heights) {
        spec.vertices.push_back({-1, y, -1, 0, 1, 0, 0, 0});
        spec.vertices.push_back({1, y, -1, 0, 1, 0, 0, 0});
        spec.vertices.push_back({1, y, 1, 0, 1, 0, 0, 0});
        spec.vertices.push_back({-1, y, 1, 0, 1, 0, 0, 0});
    }
    const int mesh = b.AddMesh(0, spec);
    std::vector<Faces> groups;
    for (uint16_t k = 0; k < heights.size(); ++k) groups.push_back(Quad(k, flags.size() > k ? flags[k] : 0));
    if (badVertex) groups[0][0][1] = badVertex;
    const uint16_t n = uint16_t(groups.size());
    b.AddFacesBlock(mesh, rayGroups == 0xFFFF ? n : rayGroups, cacheGroups == 0xFFFF ? n : cacheGroups,
                    total < 0 ? 2 * n : total, groups);
    b.AddEntityEntry(kMesh, mesh);
    Mesh m;
    m.image = std::make_unique<TestSupport::GeoImageFixture>(b.Build());
    if (!m.image->Link()) {
        EXPECT_FALSE(link);
        return m;
    }
    EXPECT_TRUE(link);
    m.entity = m.image->Header()->FindEntity(kMesh)->m_Entry.Target<KWGeoEntity>();
    return m;
}

KWRayQuery Ray(KWVector start, KWVector delta)
{
    KWRayQuery q;
    q.Init(start, delta, 0, 0, 0, 0);
    q.m_Start = start;
    q.m_Delta = delta;
    q.m_HitFraction = 1.0f;
    q.ComputeBounds();
    q.m_LocalOrigin = start;  // the mesh's own frame is the world's here
    q.m_LocalDirection = delta;
    q.ComputeSegmentBounds();
    return q;
}

}  // namespace

TEST(MeshRayCast, NearestFaceOrFirstFoundAndParallelRays)
{
    Mesh m = Build({0, 1, 2}, {});
    ASSERT_NE(m.entity, nullptr);
    KWRayQuery q = Ray({0.2f, 5, 0.3f, 1}, {0, -10, 0, 0});
    EXPECT_EQ(m.entity->m_Entity.DoRayCast(&q, nullptr, 0), 1u);
    EXPECT_FLOAT_EQ(q.m_HitFraction, 0.3f);
    EXPECT_TRUE(q.IsHit());
    EXPECT_EQ(q.m_FaceHit.m_pEntity, &m.entity->m_Entity);
    EXPECT_FLOAT_EQ(std::fabs(q.m_HitPlane.y), 1.0f);
    // First hit only: the first face in order within the fraction wins (level 0).
    KWRayQuery first = Ray({0.2f, 5, 0.3f, 1}, {0, -10, 0, 0});
    first.m_StopAtFirstHit = 1;
    EXPECT_EQ(m.entity->m_Entity.DoRayCast(&first, nullptr, 0), 1u);
    EXPECT_FLOAT_EQ(first.m_HitFraction, 0.5f);
    // A ray along the faces never hits; nor one that starts below everything going down.
    KWRayQuery flat = Ray({-5, 1, 0, 1}, {10, 0, 0, 0});
    EXPECT_EQ(m.entity->m_Entity.DoRayCast(&flat, nullptr, 1), 0u);
    KWRayQuery below = Ray({0, -0.5f, 0, 1}, {0, -1, 0, 0});
    EXPECT_EQ(m.entity->m_Entity.DoRayCast(&below, nullptr, 1), 0u);
    // A point on a face's edge is inside.
    KWRayQuery edge = Ray({1, 5, 1, 1}, {0, -10, 0, 0});
    EXPECT_EQ(m.entity->m_Entity.DoRayCast(&edge, nullptr, 0), 1u);
}

// The cast reads the ray its caller placed in the entity's frame (a map object or an
// animator moves the world ray there), pre-tests included.
TEST(MeshRayCast, TheCastReadsTheLocalRay)
{
    Mesh m = Build({0}, {});
    ASSERT_NE(m.entity, nullptr);
    for (const uint32_t flags : {0u, 1u}) {
        KWRayQuery moved = Ray({100.2f, 5, 50.3f, 1}, {0, -10, 0, 0});  // the world ray, far off
        moved.m_LocalOrigin = {0.2f, 5, 0.3f, 1};
        moved.ComputeSegmentBounds();
        EXPECT_EQ(m.entity->m_Entity.DoRayCast(&moved, nullptr, flags), 1u) << flags;
        EXPECT_FLOAT_EQ(moved.m_HitFraction, 0.5f);
        KWRayQuery away = Ray({0.2f, 5, 0.3f, 1}, {0, -10, 0, 0});  // the world ray over the mesh
        away.m_LocalOrigin = {100.2f, 5, 50.3f, 1};
        away.ComputeSegmentBounds();
        EXPECT_EQ(m.entity->m_Entity.DoRayCast(&away, nullptr, flags), 0u) << flags;
    }
}

TEST(MeshRayCast, MasksAndDegenerateFaces)
{
    Mesh m = Build({0, 1}, {0x2, 0x4});
    struct Case {
        uint32_t include, exclude;
        float fraction;  // 1: no hit
    } cases[] = {{0, 0, 0.4f}, {0x2, 0, 0.5f}, {0, 0x4, 0.5f}, {0x8, 0, 1.0f}, {0, 0x6, 1.0f}};
    for (const Case& c : cases) {
        KWRayQuery q = Ray({0, 5, 0, 1}, {0, -10, 0, 0});
        q.m_IncludeMask = c.include;
        q.m_ExcludeMask = c.exclude;
        m.entity->m_Entity.DoRayCast(&q, nullptr, 0);
        EXPECT_FLOAT_EQ(q.m_HitFraction, c.fraction) << c.include << " " << c.exclude;
    }
    // All corners at one point: the plane (1, 0, 0, 0).
    Mesh d = Build({0}, {});
    auto* v = reinterpret_cast<float*>(d.entity->Vertices());
    for (int i = 1; i < 3; ++i) std::memcpy(v + 8 * i, v, 12);
    const KWGeoEntity::FacePlaneCache* planes = d.entity->GetFacePlanes(nullptr);
    ASSERT_NE(planes, nullptr);
    EXPECT_EQ(planes->Plane(0).x, 1.0f);
    EXPECT_EQ(planes->Plane(0).y, 0.0f);
    EXPECT_EQ(planes->Plane(0).w, 0.0f);
    // That plane is no surface: rays across x = 0, far from the point or through it, miss.
    for (const KWVector& start : {KWVector{-5, 1, 3, 1}, KWVector{-5, v[1], v[2], 1}}) {
        KWRayQuery across = Ray(start, {10, 0, 0, 0});
        EXPECT_EQ(d.entity->m_Entity.DoRayCast(&across, nullptr, 1), 0u);
        EXPECT_EQ(across.m_HitFraction, 1.0f);
    }
}

TEST(MeshRayCast, GroupCountsThatDifferStayInsideTheCache)
{
    // The ray walks three groups, the cache holds one group's faces (total 2).
    Mesh m = Build({0, 1, 2}, {}, 3, 1, 2);
    ASSERT_NE(m.entity, nullptr);
    EXPECT_EQ(m.entity->PlaneCapacity(), 2u);
    KWRayQuery q = Ray({0, 5, 0, 1}, {0, -10, 0, 0});
    EXPECT_EQ(m.entity->m_Entity.DoRayCast(&q, nullptr, 0), 1u);
    EXPECT_FLOAT_EQ(q.m_HitFraction, 0.5f);  // only level 0 has planes
    // The heap frees the cache: the field clears and the next cast builds it again.
    ASSERT_NE(m.entity->m_PlaneCache, 0u);
    MemFree(Platform::FromAddr32<void>(m.entity->m_PlaneCache));
    EXPECT_EQ(m.entity->m_PlaneCache, 0u);
    KWRayQuery again = Ray({0, 5, 0, 1}, {0, -10, 0, 0});
    EXPECT_EQ(m.entity->m_Entity.DoRayCast(&again, nullptr, 0), 1u);
    EXPECT_NE(m.entity->m_PlaneCache, 0u);
}

namespace {

// A bumpy grid of n x n quads (two faces each, one group per row) over x, z in [0, n]
// with material words 0x1, 0x2 and 0x4 in turn; the ray walks `rayGroups` rows and the
// cache holds `cacheGroups` rows' planes (at least the total).
Mesh BuildGrid(int n, uint16_t rayGroups, uint16_t cacheGroups, int32_t total)
{
    GeoFileBuilder b;
    MeshSpec spec;
    spec.boxMin[0] = spec.boxMin[2] = 0.0f;
    spec.boxMax[0] = spec.boxMax[2] = float(n);
    spec.boxMin[1] = -2.0f;
    spec.boxMax[1] = 2.0f;
    spec.vertices.clear();
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
            spec.vertices.push_back({float(i), 0.7f * std::sin(1.3f * float(i)) * std::cos(0.9f * float(j)), float(j), 0, 1, 0, 0, 0});
    std::vector<Faces> groups(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            const uint16_t v = uint16_t(j * (n + 1) + i), w = uint16_t(v + n + 1);
            const uint16_t material = uint16_t(1u << ((i + j) % 3));
            groups[size_t(j)].push_back({v, uint16_t(v + 1), uint16_t(w + 1), material});
            groups[size_t(j)].push_back({v, uint16_t(w + 1), w, material});
        }
    }
    // A degenerate face (all corners one vertex) in the first row.
    groups[0].push_back({0, 0, 0, 0x1});
    const int mesh = b.AddMesh(0, spec);
    b.AddFacesBlock(mesh, rayGroups, cacheGroups, total, groups);
    b.AddEntityEntry(kMesh, mesh);
    Mesh m;
    m.image = std::make_unique<TestSupport::GeoImageFixture>(b.Build());
    if (!m.image->Link()) return m;
    m.entity = m.image->Header()->FindEntity(kMesh)->m_Entry.Target<KWGeoEntity>();
    return m;
}

}  // namespace

// The cast over the cache's own-vertex data (four faces at a time) and the cast over
// the vertices as they are (taken for deformable meshes) give the same answers bit for
// bit: fraction, plane, face and group, for nearest and first-hit casts, with masks,
// over rays through corners and edges (inclusive), slanted rays, rays that stop short
// and rays that pass beside the mesh, on face counts that leave a quad part-filled and
// on group counts that differ either way.
TEST(MeshRayCast, CachedCornersGiveTheAnswersOfTheLiveVertices)
{
    struct Layout {
        uint16_t rayGroups, cacheGroups;
        int32_t total;
    } layouts[] = {{5, 5, 51}, {5, 2, 0}, {2, 5, 0}, {5, 1, 30}};
    std::vector<std::pair<KWVector, KWVector>> rays;
    for (int i = 0; i <= 10; ++i)  // corners and edge midpoints, straight down
        for (int j = 0; j <= 10; ++j) rays.push_back({{0.5f * float(i), 3, 0.5f * float(j), 1}, {0, -6, 0, 0}});
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1u << 24);
    };
    for (int r = 0; r < 300; ++r) {
        const KWVector a{-1 + 7 * next(), -1 + 4 * next(), -1 + 7 * next(), 1};
        const KWVector e{-1 + 7 * next(), -2 + 4 * next(), -1 + 7 * next(), 1};
        rays.push_back({a, {e.x - a.x, e.y - a.y, e.z - a.z, 0}});
    }
    rays.push_back({{2.5f, 3, 2.5f, 1}, {0, -1, 0, 0}});   // stops short
    rays.push_back({{-3, 0.1f, 2, 1}, {-4, 0, 0.5f, 0}});  // beside the mesh
    for (const Layout& layout : layouts) {
        Mesh m = BuildGrid(5, layout.rayGroups, layout.cacheGroups, layout.total);
        ASSERT_NE(m.entity, nullptr);
        int hits = 0, misses = 0;
        for (const auto& [start, delta] : rays) {
            for (const uint8_t firstOnly : {0, 1}) {
                for (const auto& [include, exclude] : {std::pair<uint32_t, uint32_t>{0, 0}, {0x2, 0}, {0, 0x5}, {0x6, 0x4}}) {
                    KWRayQuery cast[2];
                    uint32_t found[2];
                    for (int live = 0; live < 2; ++live) {
                        m.entity->m_Entity.m_Flags &= ~KWGeoEntity::kFlagDeformable;
                        if (live) m.entity->m_Entity.m_Flags |= KWGeoEntity::kFlagDeformable;
                        cast[live] = Ray(start, delta);
                        cast[live].m_StopAtFirstHit = firstOnly;
                        cast[live].m_IncludeMask = include;
                        cast[live].m_ExcludeMask = exclude;
                        found[live] = m.entity->m_Entity.DoRayCast(&cast[live], nullptr, 1);
                    }
                    m.entity->m_Entity.m_Flags &= ~KWGeoEntity::kFlagDeformable;
                    ASSERT_EQ(found[0], found[1]) << start.x << " " << start.z;
                    ++(found[0] ? hits : misses);
                    EXPECT_EQ(std::memcmp(&cast[0].m_HitFraction, &cast[1].m_HitFraction, 4), 0);
                    EXPECT_EQ(std::memcmp(&cast[0].m_HitPlane, &cast[1].m_HitPlane, sizeof(KWVector)), 0);
                    EXPECT_EQ(cast[0].m_FaceHit.m_pFace, cast[1].m_FaceHit.m_pFace);
                    EXPECT_EQ(cast[0].m_FaceHit.m_pGroup, cast[1].m_FaceHit.m_pGroup);
                    EXPECT_EQ(cast[0].m_HitFlags, cast[1].m_HitFlags);
                }
            }
        }
        EXPECT_GT(hits, 100);
        EXPECT_GT(misses, 100);
    }
}

// A deformable mesh's vertices move under its fluid surface after the cache is made:
// the cast tests the faces where they are now.
TEST(MeshRayCast, ADeformableMeshIsCastWhereItsVerticesAreNow)
{
    Mesh m = Build({0}, {});
    ASSERT_NE(m.entity, nullptr);
    m.entity->m_Entity.m_Flags |= KWGeoEntity::kFlagDeformable;
    KWRayQuery before = Ray({0.9f, 5, 0.2f, 1}, {0, -10, 0, 0});
    EXPECT_EQ(m.entity->m_Entity.DoRayCast(&before, nullptr, 1), 1u);
    // Corner 1 (1, 0, -1) and corner 2 (1, 0, 1) move in to x = 0.5: the ray at x 0.9
    // now passes beside both faces.
    auto* v = reinterpret_cast<float*>(m.entity->Vertices());
    v[8 * 1] = v[8 * 2] = 0.5f;
    KWRayQuery after = Ray({0.9f, 5, 0.2f, 1}, {0, -10, 0, 0});
    EXPECT_EQ(m.entity->m_Entity.DoRayCast(&after, nullptr, 1), 0u);
}

TEST(MeshShadowCast, FloorCeilingAndFlaggedFacesBetween)
{
    // Ordinary levels at 0, 1 and 2.5; flagged ones at 1.25 (below the probe) and 2
    // (above it).
    Mesh m = Build({0, 1, 2.5f, 1.25f, 2}, {0, 0, 0, 1, 1});
    // Without a heap for the face planes the cast finds nothing.
    KWHeap* const heap = g_CurrentHeap;
    g_CurrentHeap = nullptr;
    KWShadowCastQuery noPlanes;
    noPlanes.Init({0.2f, 1.5f, 0.3f, 1}, -10, 10, 0, 0);
    EXPECT_EQ(m.entity->m_Entity.DoShadowCast(&noPlanes), 0u);
    EXPECT_EQ(noPlanes.m_ResultFlags, 0);
    g_CurrentHeap = heap;
    KWShadowCastQuery q;
    q.Init({0.2f, 1.5f, 0.3f, 1}, -10, 10, 0, 0);
    const uint32_t mask = m.entity->m_Entity.DoShadowCast(&q);
    EXPECT_EQ(mask, 0xFu);
    EXPECT_EQ(q.m_ResultFlags, 0xF);
    EXPECT_FLOAT_EQ(q.m_Results[0].m_Height, 1.0f);
    EXPECT_FLOAT_EQ(q.m_Results[1].m_Height, 1.25f);
    EXPECT_FLOAT_EQ(q.m_Results[2].m_Height, 2.0f);
    EXPECT_FLOAT_EQ(q.m_Results[3].m_Height, 2.5f);
    EXPECT_FLOAT_EQ(q.m_Lower, 1.0f);
    EXPECT_FLOAT_EQ(q.m_Upper, 2.5f);
    EXPECT_EQ(q.m_Results[3].m_Vertices[0].w, 0.0f);
    // Outside the entity's x-z box: nothing.
    KWShadowCastQuery out;
    out.Init({5, 1.5f, 0, 1}, -10, 10, 0, 0);
    EXPECT_EQ(m.entity->m_Entity.DoShadowCast(&out), 0u);
}

// A flagged face found first and then shut off by an ordinary face between it and the
// probe is reported no more: water under a floor is not the probe's water.
TEST(MeshShadowCast, AnOrdinaryFaceBetweenDropsTheFlaggedFaceBeyondIt)
{
    const struct {
        const char* what;
        std::vector<float> heights;  // the flagged level first, then the ordinary one
        uint8_t flags;
    } cases[] = {
        {"floor above the water below", {0.5f, 1.0f}, 0x1},
        {"water between the floor and the probe", {1.25f, 1.0f}, 0x3},
        {"ceiling below the water above", {2.0f, 1.75f}, 0x8},
        {"water between the probe and the ceiling", {1.75f, 2.0f}, 0xC},
    };
    for (const auto& c : cases) {
        Mesh m = Build(c.heights, {1, 0});
        KWShadowCastQuery q;
        q.Init({0.2f, 1.5f, 0.3f, 1}, -10, 10, 0, 0);
        m.entity->m_Entity.DoShadowCast(&q);
        EXPECT_EQ(int(q.m_ResultFlags), int(c.flags)) << c.what;
    }
}

// The entity's box bounds the cast before any face is tried: the probe's x and z must
// lie within its x-z range (edges included) and the query's span must meet its y range
// (touching counts), even where a face reaches past the box.
TEST(MeshShadowCast, TheEntityBoxBoundsTheColumnAndTheSpan)
{
    GeoFileBuilder b;
    MeshSpec spec;
    spec.boxMin[0] = -0.5f, spec.boxMin[1] = -1, spec.boxMin[2] = -0.5f;
    spec.boxMax[0] = 0.5f, spec.boxMax[1] = 0, spec.boxMax[2] = 0.8f;
    spec.vertices = {{-1, 0, -1, 0, 1, 0, 0, 0}, {1, 0, -1, 0, 1, 0, 0, 0}, {1, 0, 1, 0, 1, 0, 0, 0},
                     {-1, 0, 1, 0, 1, 0, 0, 0}};
    const int mesh = b.AddMesh(0, spec);
    b.AddFacesBlock(mesh, 1, 1, 2, {Quad(0)});  // a floor at 0 over x, z in [-1, 1]
    b.AddEntityEntry(kMesh, mesh);
    TestSupport::GeoImageFixture image(b.Build());
    ASSERT_TRUE(image.Link()) << GetGeoLinkContext().m_Message;
    auto* entity = image.Header()->FindEntity(kMesh)->m_Entry.Target<KWGeoEntity>();
    const uint32_t floor = 1u << KWShadowCastQuery::kFloor;
    const struct {
        const char* what;
        KWVector at;
        float lower, upper;
        uint32_t mask;
    } cases[] = {
        {"inside the box", {0.2f, 1.5f, 0.3f, 1}, -10, 10, floor},
        {"on the box's largest x", {0.5f, 1.5f, 0.3f, 1}, -10, 10, floor},
        {"on the box's smallest x", {-0.5f, 1.5f, 0.3f, 1}, -10, 10, floor},
        {"past the box's smallest x, over the face", {-0.6f, 1.5f, 0.3f, 1}, -10, 10, 0},
        {"on the box's smallest z", {0.2f, 1.5f, -0.5f, 1}, -10, 10, floor},
        {"past the box's smallest z, over the face", {0.2f, 1.5f, -0.6f, 1}, -10, 10, 0},
        {"on the box's largest z", {0.2f, 1.5f, 0.8f, 1}, -10, 10, floor},
        {"past the box's largest z, over the face", {0.2f, 1.5f, 0.9f, 1}, -10, 10, 0},
        {"past the box's largest x, over the face", {0.6f, 1.5f, 0.3f, 1}, -10, 10, 0},
        {"a span whose floor touches the box's top", {0.2f, 1.5f, 0.3f, 1}, 0, 10, floor},
        {"a span above the box", {0.2f, 1.5f, 0.3f, 1}, 0.1f, 10, 0},
    };
    for (const auto& c : cases) {
        KWShadowCastQuery q;
        q.Init(c.at, c.lower, c.upper, 0, 0);
        EXPECT_EQ(entity->m_Entity.DoShadowCast(&q), c.mask) << c.what;
    }
}

TEST(MeshShadowCast, AnUprightFaceGivesTheHeightOfItsFirstVertex)
{
    // An upright face over the line x + z = 0 (its plane's y is 0). The probe stands
    // over its first corner, which the point test counts as inside.
    GeoFileBuilder b;
    MeshSpec spec;
    spec.boxMin[1] = -1;
    spec.boxMax[1] = 3;
    spec.vertices = {{0, 0.5f, 0, 1, 0, 1, 0, 0}, {1, 1, -1, 1, 0, 1, 0, 0}, {-1, 2, 1, 1, 0, 1, 0, 0}};
    const int mesh = b.AddMesh(0, spec);
    b.AddFacesBlock(mesh, 1, 1, 1, {{{0, 1, 2, 0}}});
    b.AddEntityEntry(kMesh, mesh);
    TestSupport::GeoImageFixture image(b.Build());
    ASSERT_TRUE(image.Link());
    auto* entity = image.Header()->FindEntity(kMesh)->m_Entry.Target<KWGeoEntity>();
    KWShadowCastQuery q;
    q.Init({0, 1.5f, 0, 1}, -10, 10, 0, 0);
    EXPECT_EQ(entity->m_Entity.DoShadowCast(&q), 1u << KWShadowCastQuery::kFloor);
    EXPECT_EQ(q.m_Results[KWShadowCastQuery::kFloor].m_Height, 0.5f);
}

// A floor sloping along both x and z, y = 1 + 0.25 x + 0.5 z over x, z in [-1, 1]: the
// height is the plane's under the probe, inside either face and on its far edges.
TEST(MeshShadowCast, ASlopedFaceGivesThePlanesHeightUnderTheProbe)
{
    GeoFileBuilder b;
    MeshSpec spec;
    spec.boxMin[0] = -1, spec.boxMin[1] = 0, spec.boxMin[2] = -1;
    spec.boxMax[0] = 1, spec.boxMax[1] = 2, spec.boxMax[2] = 1;
    spec.vertices = {{-1, 0.25f, -1, 0, 1, 0, 0, 0}, {1, 0.75f, -1, 0, 1, 0, 0, 0}, {1, 1.75f, 1, 0, 1, 0, 0, 0},
                     {-1, 1.25f, 1, 0, 1, 0, 0, 0}};
    const int mesh = b.AddMesh(0, spec);
    b.AddFacesBlock(mesh, 1, 1, 2, {Quad(0)});
    b.AddEntityEntry(kMesh, mesh);
    TestSupport::GeoImageFixture image(b.Build());
    ASSERT_TRUE(image.Link()) << GetGeoLinkContext().m_Message;
    auto* entity = image.Header()->FindEntity(kMesh)->m_Entry.Target<KWGeoEntity>();
    const struct {
        const char* what;
        float x, z, height;
    } cases[] = {
        {"inside the face under x = z", 0.6f, -0.2f, 1.05f},
        {"inside the face over x = z", -0.5f, 0.4f, 1.075f},
        {"on the largest x", 1.0f, -0.2f, 1.15f},
        {"on the largest z", -0.2f, 1.0f, 1.45f},
    };
    for (const auto& c : cases) {
        KWShadowCastQuery q;
        q.Init({c.x, 5.0f, c.z, 1}, -10, 10, 0, 0);
        EXPECT_EQ(entity->m_Entity.DoShadowCast(&q), 1u << KWShadowCastQuery::kFloor) << c.what;
        EXPECT_NEAR(q.m_Results[KWShadowCastQuery::kFloor].m_Height, c.height, 1e-5f) << c.what;
    }
}

TEST(MeshFacesLink, MalformedFacesBlocksAreRejected)
{
    Build({0, 1}, {}, 0xFFFF, 0xFFFF, -1, true);
    Build({0, 1}, {}, 0xFFFF, 0xFFFF, -1, false, 200);  // a vertex number past the count
    Build({0, 1}, {}, 0xFFFF, 40, -1, false);          // more groups than the block holds
    Build({0, 1}, {}, 40, 0xFFFF, -1, false);          // the first count (byte 0) too large
    // Two groups of one face each, the first face's index-list offset (its last word) the
    // last one a 300-index list allows: the file links; a face count that runs a group's
    // faces one face past the part's end (the first group's or the second's) is rejected.
    for (int stretched : {-1, 0, 1}) {
        GeoFileBuilder b;
        MeshSpec spec;
        for (uint16_t i = 0; i < 300; ++i) spec.indices.push_back(uint16_t(i % 3));
        const int mesh = b.AddMesh(0, spec);
        const int block = b.AddFacesBlock(mesh, 2, 2, 2, {{{0, 1, 2, 0}}, {{0, 2, 1, 0}}});
        b.AddEntityEntry(kMesh, mesh);
        GeoFileBuilder::Built built = b.Build();
        const size_t end = size_t(built.residentEnds.at(0));
        const uint16_t offsets[2] = {297, 0};
        for (size_t group = 0; group < 2; ++group) {
            const size_t head = built.blobOffsets.at(block) + 8 + 14 * group;
            std::memcpy(built.Data() + head + 4 + 8, &offsets[group], 2);
            if (int(group) != stretched) continue;
            const auto count = uint16_t((end - head - 4) / 10 + 1);
            std::memcpy(built.Data() + head + 2, &count, 2);
        }
        TestSupport::GeoImageFixture image(built);
        EXPECT_EQ(image.Link(), stretched < 0) << stretched << ": " << GetGeoLinkContext().m_Message;
    }
    // The faces block (word 104) and the strip flags (word 100) far past the part.
    for (size_t word : {size_t(104), size_t(100)}) {
        for (bool corrupt : {false, true}) {
            GeoFileBuilder b;
            MeshSpec spec;
            spec.faceGroups = {{0, {{{0, 1, 2}, 0, 0}}}};
            spec.stripFlags = {0, 0, 0};
            const int mesh = b.AddMesh(0, spec);
            if (corrupt) b.Put32(mesh, word, 0x100000u);
            b.AddEntityEntry(kMesh, mesh);
            TestSupport::GeoImageFixture image(b.Build());
            EXPECT_EQ(image.Link(), !corrupt) << word;
        }
    }
}

// ----- Surface points -----

namespace {

// A strip over positions 0-5: vertices 0, 1 and 5 lie high above the triangle
// (0,0,0), (1,0,0), (0,0,1) that positions 2-4 make; every normal is +y.
struct StripMesh {
    std::unique_ptr<TestSupport::GeoImageFixture> image;
    KWGeoEntity* entity = nullptr;
};
StripMesh BuildStrip(uint32_t bound, std::vector<uint16_t> stripFlags, bool withGroups = true, int groups = 1)
{
    GeoFileBuilder b;
    MeshSpec spec;
    spec.flags = 0x1 | KWGeoEntity::kFlagTriangleSampling;
    spec.vertices = {{0, 10, 0, 0, 1, 0, 0, 0}, {0, 20, 0, 0, 1, 0, 0, 0}, {0, 0, 0, 0, 1, 0, 0, 0},
                     {1, 0, 0, 0, 1, 0, 0, 0},  {0, 0, 1, 0, 1, 0, 0, 0},  {0, 30, 0, 0, 1, 0, 0, 0}};
    spec.indices = {0, 1, 2, 3, 4, 5};
    spec.groups[0].primitives = 4;
    if (!withGroups) spec.groups.clear();
    else spec.stripBounds = {bound};
    for (int g = 1; g < groups; ++g) {
        spec.groups.push_back(spec.groups[0]);  // the same strip again
        spec.stripBounds.push_back(bound);
        for (uint16_t i = 0; i < 6; ++i) spec.indices.push_back(i);
    }
    spec.stripFlags = std::move(stripFlags);
    b.AddEntityEntry(kMesh, b.AddMesh(0, spec));
    StripMesh m;
    m.image = std::make_unique<TestSupport::GeoImageFixture>(b.Build());
    if (!m.image->Link()) return m;
    m.entity = m.image->Header()->FindEntity(kMesh)->m_Entry.Target<KWGeoEntity>();
    return m;
}

KWEntityInstance Record(const KWMatrix& m, void* value = nullptr)
{
    KWEntityInstance r{};
    InitEntityInstance(&r, nullptr, value, m);
    return r;
}

}  // namespace

TEST(MeshSurfacePoints, TrianglePointsSkipFlaggedStartsAndStayInsideTheStrip)
{
    constexpr uint16_t kNoStart = 0x8000;
    KWMatrix shift = KWMatrix::Identity();
    shift.m[3][0] = 5.0f;
    shift.m[3][1] = -2.0f;
    const KWEntityInstance record = Record(shift);
    // Starts 0 and 1 are flagged: every point moves on to the low triangle at start 2.
    StripMesh m = BuildStrip(3, {kNoStart, kNoStart, 0, 0, 0, 0});
    ASSERT_NE(m.entity, nullptr);
    KWVector out[200];
    ASSERT_EQ(m.entity->EmitSurfacePoints(&record, out, 200, 1), 200u);
    for (const KWVector& p : out) {
        EXPECT_NEAR(p.y, -2.0f, 1e-5f);  // the weights sum to 1 within rounding
        EXPECT_NEAR(p.w, 1.0f, 1e-6f);
        const float x = p.x - 5.0f;
        EXPECT_GE(x, -1e-6f);
        EXPECT_GE(p.z, -1e-6f);
        EXPECT_LE(x + p.z, 1.0f + 1e-5f);
    }
    // Each group has its own bound: with two groups bound to start 0, every point lies on
    // start 0's triangle, the y axis between heights 0 and 20.
    StripMesh two = BuildStrip(1, {}, true, 2);
    ASSERT_NE(two.entity, nullptr);
    ASSERT_EQ(two.entity->EmitSurfacePoints(&record, out, 200, 1), 200u);
    for (const KWVector& p : out) {
        EXPECT_NEAR(p.x, 5.0f, 1e-5f);
        EXPECT_NEAR(p.z, 0.0f, 1e-5f);
        EXPECT_LE(p.y, 18.0f + 1e-4f);
    }
    // A bound past the index list keeps every triangle inside it (starts 0-3), and
    // without flags the high triangles get points too.
    StripMesh wide = BuildStrip(1000, {});
    ASSERT_NE(wide.entity, nullptr);
    ASSERT_EQ(wide.entity->EmitSurfacePoints(&record, out, 200, 1), 200u);
    float highest = -100.0f;
    for (const KWVector& p : out) {
        EXPECT_GE(p.y, -2.0f - 1e-5f);  // the weights sum to 1 within rounding
        EXPECT_LE(p.y, 28.0f + 1e-4f);
        highest = std::max(highest, p.y);
    }
    EXPECT_GT(highest, 0.0f);
}

// A mesh of one triangle (three indices) under a strip bound far past them: every point
// lies on that triangle, and the points spread over it, not only on its corners.
TEST(MeshSurfacePoints, AThreeIndexStripIsSampledAsItsTriangle)
{
    GeoFileBuilder b;
    MeshSpec spec;
    spec.flags = 0x1 | KWGeoEntity::kFlagTriangleSampling;
    spec.vertices = {{0, 0, 0, 0, 1, 0, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0}, {0, 0, 1, 0, 1, 0, 0, 0}};
    spec.indices = {0, 1, 2};
    spec.groups[0].primitives = 1;
    spec.stripBounds = {1000};
    b.AddEntityEntry(kMesh, b.AddMesh(0, spec));
    TestSupport::GeoImageFixture image(b.Build());
    ASSERT_TRUE(image.Link()) << GetGeoLinkContext().m_Message;
    auto* entity = image.Header()->FindEntity(kMesh)->m_Entry.Target<KWGeoEntity>();
    const KWEntityInstance record = Record(KWMatrix::Identity());
    KWVector out[100];
    ASSERT_EQ(entity->EmitSurfacePoints(&record, out, 100, 1), 100u);
    int inside = 0;
    for (const KWVector& p : out) {
        EXPECT_NEAR(p.y, 0.0f, 1e-6f);
        EXPECT_GE(p.x, -1e-6f);
        EXPECT_GE(p.z, -1e-6f);
        EXPECT_LE(p.x + p.z, 1.0f + 1e-5f);
        if (p.x > 0.01f && p.z > 0.01f && p.x + p.z < 0.99f) ++inside;
    }
    EXPECT_GT(inside, 50);
}

TEST(MeshSurfacePoints, ThreeZeroWeightsGiveTheZeroVector)
{
    // From this seed the generator's draws are: group, start, then three weights of 0.
    constexpr uint32_t kSeed = 2085067265u;
    KWRandom premise(kSeed);
    premise.Next();
    premise.Next();
    for (int k = 0; k < 3; ++k) ASSERT_EQ((premise.Next() >> 1) % 256, 0u);
    KWMatrix shift = KWMatrix::Identity();
    shift.m[3][0] = 5.0f;
    const KWEntityInstance record = Record(shift);
    StripMesh m = BuildStrip(3, {});
    ASSERT_NE(m.entity, nullptr);
    const uint32_t saved = g_Random.GetState();
    g_Random.Seed(kSeed);
    KWVector out[2];
    ASSERT_EQ(m.entity->EmitSurfacePoints(&record, out, 1, 3), 2u);
    g_Random.Seed(saved);
    for (const KWVector& v : out) {
        EXPECT_EQ(v.x, 0.0f);
        EXPECT_EQ(v.y, 0.0f);
        EXPECT_EQ(v.z, 0.0f);
        EXPECT_EQ(v.w, 0.0f);
    }
}

TEST(MeshSurfacePoints, NormalsFollowEachPointUnderTheMatrix)
{
    // A quarter turn about z (x to y, y to -x) and a translation the normals ignore.
    KWMatrix turn = KWMatrix::Identity();
    turn.m[0][0] = 0, turn.m[0][1] = 1, turn.m[1][0] = -1, turn.m[1][1] = 0;
    turn.m[3][0] = 7.0f;
    const KWEntityInstance record = Record(turn);
    StripMesh m = BuildStrip(3, {0x8000, 0x8000});
    ASSERT_NE(m.entity, nullptr);
    for (uint32_t flags : {2u, 3u}) {  // vertex and triangle sampling
        KWVector out[40];
        ASSERT_EQ(m.entity->EmitSurfacePoints(&record, out, 20, flags), 40u);
        for (int i = 0; i < 20; ++i) {
            const KWVector& n = out[2 * i + 1];
            EXPECT_NEAR(n.x, -1.0f, 1e-6f);
            EXPECT_NEAR(n.y, 0.0f, 1e-6f);
            EXPECT_EQ(n.w, 0.0f);
            EXPECT_NEAR(out[2 * i].w, 1.0f, 1e-6f);
        }
    }
    // Vertex sampling: each point is a vertex under the matrix.
    KWVector out[30];
    ASSERT_EQ(m.entity->EmitSurfacePoints(&record, out, 30, 0), 30u);
    for (const KWVector& p : out) {
        EXPECT_EQ(p.z == 0.0f || p.z == 1.0f, true);
        EXPECT_TRUE(p.x == 7.0f || p.x == -3.0f || p.x == -13.0f || p.x == -23.0f) << p.x;
    }
}

TEST(MeshSurfacePoints, CountsWithoutGroupsOrVerticesAndTheLentCopy)
{
    const KWEntityInstance record = Record(KWMatrix::Identity());
    KWVector out[8] = {};
    // No face groups: triangle sampling falls back to vertices.
    StripMesh bare = BuildStrip(0, {}, false);
    ASSERT_NE(bare.entity, nullptr);
    EXPECT_EQ(bare.entity->GetPrimitiveCount(), 0u);
    EXPECT_EQ(bare.entity->EmitSurfacePoints(&record, out, 4, 3), 8u);
    EXPECT_EQ(bare.entity->EmitSurfacePoints(&record, out, 0, 3), 0u);
    // A mesh without vertices makes no points.
    GeoFileBuilder b;
    b.AddEntityEntry(kMesh, b.AddEntity(0, 0x601, 148, 1.0f));
    TestSupport::GeoImageFixture empty(b.Build());
    ASSERT_TRUE(empty.Link());
    auto* none = empty.Header()->FindEntity(kMesh)->m_Entry.Target<KWGeoEntity>();
    EXPECT_EQ(none->EmitSurfacePoints(&record, out, 4, 3), 0u);
    // A draw instance with a CPU copy: the points come from the copy.
    StripMesh m = BuildStrip(3, {});
    ASSERT_NE(m.entity, nullptr);
    PCEntityCache* instance = new PCEntityCache;
    uint8_t* copy = m.entity->LendVertexBuffer(instance);
    ASSERT_NE(copy, nullptr);
    for (uint32_t v = 0; v < 6; ++v) {
        const float y = -50.0f;
        std::memcpy(copy + 32 * v + 4, &y, 4);
    }
    m.entity->GiveBackVertexBuffer(instance);
    const KWEntityInstance drawn = Record(KWMatrix::Identity(), instance);
    ASSERT_EQ(m.entity->EmitSurfacePoints(&drawn, out, 8, 0), 8u);
    for (const KWVector& p : out) EXPECT_EQ(p.y, -50.0f);
    EXPECT_EQ(instance->Flags(), PCEntityCache::kCopyInUse);  // given back after reading
    instance->Clear();
    delete instance;
}

TEST(MeshSurfacePoints, StripBoundsOutsideThePartAreRejected)
{
    for (bool corrupt : {false, true}) {
        GeoFileBuilder b;
        MeshSpec spec;
        spec.stripBounds = {1};
        TestSupport::MeshLayout layout;
        const int mesh = b.AddMesh(0, spec, &layout);
        if (corrupt) b.Put32(mesh, layout.strips, 0x100000u);  // the group's bound far past the part
        b.AddEntityEntry(kMesh, mesh);
        TestSupport::GeoImageFixture image(b.Build());
        EXPECT_EQ(image.Link(), !corrupt);
    }
}

TEST(SplitRayCast, EverySubIsCastAndTheNearestHitWins)
{
    // A split entity over two quads: its first sub at height 2, its second at height 0.
    GeoFileBuilder b;
    auto quadAt = [&b](float y) {
        MeshSpec spec;
        spec.boxMin[1] = y - 1;
        spec.boxMax[1] = y + 1;
        spec.vertices = {{-1, y, -1, 0, 1, 0, 0, 0}, {1, y, -1, 0, 1, 0, 0, 0}, {1, y, 1, 0, 1, 0, 0, 0},
                         {-1, y, 1, 0, 1, 0, 0, 0}};
        const int mesh = b.AddMesh(0, spec);
        b.AddFacesBlock(mesh, 1, 1, 2, {Quad(0)});
        return mesh;
    };
    const int high = quadAt(2), low = quadAt(0);
    b.AddEntityEntry(kMesh, b.AddSplitEntity(0, {high, low}));
    TestSupport::GeoImageFixture f(b.Build());
    ASSERT_TRUE(f.Link()) << GetGeoLinkContext().m_Message;
    auto* split = f.Header()->FindEntity(kMesh)->m_Entry.Target<KWGeoBaseEntity>();
    const struct {
        float startY;
        float fraction;
    } rays[] = {
        {5, 0.3f},  // both quads lie on the ray: the first sub's is nearer
        {1, 0.1f},  // below the first sub: only the second is hit
    };
    for (const auto& r : rays) {
        KWRayQuery q = Ray({0.2f, r.startY, 0.3f, 1}, {0, -10, 0, 0});
        EXPECT_EQ(split->DoRayCast(&q, nullptr, 0), 1u) << r.startY;
        EXPECT_FLOAT_EQ(q.m_HitFraction, r.fraction) << r.startY;
    }
    KWRayQuery miss = Ray({3, 5, 3, 1}, {0, -10, 0, 0});
    EXPECT_EQ(split->DoRayCast(&miss, nullptr, 0), 0u);
}
