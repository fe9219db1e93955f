#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Kordwell/physics/KWCollisionList.h"
#include "Kordwell/physics/KWSphereQuery.h"
#include "Kordwell/world/KWGeoEntity.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "Kordwell/world/KWItem.h"
#include "Kordwell/anim/KWItemAnimator_Entity.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWItemEnv.h"
#include "Kordwell/world/KWItemPhysics.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/GeoImageFixture.h"
#include "tests/support/engine/HeapWalker.h"
#include "tests/support/engine/TestItemEnv.h"

using namespace TestSupport;

namespace {

constexpr HashCode Entity(uint32_t n) { return 0x02000000u | n; }

// Items whose entity animators hold entities: entity 1 has a collision mesh (one
// segment along x through the item's origin) and query geometry (flag 0x100); entity 2
// has neither.
class KWQueryTravelTest : public TestHeapFixture {
protected:
    void SetUp() override
    {
        TestHeapFixture::SetUp();
        m_Env = new TestItemEnv;
        GeoFileBuilder b;
        CollisionMeshSpec line;
        line.polylines.push_back({{-5, 0, 0}, {5, 0, 0, 0, 0x08}});
        for (uint32_t n = 1; n <= 2; ++n) {
            const int e = b.AddEntity(0, 0x600, 84);
            b.Put32(e, 4, n == 1 ? 0x100u : 0);
            if (n == 1) b.SetOptionalParts(e, {{6, b.AddCollisionMesh(0, line)}});
            b.AddEntityEntry(Entity(n), e);
        }
        m_File = std::make_unique<GeoImageFixture>(b.Build());
        ASSERT_TRUE(m_File->Link()) << GetGeoLinkContext().m_Message;
        m_GeoFile = new KWGeoFile;
        m_GeoFile->m_pImage = m_File->Header();
        m_File->Header()->m_Owner = Platform::ToAddr32(m_GeoFile);
    }
    void TearDown() override
    {
        KWItemEnv::Shutdown();
        delete m_Env;
        m_GeoFile->m_pImage = nullptr;
        delete m_GeoFile;
        m_File.reset();
        EXPECT_TRUE(HeapIsEmpty());
        TestHeapFixture::TearDown();
    }
    KWItemAnimator* AddItemAt(float y, uint32_t entity = 1)
    {
        auto* item = static_cast<KWItem*>(KWItem::Create());
        item->SetPosition({0, y, 0, 1});
        KWItemAnimator* a = CreateItemAnimator(m_GeoFile, Entity(entity));
        EXPECT_NE(a, nullptr);
        item->AddAnimator(a);
        m_Env->AddItem(item, 1u << KWItemEnv::COLLIDABLE_LIST, 0);
        return a;
    }
    KWItemEnv* m_Env = nullptr;
    std::unique_ptr<GeoImageFixture> m_File;
    KWGeoFile* m_GeoFile = nullptr;
};

}  // namespace

// Every collidable item is asked; the nearest surface wins because each hit shrinks
// the radius, so a later item only replaces a nearer one.
TEST_F(KWQueryTravelTest, SphereQueriesKeepTheNearestItem)
{
    AddItemAt(2);
    KWItemAnimator* nearest = AddItemAt(1);
    AddItemAt(3);
    AddItemAt(0.5f, 2);  // no collision mesh: never answers

    KWSphereQuery q;
    q.Init({0, 0, 0, 0}, 10, kSphereQueryPolylines);
    m_Env->SphereQueryItems(&q);
    EXPECT_EQ(q.m_HitPlacement, nearest);
    EXPECT_FLOAT_EQ(q.m_Radius, 1.0f);
    EXPECT_EQ(q.m_Hit.m_ResultKind, kSphereResultSegment);
    EXPECT_EQ(q.m_Hit.m_SurfaceFlags, 0x08);
    EXPECT_EQ(q.m_Hit.m_ClosestPoint.y, 1.0f);  // world space
    EXPECT_NE(q.GetHitItem(), nullptr);

    // Beyond the radius nothing answers and the record stays as Init left it.
    q.Init({0, 20, 0, 0}, 1, kSphereQueryPolylines);
    m_Env->SphereQueryItems(&q);
    EXPECT_EQ(q.m_HitPlacement, nullptr);
    EXPECT_EQ(q.m_Hit.m_ResultKind, kSphereResultNone);
    EXPECT_EQ(q.m_Radius, 1.0f);
}

// The collide slots offer their entities to a collision list, stamped with the
// offering animator; a nested list gathers nothing and leaves the outer one intact.
TEST_F(KWQueryTravelTest, CollideGathersCandidatesFromEntityAnimators)
{
    KWItemAnimator* a = AddItemAt(1);
    AddItemAt(10);
    AddItemAt(1, 2);  // no query flag
    KWCollisionList list;
    list.Init();
    list.m_QueryCentre = {0, 0.5f, 0, 0};
    list.m_QueryRadius = 0.25f;
    KWItem body;  // the moving item: its physics lets it collide, and it is skipped
    body.SetPhysics(new KWItemPhysics);
    m_Env->CollideWithItems(&list, &body);
    ASSERT_EQ(list.m_Count, 1u);
    EXPECT_EQ(list.m_Candidates[0].m_pOfferingPlacement, a);
    EXPECT_EQ(list.m_Candidates[0].m_SubIndex, 0);
    EXPECT_EQ(list.m_Candidates[0].m_Matrix.m[3][1], 1.0f);

    KWCollisionList nested;
    nested.Init();
    nested.m_QueryCentre = list.m_QueryCentre;
    nested.m_QueryRadius = list.m_QueryRadius;
    m_Env->CollideWithItems(&nested, &body);
    EXPECT_EQ(nested.m_Count, 0u);
    EXPECT_EQ(list.m_Count, 1u);
    EXPECT_EQ(list.m_Candidates[0].m_pOfferingPlacement, a);
}
