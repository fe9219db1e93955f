#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Kordwell/physics/KWCollisionList.h"
#include "Kordwell/physics/KWSphereQuery.h"
#include "Kordwell/world/KWGeoEntity.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "Kordwell/world/KWItem.h"
#include "Kordwell/world/KWItemEnv.h"
#include "Kordwell/world/KWItemPhysics.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/AnsweringAnimator.h"
#include "tests/support/engine/GeoImageFixture.h"
#include "tests/support/engine/HeapWalker.h"
#include "tests/support/engine/TestItemEnv.h"

using namespace TestSupport;

namespace {

constexpr HashCode Entity(uint32_t n) { return 0x02000000u | n; }

// Items whose answering animators hold entities with a collision mesh: one segment
// along x through the item's origin. Entity 1 answers queries, entity 2 lacks the
// query flag.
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
            b.Put32(e, 4, n == 1 ? AnsweringAnimator::kQueryFlag : 0);
            b.SetOptionalParts(e, {{6, b.AddCollisionMesh(0, line)}});
            b.AddEntityEntry(Entity(n), e);
        }
        m_File = std::make_unique<GeoImageFixture>(b.Build());
        ASSERT_TRUE(m_File->Link()) << GetGeoLinkContext().m_Message;
    }
    void TearDown() override
    {
        KWItemEnv::Shutdown();
        delete m_Env;
        m_File.reset();
        EXPECT_TRUE(HeapIsEmpty());
        TestHeapFixture::TearDown();
    }
    AnsweringAnimator* AddItemAt(float y, uint32_t entity = 1)
    {
        auto* item = static_cast<KWItem*>(KWItem::Create());
        item->SetPosition({0, y, 0, 1});
        auto* a = new AnsweringAnimator(m_File->Header()->FindEntity(Entity(entity))->m_Entry.Target<KWGeoBaseEntity>());
        item->AddAnimator(a);
        m_Env->AddItem(item, 1u << KWItemEnv::COLLIDABLE_LIST, 0);
        return a;
    }
    KWItemEnv* m_Env = nullptr;
    std::unique_ptr<GeoImageFixture> m_File;
};

}  // namespace

// Every collidable item is asked; the nearest surface wins because each hit shrinks
// the radius, so a later item only replaces a nearer one.
TEST_F(KWQueryTravelTest, SphereQueriesKeepTheNearestItem)
{
    AnsweringAnimator* far = AddItemAt(2);
    AnsweringAnimator* nearest = AddItemAt(1);
    AnsweringAnimator* farther = AddItemAt(3);
    AnsweringAnimator* mute = AddItemAt(0.5f, 2);  // no query flag: never answers

    KWSphereQuery q;
    q.Init({0, 0, 0, 0}, 10, kSphereQueryPolylines);
    m_Env->SphereQueryItems(&q);
    EXPECT_EQ(far->m_SphereQueries + nearest->m_SphereQueries + farther->m_SphereQueries + mute->m_SphereQueries, 4);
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
TEST_F(KWQueryTravelTest, CollideGathersCandidatesFromAnsweringAnimators)
{
    AnsweringAnimator* a = AddItemAt(1);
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
