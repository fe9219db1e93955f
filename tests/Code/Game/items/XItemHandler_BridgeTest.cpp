// The rope bridge: built once from its script's build entry, six plank bodies along the
// item's local -x axis hung on fourteen joints whose end pairs hold to the world, with
// and without a physics world, and nothing left on the heap after the item goes.
#include "Code/Game/items/XItemHandler_Bridge.h"

#include "Kordwell/anim/KWItemAnimator_Entity.h"
#include "Kordwell/physics/KW6DBodyGroup.h"
#include "Kordwell/physics/KW6DRigidBody.h"
#include "Kordwell/physics/KW6DWorld.h"
#include "tests/support/DeviceLevel.h"
#include "tests/support/engine/HeapWalker.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numbers>
#include <vector>

namespace {

using namespace TestSupport;

uint32_t BridgeHeapInUse()
{
    uint32_t used = 0;
    for (const HeapBlockInfo& b : HeapBlocks(*g_CurrentHeap)) used += b.free ? 0 : b.size;
    return used;
}

class BridgeTest : public DeviceLevel {
protected:
    void AddToLevel(GeoFileBuilder& b) override
    {
        if (withPlanks) b.AddEntityEntry(XItemHandler_Bridge::kPlankEntity, b.AddEntity(0));
    }
    void TearDown() override
    {
        g_GameItemEnv.ClearLevelItems();
        delete g_GameItemEnv.m_p6DWorld;
        g_GameItemEnv.m_p6DWorld = nullptr;
        DeviceLevel::TearDown();
    }
    void UseWorld()
    {
        world = new KW6DWorld;
        g_GameItemEnv.m_p6DWorld = world;
    }
    XItem* MakeBridge(const KWVector& at, const KWVector& rotation = {0, 0, 0, 0})
    {
        XItem* item = XGameItemEnv::CreateItem(GetGeoFile(kLevel), int32_t(kPlainScript), &XItemHandler_Bridge::s_Class);
        EXPECT_NE(item, nullptr);
        item->m_Position = at;
        item->m_Rotation = rotation;
        g_GameItemEnv.AddItemLast(item, 2);
        return item;
    }
    static std::vector<uint8_t> BuildEntry(uint8_t kind = XItemHandler_Bridge::kBuildEntryKind,
                                           HashCode id = XItemHandler_Bridge::kBuildEntry)
    {
        std::vector<uint8_t> r(20, 0);
        r[0] = kind;
        r[1] = uint8_t(r.size());
        std::memcpy(&r[12], &id, 4);
        return r;
    }
    static int Start(XItem* item, const std::vector<uint8_t>& entry)
    {
        return static_cast<XItemHandler*>(item->m_pHandler)->OnScriptEntryStart(item, nullptr, nullptr, entry.data());
    }
    static KW6DBodyGroup* Group(XItem* item)
    {
        return IsKindOf(item->m_pPhysics, &KW6DBodyGroup::s_Class) ? static_cast<KW6DBodyGroup*>(item->m_pPhysics)
                                                                    : nullptr;
    }
    static KW6DRigidBody* Plank(KW6DBodyGroup* g, int i) { return static_cast<KW6DRigidBody*>(g->m_Bodies[i]); }

    bool withPlanks = true;
    KW6DWorld* world = nullptr;
};

class BridgeWithoutPlanksTest : public BridgeTest {
protected:
    void SetUp() override
    {
        withPlanks = false;
        BridgeTest::SetUp();
    }
};

}  // namespace

// Six planks 0.6 apart along -x; joints at x = 0.3 - 0.6 i and z = +-0.5, the end pairs
// (planks 0 and 5) held to the world, the others joining neighbours; built once.
TEST_F(BridgeTest, BuiltOnceWithPlanksAndJoints)
{
    UseWorld();
    XItem* item = MakeBridge({10, 2, 5, 1});
    EXPECT_EQ(Start(item, BuildEntry(3)), 2);
    EXPECT_EQ(Start(item, BuildEntry(2, 0x1500004C)), 2);
    EXPECT_EQ(item->m_pPhysics, nullptr);
    EXPECT_EQ(Start(item, BuildEntry()), 0);
    KW6DBodyGroup* group = Group(item);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->m_pWorld, world);
    ASSERT_EQ(world->m_Groups.GetCount(), 1);
    EXPECT_NE(group->m_Flags6D & KW6DObject::FLAG6D_REACT, 0u);
    ASSERT_EQ(group->m_Bodies.GetCount(), 6);
    KWItemAnimator* animator = item->GetFirstAnimator();
    for (int i = 0; i < 6; ++i) {
        KW6DRigidBody* body = Plank(group, i);
        EXPECT_NEAR(body->m_Position.x, 10.0f - 0.6f * float(i), 1e-5f) << i;
        EXPECT_EQ(body->m_Position.y, 2.0f);
        EXPECT_EQ(body->m_Position.z, 5.0f);
        EXPECT_EQ(body->m_pOwner, item);
        EXPECT_EQ(body->m_Flags, 8);
        ASSERT_NE(animator, nullptr);
        EXPECT_TRUE(IsKindOf(animator, &KWItemAnimator_Entity::s_Class));
        EXPECT_EQ(body->m_pLink, animator);
        EXPECT_NE(animator->m_RenderState.flags & 1u, 0u);
        animator = animator->GetNextAnimator();
    }
    ASSERT_EQ(world->m_Joints.GetCount(), 14);
    for (int j = 0; j < 14; ++j) {
        SCOPED_TRACE(j);
        const int i = j / 2;
        const KW6DConstraint& c = world->m_Joints[j];
        EXPECT_EQ(c.m_Type, KW6DConstraint::kJoint);
        EXPECT_EQ(c.m_Level, 3u);
        EXPECT_EQ(c.m_Joint.m_Factor, 1.0f);
        KW6DObject* expectA = i == 0 ? Plank(group, 0) : Plank(group, i - 1);
        KW6DObject* expectB = i == 0 || i == 6 ? nullptr : Plank(group, i);
        EXPECT_EQ(c.m_Joint.m_pBodyA, expectA);
        EXPECT_EQ(c.m_Joint.m_pBodyB, expectB);
        // Held to the world: the world point itself.
        if (!expectB) {
            EXPECT_NEAR(c.m_Joint.m_AnchorB.x, 10.0f + 0.3f - 0.6f * float(i), 1e-5f);
            EXPECT_NEAR(c.m_Joint.m_AnchorB.z, 5.0f + (j % 2 ? -0.5f : 0.5f), 1e-5f);
        }
        // Anchor A in plank A's frame.
        EXPECT_NEAR(c.m_Joint.m_AnchorA.z, j % 2 ? -0.5f : 0.5f, 1e-5f);
    }

    EXPECT_EQ(Start(item, BuildEntry()), 0);
    EXPECT_EQ(group->m_Bodies.GetCount(), 6);
    EXPECT_EQ(world->m_Joints.GetCount(), 14);
    EXPECT_EQ(world->m_Groups.GetCount(), 1);
}

// A yaw of 90 degrees turns the bridge: local -x runs along world +z.
TEST_F(BridgeTest, RotatedItemTurnsTheBridge)
{
    UseWorld();
    XItem* item = MakeBridge({0, 0, 0, 1}, {0, std::numbers::pi_v<float> / 2, 0, 0});
    ASSERT_EQ(Start(item, BuildEntry()), 0);
    KW6DBodyGroup* group = Group(item);
    ASSERT_NE(group, nullptr);
    const KWMatrix m = KWMatrix::FromRotation(item->m_Rotation, item->m_RotationOrder);
    for (int i = 0; i < 6; ++i) {
        const KWVector p = Plank(group, i)->m_Position;
        EXPECT_NEAR(p.x, -0.6f * float(i) * m.m[0][0], 1e-5f);
        EXPECT_NEAR(p.z, -0.6f * float(i) * m.m[0][2], 1e-5f);
    }
    EXPECT_NEAR(std::fabs(m.m[0][2]), 1.0f, 1e-5f);
}

// Script events have no effect; without a world the group is still the item's physics
// with its planks, but no joint is kept; deleting the item leaves the heap as it was.
TEST_F(BridgeTest, EventsIgnoredNoWorldAndCleanDeletion)
{
    const uint32_t before = BridgeHeapInUse();
    XItem* item = MakeBridge({0, 0, 0, 1});
    auto* handler = static_cast<XItemHandler*>(item->m_pHandler);
    EXPECT_EQ(Post(handler, Event(kLabelEvent, {kLabel0})), 0);
    EXPECT_EQ(Post(handler, Event(0x1600000F, {1})), 0);
    EXPECT_EQ(handler->OnScriptEntryEnd(nullptr, item), 0);
    ASSERT_EQ(Start(item, BuildEntry()), 0);
    KW6DBodyGroup* group = Group(item);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->m_pWorld, nullptr);
    EXPECT_EQ(group->m_Bodies.GetCount(), 6);
    g_GameItemEnv.ClearLevelItems();
    EXPECT_EQ(BridgeHeapInUse(), before);

    UseWorld();
    const uint32_t withWorld = BridgeHeapInUse();
    item = MakeBridge({0, 0, 0, 1});
    ASSERT_EQ(Start(item, BuildEntry()), 0);
    EXPECT_EQ(world->m_Joints.GetCount(), 14);
    g_GameItemEnv.ClearLevelItems();
    EXPECT_EQ(world->m_Joints.GetCount(), 0);
    EXPECT_EQ(world->m_Groups.GetCount(), 0);
    EXPECT_EQ(BridgeHeapInUse(), withWorld);
    EXPECT_TRUE(HeapIsConsistent(*g_CurrentHeap));
}

// Without the plank entity no plank is made: the group stays empty and no joint (none
// would name a body) reaches the world.
TEST_F(BridgeWithoutPlanksTest, NoPlankNoJoint)
{
    UseWorld();
    XItem* item = MakeBridge({0, 0, 0, 1});
    ASSERT_EQ(Start(item, BuildEntry()), 0);
    KW6DBodyGroup* group = Group(item);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->m_Bodies.GetCount(), 0);
    EXPECT_EQ(world->m_Joints.GetCount(), 0);
}
