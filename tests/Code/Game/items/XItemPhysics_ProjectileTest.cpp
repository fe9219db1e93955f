// Projectile physics: the flight that keeps its velocity and fall speed, the ballistic
// aim with its random spread, straight shots, and what the world's collision step
// reports of a projectile's contacts.
#include "Code/Game/items/XItemPhysics_Projectile.h"

#include <gtest/gtest.h>

#include <cmath>

#include "Kordwell/render/KWParticleRandom.h"
#include "tests/support/engine/ItemPhysicsTest.h"

using namespace TestSupport;

namespace {

class ProjectilePhysicsTest : public ItemPhysicsTest {
protected:
    void SetUp() override
    {
        ItemPhysicsTest::SetUp();
        m_SavedRandom = KWParticleRandom::GetState();
    }
    void TearDown() override
    {
        KWParticleRandom::SetState(m_SavedRandom);
        ItemPhysicsTest::TearDown();
    }
    uint32_t m_SavedRandom = 0;
};

}  // namespace

TEST_F(ProjectilePhysicsTest, FlightKeepsVelocityTurnAndFallSpeed)
{
    auto* p = AddMover<XItemPhysics_Projectile>({0, 10, 0, 1});
    EXPECT_EQ(p->GetClass(), &XItemPhysics_Projectile::s_Class);
    EXPECT_TRUE(p->Prepare());
    KWItem* item = p->m_pOwner;
    p->m_Velocity = {6, 0, 0, 0};
    p->m_TurnVelocity = {0, 0, 0.5f, 0};
    for (int i = 0; i < 3; ++i) p->Update();
    // Fall speed -9.8/60 per frame: the three frames drop 1 + 2 + 3 of those, over 60.
    EXPECT_FLOAT_EQ(p->m_FallSpeed, -3 * 9.8f / 60.0f);
    EXPECT_NEAR(item->m_Position.y, 10.0f - 6 * 9.8f / 3600.0f, 1e-5f);
    EXPECT_NEAR(item->m_Position.x, 0.3f, 1e-6f);
    EXPECT_FLOAT_EQ(item->m_Rotation.z, 1.5f);
    EXPECT_FLOAT_EQ(p->m_Velocity.x, 6.0f);
    EXPECT_FLOAT_EQ(p->m_TurnVelocity.z, 0.5f);

    // No gravity flag: the fall speed is held at 0.
    p->m_Flags |= XItemPhysics::PHYS_NO_GRAVITY;
    const float y = item->m_Position.y;
    p->Update();
    EXPECT_EQ(p->m_FallSpeed, 0.0f);
    EXPECT_FLOAT_EQ(item->m_Position.y, y);
}

// AimAt with gravity: the fall speed reaches the clearance, the later root is the flight
// time, and flying the frames of that time lands on the target.
TEST_F(ProjectilePhysicsTest, AimedArcReachesTheTarget)
{
    struct Case {
        KWVector target;
        float clearance;
    } cases[] = {
        {{10, 0, 0, 1}, 2.0f},
        {{0, 3, -8, 1}, 1.0f},   // above the start
        {{5, -4, 5, 1}, 0.5f},   // below
        {{6, -2, 0, 1}, -3.0f},  // below, no climb (the fall speed starts at 0)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target.x + c.target.z);
        auto* p = AddMover<XItemPhysics_Projectile>({0, 0, 0, 1});
        const KWVector start = p->m_pOwner->m_Position;
        const float speed = p->AimAt(start, c.target, c.clearance, 0.0f);
        const float h = c.target.y + c.clearance;
        const float v = h < 0 ? 0.0f : std::sqrt(2 * 9.8f * h) * (1 + 1 / 60.0f);
        EXPECT_NEAR(p->m_FallSpeed, v, 1e-4f);
        const float a = -4.9f;
        const float time = (-v - std::sqrt(v * v + 4 * a * c.target.y)) / (2 * a);
        const float horizontal = std::hypot(c.target.x, c.target.z);
        EXPECT_NEAR(speed, horizontal / time, 1e-3f);
        EXPECT_NEAR(std::hypot(p->m_Velocity.x, p->m_Velocity.z), speed, 1e-3f);
        EXPECT_EQ(p->m_Velocity.y, 0.0f);

        // Flown for the frames of that time, the shot lands within a frame's travel.
        const int frames = int(std::lround(time * 60.0f));
        for (int i = 0; i < frames; ++i) p->Update();
        const KWVector& at = p->m_pOwner->m_Position;
        EXPECT_NEAR(at.x, c.target.x, speed / 60.0f);
        EXPECT_NEAR(at.z, c.target.z, speed / 60.0f);
        EXPECT_NEAR(at.y, c.target.y, 0.3f);
    }
    // The clearance-2 shot of the first case.
    auto* p = AddMover<XItemPhysics_Projectile>({0, 0, 0, 1});
    const float speed = p->AimAt({0, 0, 0, 1}, {10, 0, 0, 1}, 2.0f, 0.0f);
    const float v = std::sqrt(2 * 9.8f * 2) * (1 + 1 / 60.0f);
    EXPECT_NEAR(speed, 10.0f / (v / 4.9f), 1e-4f);
}

// Straight shots: no gravity, and arcs with no positive finite flight time.
TEST_F(ProjectilePhysicsTest, StraightShotsAnswerOne)
{
    struct Case {
        const char* name;
        float gravity;
        KWVector target;
        float clearance;
    } cases[] = {
        {"no gravity", 0.0005f, {3, 4, 0, 1}, 2.0f},
        {"level target, no clearance", 9.8f, {3, 0, 4, 1}, 0.0f},
        {"negative clearance under the target", 9.8f, {10, 5, 0, 1}, -1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* p = AddMover<XItemPhysics_Projectile>({0, 0, 0, 1});
        p->m_Gravity = c.gravity;
        EXPECT_EQ(p->AimAt({0, 0, 0, 1}, c.target, c.clearance, 0.0f), 1.0f);
        const float len = Length3(c.target);
        EXPECT_NEAR(p->m_Velocity.x, c.target.x / len, 1e-6f);
        EXPECT_NEAR(p->m_Velocity.y, c.target.y / len, 1e-6f);
        EXPECT_NEAR(p->m_Velocity.z, c.target.z / len, 1e-6f);
        EXPECT_TRUE(std::isfinite(Length4(p->m_Velocity)));
    }
    // Without gravity the shot flies straight at unit speed.
    auto* p = AddMover<XItemPhysics_Projectile>({0, 0, 0, 1});
    p->m_Gravity = 0.0f;
    p->AimAt({0, 0, 0, 1}, {0, 0, 10, 1}, 0.0f, 0.0f);
    for (int i = 0; i < 60; ++i) p->Update();
    EXPECT_NEAR(p->m_pOwner->m_Position.z, 1.0f, 1e-5f);
    EXPECT_NEAR(p->m_pOwner->m_Position.y, 0.0f, 1e-6f);
}

TEST_F(ProjectilePhysicsTest, SpreadMovesTheTargetByTheSecondStream)
{
    auto* p = AddMover<XItemPhysics_Projectile>({0, 0, 0, 1});
    p->m_Gravity = 0.0f;  // the velocity is the unit vector to the moved target
    // A spread of 0.0005 draws nothing and moves nothing.
    KWParticleRandom::SetState(12345);
    p->AimAt({0, 0, 0, 1}, {0, 0, 100, 1}, 0.0f, 0.0005f);
    EXPECT_EQ(KWParticleRandom::GetState(), 12345u);
    EXPECT_FLOAT_EQ(p->m_Velocity.z, 1.0f);

    // Spread 1: an angle of state mod 360 degrees, then a radius of (state mod 200) /
    // 100, in [0, 2) in steps of 0.01, on the seeded stream.
    KWParticleRandom::SetState(7);
    const uint32_t s1 = 7u * 1664525u + 1013904223u;
    const uint32_t s2 = s1 * 1664525u + 1013904223u;
    const float theta = float(s1 % 360u) * 3.14159265f / 180.0f;
    const float rho = float(s2 % 200u) * 0.01f;
    const KWVector target{0, 5, 100, 1};
    const KWVector moved{target.x + std::sin(theta) * rho, 5, target.z + std::cos(theta) * rho, 1};
    p->AimAt({0, 5, 0, 1}, target, 0.0f, 1.0f);
    EXPECT_EQ(KWParticleRandom::GetState(), s2);
    const float len = Length3(moved - KWVector{0, 5, 0, 1});
    EXPECT_NEAR(p->m_Velocity.x, moved.x / len, 1e-6f);
    EXPECT_NEAR(p->m_Velocity.z, (moved.z) / len, 1e-6f);

    // Many shots: every offset lies in [0, 2) on the 0.01 grid.
    float largest = 0.0f;
    for (int i = 0; i < 500; ++i) {
        p->AimAt({0, 0, 0, 1}, {0, 0, 1000, 1}, 0.0f, 1.0f);
        // The direction's offset at 1000 units gives the target's sideways offset.
        const float dx = p->m_Velocity.x / p->m_Velocity.z * 1000.0f;
        largest = std::fmax(largest, std::fabs(dx));
        ASSERT_LT(std::fabs(dx), 2.0f + 1e-3f);
    }
    EXPECT_GT(largest, 1.5f);
}

// A projectile in the physics list: the world's collision step counts its accepted
// contacts, stops it at the floor and keeps the touched item.
TEST_F(ProjectilePhysicsTest, CollisionStepCountsContactsAndKeepsTheHitItem)
{
    XItem* floor = AddPlainFloor();
    auto* p = AddMover<XItemPhysics_Projectile>({0, 0.8f, 0, 1}, 0.25f);
    p->m_Velocity = {0, -18, 0, 0};
    Frame(p);  // 0.3 down: not yet
    EXPECT_EQ(p->m_ContactCount, 0u);
    EXPECT_EQ(p->m_pHitItem, nullptr);
    Frame(p);
    EXPECT_GE(p->m_ContactCount, 1u);
    EXPECT_EQ(p->m_pHitItem, floor);
    EXPECT_NEAR(p->m_pOwner->m_Position.y, 0.25f, 1e-3f);
    // The count is the latest step's: a step in the air clears it.
    p->m_pOwner->SetPosition({0, 5, 0, 1});
    p->ResolveCollisions();
    EXPECT_EQ(p->m_ContactCount, 0u);

    // Filtered faces are no contacts.
    XItemPhysics* plain = AddMover({30, 0.3f, 0, 1});
    MeshSpec::FloorSpec spec;
    spec.corner = {25, 0, -5};
    spec.faceFlags.assign(16, 0x04);
    AddFloor(spec);
    plain->ResolveCollisions();
    EXPECT_EQ(plain->m_ContactCount, 0u);
    EXPECT_NEAR(plain->m_pOwner->m_Position.y, 0.3f, 1e-6f);
}
