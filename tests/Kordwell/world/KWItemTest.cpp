/*
 * Tests KWItem as the owner of a handler, a physics and a list of animators, and how it passes
 * updates, bounds, ray queries, rendering and collisions on to them. Handlers and animators log or
 * count the calls that reach them, so a test sets flags or bounds, makes one call on the item and
 * reads the counters. Counters run on through a test, so later expectations are totals, not the
 * result of the last call. An item frees what was added to it, and the fixture checks the heap
 * after each test.
 */
#include "Kordwell/world/KWItem.h"

#include "Kordwell/world/KWItemEnv.h"
#include "Kordwell/world/KWItemHandler.h"
#include "Kordwell/world/KWItemPhysics.h"
#include "Kordwell/physics/KWCollisionList.h"
#include "Kordwell/core/KWObjectPool.h"

#include <gtest/gtest.h>

#include "tests/support/engine/TestAnimator.h"

#include <string>
#include <vector>

#include "tests/support/engine/HeapWalker.h"

namespace {

class LoggingHandler : public KWItemHandler {
public:
    explicit LoggingHandler(std::string* log) : m_pLog(log) {}
    ~LoggingHandler() override = default;
    bool Update() override
    {
        *m_pLog += "H";
        return true;
    }
    bool PostUpdate() override
    {
        *m_pLog += "P";
        return true;
    }
    // Borrowed, not owned: the string must outlive the item that holds this handler.
    std::string* m_pLog;
};

// Overrides nothing but the destructor, so calls on it reach the default answers of KWItemHandler.
class BareHandler : public KWItemHandler {
public:
    ~BareHandler() override = default;
};

TestSupport::TestAnimator* MakeAnimator() { return TestSupport::TestAnimator::Make(); }

// The user pointer must be the address of a std::string; the test stores it in m_pUser next to
// this callback.
void LogUpdate(TestSupport::TestAnimator*, void* user) { *static_cast<std::string*>(user) += "A"; }

class KWItemTest : public TestHeapFixture {
protected:
    void TearDown() override
    {
        // The pool goes first, so that memory it still holds is not reported as a leaked item.
        g_AnimatorPool.DestroyAnimatorPool();
        EXPECT_TRUE(HeapIsEmpty()) << "item leaked";
        TestHeapFixture::TearDown();
    }
};

TEST_F(KWItemTest, UpdateOrderAndFreshBit)
{
    std::string log;
    auto* item = static_cast<KWItem*>(KWItem::Create());
    EXPECT_EQ(item->m_Flags, 0x000b);
    item->SetHandler(new LoggingHandler(&log));
    EXPECT_EQ(item->m_pHandler->m_pOwner, item);
    EXPECT_EQ(item->m_pHandler->GetRootItem(), item);
    TestSupport::TestAnimator* a = MakeAnimator();
    a->m_OnUpdate = &LogUpdate;
    a->m_pUser = &log;
    item->AddAnimator(a);
    item->m_Flags |= KWPlacementItem::FLAG_POST_UPDATE;
    item->UpdateItem();
    EXPECT_EQ(log, "HAP");
    // Freezing drops only the animator step: the second call appends H and P but no A.
    item->m_Flags |= KWPlacementItem::FLAG_FROZEN;
    item->UpdateItem();
    EXPECT_EQ(log, "HAPHP");

    // An inactive item still loses its fresh bit.
    item->m_Flags = (item->m_Flags & ~KWPlacementItem::FLAG_ACTIVE) | KWPlacementItem::FLAG_FRESH;
    item->UpdateItem();
    EXPECT_EQ(log, "HAPHP");
    EXPECT_EQ(item->m_Flags & KWPlacementItem::FLAG_FRESH, 0);
    delete item;
}

void FlagRemove(TestSupport::TestAnimator* a, void*) { a->m_Flags |= KWPlacementItem::FLAG_REMOVE; }

TEST_F(KWItemTest, AnimatorWalkRemovesAndRebuildsBounds)
{
    // An item on the stack is destroyed before TearDown runs, so its remaining animators are
    // already freed when the heap is checked.
    KWItem item;
    TestSupport::TestAnimator* gone = MakeAnimator();
    gone->m_OnUpdate = &FlagRemove;
    TestSupport::TestAnimator* inactive = MakeAnimator();
    inactive->m_Flags &= ~KWPlacementItem::FLAG_ACTIVE;
    // An inactive animator is not updated, yet the walk still refreshes its bounds: m_OwnBounds is
    // copied through to m_Bounds and the valid bit is set.
    inactive->m_HasBounds = true;
    inactive->m_OwnBounds = {{-1, -1, -1, 0}, {1, 1, 1, 0}};
    ASSERT_LE(sizeof(TestSupport::TestAnimator), g_AnimatorPool.GetSlotSize());
    // Built in a pool slot, hence the size check above. m_Pooled has to be set by hand, because it
    // tells removal to give the slot back to the pool instead of deleting a heap block.
    auto* pooled = new (g_AnimatorPool.Allocate()) TestSupport::TestAnimator();
    pooled->m_Pooled = 1;
    pooled->m_OnUpdate = &FlagRemove;
    item.AddAnimator(gone);
    item.AddAnimator(inactive);
    item.AddAnimator(pooled);
    item.UpdateAnimators();
    EXPECT_EQ(item.GetFirstAnimator(), inactive);
    EXPECT_EQ(inactive->GetNextAnimator(), nullptr);
    EXPECT_EQ(inactive->m_Updates, 0);
    EXPECT_NE(inactive->m_StateBits & KWPlacementItem::STATE_BOUNDS_VALID, 0);
    EXPECT_EQ(inactive->m_Bounds.m_Max.x, 1.0f);
    EXPECT_EQ(g_AnimatorPool.GetBlockCount(), 0);  // the pooled one went back to the pool
}

TEST_F(KWItemTest, BoundsAndFinders)
{
    KWItem item;
    // Starts at 9 to show that a failed GetBounds still writes the box: with no animators it
    // returns false and leaves zeros.
    KWBox box{{9, 9, 9, 0}, {9, 9, 9, 0}};
    EXPECT_FALSE(item.GetBounds(&box, 0));
    EXPECT_EQ(box.m_Max.x, 0.0f);
    EXPECT_EQ(item.FindAnimatorByClass(nullptr), nullptr);

    TestSupport::TestAnimator* a = MakeAnimator();
    a->m_GeoRef.m_Code = 0x02000005u;
    a->m_Bounds = {{0, 0, 0, 0}, {1, 1, 1, 0}};
    a->m_TransformFlags |= KWPlacementItem::XF_OWN;
    a->SetPosition({10, 0, 0, 0});
    item.AddAnimator(a);
    item.SetPosition({0, 100, 0, 0});
    // Corner 0 of the box moves by the animator's x of 10 and the item's y of 100, giving a
    // minimum of (10, 100, 0). With 0x02 below, the item's own step is left out and y stays 0.
    ASSERT_TRUE(item.GetBounds(&box, 0));
    EXPECT_FLOAT_EQ(box.m_Min.x, 10.0f);
    EXPECT_FLOAT_EQ(box.m_Min.y, 100.0f);
    ASSERT_TRUE(item.GetBounds(&box, 0x02));  // stays in the item's frame
    EXPECT_FLOAT_EQ(box.m_Min.y, 0.0f);
    // A null class matches whichever animator comes first, while a base class such as
    // KWItemAnimator also matches objects derived from it.
    EXPECT_EQ(item.FindAnimatorByClass(nullptr), a);
    EXPECT_EQ(item.FindAnimatorByClass(&KWItemAnimator::s_Class), a);
    EXPECT_EQ(item.FindAnimatorByClass(&KWItem::s_Class), nullptr);
    EXPECT_EQ(item.FindAnimatorByHashCode(0x02000005u), a);
    EXPECT_EQ(item.FindAnimatorByHashCode(0x02000006u), nullptr);
}

TEST_F(KWItemTest, RayQueryStopsAtFirstHitAndSkipsBoundsMisses)
{
    KWItem item;
    std::vector<TestSupport::TestAnimator*> anims;
    for (int i = 0; i < 3; ++i) {
        TestSupport::TestAnimator* a = MakeAnimator();
        a->m_RayHit = true;
        a->m_Bounds = {{-1, -1, -1, 0}, {1, 1, 1, 0}};
        a->m_StateBits |= KWPlacementItem::STATE_BOUNDS_VALID;
        item.AddAnimator(a);
        anims.push_back(a);
    }
    // The ray runs from x = -5 to x = 5 along y = z = 0, so it crosses the boxes of the other two
    // but never comes near 50.
    anims[0]->m_Bounds = {{50, 50, 50, 0}, {51, 51, 51, 0}};  // the ray misses this box
    anims[0]->m_WorldValid = 1;
    const KWMatrix id = KWMatrix::Identity();
    KWRayQuery q;
    q.m_Start = {-5, 0, 0, 1};
    q.m_Delta = {10, 0, 0, 0};
    q.m_StopAtFirstHit = 1;
    item.RayQuery(&id, &q);
    EXPECT_EQ(anims[0]->m_RayQueries, 0);
    // Skipping an animator by its bounds also marks its cached world matrix stale, because the
    // walk did not bring it up to date.
    EXPECT_EQ(anims[0]->m_WorldValid, 0);
    EXPECT_EQ(anims[1]->m_RayQueries, 1);
    EXPECT_EQ(anims[2]->m_RayQueries, 0);
    // Without the early stop both reachable animators are asked, so the totals go from 1 and 0 to
    // 2 and 1.
    q.m_StopAtFirstHit = 0;
    item.RayQuery(&id, &q);
    EXPECT_EQ(anims[1]->m_RayQueries, 2);
    EXPECT_EQ(anims[2]->m_RayQueries, 1);
}

// Records the matrix and state an animator is drawn with.
class DrawnAnimator : public KWItemAnimator {
public:
    int Render(const KWMatrix* parent, const KWRenderState* state, uint32_t* flags) override
    {
        KWItemAnimator::Render(parent, state, flags);
        m_Alpha = state->alpha;
        m_ParentX = parent->m[3][0];
        // A recognisable result: RenderItem is expected to hand this 4 back to its caller.
        return 4;
    }
    int16_t m_Alpha = -1;
    float m_ParentX = 0;
};

TEST_F(KWItemTest, RenderCombinesStatesAndSkipsHiddenAnimators)
{
    KWItem item;
    auto* shown = new DrawnAnimator;
    auto* hidden = new DrawnAnimator;
    hidden->m_Flags &= ~KWPlacementItem::FLAG_VISIBLE;
    item.AddAnimator(shown);
    item.AddAnimator(hidden);
    item.SetPosition({3, 0, 0, 0});
    item.m_RenderState.flags = 0x0200;  // own alpha multiplies the parent's
    item.m_RenderState.alpha = 0x4000;
    KWRenderState parent = KWRenderState::Default();
    // 0x7fff acts as full strength here, so the product leaves the item's 0x4000 unchanged for the
    // animator.
    parent.alpha = 0x7fff;
    const KWMatrix id = KWMatrix::Identity();
    g_RenderPassFlags = 3;
    EXPECT_EQ(item.RenderItem(&id, &parent), 4);
    EXPECT_EQ(shown->m_Alpha, 0x4000);
    EXPECT_FLOAT_EQ(shown->m_ParentX, 3.0f);
    EXPECT_EQ(hidden->m_Alpha, -1);

    item.SetPosition({5, 0, 0, 0});
    // Cleared so that the check below proves RenderWithDefaults sets it again while rebuilding the
    // matrices for x = 5.
    item.m_TransformFlags &= ~KWPlacementItem::XF_PRECOMPUTED;
    item.RenderWithDefaults();
    EXPECT_EQ(g_RenderPassFlags, 1u);
    EXPECT_NE(item.m_TransformFlags & KWPlacementItem::XF_PRECOMPUTED, 0);
    EXPECT_FLOAT_EQ(item.m_WorldMatrix.m[3][0], 5.0f);
    EXPECT_FLOAT_EQ(shown->m_ParentX, 5.0f);  // the animators' matrices too
    // This is a global, so it is put back for the tests that follow.
    g_RenderPassFlags = 0;
}

TEST_F(KWItemTest, ContactPassFiltersAndPrunesByBounds)
{
    KWItem item;
    KWItem moving;
    TestSupport::TestAnimator* near = MakeAnimator();
    TestSupport::TestAnimator* far = MakeAnimator();
    for (TestSupport::TestAnimator* a : {near, far}) {
        // The boxes are assigned directly below, so the valid bit has to be set by hand for the
        // pruning to use them.
        a->m_StateBits |= KWPlacementItem::STATE_BOUNDS_VALID;
        item.AddAnimator(a);
    }
    near->m_Bounds = {{-1, -1, -1, 0}, {1, 1, 1, 0}};
    far->m_Bounds = {{50, 50, 50, 0}, {51, 51, 51, 0}};
    const KWMatrix id = KWMatrix::Identity();
    KWCollisionList q;
    q.Init();
    // The sphere covers z from 0.5 to 2.5 and so overlaps the near box, whose top is at z = 1; the
    // far box starts at 50.
    q.m_QueryCentre = {0, 0, 1.5f, 1};
    q.m_QueryRadius = 1.0f;
    item.CollideAnimators(&id, &moving, &q);  // the moving item has no physics: nothing
    EXPECT_EQ(near->m_Collides, 0);
    moving.SetPhysics(new KWItemPhysics);
    item.CollideAnimators(&id, &moving, &q);
    EXPECT_EQ(near->m_Collides, 1);
    EXPECT_EQ(far->m_Collides, 0);
    item.SetPhysics(new KWItemPhysics);
    item.m_pPhysics->m_Flags = KWItemPhysics::FLAG_FILTERED;
    q.m_QueryFlags = 0x02;  // filtered items are skipped
    item.CollideAnimators(&id, &moving, &q);
    EXPECT_EQ(near->m_Collides, 1);
    // A plain assignment also removes FLAG_FILTERED, and the query flags return to 0, so only the
    // static flag can keep the count at 1.
    item.m_pPhysics->m_Flags = KWItemPhysics::FLAG_STATIC;
    q.m_QueryFlags = 0;
    item.CollideAnimators(&id, &moving, &q);
    EXPECT_EQ(near->m_Collides, 1);
}

TEST_F(KWItemTest, BareHandlerAnswers)
{
    BareHandler h;
    int out = 0;
    EXPECT_EQ(h.HandleQuery(0x15000001u, reinterpret_cast<uintptr_t>(&out)), 5);
    EXPECT_EQ(h.PostEvent(0x16000001u, 3), 0);
    EXPECT_TRUE(h.SetUp());
    EXPECT_TRUE(h.Update());
    EXPECT_TRUE(h.PostUpdate());
    EXPECT_EQ(h.GetRootItem(), nullptr);
}

}  // namespace
