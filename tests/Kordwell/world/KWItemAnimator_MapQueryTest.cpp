#include "Kordwell/world/KWItemAnimator_Map.h"

#include "Kordwell/physics/KWCollisionList.h"
#include "Kordwell/physics/KWSphereQuery.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "Kordwell/world/KWGeoMap.h"

#include <gtest/gtest.h>

#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/TestItemEnv.h"

namespace {

using TestSupport::CollisionMeshSpec;
using TestSupport::GeoFileBuilder;
using TestSupport::MapFileFixture;
using TestSupport::MapSpec;

constexpr HashCode kLine = 0x02000100u;

// Zone 0 of a two-zone row places two objects of an entity whose collision mesh is a
// segment along x through its origin: object 0 at (5, 2, 0), object 1 at (5, 2, 0) turned
// a quarter about y (its segment runs along z) and flagged 4.
class MapQueries : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Env = new TestSupport::TestItemEnv;
        MapSpec s = MapSpec::Row(2);
        for (int i = 0; i < 2; ++i) {
            MapSpec::Placement p;
            p.code = 0x30000000u + HashCode(i);
            p.position[0] = 5, p.position[1] = 2;
            p.rotation[1] = i ? 1.5707964f : 0.0f;
            p.flags = i ? 4 : 0;
            p.entity = kLine;
            s.placements.push_back(p);
        }
        s.zones[0].hasObjects = true;
        s.zones[0].objects = {0, 1};
        s.zones[0].hasTree = true;
        s.zones[0].tree.leaves = {{0, 8}, {1, 8}};  // enabled leaves
        m_Maps = std::make_unique<MapFileFixture>(std::vector<MapSpec>{s}, "LEVEL1", [](GeoFileBuilder& b) {
            CollisionMeshSpec line;
            line.polylines.push_back({{-5, 0, 0}, {5, 0, 0, 0, 0x08}});
            const float lo[3] = {-5, -1, -1}, hi[3] = {5, 1, 1};
            const int e = b.AddEntity(0, 0x600, 84, 1.0f, lo, hi);
            b.Put32(e, 4, 0x100);
            b.SetOptionalParts(e, {{6, b.AddCollisionMesh(0, line)}});
            b.AddEntityEntry(kLine, e);
        });
        ASSERT_TRUE(m_Maps->Linked()) << GetGeoLinkContext().m_Message;
        m_Map = m_Env->AddMap(m_Maps->File(), MapFileFixture::Code(0), nullptr);
        ASSERT_NE(m_Map, nullptr);
        KWGeoMap* g = m_Maps->Map(0);
        m_Map->m_State.LoadZone(m_Maps->File()->GetImage(), g->m_Zones[0], 0);
        g->ComputeAllNodeBounds(m_Maps->File()->GetImage());
    }
    void TearDown() override
    {
        KWItemEnv::Shutdown();
        delete m_Env;
        m_Maps.reset();
    }
    KWSphereQuery Sphere(const KWVector& at, float radius)
    {
        KWSphereQuery q;
        q.Init(at, radius, 0xFF);
        return q;
    }

    TestSupport::TestItemEnv* m_Env = nullptr;
    std::unique_ptr<MapFileFixture> m_Maps;
    KWItemAnimator_Map* m_Map = nullptr;
};

TEST_F(MapQueries, SphereQueriesReachObjectsInTheirOwnFrames)
{
    uint32_t flags = 0;
    KWSphereQuery q = Sphere({8, 2.5f, 0, 0}, 1);
    EXPECT_TRUE(m_Map->SphereQuery(nullptr, &q, &flags));
    EXPECT_EQ(q.m_HitPlacement, m_Map);
    EXPECT_NEAR(q.m_Radius, 0.5f, 1e-4f);
    // Only the turned object's segment runs along z.
    KWSphereQuery turned = Sphere({5, 2.5f, 3, 0}, 1);
    EXPECT_TRUE(m_Map->SphereQuery(nullptr, &turned, &flags));
    KWSphereQuery off = Sphere({8, 2.5f, 3, 0}, 1);
    EXPECT_FALSE(m_Map->SphereQuery(nullptr, &off, &flags));
    EXPECT_EQ(off.m_HitPlacement, nullptr);
}

TEST_F(MapQueries, CollideStampsObjectsAndSkipsThemOnRequest)
{
    KWCollisionList list;
    list.Init();
    list.m_QueryCentre = {5, 2.2f, 0, 0};
    list.m_QueryRadius = 0.5f;
    list.m_Levels.m_LevelFlags = KWLevelChoice::kUseEntity;
    const KWMatrix identity = KWMatrix::Identity();
    uint32_t flags = 0;
    m_Map->Collide(&identity, &list, &flags);
    ASSERT_EQ(list.m_Count, 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(list.m_Candidates[i].m_pOfferingPlacement, m_Map);
        EXPECT_EQ(list.m_Candidates[i].m_SubIndex, int16_t(i));  // the object's place in the walk
        EXPECT_EQ(list.m_Candidates[i].m_Matrix.m[3][1], 2.0f);
    }
    KWCollisionList skip;
    skip.Init();
    skip.m_QueryCentre = list.m_QueryCentre;
    skip.m_QueryRadius = list.m_QueryRadius;
    skip.m_Levels.m_LevelFlags = KWLevelChoice::kUseEntity | KWItemAnimator_Map::kSkipObjects;
    m_Map->Collide(&identity, &skip, &flags);
    EXPECT_EQ(skip.m_Count, 0u);
}

TEST_F(MapQueries, ShadowCastsVisitOnlyObjectsWithinOneUnitOfTheColumn)
{
    // Object 0's box spans z -1..1 (x 0..10, y 1..3); a column at z -2.5 ends at z -1.5
    // and leaves it out, so the query's limits and results come back exactly as given
    // (an object visited moves them by its height of 2 and back again).
    for (const float z : {-2.5f, 2.5f}) {
        KWShadowCastQuery q;
        q.Init({8.5f, 2, z, 1}, 0.1f, 2.9f, 0, KWLevelChoice::kUseEntity);
        m_Map->ShadowCastQuery(&q);
        EXPECT_EQ(q.m_Lower, 0.1f) << z;
        EXPECT_EQ(q.m_Upper, 2.9f) << z;
        EXPECT_EQ(q.m_Results[KWShadowCastQuery::kFloor].m_Height, 0.1f) << z;
        EXPECT_EQ(q.m_Results[KWShadowCastQuery::kCeiling].m_Height, 2.9f) << z;
        EXPECT_EQ(q.m_ResultFlags, 0) << z;
    }
}

}  // namespace
