// Ray-cast shots: where CastShot ends a shot (an item right ahead, an item farther off,
// the map alone), and the flight that arrives on the recorded impact or on an item hit
// on the way.
#include "Code/Game/items/XItemPhysics_ProjectileRayCast.h"

#include <gtest/gtest.h>

#include <memory>

#include "tests/support/engine/ItemPhysicsTest.h"
#include "tests/support/engine/PlaneMap.h"

using namespace TestSupport;

namespace {

class RayCastShotTest : public ItemPhysicsTest {
protected:
    void TearDown() override
    {
        g_GameItemEnv.ReleaseMaps();
        ItemPhysicsTest::TearDown();
    }
    // The level map: a plane at the height.
    void AddPlaneMap(float height)
    {
        m_Maps = TestSupport::AddPlaneMap(height);
        ASSERT_NE(m_Maps, nullptr);
    }
    XItemPhysics_ProjectileRayCast* AddShot(const KWVector& at)
    {
        auto* p = AddMover<XItemPhysics_ProjectileRayCast>(at, 0.1f);
        return p;
    }
    std::unique_ptr<MapFileFixture> m_Maps;
};

}  // namespace

TEST_F(RayCastShotTest, CastShotOutcomes)
{
    const KWVector start{1, 5, 1, 1}, target{1, -5, 1, 1};  // straight down
    struct Case {
        const char* name;
        float itemFloor;  // height of a collidable floor item; 100: none
        float mapPlane;   // height of the map plane; 100: no map
        uint8_t hasImpact, arrived;
        float endY;       // the impact point's height
    } cases[] = {
        {"far item, map beyond", 0.0f, -2.0f, 1, 0, -2.0f},
        {"far item, map nearer", 0.0f, 2.0f, 1, 0, 2.0f},
        {"near item, map beyond", 4.0f, -2.0f, 0, 1, 4.0f},
        {"near item, map nearer still", 4.0f, 4.5f, 0, 1, 4.5f},
        {"near item, no map", 4.0f, 100.0f, 0, 1, 4.0f},
        {"no item, map", 100.0f, 1.0f, 1, 0, 1.0f},
        {"nothing", 100.0f, 100.0f, 0, 0, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.itemFloor < 100.0f) AddPlainFloor(c.itemFloor);
        if (c.mapPlane < 100.0f) AddPlaneMap(c.mapPlane);
        XItemPhysics_ProjectileRayCast* p = AddShot(start);
        p->CastShot(start, target);
        EXPECT_EQ(p->m_HasImpact, c.hasImpact);
        EXPECT_EQ(p->m_Arrived, c.arrived);
        if (c.hasImpact || c.arrived) { EXPECT_NEAR(p->m_ImpactPoint.y, c.endY, 1e-5f); }
        // Only an arrival moves the shot at once.
        EXPECT_NEAR(p->m_pOwner->m_Position.y, c.arrived ? c.endY : start.y, 1e-5f);
        g_GameItemEnv.ClearLevelItems();
        g_GameItemEnv.ReleaseMaps();
        m_Files.clear();
    }
}

TEST_F(RayCastShotTest, FlightArrivesOnTheImpactOrAnItem)
{
    // Out of the world's collision step from construction.
    XItemPhysics_ProjectileRayCast* p = AddShot({0, 5, 0, 1});
    EXPECT_TRUE(p->m_Flags & XItemPhysics::PHYS_UNCLAMPED);
    EXPECT_EQ(p->GetClass(), &XItemPhysics_ProjectileRayCast::s_Class);

    // The recorded impact 1.0 below: a step of 0.5 a frame moves, the third arrives
    // exactly on it (no gravity).
    AddPlaneMap(4.0f);
    p->CastShot({0, 5, 0, 1}, {0, -5, 0, 1});
    ASSERT_TRUE(p->m_HasImpact);
    p->m_Velocity = {0, -30, 0, 0};
    p->m_TurnVelocity = {0.1f, 0, 0, 0};
    p->Update();
    EXPECT_FLOAT_EQ(p->m_pOwner->m_Position.y, 4.5f);
    EXPECT_FLOAT_EQ(p->m_pOwner->m_Rotation.x, 0.1f);
    EXPECT_EQ(p->m_Arrived, 0);
    p->Update();
    EXPECT_FLOAT_EQ(p->m_pOwner->m_Position.y, 4.0f);
    EXPECT_EQ(p->m_Arrived, 0);  // the step reaches it exactly, not beyond
    p->Update();
    EXPECT_EQ(p->m_Arrived, 1);
    EXPECT_FLOAT_EQ(p->m_pOwner->m_Position.y, 4.0f);
    EXPECT_FLOAT_EQ(p->m_pOwner->m_Rotation.x, 0.2f);
    EXPECT_EQ(p->m_FallSpeed, 0.0f);

    // No impact: an item on the way ends the shot where the step's ray meets it.
    AddPlainFloor(-1.0f);
    XItemPhysics_ProjectileRayCast* q = AddShot({3, 0, 3, 1});
    q->m_Velocity = {0, -48, 0, 0};  // 0.8 a frame
    q->Update();
    EXPECT_FLOAT_EQ(q->m_pOwner->m_Position.y, -0.8f);
    EXPECT_EQ(q->m_Arrived, 0);
    q->Update();
    EXPECT_EQ(q->m_Arrived, 1);
    EXPECT_EQ(q->m_HasImpact, 0);
    EXPECT_NEAR(q->m_pOwner->m_Position.y, -1.0f, 1e-5f);
    EXPECT_NEAR(q->m_ImpactPoint.y, -1.0f, 1e-5f);
}
