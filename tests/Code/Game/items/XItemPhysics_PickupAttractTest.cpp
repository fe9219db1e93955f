// The pull that flies pickups to their collector: the first push, the limited pull, the
// step that never passes the goal, the damping by control mode, and when an item is
// taken over (range, force, an item already being pulled).
#include "Code/Game/items/XItemPhysics_PickupAttract.h"

#include "Code/Game/app/XGameApp.h"
#include "Kordwell/core/KWHeap.h"
#include "Kordwell/core/KWMemory.h"
#include "Kordwell/math/KWRandom.h"
#include "tests/support/engine/ItemPhysicsTest.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace TestSupport;

namespace {

struct AttractApp : XGameApp {
    void CreateInputDevice() override {}
};

class PickupAttractTest : public ItemPhysicsTest {
protected:
    // A target at the origin and an item at the point, pulled toward the goal 0.5 above the
    // target (forced, no kick).
    XItemPhysics_PickupAttract* Pull(const KWVector& from, XItem* target = nullptr)
    {
        m_Target = target ? target : AddItem(0, {0, 0, 0, 1});
        m_Pulled = AddItem(0, from);
        EXPECT_TRUE(XItemPhysics_PickupAttract::AttractItem(m_Pulled, m_Target, 0.0f, kOffset, true, false));
        return static_cast<XItemPhysics_PickupAttract*>(m_Pulled->m_pPhysics);
    }

    static constexpr KWVector kOffset{0, 0.5f, 0, 0};
    AttractApp m_App;
    XItem* m_Target = nullptr;
    XItem* m_Pulled = nullptr;
};

TEST_F(PickupAttractTest, AnItemAtItsGoalStays)
{
    XItemPhysics_PickupAttract* p = Pull({0, 0.5f, 0, 1});
    for (int i = 0; i < 3; ++i) p->Update();
    EXPECT_EQ(m_Pulled->m_Position.x, 0.0f);
    EXPECT_EQ(m_Pulled->m_Position.y, 0.5f);
    EXPECT_EQ(m_Pulled->m_Position.z, 0.0f);
    const KWVector off = p->GetOffsetToGoal();
    EXPECT_EQ(off.x * off.x + off.y * off.y + off.z * off.z, 0.0f);
}

TEST_F(PickupAttractTest, TheFirstStepIsTheLimitedPullPlusTheUpwardPush)
{
    XItemPhysics_PickupAttract* p = Pull({10, 0.5f, 0, 1});
    EXPECT_TRUE(p->m_Flags & KWItemPhysics::FLAG_NO_RESOLVE);
    p->Update();
    EXPECT_NEAR(m_Pulled->m_Position.x, 10.0f - 2.0f / 60.0f, 1e-5f);
    EXPECT_NEAR(m_Pulled->m_Position.y, 0.6f, 1e-6f);
    EXPECT_EQ(p->m_Velocity.y, 0.0f);  // the own velocity is consumed
    // The item closes in on the goal.
    for (int i = 0; i < 2000; ++i) p->Update();
    const KWVector off = p->GetOffsetToGoal();
    EXPECT_LT(off.x * off.x + off.y * off.y + off.z * off.z, 0.01f);
}

// A frozen pull (game flag 0x100) leaves the item where it is until it thaws.
TEST_F(PickupAttractTest, AFrozenPullHoldsTheItem)
{
    XItemPhysics_PickupAttract* p = Pull({10, 0.5f, 0, 1});
    p->m_GameFlags |= 0x100;
    for (int i = 0; i < 3; ++i) p->Update();
    EXPECT_EQ(m_Pulled->m_Position.x, 10.0f);
    EXPECT_EQ(m_Pulled->m_Position.y, 0.5f);
    p->m_GameFlags &= ~0x100u;
    p->Update();
    EXPECT_NEAR(m_Pulled->m_Position.x, 10.0f - 2.0f / 60.0f, 1e-5f);
}

TEST_F(PickupAttractTest, NoStepPassesTheGoal)
{
    XItemPhysics_PickupAttract* p = Pull({0.05f, 0.5f, 0, 1});
    p->m_Velocity = {0, 0, 0, 0};  // no upward push: the step runs along the line
    p->m_AttractVelocity = {-5, 0, 0, 0};
    p->Update();
    EXPECT_NEAR(m_Pulled->m_Position.x, 0.0f, 1e-6f);
    EXPECT_NEAR(m_Pulled->m_Position.y, 0.5f, 1e-6f);
}

TEST_F(PickupAttractTest, DampingAndPullLimitFollowTheControlMode)
{
    struct Case {
        uint8_t mode;
        bool toPlayer;
        float kept;        // of the velocity after one frame
        float firstStepX;  // the pull's part of the first step, from 20 away
    };
    const Case cases[] = {
        {0, true, 0.93f, 2.0f / 60.0f},   {2, true, 0.93f, 81.0f / 60.0f}, {3, true, 0.97f, 81.0f / 60.0f},
        {4, true, 0.97f, 81.0f / 60.0f},  {4, false, 0.97f, 2.0f / 60.0f}, {5, true, 0.93f, 2.0f / 60.0f},
        {6, true, 1.0f, 2.0f / 60.0f},    {9, true, 0.93f, 2.0f / 60.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        m_App.m_HealthBarStyle = c.mode;
        XItem* target = AddItem(0, {0, 0, 0, 1});
        g_PlayerItem = c.toPlayer ? target : nullptr;
        XItemPhysics_PickupAttract* p = Pull({20, 0.5f, 0, 1}, target);
        p->Update();
        EXPECT_NEAR(20.0f - m_Pulled->m_Position.x, c.firstStepX, 1e-4f);
        EXPECT_NEAR(p->m_AttractVelocity.y, 0.1f * c.kept, 1e-6f);
    }
}

TEST_F(PickupAttractTest, RangeForceAndASecondAttraction)
{
    XItem* target = AddItem(0, {0, 0, 0, 1});
    XItem* item = AddItem(0, {3, 0.5f, 0, 1});
    auto* own = new XItemPhysics;
    item->SetPhysics(own);
    EXPECT_FALSE(XItemPhysics_PickupAttract::AttractItem(item, target, 2.9f, kOffset, false, false));
    EXPECT_EQ(item->m_pPhysics, own);
    EXPECT_FALSE(XItemPhysics_PickupAttract::AttractItem(nullptr, target, 9.0f, kOffset, true, false));
    EXPECT_FALSE(XItemPhysics_PickupAttract::AttractItem(item, nullptr, 9.0f, kOffset, true, false));
    {
        // No memory for the pull: the item is not taken over and the caller hears so.
        static constinit KWHeap full;
        CreateHeap(&full, 3, nullptr, KW_HEAP_OVERHEAD + KW_HEAP_MIN_SPLIT, "Full Heap");
        KWHeap* const saved = g_CurrentHeap;
        g_CurrentHeap = &full;
        const bool pulled = XItemPhysics_PickupAttract::AttractItem(item, target, 3.0f, kOffset, false, false);
        g_CurrentHeap = saved;
        DestroyHeap(&full);
        g_MemOutOfMemory = 0;
        EXPECT_FALSE(pulled);
        EXPECT_EQ(item->m_pPhysics, own);
    }
    EXPECT_TRUE(XItemPhysics_PickupAttract::AttractItem(item, target, 3.0f, kOffset, false, false));
    auto* pull = static_cast<XItemPhysics_PickupAttract*>(item->m_pPhysics);
    ASSERT_TRUE(IsKindOf(pull, &XItemPhysics_PickupAttract::s_Class));
    pull->Update();
    const KWVector velocity = pull->m_AttractVelocity;
    // Attracted again, forced from afar: the same physics, its velocity kept.
    item->m_Position.x = 50.0f;
    EXPECT_TRUE(XItemPhysics_PickupAttract::AttractItem(item, target, 0.0f, kOffset, true, true));
    EXPECT_EQ(item->m_pPhysics, pull);
    EXPECT_EQ(pull->m_AttractVelocity.x, velocity.x);
    EXPECT_EQ(pull->m_AttractVelocity.y, velocity.y);
}

TEST_F(PickupAttractTest, AKickPushesAtRandomWithinATenthEachWay)
{
    const KWRandom saved = g_Random;
    g_Random.Seed(99);
    KWRandom copy(99);
    XItem* target = AddItem(0, {0, 0, 0, 1});
    XItem* item = AddItem(0, {1, 0, 0, 1});
    ASSERT_TRUE(XItemPhysics_PickupAttract::AttractItem(item, target, 5.0f, kOffset, false, true));
    const auto* pull = static_cast<XItemPhysics_PickupAttract*>(item->m_pPhysics);
    const float expected[3] = {(copy.NextFloat() * 2 - 1) * 0.1f, (copy.NextFloat() * 2 - 1) * 0.1f,
                               (copy.NextFloat() * 2 - 1) * 0.1f};
    EXPECT_FLOAT_EQ(pull->m_Velocity.x, expected[0]);
    EXPECT_FLOAT_EQ(pull->m_Velocity.y, expected[1]);
    EXPECT_FLOAT_EQ(pull->m_Velocity.z, expected[2]);
    g_Random = saved;
}

}  // namespace
