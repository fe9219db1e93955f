#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "Kordwell/world/KWGeoClassRegistry.h"
#include "Kordwell/math/KWRandom.h"
#include "Kordwell/physics/KWCollisionList.h"
#include "Kordwell/render/KWFrustum.h"
#include "Kordwell/render/PCEntityCacheArray.h"
#include "tests/support/engine/StubDisplay.h"
#include "Kordwell/render/KWTexture.h"
#include "Kordwell/render/KWViewWnd.h"
#include "Kordwell/world/KWEntityDetail.h"
#include "Kordwell/world/KWEntityInstanceList.h"
#include "Kordwell/world/KWGeoEntity.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "Kordwell/world/KWGeoMapZoneEntity.h"
#include "Kordwell/world/KWGeoSplitEntity.h"
#include "tests/support/EntityLocatorBlockBuilder.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/GeoImageFixture.h"

using namespace TestSupport;

namespace {

constexpr HashCode Entity(uint32_t n) { return 0x02000000u | n; }

std::unique_ptr<GeoImageFixture> Linked(const GeoFileBuilder& b)
{
    auto f = std::make_unique<GeoImageFixture>(b.Build());
    EXPECT_TRUE(f->Link()) << GetGeoLinkContext().m_Message;
    return f;
}

template <typename T = KWGeoBaseEntity>
T* Object(GeoImageFixture& f, HashCode code)
{
    return f.Header()->FindEntity(code)->m_Entry.Target<T>();
}

// ----- Split entities -----

// Split entity 1: root group {inner node (box x from -10) -> {leaf 0, leaf 1}, leaf 2}.
struct SplitFile {
    GeoFileBuilder b;
    std::vector<int> leaves;
    explicit SplitFile(uint32_t flags = 0)
    {
        for (int i = 0; i < 3; ++i) leaves.push_back(b.AddMesh(0, MeshSpec{}));  // one primitive each
        SplitNodeSpec inner, l0, l1, l2;
        inner.min[0] = -10;
        l0.subEntity = 0;
        l1.subEntity = 1;
        l2.subEntity = 2;
        inner.children = {l0, l1};
        b.AddEntityEntry(Entity(1), b.AddSplitEntity(0, leaves, {inner, l2}, flags));
    }
};

int32_t InnerInsideElseCrossing(const KWBox& box)
{
    return box.m_Min.x == -10.0f ? KW_FRUSTUM_INSIDE : KW_FRUSTUM_CROSSING;
}
int32_t InnerOutsideElseCrossing(const KWBox& box)
{
    return box.m_Min.x == -10.0f ? KW_FRUSTUM_OUTSIDE : KW_FRUSTUM_CROSSING;
}
int32_t AllOutside(const KWBox&) { return KW_FRUSTUM_OUTSIDE; }

struct FrustumScope {
    explicit FrustumScope(KWFrustumScript s)
    {
        SetFrustumScript(s);
        ResetFrustumTestCount();
    }
    ~FrustumScope() { SetFrustumScript(nullptr); }
};

// Meshes queue their draws into the buckets of a current view (a display without a
// device, the file's image current).
struct MeshDraws {
    explicit MeshDraws(GeoImageFixture& f)
    {
        m_Previous = g_Display;
        g_Display = &m_Display;
        SetCurrentView(&m_View);
        SetCurrentGeoImage(f.Header());
    }
    ~MeshDraws()
    {
        SetCurrentGeoImage(nullptr);
        SetCurrentView(nullptr);
        g_Display = m_Previous;
    }
    std::vector<KWDrawRecord> Queued()
    {
        std::vector<KWDrawRecord> all;
        for (KWRenderBucket& b : m_View.m_Buckets) {
            for (KWDrawRecord& r : b) all.push_back(r);
            b.Empty();
        }
        return all;
    }
    StubDisplay m_Display;
    KWDisplay* m_Previous;
    KWViewWnd m_View;
};

// A current view with a text grid tall enough to hold every line a test prints.
struct PrintGrid {
    KWViewWnd view;
    PrintGrid()
    {
        view.m_Flags = KWWnd::kHasText;
        view.SetRectValues(0, 0, 12 * 64, 12 * 200);
        SetCurrentView(&view);
    }
    ~PrintGrid() { SetCurrentView(nullptr); }
    std::string Row(uint32_t r) const
    {
        char buf[80];
        view.RowText(r, buf, sizeof buf);
        return buf;
    }
    uint32_t Lines() const { return view.m_CursorRow; }
};

// Split entity 1 of a linked file, drawn into a current view, with a draw instance for
// each of three leaves.
struct SplitDraw {
    explicit SplitDraw(const GeoFileBuilder& b) : f(Linked(b)), draws(*f), split(Object(*f, Entity(1)))
    {
        split->CountLeafEntities();
        created = caches.Create(3);
    }
    std::unique_ptr<GeoImageFixture> f;
    MeshDraws draws;
    KWGeoBaseEntity* split;
    PCEntityCacheArray caches;
    bool created = false;
};

// Split entities nest at most 32 deep: a chain of 32, each the one sub-entity of the
// one around it, links; a 33rd level is rejected.
TEST(SplitEntity, NestingIsLimitedTo32Levels)
{
    for (const int levels : {32, 33}) {
        SCOPED_TRACE(levels);
        GeoFileBuilder b;
        int entity = b.AddMesh(0, MeshSpec{});
        for (int i = 0; i < levels; ++i) entity = b.AddSplitEntity(0, {entity});
        b.AddEntityEntry(Entity(1), entity);
        GeoImageFixture f(b.Build());
        const bool linked = f.Link();
        if (levels == 32) {
            EXPECT_TRUE(linked) << GetGeoLinkContext().m_Message;
        } else {
            EXPECT_FALSE(linked);
            EXPECT_NE(std::string(GetGeoLinkContext().m_Message).find("deeper than 32"), std::string::npos)
                << GetGeoLinkContext().m_Message;
        }
    }
}

TEST(SplitEntity, DrawingThroughTheTree)
{
    // Each leaf mesh queues a record with its own draw instance (the base + its leaf
    // index); flags bit 0 (a node inside the frustum) spares the leaf its own test.
    {
        SplitFile s(KWGeoBaseEntity::kFlagNoFrustumTests);
        SplitDraw d(s.b);
        ASSERT_TRUE(d.created);
        FrustumScope scope(&AllOutside);
        d.split->Draw(d.caches.m_pCaches, 0);
        EXPECT_EQ(GetFrustumTestCount(), 0u);
        EXPECT_EQ(d.draws.Queued().size(), 3u);
    }
    {
        SplitFile s;
        SplitDraw d(s.b);
        ASSERT_TRUE(d.created);
        auto leaf = [&](int i) { return d.f->At<KWGeoEntity>(d.f->m_Built.blobOffsets.at(s.leaves[size_t(i)])); };
        {
            FrustumScope scope(&InnerInsideElseCrossing);
            d.split->Draw(d.caches.m_pCaches, 0);
            // The entity box, then the two root nodes, nothing below the inside node; then
            // leaf 2 (reached through a crossing node) tests its own box.
            EXPECT_EQ(GetFrustumTestCount(), 4u);
            const std::vector<KWDrawRecord> queued = d.draws.Queued();
            ASSERT_EQ(queued.size(), 3u);
            for (const KWDrawRecord& r : queued) {
                const int i = r.m_pEntity == leaf(0) ? 0 : r.m_pEntity == leaf(1) ? 1 : 2;
                EXPECT_EQ(r.m_pEntity, leaf(i));
                EXPECT_EQ(r.m_pInstance, d.caches.At(uint32_t(i)));
            }
        }
        {
            FrustumScope scope(&InnerOutsideElseCrossing);
            d.split->Draw(d.caches.m_pCaches, 0);
            const std::vector<KWDrawRecord> queued = d.draws.Queued();
            ASSERT_EQ(queued.size(), 1u);
            EXPECT_EQ(queued[0].m_pEntity, leaf(2));
            EXPECT_EQ(queued[0].m_pInstance, d.caches.At(2));
        }
        {
            // Without draw instances nothing is queued.
            FrustumScope scope(&InnerInsideElseCrossing);
            d.split->Draw(nullptr, 0);
            EXPECT_TRUE(d.draws.Queued().empty());
        }
        {
            FrustumScope scope(&AllOutside);
            d.split->Draw(d.caches.m_pCaches, 0);
            EXPECT_TRUE(d.draws.Queued().empty());
            EXPECT_EQ(GetFrustumTestCount(), 1u);
        }
        {
            FrustumScope scope(&InnerInsideElseCrossing);
            ClearDeferredEntities();
            d.split->QueueDeferred(nullptr, 0);
            EXPECT_EQ(GetDeferredEntityCount(), 3);
            EXPECT_EQ(GetFrustumTestCount(), 2u);  // no test of the entity's own box
            ClearDeferredEntities();
        }
    }
}

TEST(SplitEntity, DrawingWithoutATreeDrawsEverySub)
{
    GeoFileBuilder b;
    std::vector<int> leaves;
    for (int i = 0; i < 3; ++i) leaves.push_back(b.AddMesh(0, MeshSpec{}));
    b.AddEntityEntry(Entity(1), b.AddSplitEntity(0, leaves));
    SplitDraw d(b);
    ASSERT_TRUE(d.created);
    FrustumScope scope(&InnerInsideElseCrossing);
    d.split->Draw(d.caches.m_pCaches, 0);
    const std::vector<KWDrawRecord> queued = d.draws.Queued();
    ASSERT_EQ(queued.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        const auto* leaf = d.f->At<KWGeoEntity>(d.f->m_Built.blobOffsets.at(leaves[i]));
        EXPECT_EQ(std::count_if(queued.begin(), queued.end(),
                                [&](const KWDrawRecord& r) { return r.m_pEntity == leaf && r.m_pInstance == d.caches.At(i); }),
                  1)
            << "leaf " << i;
    }
    // Deferred, every sub is queued once as well.
    ClearDeferredEntities();
    d.split->QueueDeferred(d.caches.m_pCaches, 0);
    EXPECT_EQ(GetDeferredEntityCount(), 3);
    ClearDeferredEntities();
}

TEST(SplitEntity, TheTreesPrimitiveStatistic)
{
    // Each mesh's primitives less its byte-124 count (never below 0), summed over the tree.
    GeoFileBuilder b;
    MeshSpec a, c, d;
    a.groups = {MeshGroupSpec{2, 0}, MeshGroupSpec{3, 0}};
    a.statisticSubtract = 1;
    c.groups = {MeshGroupSpec{4, 0}};
    c.statisticSubtract = 9;
    const std::vector<int> leaves = {b.AddMesh(0, a), b.AddMesh(0, c), b.AddMesh(0, d)};
    SplitNodeSpec l0, l1, l2;
    l0.subEntity = 0, l1.subEntity = 1, l2.subEntity = 2;
    b.AddEntityEntry(Entity(1), b.AddSplitEntity(0, leaves, {l0, l1, l2}, 0));
    b.AddEntityEntry(Entity(2), b.AddMesh(0, a));
    auto f = Linked(b);
    EXPECT_EQ(KWGeoEntity::GetTotalMemory(Object(*f, Entity(1))), 5u);
    EXPECT_EQ(KWGeoEntity::GetTotalMemory(Object(*f, Entity(2))), 4u);
    EXPECT_EQ(KWGeoEntity::GetTotalMemory(nullptr), 0u);
}

TEST(SplitEntity, LeafIndicesWalkSurfacesAndInstances)
{
    SplitFile s;
    auto f = Linked(s.b);
    KWGeoBaseEntity* split = Object(*f, Entity(1));
    EXPECT_EQ(split->CountLeafEntities(), 3u);
    for (int i = 0; i < 3; ++i) {
        auto* leaf = f->At<KWGeoBaseEntity>(f->m_Built.blobOffsets.at(s.leaves[size_t(i)]));
        EXPECT_EQ(leaf->m_LeafIndex, i);
        EXPECT_EQ(leaf->File(), nullptr);  // the test image has no owner
    }
    auto* leaf0 = f->At<KWGeoBaseEntity>(f->m_Built.blobOffsets.at(s.leaves[0]));
    leaf0->m_LeafIndex = 9;
    uint32_t counter = 0;
    EXPECT_EQ(split->AssignIndex(&counter), 3u);  // stored count, no renumbering
    EXPECT_EQ(leaf0->m_LeafIndex, 9);
    leaf0->m_LeafIndex = 0;

    static uint32_t visits;
    visits = 0;
    split->Walk([](KWGeoBaseEntity*, void*) -> uint32_t { return ++visits, 0u; }, nullptr);
    EXPECT_EQ(visits, 4u);
    EXPECT_EQ(split->GetSurfaceCount(), 3u);

    KWEntityInstanceList whole, leaves;
    split->GatherInstances(&whole, nullptr);
    EXPECT_EQ(whole.m_Records.GetCount(), 1);
    leaves.m_Flags = KWEntityInstanceList::kSplitIntoLeaves;
    split->GatherInstances(&leaves, nullptr);
    EXPECT_EQ(leaves.m_Records.GetCount(), 3);
}

TEST(SplitEntity, ShadowCollectionStopsAt128Leaves)
{
    GeoFileBuilder b;
    std::vector<int> leaves;
    std::vector<SplitNodeSpec> group;
    for (int i = 0; i < 150; ++i) {
        leaves.push_back(b.AddEntity(0, 0x600, 84));
        SplitNodeSpec leaf;
        leaf.subEntity = i;
        group.push_back(leaf);
    }
    b.AddEntityEntry(Entity(1), b.AddSplitEntity(0, leaves, group));
    auto f = Linked(b);
    KWShadowCastQuery q;
    q.m_Lower = -5;
    q.m_Upper = 5;
    PrintGrid grid;
    EXPECT_EQ(Object(*f, Entity(1))->DoShadowCast(&q), 0u);
    // Each collected base entity answers with its "Not Implemented" line.
    EXPECT_EQ(grid.Lines(), 128u);
    EXPECT_EQ(grid.Row(127), "KWGeoBaseEntity::DoShadowCast() Not Implemented");
    q.m_Position.x = 50;  // outside every node
    Object(*f, Entity(1))->DoShadowCast(&q);
    EXPECT_EQ(grid.Lines(), 128u);
}

TEST(SplitEntity, CollisionCandidates)
{
    SplitFile s;
    auto f = Linked(s.b);
    KWGeoBaseEntity* split = Object(*f, Entity(1));
    split->CountLeafEntities();
    KWCollisionList list;
    list.Init();
    list.m_QueryCentre = {0.5f, 0, 0, 1};
    list.m_QueryRadius = 0.25f;
    KWPlacementItem* offering = reinterpret_cast<KWPlacementItem*>(uintptr_t(0x77770));
    list.m_pCurrentPlacement = offering;
    list.m_CurrentSubIndex = 5;
    EXPECT_TRUE(split->GatherCollisionCandidates(&list, nullptr, 0, 3));
    ASSERT_EQ(list.m_Count, 3u);
    EXPECT_EQ(list.m_Candidates[0].m_pOfferingPlacement, offering);
    EXPECT_EQ(list.m_Candidates[0].m_SubIndex, 5);
    EXPECT_EQ(list.m_Candidates[0].m_MatrixFlags, 3);
    list.m_Count = 0;
    list.m_Capacity = 2;
    EXPECT_TRUE(split->GatherCollisionCandidates2(&list, nullptr, 0, 0));
    EXPECT_EQ(list.m_Count, 2u);
    // Full: a candidate that passes both tests is refused.
    auto* leaf = f->At<KWGeoBaseEntity>(f->m_Built.blobOffsets.at(s.leaves[0]));
    EXPECT_FALSE(leaf->GatherCollisionCandidates(&list, nullptr, 0, 0));
    list.m_Count = 0;
    list.m_QueryCentre = {40, 0, 0, 1};
    EXPECT_FALSE(split->GatherCollisionCandidates(&list, nullptr, 0, 0));
    EXPECT_FALSE(leaf->GatherCollisionCandidates(&list, nullptr, 0, 0));
    EXPECT_TRUE(leaf->GatherCollisionCandidates(&list, nullptr, 2, 0));  // bit 1: no tests
    // A sub is reached when the distance of the centres is at most the sum of the two
    // radii (the subs share one sphere).
    const float reach = leaf->m_Sphere[3] + 0.25f;
    list.m_Capacity = 8;
    const struct {
        float along;
        int axis;
        uint32_t count;
    } offsets[] = {{reach - 0.01f, 0, 3}, {0.01f - reach, 0, 3}, {reach + 0.01f, 0, 0},
                   {reach - 0.01f, 1, 3}, {reach + 0.01f, 1, 0}, {reach - 0.01f, 2, 3}, {-reach - 0.01f, 2, 0}};
    for (const auto& o : offsets) {
        float c[3] = {leaf->m_Sphere[0], leaf->m_Sphere[1], leaf->m_Sphere[2]};
        c[o.axis] += o.along;
        list.m_Count = 0;
        list.m_QueryCentre = {c[0], c[1], c[2], 1};
        split->GatherCollisionCandidates(&list, nullptr, 0, 0);
        EXPECT_EQ(list.m_Count, o.count) << "axis " << o.axis << " offset " << o.along;
    }
}

// ----- Common entity operations, optional parts, faces -----

// An entity's locator block (optional part 5) is read in place: with records, their
// 16-bit offset (from byte 6) must be set and lead to 4-byte aligned records inside the
// part.
TEST(GeoEntity, LocatorBlocksNeedAlignedRecordsInsideThePart)
{
    const struct {
        const char* what;
        int16_t offset;
        bool links;
    } cases[] = {
        {"records right after the header", 2, true},
        {"no offset", 0, false},
        {"misaligned records", 4, false},
        {"records past the part", 0x7FF0, false},
    };
    for (const auto& c : cases) {
        GeoFileBuilder b;
        const int entity = b.AddEntity(0, 0x600, 84);
        std::vector<uint8_t> block = EntityLocatorBlock({{0x0B000001u, {1, 2, 3}, 0.5f}});
        std::memcpy(block.data() + 6, &c.offset, 2);
        b.SetOptionalParts(entity, {{5, b.AddBlob(0, block, 4)}});
        b.AddEntityEntry(Entity(1), entity);
        GeoImageFixture f(b.Build());
        EXPECT_EQ(f.Link(), c.links) << c.what;
        if (!c.links) {
            EXPECT_NE(std::string(GetGeoLinkContext().m_Message).find("locator block"), std::string::npos) << c.what;
        }
    }
}

TEST(GeoEntity, BaseOperationsAndOptionalParts)
{
    GeoFileBuilder b;
    const int entity = b.AddEntity(0, 0x600, 84);
    GeoFileBuilder::FaceVertex v = {1, 2, 3, 1, 0.25f, 0.5f, 0, 0x10, 0x20, 0x30, 0x40};
    const int face = b.AddFace(0, 0x06000001u, {v, v, v});
    const int collision = b.AddBlob(0, std::vector<uint8_t>(16, 0));
    b.Put32(collision, 0, 0x1234);  // part 6 is not installed by the entity
    b.SetOptionalParts(entity, {{0, face}, {6, collision}});
    b.AddEntityEntry(Entity(1), entity);
    b.AddTexture(0x06000001u, GeoFileBuilder::Texture{});
    auto f = Linked(b);
    KWGeoBaseEntity* e = Object(*f, Entity(1));
    auto* faceObject = static_cast<KWGeoFace*>(e->FindOptionalPart(0));
    ASSERT_NE(faceObject, nullptr);
    EXPECT_EQ(faceObject->m_Base.GetClass(), &KWGeoFace::s_Class);
    EXPECT_EQ(*static_cast<uint32_t*>(e->FindOptionalPart(6)), 0x1234u);
    EXPECT_EQ(e->FindOptionalPart(3), nullptr);
    EXPECT_EQ(e->GetData(), &e->m_Box);

    {
        KWViewWnd view;
        SetCurrentView(&view);
        SetCurrentGeoImage(f->Header());
        faceObject->m_Base.Draw(nullptr, 0);
        // A fan of the face's 32-byte vertices with the face's texture.
        ASSERT_EQ(view.m_PolyBatch.m_Count, 1u);
        const KWPolyRecord& p = view.m_PolyBatch.Record(0);
        EXPECT_EQ(p.vertexCount, 3u);
        EXPECT_EQ(p.flags & KWPolyBatch::kStrip, 0u);
        EXPECT_EQ(p.texture, f->Header()->GetTexture(0x06000001u));
        EXPECT_EQ(p.vertices[2].z, 3.0f);
        EXPECT_EQ(p.vertices[2].v, 0.5f);
        EXPECT_EQ(p.vertices[2].colour, 0x40102030u);
        SetCurrentView(nullptr);
        SetCurrentGeoImage(nullptr);
    }

    PrintGrid grid;
    EXPECT_EQ(e->GetVertexBuffer(0, 0), nullptr);
    EXPECT_EQ(grid.Row(0), "KWGeoBaseEntity::GetVertexBuffer() Not Implemented");
    e->ReleaseVertexBuffer(0);
    EXPECT_EQ(grid.Row(1), "KWGeoBaseEntity::ReleaseVertexBuffer() Not Implemented");
    EXPECT_EQ(e->DoRayCast(nullptr, nullptr, 0), 0u);
    EXPECT_EQ(grid.Row(2), "KWGeoBaseEntity::DoRayCast() Not Implemented");
    ClearDeferredEntities();
    e->QueueDeferred(nullptr, 0);
    ASSERT_EQ(GetDeferredEntityCount(), 1);
    EXPECT_EQ(GetDeferredEntities()[0].m_Entity, Platform::ToAddr32(e));
    ClearDeferredEntities();
}

// ----- Instance lists -----

TEST(EntityInstanceList, WeightsSharesAndSurfacePoints)
{
    GeoFileBuilder b;
    const int none = b.AddEntity(0, 0x600, 84, 5.0f);  // no surfaces
    MeshSpec weighted;
    weighted.weight = 2.0f;
    const int mesh = b.AddMesh(0, weighted);
    b.AddEntityEntry(Entity(1), none);
    b.AddEntityEntry(Entity(2), mesh);
    SplitFile s;  // reuse its builder for a split of meshes
    s.b.AddEntityEntry(Entity(2), s.b.AddEntity(0, 0x601, 148, 0.0f));
    auto f = Linked(b);
    auto g = Linked(s.b);

    KWEntityInstanceList list;
    list.Add(Object(*f, Entity(1)), nullptr);
    list.Add(Object(*f, Entity(2)), nullptr);
    EXPECT_EQ(list.ComputeWeights(), 2.0f);
    EXPECT_EQ(list.m_Records[0].m_CumulativeWeight, 0.0f);  // a record without surfaces adds 0
    EXPECT_EQ(list.m_Records[1].m_CumulativeWeight, 2.0f);

    // All weights 0: every draw goes to the first record.
    KWEntityInstanceList zero;
    zero.Add(Object(*g, Entity(2)), nullptr);
    zero.Add(Object(*g, Entity(2)), nullptr);
    zero.DistributeCount(10);
    EXPECT_EQ(zero.m_Records[0].m_ShareCount, 10);
    EXPECT_EQ(zero.m_Records[1].m_ShareCount, 0);

    // Points over a split entity's meshes under the list's matrix: vertices of their
    // triangle (0,0,0), (1,0,0), (0,1,0) moved by 100 in x.
    KWEntityInstanceList points;
    points.m_Matrix = KWMatrix::Identity();
    points.m_Matrix.m[3][0] = 100.0f;
    points.Add(Object(*g, Entity(1)), nullptr);
    KWVector out[16];
    EXPECT_EQ(points.EmitSurfacePoints(out, 16, 0), 16u);
    for (const KWVector& p : out) {
        EXPECT_TRUE(p.x == 100.0f || p.x == 101.0f) << p.x;
        EXPECT_TRUE(p.y == 0.0f || (p.y == 1.0f && p.x == 100.0f)) << p.y;
        EXPECT_EQ(p.z, 0.0f);
        EXPECT_EQ(p.w, 1.0f);
    }
}

// ----- Detail levels -----

struct LevelFile {
    GeoFileBuilder b;
    std::unique_ptr<GeoImageFixture> f;
    // Entity 1 with the given levels over entities 2, 3, 4; the entity's base distance
    // (its sphere radius at byte 60) is 5.
    explicit LevelFile(const std::vector<GeoFileBuilder::Level>& levels, bool levelsInPart = false)
    {
        const float lo[3] = {-3, -4, 0}, hi[3] = {3, 4, 0};
        const int part = levelsInPart ? b.AddPart() : 0;
        b.AddEntityEntry(Entity(1), b.AddEntity(0, 0x601, 148, 1.0f, lo, hi), levels.empty() ? -1 : b.AddLevelList(levels));
        for (uint32_t i = 2; i <= 4; ++i) b.AddEntityEntry(Entity(i), b.AddEntity(i == 3 ? part : 0));
        f = Linked(b);
    }
    KWGeoEntityEntry* Entry(uint32_t n) { return f->Header()->FindEntity(Entity(n)); }
};

TEST(DetailLevels, PlainSelector)
{
    LevelFile none({});
    KWDetailLevelChoice c{};
    EXPECT_TRUE(PickDetailLevel(&c, none.Entry(1), 0, 4, 1000));
    EXPECT_EQ(c.m_Level, 0);
    EXPECT_EQ(c.m_pEntry, none.Entry(1));

    LevelFile l({{Entity(2), 10, 0, 0, 0, 0, 0}, {Entity(3), 20, 0, 0, 0, 0, 0}, {Entity(4), 0, 0, 0, 0, 0, 0}});
    struct Case { float x; int first, last; int level; uint32_t entity; };
    for (const Case& k : {Case{5, 0, 4, 0, 2}, Case{15, 0, 4, 1, 3}, Case{25, 0, 4, 2, 4}, Case{25, 0, 1, 1, 3},
                          Case{5, 1, 4, 1, 3}}) {
        SCOPED_TRACE(k.x);
        EXPECT_TRUE(PickDetailLevel(&c, l.Entry(1), k.first, k.last, k.x));
        EXPECT_EQ(c.m_Level, k.level);
        EXPECT_EQ(c.m_pEntry, l.Entry(k.entity));
        EXPECT_EQ(c.m_Mode, 0);
    }
    g_DetailLevelSwitch = true;
    PickDetailLevel(&c, l.Entry(1), 0, 4, 25);
    EXPECT_EQ(c.m_pEntry, l.Entry(1));
    g_DetailLevelSwitch = false;

    // The last level fades from A = 0 to D = 20, the factor never reaching 1.
    LevelFile fade({{Entity(2), 10, 0, 0, 0, 0, 0}, {Entity(3), 0, 0, 20, 0, KW_LEVEL_FADE_FACTOR, 0}});
    for (auto [x, factor] : {std::pair{15.0f, 0.75f}, {1000.0f, 0.99999988f}}) {
        c = {};
        PickDetailLevel(&c, fade.Entry(1), 0, 4, x);
        EXPECT_EQ(c.m_Mode, KW_LEVEL_HAS_FACTOR);
        EXPECT_EQ(c.m_FadeFactor, factor);
        EXPECT_LT(c.m_FadeFactor, 1.0f);
    }
    // D below A: the factor runs from D = 10 up to A = 20, and is left alone (no factor
    // bit) up to D.
    LevelFile nearFade({{Entity(2), 20, 0, 10, 0, KW_LEVEL_FADE_FACTOR, 0}, {Entity(3), 0, 0, 0, 0, 0, 0}});
    for (auto [x, mode, factor] : {std::tuple{15.0f, KW_LEVEL_HAS_FACTOR, 0.5f}, {10.0f, KW_LEVEL_PLAIN, -1.0f}}) {
        SCOPED_TRACE(x);
        c = {};
        c.m_FadeFactor = -1;
        PickDetailLevel(&c, nearFade.Entry(1), 0, 4, x);
        EXPECT_EQ(c.m_Level, 0);
        EXPECT_EQ(c.m_Mode, mode);
        EXPECT_EQ(c.m_FadeFactor, factor);
    }
}

TEST(DetailLevels, BlendedSelector)
{
    const uint8_t blended = KW_LEVEL_BLENDED;
    KWDetailLevelChoice c{};
    // Cross-fade: base 5, B = 20 (limit 25), A = 20 (fading from 15).
    LevelFile cross({{Entity(2), 20, 20, 0, 0, uint8_t(blended | KW_LEVEL_CROSS_FADE), 0},
                     {Entity(3), 50, 0, 0, 0, blended, 0}});
    // A walk that stops at last still takes the record there, and the record after the
    // one reached counts as the next level whatever last is.
    struct Case { float x; int last; int result; int level; uint32_t entity; uint16_t mode; };
    for (const Case& k : {Case{10, 4, 1, 0, 2, 0}, Case{17, 4, 2, 0, 2, KW_LEVEL_CROSS}, Case{30, 4, 1, 1, 3, 0},
                          Case{30, 1, 1, 1, 3, 0}, Case{17, 1, 2, 0, 2, KW_LEVEL_CROSS}}) {
        SCOPED_TRACE(testing::Message() << "x " << k.x << " last " << k.last);
        c = {};
        const auto* list = reinterpret_cast<const KWDetailLevelRecord*>(cross.Entry(1)->LevelList());
        EXPECT_EQ(PickBlendedDetailLevel(&c, list, cross.Entry(1), 0, k.last, k.x), k.result);
        EXPECT_EQ(c.m_Level, k.level);
        EXPECT_EQ(c.m_pEntry, cross.Entry(k.entity));
        EXPECT_EQ(c.m_Mode, k.mode);
    }
    c = {};
    PickDetailLevel(&c, cross.Entry(1), 0, 4, 17);
    EXPECT_EQ(c.m_pNextEntry, cross.Entry(3));
    EXPECT_EQ(c.m_NextLevel, 1);
    EXPECT_EQ(c.m_Fade1, 20.0f);
    EXPECT_EQ(c.m_Fade2, 20.0f);
    // The same result picked again further out is plain again.
    EXPECT_EQ(PickBlendedDetailLevel(&c, reinterpret_cast<const KWDetailLevelRecord*>(cross.Entry(1)->LevelList()),
                                     cross.Entry(1), 0, 4, 30),
              1);
    EXPECT_EQ(c.m_Mode, KW_LEVEL_PLAIN);
    EXPECT_EQ(c.m_Level, 1);

    // 0x02: A counted back from the base distance, the limit 20 - 5 = 15; records before
    // `first` are passed whatever their limit.
    LevelFile back({{Entity(2), 20, 0, 0, 0, uint8_t(blended | KW_LEVEL_A_FROM_BASE), 0},
                    {Entity(3), 50, 0, 0, 0, blended, 0}});
    // Past every limit the walk runs off the list's end: that index, and no level entry.
    struct Back { float x; int first, level; bool entry; };
    for (const Back& k : {Back{12, 0, 0, true}, Back{17, 0, 1, true}, Back{12, 1, 1, true}, Back{100, 0, 2, false}}) {
        SCOPED_TRACE(k.x);
        c = {};
        const auto* list = reinterpret_cast<const KWDetailLevelRecord*>(back.Entry(1)->LevelList());
        EXPECT_EQ(PickBlendedDetailLevel(&c, list, back.Entry(1), k.first, 4, k.x), 1);
        EXPECT_EQ(c.m_Level, k.level);
        EXPECT_EQ(c.m_pEntry, k.entry ? back.Entry(uint32_t(2 + k.level)) : nullptr);
        EXPECT_EQ(c.m_Mode, KW_LEVEL_PLAIN);
    }

    // A cross-fade record that is the last of the list and does not stop the walk.
    LevelFile last({{Entity(2), 20, 20, 0, 0, uint8_t(blended | KW_LEVEL_CROSS_FADE), 0}});
    c = {};
    PickDetailLevel(&c, last.Entry(1), 0, 4, 30);
    EXPECT_EQ(c.m_pEntry, last.Entry(1));
    EXPECT_EQ(PickBlendedDetailLevel(&c, reinterpret_cast<const KWDetailLevelRecord*>(last.Entry(1)->LevelList()),
                                     last.Entry(1), 0, 4, 30),
              0);

    // Fade-out over B, with the record's fade kind in the mode: from B - base on, the
    // second value A - base, the first the smaller of that and B.
    LevelFile out({{Entity(2), 30, 12, 0, 0, uint8_t(blended | KW_LEVEL_FADE_OUT), 7}});
    LevelFile longOut({{Entity(2), 30, 28, 0, 0, uint8_t(blended | KW_LEVEL_FADE_OUT), 7}});
    struct Out { LevelFile* file; float x; uint16_t mode; float fade1, fade2; };
    for (const Out& k : {Out{&out, 20, 1 | (7 << 8), 12, 25}, Out{&out, 8, 1 | (7 << 8), 12, 25},
                         Out{&out, 7, 0, -1, -1}, Out{&longOut, 24, 1 | (7 << 8), 25, 25},
                         Out{&longOut, 23, 0, -1, -1}}) {
        SCOPED_TRACE(testing::Message() << "B " << (k.file == &out ? 12 : 28) << " x " << k.x);
        c = {};
        c.m_Fade1 = c.m_Fade2 = -1;
        PickDetailLevel(&c, k.file->Entry(1), 0, 4, k.x);
        EXPECT_EQ(c.m_Level, 0);
        EXPECT_EQ(c.m_Mode, k.mode);
        EXPECT_EQ(c.m_Fade1, k.fade1);
        EXPECT_EQ(c.m_Fade2, k.fade2);
    }

    // Far fade (0x10 in the first record selects the blended selector too) while x is
    // below base + C = 15.
    LevelFile far({{Entity(2), 30, 0, 0, 10, KW_LEVEL_FAR_FADE, 0}});
    c = {};
    PickDetailLevel(&c, far.Entry(1), 0, 4, 12);
    EXPECT_EQ(c.m_Mode, KW_LEVEL_CROSS);
    EXPECT_EQ(c.m_Fade1, 10.0f);
    EXPECT_EQ(c.m_Fade2, 1.0f);
    c = {};
    PickDetailLevel(&c, far.Entry(1), 0, 4, 15);
    EXPECT_EQ(c.m_Mode, KW_LEVEL_PLAIN);
    EXPECT_EQ(c.m_pEntry, far.Entry(2));
}

TEST(DetailLevels, DrawInstanceSets)
{
    // One array of draw instances a level, one instance a leaf of that level's entity.
    LevelFile l({{Entity(2), 10, 0, 0, 0, 0, 0}, {Entity(4), 0, 0, 0, 0, 0, 0}});
    KWEntityVertexBuffers set;
    ASSERT_TRUE(set.Create(l.f->Header(), Entity(1)));
    ASSERT_NE(set.m_Holders[0], nullptr);
    EXPECT_EQ(PCEntityCacheArray::CountOf(set.m_Holders[0]), 1u);  // the leaf count, filled on first use
    EXPECT_EQ(set.InstancesOf(l.Entry(2)->m_Entry.Target<KWGeoBaseEntity>()), set.Instances(0));
    EXPECT_EQ(set.InstancesOf(l.Entry(4)->m_Entry.Target<KWGeoBaseEntity>()), set.Instances(1));
    EXPECT_EQ(set.m_Holders[2], nullptr);
    // Making them again keeps the instances (and what the draws stored in them).
    PCEntityCache* first = set.Instances(0);
    first->SetFeatureIndex(7);
    ASSERT_TRUE(set.Create(l.f->Header(), Entity(1)));
    EXPECT_EQ(set.Instances(0), first);
    EXPECT_EQ(first->FeatureIndex(), 7);
    set.Release();
    EXPECT_EQ(set.m_Holders[0], nullptr);
    EXPECT_EQ(set.m_Holders[1], nullptr);

    KWEntityVertexBuffers plain;
    EXPECT_TRUE(plain.Create(l.f->Header(), Entity(3)));
    EXPECT_EQ(plain.InstancesOf(l.Entry(3)->m_Entry.Target<KWGeoBaseEntity>()), plain.Instances(0));
    EXPECT_NE(plain.Instances(0), nullptr);
    EXPECT_FALSE(plain.Create(l.f->Header(), Entity(9)));

    // A level whose entity lies in a part that is not loaded has no object.
    LevelFile missing({{Entity(2), 10, 0, 0, 0, 0, 0}, {Entity(3), 0, 0, 0, 0, 0, 0}}, true);
    KWEntityVertexBuffers broken;
    EXPECT_FALSE(broken.Create(missing.f->Header(), Entity(1)));
    for (KWEntityVertexBuffers* s : {&set, &plain, &broken}) s->Destroy();
}

}  // namespace

// ----- Map zones -----

namespace {

TEST(MapZoneEntity, ForwardsQueriesToThePresentSubZones)
{
    GeoFileBuilder b;
    const int part = b.AddPart(0x23000001u);
    b.AddEntry(kGeoSubZones, 0x23000101u, b.AddEntity(part, 0x600, 84));
    const int zone = b.AddEntity(0, 0x608, 728);
    b.Put32(zone, 84, 2);
    b.Put32(zone, 88, 0x23000101u);
    b.Put32(zone, 108, 0x23000102u);  // a code the file lacks
    b.AddEntityEntry(Entity(1), zone);
    GeoImageFixture f(b.Build());
    KWGeoFile* owner = new KWGeoFile(0x01000001u);
    f.Header()->m_Owner = Platform::ToAddr32(owner);
    ASSERT_TRUE(f.Link()) << GetGeoLinkContext().m_Message;
    owner->m_pImage = f.Header();
    auto* z = Object<KWGeoMapZoneEntity>(f, Entity(1));
    KWRayQuery ray;
    KWShadowCastQuery shadow;
    PrintGrid grid;
    EXPECT_EQ(z->m_Entity.DoRayCast(&ray, nullptr, 0), 0u);
    EXPECT_EQ(grid.Lines(), 0u);  // the sub-zone's part is not loaded
    KWCollisionList list;  // one list at a time holds the candidate pools
    list.Init();
    list.m_QueryRadius = 0.5f;
    EXPECT_FALSE(z->m_Entity.GatherCollisionCandidates(&list, nullptr, 0, 0));
    EXPECT_FALSE(z->m_Entity.GatherCollisionCandidates2(&list, nullptr, 0, 0));
    EXPECT_EQ(list.m_Count, 0u);

    f.SetPart(part, KWGeoSubFile::Loaded);
    ASSERT_TRUE(f.Header()->RelocateTables(KW_GEOFLAG_ALL));
    ASSERT_NE(z->SubZone(0), nullptr);
    EXPECT_EQ(z->SubZone(1), nullptr);
    z->m_Entity.DoRayCast(&ray, nullptr, 0);
    z->m_Entity.DoShadowCast(&shadow);
    EXPECT_EQ(grid.Lines(), 2u);
    EXPECT_TRUE(z->m_Entity.GatherCollisionCandidates(&list, nullptr, 0, 0));
    EXPECT_EQ(list.m_Candidates[0].m_pEntity, z->SubZone(0));

    z->ReleaseSubZones(f.Header());
    EXPECT_EQ(f.Header()->GetSubFileState(uint32_t(part), false), KWGeoSubFile::DeLoading);
    EXPECT_EQ(owner->m_PartsCountingDown, 1);
    owner->m_pImage = nullptr;
    delete owner;
}

}  // namespace
