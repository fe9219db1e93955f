// The hit and defend states on the AI arena: the flinch's reaction by the attacker's
// side, its restart and exit, the scrambler's confusion, the electric shock, the guard.
#include "Code/Game/ai/AI_Defend.h"
#include "Code/Game/ai/AI_ElectroHit.h"
#include "Code/Game/ai/AI_Hit.h"
#include "Code/Game/ai/AI_ScrambledHit.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/math/KWAngle.h"
#include "tests/support/engine/AIStateFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

constexpr float kHitTestPi = std::numbers::pi_v<float>;
constexpr float kHitTestDegree = kHitTestPi / 180.0f;
constexpr HashCode kHitFront = 0x09000070, kHitBack = 0x09000071, kHitSideA = 0x09000072, kHitSideB = 0x09000073;

class AIHitStatesTest : public TestSupport::AIStateFixture {
protected:
    void SetUp() override
    {
        AIStateFixture::SetUp();
        c->m_HealthByte = 5;
    }
    // A blow from the attacker facing the yaw, standing behind along its own heading.
    void Strike(float attackerYaw, uint32_t flags = 0)
    {
        attacker.m_Rotation.y = attackerYaw;
        attacker.m_Position = {item->m_Position.x - 2.0f * std::sin(attackerYaw), item->m_Position.y,
                               item->m_Position.z - 2.0f * std::cos(attackerYaw), 1};
        c->m_HitTest.m_Flags = flags;
        c->m_HitTest.m_pAttacker = &attacker;
        c->m_HitTest.m_pIgnored = nullptr;
        c->m_HitTest.m_Sequence = ++sequence;
        c->m_LastHitSequence = sequence;
        c->m_WasHit = 1;
    }
    XItem attacker;
    uint16_t sequence = 40;
};

}  // namespace

// The reaction by where the blow came from: straight behind plays the back animation and
// keeps facing away; 100 degrees a side plays that side's animation; with front and back
// only, 60 degrees plays the front. The character then turns to the reaction's heading
// at the turn rate.
TEST_F(AIHitStatesTest, ReactionByDirection)
{
    struct Case {
        const char* name;
        bool sides;
        float attackerYaw;
        HashCode animation;
        float heading;
    } cases[] = {
        {"straight behind", true, 0.0f, kHitBack, 0.0f},
        {"head-on", true, kHitTestPi, kHitFront, 0.0f},
        {"30 degrees", true, kHitTestPi + 30 * kHitTestDegree, kHitFront, 30 * kHitTestDegree},
        {"100 degrees positive", true, kHitTestPi + 100 * kHitTestDegree, kHitSideB, 10 * kHitTestDegree},
        {"100 degrees negative", true, kHitTestPi - 100 * kHitTestDegree, kHitSideA, -10 * kHitTestDegree},
        {"140 degrees", true, kHitTestPi + 140 * kHitTestDegree, kHitBack, -40 * kHitTestDegree},
        {"60 degrees, front and back only", false, kHitTestPi + 60 * kHitTestDegree, kHitFront, 60 * kHitTestDegree},
        {"100 degrees, front and back only", false, kHitTestPi + 100 * kHitTestDegree, kHitBack, -80 * kHitTestDegree},
    };
    for (const Case& k : cases) {
        AI_Hit hit;
        hit.Setup(c, kHitFront, kHitBack, k.sides ? kHitSideA : 0, k.sides ? kHitSideB : 0, kHitTestPi, 0, 0.0f);
        item->m_Rotation.y = 0.0f;
        Strike(k.attackerYaw);
        hit.Enter();
        EXPECT_EQ(hit.m_Chosen, k.animation) << k.name;
        EXPECT_EQ(c->m_NextAnim, k.animation) << k.name;
        EXPECT_NEAR(AngleDelta(k.heading, hit.m_TargetHeading), 0.0f, 1e-4f) << k.name;
        // pi per second: 3 degrees a frame, never past the heading.
        hit.Update();
        const float first = std::fabs(AngleDelta(0.0f, item->m_Rotation.y));
        EXPECT_LE(first, 3 * kHitTestDegree + 1e-5f) << k.name;
        for (int f = 0; f < 70; ++f) hit.Update();
        EXPECT_NEAR(AngleDelta(k.heading, item->m_Rotation.y), 0.0f, 1e-4f) << k.name;
        hit.Exit();
    }
}

// Eligibility, the restart on a newer blow, root motion, the end of the animation and
// what Exit restores.
TEST_F(AIHitStatesTest, FlinchLifecycle)
{
    auto* hit = new AI_Hit;
    hit->Setup(c, kHitFront, kHitBack, 0, 0, kHitTestPi, 0, 0.0f);
    ASSERT_TRUE(c->AddController(hit, 0));
    EXPECT_EQ(hit->GetBasePriority(), 1) << "not hit";
    struct Case {
        uint32_t flags;
        uint8_t health;
        uint8_t priority;
    } cases[] = {{0, 5, 100}, {0, 0, 1}, {0x8, 5, 1}, {0x10, 5, 1}, {0x4000, 5, 1}, {0x40, 5, 100}};
    for (const auto& k : cases) {
        Strike(0.0f, k.flags);
        c->m_HealthByte = k.health;
        EXPECT_EQ(hit->GetBasePriority(), k.priority) << k.flags << " " << int(k.health);
    }
    c->m_HealthByte = 5;
    Strike(0.0f);
    c->m_MainList.Update();
    ASSERT_EQ(c->m_MainList.GetCurrent(), hit);
    EXPECT_EQ(g_AIManager.m_pLastHit, c);
    EXPECT_EQ(c->m_RootMotion, 0) << "no 0x40 and health left";
    EXPECT_EQ(hit->m_SequenceTaken, sequence);
    for (int f = 0; f < 3; ++f) c->m_MainList.Update();
    EXPECT_EQ(hit->m_FramesActive, 4u);
    // A newer blow (from the front this time) restarts the flinch.
    Strike(kHitTestPi, 0x40);
    c->m_MainList.Update();
    EXPECT_EQ(hit->m_SequenceTaken, sequence);
    EXPECT_EQ(hit->m_Chosen, kHitFront);
    EXPECT_EQ(hit->m_FramesActive, 1u);
    EXPECT_EQ(c->m_RootMotion, 1) << "the blow carries 0x40";
    // A newer blow that leaves no health (from behind) does not restart it: the front
    // flinch plays on.
    c->m_HealthByte = 0;
    Strike(0.0f);
    c->m_MainList.Update();
    ASSERT_EQ(c->m_MainList.GetCurrent(), hit);
    EXPECT_EQ(hit->m_SequenceTaken, sequence - 1);
    EXPECT_EQ(hit->m_Chosen, kHitFront);
    EXPECT_EQ(hit->m_FramesActive, 2u);
    c->m_HealthByte = 5;
    // The animation end finishes it and clears was-hit; the idle takes over and Exit
    // clears the sequences and restores root motion.
    c->m_RootMotion = 0;
    SendAnimEnd();
    EXPECT_EQ(c->m_WasHit, 0);
    c->m_MainList.Update();
    EXPECT_NE(c->m_MainList.GetCurrent(), hit);
    EXPECT_EQ(c->m_RootMotion, 1);
    EXPECT_EQ(c->m_HitTest.m_Sequence, 0);
    EXPECT_EQ(c->m_LastHitSequence, 0);
}

// The scrambler's confusion: without a start animation straight into the loop, without
// an end animation finished when the loop time runs out (frames at the current frame
// factor); with both, start, loop, end and the end's animation end.
TEST_F(AIHitStatesTest, ScrambledLoop)
{
    for (float factor : {1.0f, 2.0f}) {
        g_FrameRate.frameFactor = factor;
        AI_ScrambledHit s;
        s.Setup(c, 0, 0x09000080, 0, 0.5f);
        EXPECT_EQ(s.m_LoopFrames, factor == 1.0f ? 30 : 15);
        Strike(0.0f, 0x8);
        EXPECT_EQ(s.GetBasePriority(), 85);
        s.Enter();
        EXPECT_EQ(s.m_Current, 0x09000080u);
        int frames = 0;
        while (!s.m_Finished && frames < 100) {
            s.Update();
            ++frames;
        }
        EXPECT_EQ(frames, s.m_LoopFrames + 1) << factor;
        EXPECT_EQ(c->m_WasHit, 0);
        EXPECT_EQ(s.GetBasePriority(), 1);
    }
    g_FrameRate.frameFactor = 1.0f;
    auto* s = new AI_ScrambledHit;
    s->Setup(c, 0x09000081, 0x09000080, 0x09000082, 0.1f);
    ASSERT_TRUE(c->AddController(s, 0));
    Strike(0.0f, 0x8);
    c->m_MainList.Update();
    ASSERT_EQ(c->m_MainList.GetCurrent(), s);
    EXPECT_EQ(c->m_NextAnim, 0x09000081u);
    SendAnimEnd();
    for (int f = 0; f < 6; ++f) c->m_MainList.Update();
    EXPECT_EQ(c->m_NextAnim, 0x09000080u);
    c->m_MainList.Update();
    EXPECT_EQ(c->m_NextAnim, 0x09000082u);
    EXPECT_EQ(c->m_WasHit, 1) << "the end animation still plays";
    SendAnimEnd();
    EXPECT_TRUE(s->IsFinished());
    EXPECT_EQ(c->m_WasHit, 0);
}

// An electric hit ends in the death explosion and the character's removal whatever its
// health.
TEST_F(AIHitStatesTest, ElectricHitAlwaysKills)
{
    auto* e = new AI_ElectroHit;
    e->Setup(c, 0x09000090);
    ASSERT_TRUE(c->AddController(e, 0));
    Strike(0.0f, 0x4000);
    EXPECT_EQ(e->GetBasePriority(), 1);
    Strike(0.0f, 0x10);
    c->m_HealthByte = 200;
    c->m_MainList.Update();
    ASSERT_EQ(c->m_MainList.GetCurrent(), e);
    EXPECT_EQ(c->m_NextAnim, 0x09000090u);
    EXPECT_FALSE(item->IsKilled());
    SendAnimEnd();
    EXPECT_TRUE(item->IsKilled());
}

// The guard: raised (physics flag 0x4) when the target comes within 4 units in sight,
// held while it stays within 5, turning with the turn-hold animation at most pi/2 a
// second while the way to it on the mesh is clear (not while the animation flag byte is
// set), held still when the way is blocked, lowered when the target leaves, and
// finished at the lowering's end.
TEST_F(AIHitStatesTest, DefendRaisesHoldsTurnsAndLowers)
{
    // Off the grid's vertices: a straight move that starts on a vertex is not traced.
    item->m_Position = arena.At(2.25f, 2.4f);
    PutPlayerOnCharacterMesh();
    ASSERT_NE(c->m_NavMesh, 0);
    constexpr HashCode raise = 0x090000a0, lower = 0x090000a1, hold = 0x090000a2, turnHold = 0x090000a3;
    auto* d = new AI_Defend;
    d->Setup(c, raise, lower, hold, 4.0f, 5.0f, turnHold);
    ASSERT_TRUE(c->AddController(d, 0));
    PlacePlayer(arena.At(2, 6.5f));
    c->m_TargetVisible = 1;
    EXPECT_EQ(d->GetBasePriority(), 1) << "beyond the enter distance";
    PlacePlayer(arena.At(2, 5));
    c->m_TargetVisible = 0;
    EXPECT_EQ(d->GetBasePriority(), 1) << "out of sight";
    c->m_TargetVisible = 1;
    {
        // Without a target there is nothing to guard against, however far the guard reaches.
        AI_Defend wide;
        wide.Setup(c, raise, lower, hold, 2000.0f, 2000.0f, turnHold);
        EXPECT_NE(wide.GetBasePriority(), 1);
        const uint8_t moveState = player->player->m_MoveState;
        player->player->m_MoveState = 1;  // a player in this state is no target
        ASSERT_EQ(c->GetTarget(), nullptr);
        EXPECT_EQ(wide.GetBasePriority(), 1) << "no target";
        player->player->m_MoveState = moveState;
    }
    c->m_MainList.Update();
    ASSERT_EQ(c->m_MainList.GetCurrent(), d);
    EXPECT_EQ(d->m_Phase, AI_Defend::kRaising);
    EXPECT_EQ(c->m_NextAnim, raise);
    EXPECT_NE(item->m_pPhysics->m_Flags & 0x4, 0);
    SendAnimEnd();
    // Clear path on the mesh: the guard turns towards the target.
    PlacePlayer(arena.At(5, 4));
    d->Think();
    EXPECT_EQ(d->m_ClearPath, 1);
    c->m_MainList.Update();
    EXPECT_EQ(d->m_Phase, AI_Defend::kHoldingTurning);
    EXPECT_EQ(c->m_NextAnim, turnHold);
    EXPECT_NEAR(item->m_Rotation.y, 1.5f * kHitTestDegree, 1e-5f);
    c->m_AnimFlags[0] = 1;
    c->m_MainList.Update();
    EXPECT_NEAR(item->m_Rotation.y, 1.5f * kHitTestDegree, 1e-5f) << "the animation flag byte holds the turn";
    c->m_AnimFlags[0] = 0;
    // The player in hit recovery within sqrt(2): no turning.
    PlacePlayer(arena.At(3, 3));
    player->player->m_InvulnerabilityTimer = 0.5f;
    d->Think();
    c->m_MainList.Update();
    EXPECT_EQ(d->m_Phase, AI_Defend::kHolding);
    EXPECT_EQ(c->m_NextAnim, hold);
    // Off the mesh the way is blocked: held, not turned.
    PlacePlayer(arena.At(-2, 2.5f));
    d->Think();
    EXPECT_EQ(d->m_ClearPath, 0);
    const float yaw = item->m_Rotation.y;
    c->m_MainList.Update();
    EXPECT_EQ(d->m_Phase, AI_Defend::kHolding);
    EXPECT_FLOAT_EQ(item->m_Rotation.y, yaw);
    // The target leaves the stay distance: lowered, finished at the animation end.
    PlacePlayer(arena.At(2, 7.5f));
    c->m_MainList.Update();
    EXPECT_EQ(d->m_Phase, AI_Defend::kLowering);
    EXPECT_EQ(c->m_NextAnim, lower);
    SendAnimEnd();
    c->m_MainList.Update();
    EXPECT_NE(c->m_MainList.GetCurrent(), d);
    EXPECT_EQ(item->m_pPhysics->m_Flags & 0x4, 0);
}
