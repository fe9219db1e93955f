#include <gtest/gtest.h>

#include <vector>

#include "Kordwell/physics/KW6DAnim.h"
#include "Kordwell/physics/KW6DBodyGroup.h"
#include "Kordwell/physics/KW6DConstraint.h"
#include "Kordwell/physics/KW6DContacts.h"
#include "Kordwell/physics/KW6DRigidBody.h"
#include "Kordwell/physics/KW6DShapeSet.h"
#include "Kordwell/physics/KW6DWorld.h"
#include "Kordwell/physics/KWCollisionList.h"
#include "Kordwell/world/KWItem.h"
#include "Kordwell/world/KWItemEnv.h"
#include "tests/support/engine/HeapWalker.h"
#include "tests/support/engine/ShapeSetBuilder.h"
#include "tests/support/engine/TestItemEnv.h"

using namespace TestSupport;

namespace {

class GroupTest : public TestHeapFixture {
protected:
    void SetUp() override
    {
        TestHeapFixture::SetUp();
        m_Env = new TestItemEnv;
    }
    void TearDown() override
    {
        KWItemEnv::Shutdown();
        delete m_Env;  // deletes its world
        EXPECT_TRUE(HeapIsEmpty());
        TestHeapFixture::TearDown();
    }
    KW6DWorld* MakeWorld()
    {
        m_Env->m_p6DWorld = new KW6DWorld;
        return m_Env->m_p6DWorld;
    }
    // A bridge as its builder makes it: the item's physics is a group in the world,
    // reacting to contacts, with one rigid plank per metre joined to its neighbours and,
    // at both ends, to fixed points.
    KW6DBodyGroup* BuildBridge(KWItem* item, int planks)
    {
        auto* group = static_cast<KW6DBodyGroup*>(KW6DBodyGroup::s_Class.Create());
        item->SetPhysics(group);
        if (KW6DWorld* world = m_Env->m_p6DWorld) world->AddGroup(group);
        group->m_Flags6D |= KW6DObject::FLAG6D_REACT;
        group->SetDefaults();
        std::vector<KW6DRigidBody*> bodies;
        for (int i = 0; i < planks; ++i) {
            auto* plank = static_cast<KW6DRigidBody*>(KW6DRigidBody::s_Class.Create());
            plank->m_Flags = 8;
            plank->m_Position = {float(i), 0, 0, 0};
            BuildShapeSet(plank, {KWCollisionShape::MakeOrientedBox({0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0},
                                                                    {0.45f, 0.05f, 1.0f, 0})});
            group->AddBody(plank);
            bodies.push_back(plank);
        }
        for (int i = 0; i <= planks; ++i) {
            KW6DJoint joint;
            KW6DRigidBody* a = i < planks ? bodies[size_t(i)] : bodies[size_t(i) - 1];
            KW6DRigidBody* b = (i > 0 && i < planks) ? bodies[size_t(i) - 1] : nullptr;
            joint.Attach(a, b, {float(i) - 0.5f, 0, 0, 0});
            if (KW6DWorld* world = m_Env->m_p6DWorld) world->AddJoint(KW6DConstraint::FromJoint(joint));
        }
        return group;
    }
    KWItemEnv* m_Env = nullptr;
};

}  // namespace

TEST_F(GroupTest, BridgeJointsAndTheirRecords)
{
    KW6DWorld* world = MakeWorld();
    auto* item = static_cast<KWItem*>(KWItem::Create());
    KW6DBodyGroup* group = BuildBridge(item, 3);
    EXPECT_EQ(group->m_pWorld, world);
    EXPECT_EQ(group->m_Active, 1);
    ASSERT_EQ(world->m_Groups.GetCount(), 1);
    ASSERT_EQ(world->m_Joints.GetCount(), 4);
    const KW6DConstraint& middle = world->m_Joints[1];
    EXPECT_EQ(middle.m_Type, 0u);
    EXPECT_EQ(middle.m_Level, 3u);
    EXPECT_EQ(middle.m_Joint.m_Factor, 1.0f);
    EXPECT_EQ(middle.m_Joint.m_Words[3], 0u);
    EXPECT_EQ(middle.GetBodyA(), group->m_Bodies[1]);
    EXPECT_EQ(middle.GetBodyB(), group->m_Bodies[0]);
    EXPECT_FLOAT_EQ(middle.m_Joint.m_AnchorA.x, -0.5f);  // in plank 1's frame
    EXPECT_FLOAT_EQ(middle.m_Joint.m_AnchorB.x, 0.5f);   // in plank 0's frame
    const KW6DConstraint& end = world->m_Joints[0];
    EXPECT_EQ(end.GetBodyB(), nullptr);
    EXPECT_FLOAT_EQ(end.m_Joint.m_AnchorB.x, -0.5f);  // a world point
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(group->m_Bodies[i]->m_pGroup, group);
        EXPECT_EQ(group->m_Bodies[i]->m_pWorld, world);
    }

    // A joint on a rotated body, and one without a body.
    KW6DRigidBody turned;
    turned.m_Position = {1, 0, 0, 0};
    turned.m_Orientation = KWQuat::FromAxisAngle({0, 0, 1, 1.5707964f});
    KW6DJoint j;
    j.Attach(&turned, nullptr, {1, 2, 0, 0});
    EXPECT_NEAR(j.m_AnchorA.x, 2.0f, 1e-5f);
    EXPECT_NEAR(j.m_AnchorA.y, 0.0f, 1e-5f);
    KW6DJoint none;
    none.Attach(nullptr, &turned, {1, 2, 0, 0});
    EXPECT_EQ(none.m_pBodyB, &turned);
    EXPECT_EQ(none.m_AnchorA.x, 0.0f);
    delete item;
}

// Destroying the bridge deletes its planks; they and the group leave the world with
// their joints and contacts, and the heap is as before.
TEST_F(GroupTest, DestroyingABridgeLeavesNothingBehind)
{
    KW6DWorld* world = MakeWorld();
    auto usedBlocks = [&] {
        size_t used = 0;
        for (const HeapBlockInfo& b : HeapBlocks(Heap())) used += b.free ? 0 : 1;
        return used;
    };
    const size_t before = usedBlocks();
    auto* item = static_cast<KWItem*>(KWItem::Create());
    BuildBridge(item, 5);
    auto* other = static_cast<KWItem*>(KWItem::Create());
    BuildBridge(other, 2);
    KW6DConstraint contact = KW6DConstraint::MakeWorldContact(nullptr, {}, {}, {0, 1, 0, 0}, 0.1f, 3);
    world->AddContactConstraint(contact);
    EXPECT_EQ(world->m_Groups.GetCount(), 2);
    EXPECT_EQ(world->m_Joints.GetCount(), 6 + 3);
    delete item;
    EXPECT_EQ(world->m_Groups.GetCount(), 1);
    EXPECT_EQ(world->m_Joints.GetCount(), 3);  // the other bridge's, in order
    EXPECT_EQ(world->m_Joints[0].GetBodyA(), static_cast<KW6DBodyGroup*>(other->m_pPhysics)->m_Bodies[0]);
    EXPECT_EQ(world->m_Contacts.GetCount(), 1);
    delete other;  // the last group: every list is freed
    EXPECT_EQ(world->m_Groups.GetCapacity(), 0);
    EXPECT_EQ(world->m_Joints.GetCapacity(), 0);
    EXPECT_EQ(world->m_Contacts.GetCapacity(), 0);
    EXPECT_EQ(usedBlocks(), before);
    EXPECT_TRUE(HeapIsConsistent(Heap()));
}

TEST_F(GroupTest, RemoveObjectKeepsTheOthersInOrder)
{
    KW6DWorld world;
    KW6DRigidBody a, b, c;
    auto* group = new KW6DBodyGroup;
    world.AddGroup(group);
    const uint32_t values[2] = {1, 2};
    KW6DJoint j;
    j.Attach(&a, &b, {0, 0, 0, 0});
    world.AddJoint(KW6DConstraint::FromJoint(j));  // names b second
    j.Attach(&a, &c, {0, 0, 0, 0});
    world.AddJoint(KW6DConstraint::FromJoint(j));
    world.AddContactConstraint(KW6DConstraint::MakeWorldContact(&b, {}, {}, {}, 0.1f, 3));
    world.AddContactConstraint(KW6DConstraint::MakeBodyContact(&c, &a, values, 3));
    world.AddContactConstraint(KW6DConstraint::MakeBodyContact(&c, &b, values, 3));
    world.AddContactConstraint(KW6DConstraint::MakeWorldContact(&c, {}, {}, {}, 0.2f, 3));
    world.RemoveObject(&b);
    ASSERT_EQ(world.m_Joints.GetCount(), 1);
    EXPECT_EQ(world.m_Joints[0].GetBodyB(), &c);
    ASSERT_EQ(world.m_Contacts.GetCount(), 2);
    EXPECT_EQ(world.m_Contacts[0].GetBodyB(), &a);
    EXPECT_EQ(world.m_Contacts[1].m_Contact.m_Depth, 0.2f);
    EXPECT_EQ(world.m_Groups.GetCount(), 1);

    // Appending grows by whole grow steps.
    for (int i = 0; i < 40; ++i) EXPECT_EQ(world.AppendConstraints(&world.m_Contacts, &world.m_Contacts[0], 1), 2 + i);
    EXPECT_EQ(world.m_Contacts.GetCapacity() % world.m_Contacts.GetGrowStep(), 0);
    world.RemoveConstraints(&world.m_Contacts, 1, 40);
    EXPECT_EQ(world.m_Contacts.GetCount(), 2);
    EXPECT_EQ(world.m_Contacts[1].GetBodyB(), &a);
    delete group;  // the last group leaves: everything is cleared
    EXPECT_EQ(world.m_Contacts.GetCount(), 0);
    EXPECT_EQ(world.m_Joints.GetCapacity(), 0);
}

// A fresh group holds 100 in its three ring slots: it cannot rest before three samples
// (1.8 s of integration) show motion below 0.3.
TEST_F(GroupTest, RestNeedsThreeStillSamples)
{
    auto* item = static_cast<KWItem*>(KWItem::Create());
    KW6DBodyGroup* group = BuildBridge(item, 2);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(group->m_pRing[i], 100.0f);
    EXPECT_EQ(group->m_RestCountdown, 0.6f);
    for (int i = 0; i < 2; ++i) {
        auto* body = static_cast<KW6DRigidBody*>(group->m_Bodies[i]);
        body->m_GravityScale = 0.0f;
        body->ResetForces();
    }
    float t = 0.0f;
    while (group->m_Active && t < 5.0f) {
        group->Integrate(0.05f);
        t += 0.05f;
    }
    EXPECT_GT(t, 1.79f);  // samples at 0.6, 1.2 and 1.8 s
    EXPECT_LT(t, 1.85f);
    EXPECT_EQ(group->m_Active, 0);
    EXPECT_EQ(group->m_Flags & KWItemPhysics::FLAG_SUSPENDED, KWItemPhysics::FLAG_SUSPENDED);
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(group->m_Bodies[i]->IsInactive());
    EXPECT_EQ(group->MaxRecentMotion(), 0.0f);

    // Moving bodies keep it awake.
    group->SetActive(true);
    static_cast<KW6DRigidBody*>(group->m_Bodies[1])->m_Velocity = {1, 0, 0, 0};
    for (int i = 0; i < 100; ++i) group->Integrate(0.05f);
    EXPECT_EQ(group->m_Active, 1);
    delete item;
}

// A plank that only spins counts its angular speed x 0.3 as motion: 1.5 rad/s (0.45)
// keeps the bridge awake, 0.5 rad/s (0.15) lets it rest.
TEST_F(GroupTest, SpinningKeepsABridgeAwake)
{
    for (const float spin : {1.5f, 0.5f}) {
        auto* item = static_cast<KWItem*>(KWItem::Create());
        KW6DBodyGroup* group = BuildBridge(item, 1);
        auto* body = static_cast<KW6DRigidBody*>(group->m_Bodies[0]);
        body->m_GravityScale = 0.0f;
        body->ResetForces();
        for (int i = 0; i < 60; ++i) {
            body->m_Velocity = {0, 0, 0, 0};
            body->m_AngularVelocity = {0, spin, 0, 0};
            group->Integrate(0.05f);
        }
        EXPECT_EQ(group->m_Active, spin > 1.0f ? 1 : 0) << spin;
        delete item;
    }
}

// Activity runs both ways between a group and its bodies.
TEST_F(GroupTest, ActivityBothWays)
{
    auto* item = static_cast<KWItem*>(KWItem::Create());
    KW6DBodyGroup* group = BuildBridge(item, 3);
    group->m_Bodies[1]->SetActive(false);  // a body switching off switches the group
    EXPECT_EQ(group->m_Active, 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(group->m_Bodies[i]->m_Active, 0);
    static_cast<KW6DRigidBody*>(group->m_Bodies[2])->AddImpulse({0, 1, 0, 0});  // and on
    EXPECT_EQ(group->m_Active, 1);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(group->m_Bodies[i]->IsInactive());

    // Only active bodies are integrated, written back (when enabled) and reset.
    group->m_Bodies[0]->m_Flags |= KWItemPhysics::FLAG_SUSPENDED;
    group->m_Bodies[1]->m_WriteBackEnabled = 0;
    auto* b0 = static_cast<KW6DRigidBody*>(group->m_Bodies[0]);
    auto* b2 = static_cast<KW6DRigidBody*>(group->m_Bodies[2]);
    group->ResetForces();
    group->Integrate(0.1f);
    EXPECT_EQ(b0->m_Position.y, 0.0f);
    EXPECT_LT(b2->m_Position.y, 0.0f);
    item->SetPosition({9, 9, 9, 0});
    for (int i = 0; i < 3; ++i) group->m_Bodies[i]->m_pOwner = item;  // the planks show through the bridge item
    group->WriteBack();
    EXPECT_EQ(item->m_Position.x, b2->m_Position.x);  // the last active body with write-back
    delete item;
}

// Another item's contact reaches the body nearest to the surface point, and only a
// rigid one.
TEST_F(GroupTest, ContactsReachTheNearestRigidBody)
{
    auto* item = static_cast<KWItem*>(KWItem::Create());
    KW6DBodyGroup* group = BuildBridge(item, 3);
    KWContact contact{};
    contact.m_ShapePoint = {2, 1, 0, 0};
    contact.m_SurfacePoint = {2.1f, 0.05f, 0, 0};
    contact.m_Depth = 0.2f;
    group->SetActive(false);
    group->OnContact(nullptr, contact);
    EXPECT_EQ(group->m_Active, 1);
    auto* nearest = static_cast<KW6DRigidBody*>(group->m_Bodies[2]);
    EXPECT_LT(nearest->m_AngularImpulse.z + nearest->m_Impulse.y, 0.0f);
    EXPECT_EQ(static_cast<KW6DRigidBody*>(group->m_Bodies[1])->m_Impulse.y, 0.0f);
    delete item;

    // A group of point masses ignores contacts; so does a group that does not react.
    auto* points = new KW6DBodyGroup;
    points->m_Flags6D = KW6DObject::FLAG6D_REACT;
    auto* p = new KW6DParticleBase;
    points->AddBody(p);
    points->SetActive(false);
    points->OnContact(nullptr, contact);
    EXPECT_EQ(points->m_Active, 0);
    EXPECT_EQ(p->m_Impulse.y, 0.0f);
    delete points;
}

// The group's bounds enclose every body's shapes; its step gathers with them.
TEST_F(GroupTest, BoundsEncloseTheBodies)
{
    auto* item = static_cast<KWItem*>(KWItem::Create());
    KW6DBodyGroup* group = BuildBridge(item, 4);
    group->Step(1.0f / 60.0f);
    EXPECT_LT(group->GetBoundsRadius(), 3.59f);  // tighter than around the first plank
    KWVector c;
    group->GetBoundsCentre(&c);
    for (int i = 0; i < 4; ++i) {
        KWCollisionShape s;
        group->m_Bodies[i]->GetWorldShape(0, &s);
        KWVector corners[8];
        s.GetBoxCorners(corners);
        for (const KWVector& k : corners) EXPECT_LE(Length3(k - c), group->GetBoundsRadius() + 1e-4f);
    }
    delete item;
}

// Without a world every operation that would reach it does nothing.
TEST_F(GroupTest, NothingFailsWithoutAWorld)
{
    ASSERT_EQ(m_Env->m_p6DWorld, nullptr);
    auto* item = static_cast<KWItem*>(KWItem::Create());
    KW6DBodyGroup* group = BuildBridge(item, 2);
    EXPECT_EQ(group->m_pWorld, nullptr);
    auto* a = static_cast<KW6DRigidBody*>(group->m_Bodies[0]);
    KW6DBodyContact contact;
    contact.m_Depth = 1.0f;
    KW6DBodyContactSet set{group->m_Bodies[1], &contact, 1, 0};
    a->CollideBody(&set);
    {
        KWCollisionList list;
        list.Init();
        list.m_Contacts[0] = KWContact{};
        list.m_Contacts[0].m_Depth = 0.1f;
        list.m_Contacts[0].m_ShapePoint = {0, 1, 0, 0};
        list.m_ContactCount = 1;
        a->GetShapeSet()->ProcessContacts(&list);
    }
    group->Step(1.0f / 60.0f);
    delete item;
}

TEST_F(GroupTest, AnimGroupDestroysItsObjects)
{
    auto* anim = static_cast<KW6DAnim*>(KW6DAnim::s_Class.Create());
    ASSERT_NE(anim, nullptr);
    EXPECT_TRUE(anim->GetClass()->IsKindOf(&KW6DBodyGroup::s_Class));
    anim->m_pAnimObjects = KW6DAnim::AllocateObjects(3);
    ASSERT_NE(anim->m_pAnimObjects, nullptr);
    EXPECT_EQ(KW6DAnim::ObjectCount(anim->m_pAnimObjects), 3u);
    anim->m_pAnimObjects[0] = new KW6DParticleBase;
    anim->m_pAnimObjects[2] = new KW6DRigidBody;
    anim->SetDefaults();
    anim->AddBody(new KW6DRigidBody);
    delete anim;
}
