// The AI character's movement and navigation on the AI arena's grid mesh: turning,
// walking, the blocked ratio, keeping on the mesh, triangle tracking and the
// avoid-radius areas.
#include "Code/Game/ai/AI_Patrol.h"
#include "Code/Game/ai/XAIManager.h"
#include "Code/Game/ai/XItemHandler_AI_Character.h"
#include "Code/Game/ai/XNavMeshList.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Code/Game/items/XTrigger_AI_Character.h"
#include "Code/Game/items/XTrigger_AvoidRadius.h"
#include "Kordwell/anim/KWItemAnimator_Anim.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/AIArena.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using TestSupport::AIArena;
using TestSupport::NavMeshSpec;

namespace {

constexpr float kNavPi = std::numbers::pi_v<float>;
constexpr float kNavDegree = kNavPi / 180.0f;

class AINavTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(arena.Ready());
        c = arena.AddCharacter(arena.At(4.25f, 4.5f));
        ASSERT_NE(c, nullptr);
        c->FindNavMesh();
        ASSERT_EQ(c->m_NavMesh, int32_t(AIArena::kMeshPlacer));
        item = c->GetItem();
    }
    AIArena arena;
    XItemHandler_AI_Character* c = nullptr;
    XItem* item = nullptr;
};

}  // namespace

// A heading error of 31 degrees with flag 0x2 turns on the spot with 0x9000028 until
// the error is below 5 degrees.
TEST_F(AINavTest, TurnOnTheSpotWithHysteresis)
{
    c->m_BehaviourFlags = XItemHandler_AI_Character::BF_TURN_ON_SPOT;
    item->m_Rotation.y = 0.0f;
    c->m_DesiredHeading = 31.0f * kNavDegree;
    const float rate = 6.0f * kNavDegree * 60.0f;  // 6 degrees a frame
    c->TurnTowardsHeading(rate);
    EXPECT_EQ(c->m_TurningOnSpot, 1);
    EXPECT_EQ(c->m_NextAnim, 0x09000028u);
    EXPECT_NEAR(item->m_Rotation.y, 6.0f * kNavDegree, 1e-5f);
    int frames = 1;
    while (c->m_TurningOnSpot && frames < 20) {
        c->TurnTowardsHeading(rate);
        ++frames;
    }
    // 25, 19, 13, 7 and 1 degrees left: the sixth call sees 1 degree and ends the turn.
    EXPECT_EQ(frames, 6);
    EXPECT_LT(std::fabs(c->m_DesiredHeading - item->m_Rotation.y), 5.0f * kNavDegree);
    // 30 degrees or less does not start it; without flag 0x2 it never starts.
    c->m_DesiredHeading = item->m_Rotation.y + 29.0f * kNavDegree;
    EXPECT_FALSE(c->NeedsTurnOnSpot(29.0f * kNavDegree));
    c->m_BehaviourFlags = 0;
    EXPECT_FALSE(c->NeedsTurnOnSpot(90.0f * kNavDegree));
}

// Without the on-spot flag the yaw turns towards the desired heading by at most the
// rate for one frame (rate / 60); a rate of -1 takes the default of 7.853982 radians a
// second (7.5 degrees a frame). An error of 0.001 or less leaves the yaw alone.
TEST_F(AINavTest, SmoothTurnIsClampedToTheRate)
{
    c->m_BehaviourFlags = 0;
    struct Case {
        const char* name;
        float error, rate, turned;
    } const cases[] = {
        {"default rate", 1.0f, -1.0f, 7.853982f / 60.0f},
        {"default rate, the other way", -1.0f, -1.0f, -7.853982f / 60.0f},
        {"explicit rate", 1.0f, 1.2f, 0.02f},
        {"error within the rate: reaches the heading", 0.01f, 1.2f, 0.01f},
        {"error within the rate, negative", -0.01f, 1.2f, -0.01f},
        {"error of 0.001 or less: no turn", 0.0009f, 1.2f, 0.0f},
    };
    for (const Case& k : cases) {
        item->m_Rotation.y = 0.5f;
        c->m_DesiredHeading = 0.5f + k.error;
        c->TurnTowardsHeading(k.rate);
        EXPECT_NEAR(item->m_Rotation.y, 0.5f + k.turned, 1e-6f) << k.name;
        EXPECT_EQ(c->m_TurningOnSpot, 0) << k.name;
    }
}

// With flag 0x4 the turn animations turn the character: 0x9000035 for a negative error,
// 0x9000036 for any other, and the code does not rotate it.
TEST_F(AINavTest, TurnAnimationsDoNotRotate)
{
    c->m_BehaviourFlags = XItemHandler_AI_Character::BF_TURN_ON_SPOT | XItemHandler_AI_Character::BF_TURN_ANIMATIONS;
    for (const auto& [error, anim] : {std::pair{-1.0f, 0x09000035u}, std::pair{1.0f, 0x09000036u}}) {
        item->m_Rotation.y = 0.5f;
        c->m_TurningOnSpot = 0;
        c->m_DesiredHeading = 0.5f + error;
        c->TurnTowardsHeading(-1.0f);
        EXPECT_EQ(c->m_NextAnim, anim);
        EXPECT_FLOAT_EQ(item->m_Rotation.y, 0.5f);
    }
    // A turn asked with the target dead ahead (as the turn attack does) is no negative
    // error: the turn-right animation.
    c->TurnOnSpot(0.0f, 1.0f, 0x09000028u);
    EXPECT_EQ(c->m_NextAnim, 0x09000036u);
    EXPECT_FLOAT_EQ(item->m_Rotation.y, 0.5f);
}

// Walking at a speed: the walk speed ramps by a frame's step; velocity-driven characters
// drive their physics along their heading.
TEST_F(AINavTest, MoveForwardRampsTheWalk)
{
    item->m_Rotation.y = kNavPi / 2;
    c->m_DesiredHeading = kNavPi / 2;
    c->m_VelocityDriven = 1;
    c->m_MinSpeed = 0.0f;
    c->m_MaxSpeed = 4.0f;
    c->MoveForward(0.5f, -1.0f);
    EXPECT_EQ(c->m_NextAnim, 0x09000003u);
    EXPECT_NEAR(c->m_WalkSpeed, 1.0f / 60.0f, 1e-6f);
    XItemPhysics* physics = AIArena::Physics(c);
    EXPECT_NEAR(physics->m_Velocity.x, 4.0f / 60.0f, 1e-5f);
    EXPECT_NEAR(physics->m_Velocity.z, 0.0f, 1e-5f);
    // The drive is clamped into the speed range.
    c->DriveAtSpeed(2.0f);
    EXPECT_NEAR(physics->m_Velocity.x, 4.0f, 1e-5f);
}

// A character moved by its walk's root motion covers ground at its walk speed: the walk
// plays at that rate, so a patrol at speed 0 stands, and one at speed 1 walks along its
// heading whatever that heading is. Another animation plays at the normal rate again.
TEST_F(AINavTest, WalkRatePacesTheRootMotion)
{
    struct Case {
        float speed, heading;
    };
    for (const Case& k : {Case{0.0f, 0.0f}, Case{1.0f, -kNavPi / 2}, Case{1.0f, kNavPi}}) {
        SCOPED_TRACE(::testing::Message() << "speed " << k.speed << " heading " << k.heading);
        item->m_Position = arena.At(4.25f, 4.5f);
        item->m_Rotation.y = c->m_DesiredHeading = k.heading;
        XItemPhysics* physics = AIArena::Physics(c);
        physics->m_PreviousPosition = item->m_Position;
        auto* patrol = new AI_Patrol;
        patrol->Setup(c, k.heading, 5, k.speed, -1.0f);
        ASSERT_TRUE(c->AddController(patrol, 0));
        const KWVector start = item->m_Position;
        for (int f = 0; f < 90; ++f) {
            c->UpdateActive();
            physics->Update();
        }
        ASSERT_EQ(c->m_CurrentAnim, XItemHandler_AI_Character::kWalkAnim);
        ASSERT_NE(c->GetAnimAnimator(), nullptr);
        EXPECT_NEAR(c->GetAnimAnimator()->m_Speed, k.speed, 1e-5f);
        const float dx = item->m_Position.x - start.x, dz = item->m_Position.z - start.z;
        const float moved = std::sqrt(dx * dx + dz * dz);
        if (k.speed == 0.0f) {
            EXPECT_LT(moved, 1e-3f) << "a walk at rate 0 stands";
        } else {
            EXPECT_GT(moved, 1.0f);
            EXPECT_NEAR(dx / moved, std::sin(k.heading), 0.02f) << "along the heading";
            EXPECT_NEAR(dz / moved, std::cos(k.heading), 0.02f) << "along the heading";
        }
        ASSERT_TRUE(c->RemoveController(patrol));
        c->UpdateActive();
        c->UpdateActive();
        EXPECT_NE(c->m_CurrentAnim, XItemHandler_AI_Character::kWalkAnim);
        EXPECT_EQ(c->GetAnimAnimator()->m_Speed, 1.0f) << "the idle plays at the normal rate";
    }
}

// Standing still while asked to move gives a blocked ratio of 1; moving as asked gives 0.
TEST_F(AINavTest, BlockedRatio)
{
    item->m_Position = arena.At(7.8f, 4.5f);
    c->m_PreviousPosition = item->m_Position;
    c->m_StepVelocity = {0.2f, 0, 0, 0};
    c->MeasureMovement();
    EXPECT_NEAR(c->m_BlockedRatio, 1.0f, 1e-6f);
    c->m_StepVelocity = {0.2f, 0, 0, 0};
    item->m_Position.x += 0.2f;
    c->MeasureMovement();
    EXPECT_NEAR(c->m_BlockedRatio, 0.0f, 1e-5f);
    c->m_StepVelocity = {0.0005f, 0, 0, 0};
    c->MeasureMovement();
    EXPECT_EQ(c->m_BlockedRatio, 0.0f);
    // Asked 0.5 on a diagonal (0.3, 0.4), moved 0.3 along x: 0.4 short of it, a ratio of 0.8.
    c->m_StepVelocity = {0.3f, 0, 0.4f, 0};
    item->m_Position.x += 0.3f;
    AIArena::Physics(c)->m_Velocity = {6.0f, 3.0f, -12.0f, 0};
    c->MeasureMovement();
    EXPECT_NEAR(c->m_BlockedRatio, 0.8f, 1e-5f);
    // The next frame's asked step is the physics velocity for one frame.
    EXPECT_NEAR(c->m_StepVelocity.x, 0.1f, 1e-6f);
    EXPECT_NEAR(c->m_StepVelocity.y, 0.05f, 1e-6f);
    EXPECT_NEAR(c->m_StepVelocity.z, -0.2f, 1e-6f);
    EXPECT_EQ(c->m_PreviousPosition.x, item->m_Position.x);
    EXPECT_EQ(c->m_PreviousPosition.z, item->m_Position.z);
}

// Near the grid's edge the probes that leave the mesh push the character back in the
// same frame, and a character below the mesh is lifted onto it.
TEST_F(AINavTest, KeepOnNavMeshPushesBackAndLifts)
{
    const float edge = arena.At(8, 0).x;
    item->m_Position = arena.At(7.8f, 4.5f);
    item->m_Position.y = -0.5f;
    AIArena::Physics(c)->m_FallSpeed = -3.0f;
    c->m_Triangle = -1;
    c->TrackTriangle();
    ASSERT_GE(c->m_Triangle, 0);
    c->KeepOnNavMesh();
    // The diagonal probe (+x +z) crosses the edge first and moves the character back
    // along its own direction; then the +x probe takes it to a probe radius off the edge.
    const float diagonal = c->m_ProbeRadius * 0.70710677f - 0.2f;
    EXPECT_NEAR(item->m_Position.x, edge - c->m_ProbeRadius, 1e-4f);
    EXPECT_NEAR(item->m_Position.z, arena.At(0, 4.5f).z - diagonal, 1e-4f);
    EXPECT_NEAR(c->m_PushBack.x, -(c->m_ProbeRadius - 0.2f), 1e-4f);
    EXPECT_NEAR(c->m_PushBack.z, -diagonal, 1e-4f);
    const uint8_t blocked[8] = {0, 1, 1, 0, 0, 0, 0, 0};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(c->m_ProbeBlocked[i], blocked[i]) << i;
    EXPECT_FLOAT_EQ(item->m_Position.y, 0.0f);
    EXPECT_EQ(AIArena::Physics(c)->m_FallSpeed, 0.0f);
    // The nav-mesh hold follows.
    c->UpdateNavMeshHold();
    EXPECT_NE(AIArena::Physics(c)->m_GameFlags & XItemHandler_AI_Character::kNavHoldFlag, 0u);
    c->m_BehaviourFlags = XItemHandler_AI_Character::BF_NO_NAV_HOLD;
    c->UpdateNavMeshHold();
    EXPECT_EQ(AIArena::Physics(c)->m_GameFlags & XItemHandler_AI_Character::kNavHoldFlag, 0u);
    // The mesh's first triangle (index 0, the corner cell's lower half) holds like any other.
    c->m_BehaviourFlags = 0;
    item->m_Position = arena.At(0.25f, 0.25f);
    c->TrackTriangle();
    ASSERT_EQ(c->m_Triangle, 0);
    c->UpdateNavMeshHold();
    EXPECT_NE(AIArena::Physics(c)->m_GameFlags & XItemHandler_AI_Character::kNavHoldFlag, 0u);
}

// Held on the mesh the physics has no map contacts, so only the lift grounds the
// character: frame after frame gravity moves it down one frame's fall (9.8 / 3600) and
// no more before the lift takes it back, however long it stands.
TEST_F(AINavTest, HeldOnTheMeshGravityDoesNotBuildUp)
{
    item->m_Position = arena.At(4.25f, 4.5f);
    c->m_Triangle = -1;
    c->TrackTriangle();
    ASSERT_GE(c->m_Triangle, 0);
    c->UpdateNavMeshHold();
    XItemPhysics* physics = AIArena::Physics(c);
    physics->m_Flags &= uint16_t(~(XItemPhysics::PHYS_NO_GRAVITY | XItemPhysics::PHYS_UNCLAMPED));
    physics->m_Gravity = 9.8f;
    ASSERT_NE(physics->m_GameFlags & XItemHandler_AI_Character::kNavHoldFlag, 0u);
    float deepest = 0.0f;
    for (int frame = 0; frame < 120; ++frame) {
        physics->Update();
        deepest = std::fmax(deepest, arena.At(0, 0).y - item->m_Position.y);
        c->KeepOnNavMesh();
        ASSERT_FLOAT_EQ(item->m_Position.y, arena.At(0, 0).y) << frame;
    }
    EXPECT_NEAR(deepest, 9.8f / 3600.0f, 1e-4f);
}

// Without the nav-mesh use the mesh is 0; a spawner's mesh id other than 0 and -1 is taken
// as it is; otherwise the search under the character finds the grid's mesh.
TEST_F(AINavTest, FindNavMeshFromTheSpawnerOrTheGround)
{
    auto* spawner = static_cast<XTrigger_AI_Character*>(XTrigger_AI_Character::s_Class.Create());
    KWTrigger* owner = static_cast<KWTrigger*>(item->m_pOwnerTrigger);
    item->SetOwnerTrigger(spawner);
    struct Case {
        uint8_t uses;
        int32_t spawnerMesh, expected;
    } const cases[] = {{0, 7, 0}, {1, 7, 7}, {1, 0, int32_t(AIArena::kMeshPlacer)}, {1, -1, int32_t(AIArena::kMeshPlacer)}};
    for (const Case& k : cases) {
        c->m_UsesNavMesh = k.uses;
        spawner->m_NavMesh = k.spawnerMesh;
        c->m_NavMesh = 99;
        c->FindNavMesh();
        EXPECT_EQ(c->m_NavMesh, k.expected) << int(k.uses) << " " << k.spawnerMesh;
    }
    item->SetOwnerTrigger(owner);
    delete spawner;
}

// The physics flag helpers: bit 0x4 set and cleared; grounded clears bit 0x1 (gravity on),
// not grounded sets it, and the value is kept. Scaling multiplies the item's scale.
TEST_F(AINavTest, PhysicsFlagsAndScale)
{
    XItemPhysics* physics = AIArena::Physics(c);
    physics->m_Flags = 0x10;
    c->SetPhysicsFlag4(true);
    EXPECT_EQ(physics->m_Flags, 0x14);
    c->SetGrounded(false);
    EXPECT_EQ(physics->m_Flags, 0x15);
    EXPECT_EQ(c->m_Grounded, 0);
    c->SetGrounded(true);
    EXPECT_EQ(physics->m_Flags, 0x14);
    EXPECT_EQ(c->m_Grounded, 1);
    c->SetPhysicsFlag4(false);
    EXPECT_EQ(physics->m_Flags, 0x10);
    item->m_Scale = {1.0f, 2.0f, 3.0f, 1.0f};
    c->ScaleItem(0.5f);
    EXPECT_EQ(item->m_Scale.x, 0.5f);
    EXPECT_EQ(item->m_Scale.y, 1.0f);
    EXPECT_EQ(item->m_Scale.z, 1.5f);
}

// Triangle tracking: unchanged inside, a neighbour across an edge, a full search farther.
TEST_F(AINavTest, TriangleTrackingThroughNeighbours)
{
    c->m_Triangle = -1;
    item->m_Position = arena.At(4.25f, 4.5f);
    c->TrackTriangle();
    const int32_t start = c->m_Triangle;
    ASSERT_GE(start, 0);
    EXPECT_TRUE(start == int32_t(NavMeshSpec::GridTriangle(8, 4, 4, false)) ||
                start == int32_t(NavMeshSpec::GridTriangle(8, 4, 4, true)));
    item->m_Position = arena.At(4.75f, 4.5f);  // the cell's other triangle or a neighbour
    c->TrackTriangle();
    XNavMesh* mesh = c->GetNavMesh();
    ASSERT_NE(mesh, nullptr);
    KWVector at = item->m_Position;
    EXPECT_TRUE(mesh->TestPointInTriangle(at, c->m_Triangle));
    item->m_Position = arena.At(0.5f, 0.5f);  // far away: a full search
    c->TrackTriangle();
    at = item->m_Position;
    EXPECT_TRUE(mesh->TestPointInTriangle(at, c->m_Triangle));
    EXPECT_EQ(c->m_Region, mesh->GetRegionOfTriangle(c->m_Triangle));
}

// The tangent half-angle, including the centre of a circle of radius 0.
TEST(AINavTangent, HalfAngle)
{
    const float half = kNavPi / 2;
    EXPECT_NEAR(XItemHandler_AI_Character::TangentHalfAngle(1.0f, 2.0f), kNavPi / 6, 1e-6f);
    EXPECT_NEAR(XItemHandler_AI_Character::TangentHalfAngle(2.0f, 2.0f), half, 1e-6f);
    EXPECT_NEAR(XItemHandler_AI_Character::TangentHalfAngle(2.0f, 1.0f), half + half / 2, 1e-6f);
    EXPECT_NEAR(XItemHandler_AI_Character::TangentHalfAngle(2.0f, 0.0f), kNavPi, 1e-6f);
    EXPECT_NEAR(XItemHandler_AI_Character::TangentHalfAngle(0.0f, 0.0f), kNavPi, 1e-6f);
    EXPECT_NEAR(XItemHandler_AI_Character::TangentHalfAngle(0.0f, 3.0f), 0.0f, 1e-6f);
}

// Avoid areas: walking at the centre turns to the inner circle's tangent; inside it up
// to straight away; disabled areas (bit 0x1), areas whose link-0 trigger has no item and
// areas out of reach do nothing; side mode 1 takes the side from the area's heading.
TEST_F(AINavTest, AvoidAreas)
{
    auto* area = static_cast<XTrigger_AvoidRadius*>(XTrigger_AvoidRadius::s_Class.Create());
    auto* linked = static_cast<XTrigger_AvoidRadius*>(XTrigger_AvoidRadius::s_Class.Create());
    g_AIManager.m_AvoidAreas.Add(area);
    struct Case {
        const char* name;
        float distance;   // from the character along +z to the centre
        float desired;    // the desired heading before
        uint32_t state;
        bool link;
        uint32_t sideMode;
        float areaHeading;
        float expected;
        float rise = 0.0f;  // the centre's height over the character
    };
    const float w2 = std::asin(1.0f / 2.0f);  // inner radius 1 seen from 2
    const Case cases[] = {
        {"straight at the centre: the tangent, on the side of the error", 2.0f, 0.1f, 0, false, 0, 0, w2},
        {"negative error: the other side", 2.0f, -0.1f, 0, false, 0, 0, -w2},
        {"outside the tangent cone: unchanged", 2.0f, 0.6f, 0, false, 0, 0, 0.6f},
        {"more than pi/2 off: unchanged", 2.0f, 2.0f, 0, false, 0, 0, 2.0f},
        {"inside the inner circle: up to straight away", 0.5f, 0.1f, 0, false, 0, 0, kNavPi * 0.75f},
        {"beyond the outer radius: unchanged", 3.5f, 0.1f, 0, false, 0, 0, 0.1f},
        {"on the outer radius: unchanged", 3.0f, 0.1f, 0, false, 0, 0, 0.1f},
        {"2 away but 2.5 above: 3.2 in 3D, beyond the outer radius", 2.0f, 0.1f, 0, false, 0, 0, 0.1f, 2.5f},
        {"2 away and 1.5 below: 2.5 in 3D, within it", 2.0f, 0.1f, 0, false, 0, 0, std::asin(1.0f / 2.5f), -1.5f},
        {"disabled (bit 0x1): unchanged", 2.0f, 0.1f, KWTrigger::STATE_DISABLED, false, 0, 0, 0.1f},
        {"link 0 without an item: unchanged", 2.0f, 0.1f, 0, true, 0, 0, 0.1f},
        {"side mode 1 takes the area's heading", 2.0f, 0.1f, 0, false, 1, -1.0f, -w2},
    };
    item->m_Position = arena.At(2, 2);
    item->m_Position.y = 2.0f;  // off the ground plane: the height difference counts, not the height
    for (const Case& k : cases) {
        area->m_Position = item->m_Position;
        area->m_Position.z += k.distance;
        area->m_Position.y += k.rise;
        area->m_Parameters[0] = 30;  // outer 3 units
        area->m_Parameters[1] = 10;  // inner 1 unit
        area->m_Parameters[2] = k.sideMode;
        area->m_Rotation.y = k.areaHeading;
        area->m_State = k.state;
        area->SetLink(0, k.link ? linked : nullptr);
        c->m_DesiredHeading = k.desired;
        c->SteerAroundAvoidAreas();
        EXPECT_NEAR(c->m_DesiredHeading, k.expected, 1e-5f) << k.name;
    }
    g_AIManager.ClearAvoidRadiusTriggers();
    delete area;
    delete linked;
}
