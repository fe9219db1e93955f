// The simple movement states on the AI arena: the jump turn, turning to face, fleeing,
// pursuing, patrolling and circling.
#include "Code/Game/ai/AI_CircleTarget.h"
#include "Code/Game/ai/AI_Flee.h"
#include "Code/Game/ai/AI_JumpTurn.h"
#include "Code/Game/ai/AI_Patrol.h"
#include "Code/Game/ai/AI_Pursue.h"
#include "Code/Game/ai/AI_TurnToFace.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/math/KWAngle.h"
#include "tests/support/engine/AIStateFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr float kMoveTestPi = std::numbers::pi_v<float>;
constexpr float kMoveTestDegree = kMoveTestPi / 180.0f;

class AIMovementStatesTest : public TestSupport::AIStateFixture {
protected:
    AIMovementStatesTest() : AIStateFixture(4, 4) {}
};

}  // namespace

// The jump turn enters beyond its minimum angle within its distances, forces its
// animation, turns only in the frames whose animation flag byte is 1 (at most the step)
// and ends with the animation.
TEST_F(AIMovementStatesTest, JumpTurnTurnsOnlyInFlaggedFrames)
{
    auto* j = new AI_JumpTurn;
    j->Setup(c, 0x090000e0, 0.5f, 0.1f, 1.0f, 5.0f);
    ASSERT_TRUE(c->AddController(j, 0));
    PlacePlayer(arena.At(4, 7));
    EXPECT_EQ(j->GetBasePriority(), 1) << "ahead";
    PlacePlayer(arena.At(4, 0));
    EXPECT_EQ(j->GetBasePriority(), 70) << "behind";
    PlacePlayer(arena.At(4, 3.5f));
    EXPECT_EQ(j->GetBasePriority(), 1) << "too near";
    PlacePlayer(arena.At(4, -2));
    EXPECT_EQ(j->GetBasePriority(), 1) << "too far";
    PlacePlayer(arena.At(7, 4));  // 90 degrees
    c->m_MainList.Update();
    ASSERT_EQ(c->m_MainList.GetCurrent(), j);
    EXPECT_EQ(c->m_NextAnim, 0x090000e0u);
    EXPECT_FLOAT_EQ(item->m_Rotation.y, 0.0f) << "flag byte 0";
    const uint8_t flags[] = {1, 1, 0, 1, 0, 0};
    float expected = 0.0f;
    for (uint8_t f : flags) {
        c->m_AnimFlags[0] = f;
        c->m_MainList.Update();
        if (f) expected += 0.1f;
        EXPECT_NEAR(item->m_Rotation.y, expected, 1e-5f);
    }
    c->m_AnimFlags[0] = 1;
    for (int i = 0; i < 30; ++i) c->m_MainList.Update();
    EXPECT_NEAR(item->m_Rotation.y, kMoveTestPi / 2, 1e-5f) << "never past the heading";
    c->m_AnimFlags[0] = 0;
    SendAnimEnd();
    EXPECT_TRUE(j->IsFinished());
}

// Turn to face: within the distances and beyond the tolerance it turns on the spot.
TEST_F(AIMovementStatesTest, TurnToFace)
{
    AI_TurnToFace t;
    t.Setup(c, 0.2f, kMoveTestPi, 1.0f, 4.0f, 6.0f);
    struct Case {
        KWVector at;
        bool active;
        uint8_t priority;
    } cases[] = {{arena.At(7, 4), false, 25}, {arena.At(4, 7), false, 1}, {arena.At(4.5f, 4), false, 1},
                 {arena.At(9, 4), false, 1},  {arena.At(9, 4), true, 25}, {arena.At(11, 4), true, 1}};
    for (const Case& k : cases) {
        PlacePlayer(k.at);
        t.m_Active = k.active ? 1 : 0;
        EXPECT_EQ(t.GetBasePriority(), k.priority) << k.at.x << " " << k.at.z << " " << k.active;
    }
    PlacePlayer(arena.At(7, 4));
    t.Update();
    EXPECT_NEAR(item->m_Rotation.y, 3.0f * kMoveTestDegree, 1e-5f);
    EXPECT_EQ(c->m_NextAnim, XItemHandler_AI_Character::kTurnAnim);
}

// Flee runs from the target, pursue at it; both walk with the default turn rate.
TEST_F(AIMovementStatesTest, FleeAndPursue)
{
    AI_Flee f;
    f.Setup(c, 3.0f, 5.0f);
    PlacePlayer(arena.At(6, 4));
    EXPECT_EQ(f.GetBasePriority(), 80);
    f.m_Active = 1;
    PlacePlayer(arena.At(9, 4));
    EXPECT_EQ(f.GetBasePriority(), 1) << "5 is not closer than 5";
    PlacePlayer(arena.At(8.9f, 4));
    EXPECT_EQ(f.GetBasePriority(), 80);
    f.Update();
    EXPECT_NEAR(AngleDelta(-kMoveTestPi / 2, c->m_DesiredHeading), 0.0f, 1e-5f);
    EXPECT_EQ(c->m_NextAnim, XItemHandler_AI_Character::kWalkAnim);

    AI_Pursue p;
    p.Setup(c, 6.0f, 0.5f);
    PlacePlayer(arena.At(4, 10.1f));
    EXPECT_EQ(p.GetBasePriority(), 1);
    PlacePlayer(arena.At(4, 9.9f));
    EXPECT_EQ(p.GetBasePriority(), 30);
    item->m_Rotation.y = 0.0f;
    p.Update();
    EXPECT_NEAR(c->m_DesiredHeading, 0.0f, 1e-5f);
    EXPECT_EQ(c->m_NextAnim, XItemHandler_AI_Character::kWalkAnim);
    EXPECT_GT(c->m_WalkSpeed, 0.0f);
}

// Patrol legs of 2 seconds last 120 frames each way at frame factors 1 and 2; the first
// leg keeps the desired heading; a menu mode on top stops it.
TEST_F(AIMovementStatesTest, PatrolLegs)
{
    for (float factor : {1.0f, 2.0f}) {
        g_FrameRate.frameFactor = factor;
        AI_Patrol p;
        p.Setup(c, 0.5f, 2, 0.5f, -1.0f);
        c->m_DesiredHeading = 1.0f;
        std::vector<int> legs;
        int frames = 0;
        float heading = c->m_DesiredHeading;
        for (int f = 0; f < 400; ++f) {
            p.Update();
            ++frames;
            if (c->m_DesiredHeading != heading) {
                legs.push_back(frames - 1);
                frames = 1;
                heading = c->m_DesiredHeading;
                EXPECT_NEAR(heading, legs.size() % 2 ? 0.5f + kMoveTestPi : 0.5f, 1e-5f);
            }
        }
        EXPECT_EQ(legs, (std::vector<int>{120, 120, 120})) << factor;
    }
    g_FrameRate.frameFactor = 1.0f;
    AI_Patrol p;
    p.Setup(c, 0.0f, 2, 0.5f, -1.0f);
    EXPECT_EQ(p.GetBasePriority(), 10);
    arena.m_App.PushMode(2);
    EXPECT_EQ(p.GetBasePriority(), 1);
    arena.m_App.m_Modes.ClearGrowableArray(false);
}

// Circling: on the player's mesh within the distances, the desired heading is the
// heading to the target turned by the tangent half-angle of the circle, to the side the
// direction says.
TEST_F(AIMovementStatesTest, CircleTarget)
{
    AI_CircleTarget t;
    t.Setup(c, 5.0f, 6.0f, 2.0f, 1);
    c->FindNavMesh();
    ASSERT_NE(c->m_NavMesh, 0);
    PlacePlayer(arena.At(4, 8));
    EXPECT_EQ(t.GetBasePriority(), 1) << "not on the player's mesh";
    PutPlayerOnCharacterMesh();
    EXPECT_EQ(t.GetBasePriority(), 40);
    for (uint8_t direction : {uint8_t(0), uint8_t(1)}) {
        t.m_Setting = direction;
        t.Enter();
        t.Update();
        const float w = std::asin(2.0f / 4.0f);
        EXPECT_NEAR(c->m_DesiredHeading, direction ? w : -w, 1e-5f);
        EXPECT_EQ(c->m_NextAnim, XItemHandler_AI_Character::kWalkAnim);
    }
    PlacePlayer(arena.At(4, 9.5f));
    EXPECT_EQ(t.GetBasePriority(), 40) << "active: within the stay distance";
    t.m_Active = 0;
    EXPECT_EQ(t.GetBasePriority(), 1);
    t.m_Setting = 2;
    int ones = 0;
    for (int i = 0; i < 20; ++i) {
        t.Enter();
        ones += t.m_Direction;
        EXPECT_LE(t.m_Direction, 1);
    }
    EXPECT_GT(ones, 0);
    EXPECT_LT(ones, 20);
}
