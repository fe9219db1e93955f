// The attack states on the AI arena: the spacing of attack starts, the hold, commitment,
// the attack flags, the loop, head-track, turn, charge and moving attacks and the attack
// group.
#include "Code/Game/ai/AI_Attack.h"
#include "Code/Game/ai/AI_AttackGroup.h"
#include "Code/Game/ai/AI_ChargeAttack.h"
#include "Code/Game/ai/AI_HeadtrackAttack.h"
#include "Code/Game/ai/AI_LoopAttack.h"
#include "Code/Game/ai/AI_MovingAttack.h"
#include "Code/Game/ai/AI_TurnAttack.h"
#include "Code/Game/items/XAttackHitTest.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Kordwell/math/KWAngle.h"
#include "tests/support/engine/AIStateFixture.h"
#include "tests/support/engine/TestAnimator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>
#include <numbers>

namespace {

constexpr float kAttackTestDegree = std::numbers::pi_v<float> / 180.0f;
constexpr HashCode kAttackTestStrike = 0x090000b0, kAttackTestHold = 0x090000b1;
// The charge's wind-up, run, impact and stop.
constexpr HashCode kChargeWindUp = 0x090000d0, kChargeRun = 0x090000d1, kChargeImpact = 0x090000d2,
                   kChargeStop = 0x090000d3;

class AIAttackStatesTest : public TestSupport::AIStateFixture {
protected:
    void SetUp() override
    {
        AIStateFixture::SetUp();
        c->m_TargetVisible = 1;
        g_AIManager.m_Clock = 10.0f;
        g_AIManager.m_LastAttackStart = 0.0f;
        PlacePlayer(arena.At(2, 4));
    }
};

}  // namespace

// The range box: distances, height either way, angle and sight.
TEST_F(AIAttackStatesTest, RangeBox)
{
    AI_Attack a;
    a.Setup(c, kAttackTestStrike, 1.0f, 3.0f, 0.5f, 1, 0, 0.0f, 1.0f);
    struct Case {
        const char* name;
        KWVector at;
        uint8_t visible;
        bool inRange;
    } cases[] = {
        {"2 ahead", arena.At(2, 4), 1, true},
        {"out of sight", arena.At(2, 4), 0, false},
        {"0.5 ahead", arena.At(2, 2.5f), 1, false},
        {"3.5 ahead", arena.At(2, 5.5f), 1, false},
        {"1.2 above", arena.At(2, 4) + KWVector{0, 1.2f, 0, 0}, 1, false},
        {"1.2 below", arena.At(2, 4) - KWVector{0, 1.2f, 0, 0}, 1, false},
        {"40 degrees off", arena.At(2 + 2 * std::sin(0.7f), 2 + 2 * std::cos(0.7f)), 1, false},
        // The bounds belong to the box.
        {"1 ahead", arena.At(2, 3), 1, true},
        {"3 ahead", arena.At(2, 5), 1, true},
        {"1 above", arena.At(2, 4) + KWVector{0, 1.0f, 0, 0}, 1, true},
    };
    for (const Case& k : cases) {
        PlacePlayer(k.at);
        c->m_TargetVisible = k.visible;
        EXPECT_EQ(a.InRange(true), k.inRange) << k.name;
        EXPECT_EQ(a.GetBasePriority(), k.inRange ? 50 : 1) << k.name;
    }
    PlacePlayer(arena.At(2 + 2 * std::sin(0.7f), 2 + 2 * std::cos(0.7f)));
    c->m_TargetVisible = 1;
    EXPECT_TRUE(a.InRange(false)) << "without the angle";
    RemovePlayer();
    EXPECT_FALSE(a.InRange(false)) << "no target";
}

// Once one character starts an attack the other waits 1.5 s, unless its behaviour flag
// 0x10000 frees it; an attack with flag 0x2 does not stamp the start.
TEST_F(AIAttackStatesTest, AttackStartsAreSpaced)
{
    XItemHandler_AI_Character* other = arena.AddCharacter(arena.At(3, 2));
    ASSERT_NE(other, nullptr);
    other->GetItem()->m_Rotation.y = 0.0f;
    other->m_TargetVisible = 1;
    auto* first = new AI_Attack;
    first->Setup(c, kAttackTestStrike, 0.0f, 5.0f, 1.0f, 1, 0, 0.0f, 1000.0f);
    auto* second = new AI_Attack;
    second->Setup(other, kAttackTestStrike, 0.0f, 5.0f, 1.0f, 1, 0, 0.0f, 1000.0f);
    ASSERT_TRUE(c->AddController(first, 0));
    ASSERT_TRUE(other->AddController(second, 0));
    EXPECT_EQ(second->GetBasePriority(), 50);
    c->m_MainList.Update();
    ASSERT_EQ(c->m_MainList.GetCurrent(), first);
    EXPECT_FLOAT_EQ(g_AIManager.m_LastAttackStart, 10.0f);
    EXPECT_EQ(c->m_NextAnim, kAttackTestStrike);
    EXPECT_EQ(second->GetBasePriority(), 1);
    g_AIManager.m_Clock = 11.4f;
    EXPECT_EQ(second->GetBasePriority(), 1);
    other->m_BehaviourFlags = XItemHandler_AI_Character::BF_FREE_ATTACKS;
    EXPECT_EQ(second->GetBasePriority(), 50);
    other->m_BehaviourFlags = 0;
    g_AIManager.m_Clock = 11.5f;
    EXPECT_EQ(second->GetBasePriority(), 50);
    // Flag 0x2: no stamp.
    second->m_AttackFlags = AI_Attack::AF_NO_STAMP;
    other->m_MainList.Update();
    ASSERT_EQ(other->m_MainList.GetCurrent(), second);
    EXPECT_FLOAT_EQ(g_AIManager.m_LastAttackStart, 10.0f);
}

// A hold of 1 second requests the hold animation for 60 frames after the attack
// animation ends and finishes in the 61st; a committed attack keeps running out of
// range, an uncommitted one drops at once.
TEST_F(AIAttackStatesTest, HoldAndCommitment)
{
    auto* a = new AI_Attack;
    a->Setup(c, kAttackTestStrike, 0.0f, 5.0f, 1.0f, 1, kAttackTestHold, 1.0f, 1000.0f);
    ASSERT_TRUE(c->AddController(a, 0));
    c->m_MainList.Update();
    ASSERT_EQ(c->m_MainList.GetCurrent(), a);
    PlacePlayer(arena.At(2, 9));
    EXPECT_EQ(a->GetPriority(), 50) << "committed";
    SendAnimEnd(c);
    EXPECT_EQ(a->m_Holding, 1);
    int frames = 0;
    while (!a->IsFinished() && frames < 100) {
        c->m_MainList.Update();
        EXPECT_EQ(c->m_NextAnim, kAttackTestHold);
        ++frames;
    }
    EXPECT_EQ(frames, 61);
    c->m_MainList.Update();
    EXPECT_NE(c->m_MainList.GetCurrent(), a);
    // Uncommitted, without a hold: finished by the animation end, out of range at once.
    a->m_Committed = 0;
    a->m_Hold = 0;
    PlacePlayer(arena.At(2, 4));
    g_AIManager.m_Clock = 20.0f;
    c->m_MainList.Update();
    ASSERT_EQ(c->m_MainList.GetCurrent(), a);
    PlacePlayer(arena.At(2, 9));
    EXPECT_EQ(a->GetPriority(), 1);
    c->m_MainList.Update();
    EXPECT_NE(c->m_MainList.GetCurrent(), a);
}

// Flag 0x1 needs the attack token; 0x8 needs (and consumes) cooldown entry 2; 0x4 keeps
// the record hit tests from running.
TEST_F(AIAttackStatesTest, AttackFlags)
{
    AI_Attack a;
    a.Setup(c, kAttackTestStrike, 0.0f, 5.0f, 1.0f, 1, 0, 0.0f, 1000.0f);
    a.m_AttackFlags = AI_Attack::AF_NEEDS_TOKEN;
    EXPECT_EQ(a.GetBasePriority(), 1);
    g_AIManager.m_pAttacker = c;
    EXPECT_EQ(a.GetBasePriority(), 50);
    // Cooldown entry 2 of 2 seconds, last used now.
    a.m_AttackFlags = AI_Attack::AF_NEEDS_COOLDOWN;
    g_AIManager.SetCooldown(2, 2.0f);
    g_AIManager.m_Clock = 0.0f;
    g_AIManager.m_LastAttackStart = -10.0f;
    for (XAIManager::Cooldown& k : g_AIManager.m_Cooldowns)
        if (k.m_Key == 2) k.m_LastUse = 0.0f;
    EXPECT_EQ(a.GetBasePriority(), 1) << "used just now";
    g_AIManager.m_Clock = 2.5f;
    EXPECT_EQ(a.GetBasePriority(), 50);
    EXPECT_EQ(a.GetBasePriority(), 1) << "consumed";
    // Record hit tests: an attack test without attacker is cleared by its update, which
    // flag 0x4 does not run.
    for (uint32_t flags : {0u, uint32_t(AI_Attack::AF_NO_RECORD_TESTS)}) {
        a.m_AttackFlags = flags;
        a.Enter();
        c->m_NextAnim = kAttackTestStrike;
        c->ClearRecordHitTests();
        const auto record = TestSupport::AIStateEvent(XItemHandler_AI_Character::kEventAttackRecord, 0x10000001, 10);
        c->PostEvent(reinterpret_cast<uintptr_t>(record.data()), 0);
        ASSERT_EQ(c->GetRecordHitTestCount(), 1);
        c->GetRecordHitTest(0)->m_pAttacker = nullptr;
        a.Update();
        EXPECT_EQ(c->GetRecordHitTest(0)->m_Lifetime, flags ? 20.0f : 0.0f) << flags;
        a.Exit();
    }
}

// A loop attack of at most 2 loops plays start, loop, loop, end and finishes; tracking
// turns the character at most 3 degrees a frame; out of range it answers 0.
TEST_F(AIAttackStatesTest, LoopAttack)
{
    constexpr HashCode start = 0x090000c0, loop = 0x090000c1, end = 0x090000c2;
    auto* a = new AI_LoopAttack;
    a->Setup(c, 0.0f, 5.0f, 0.5f, start, loop, end, 2, 0.0f, 1);
    ASSERT_TRUE(c->AddController(a, 0));
    PlacePlayer(arena.At(4, 4));
    c->m_MainList.Update();
    ASSERT_EQ(c->m_MainList.GetCurrent(), a) << "the loop attack has no angle";
    EXPECT_EQ(c->m_NextAnim, start);
    EXPECT_NEAR(item->m_Rotation.y, 3.0f * kAttackTestDegree, 1e-5f);
    std::vector<HashCode> played{a->m_Current};
    for (int step = 0; step < 3; ++step) {
        SendAnimEnd(c);
        c->m_MainList.Update();
        played.push_back(a->m_Current);
    }
    EXPECT_EQ(played, (std::vector<HashCode>{start, loop, loop, end}));
    EXPECT_EQ(c->m_NextAnim, end);
    SendAnimEnd(c);
    EXPECT_TRUE(a->IsFinished());
    PlacePlayer(arena.At(2, 9));
    a->m_Active = 0;
    EXPECT_EQ(a->GetBasePriority(), 0);
}

// A head-track attack without a target strikes at once; with one, it turns the aim at
// 1.5 degrees a frame until the target is within the maximum angle. A turn attack turns
// on the spot, then strikes.
TEST_F(AIAttackStatesTest, HeadtrackAndTurnAttacks)
{
    AI_HeadtrackAttack h;
    h.Setup(c, kAttackTestStrike, 0.0f, 5.0f, 0.1f, 1000.0f);
    PlacePlayer(arena.At(4, 2));  // 90 degrees to the side
    c->m_AimYaw = 0.0f;
    h.Enter();
    h.Update();
    EXPECT_EQ(h.m_Current, XItemHandler_AI_Character::kIdleAnim);
    EXPECT_NEAR(c->m_AimYaw, 1.5f * kAttackTestDegree, 1e-5f);
    int frames = 1;
    while (h.m_Current != kAttackTestStrike && frames < 100) {
        h.Update();
        ++frames;
    }
    EXPECT_EQ(frames, 57) << "(90 - 5.7) / 1.5 frames";
    EXPECT_EQ(c->m_NextAnim, kAttackTestStrike);
    RemovePlayer();
    h.Enter();
    h.Update();
    EXPECT_EQ(h.m_Current, kAttackTestStrike) << "no target: at once";
    const auto end = TestSupport::AIStateEvent(XItemHandler_AI_Character::kEventAnimEnd);
    h.OnEvent(end.data(), 0);
    EXPECT_TRUE(h.IsFinished());

    PlacePlayer(arena.At(4, 2));
    AI_TurnAttack t;
    t.Setup(c, kAttackTestStrike, 0x090000c8, 0.0f, 5.0f, 0.2f, std::numbers::pi_v<float>, 1000.0f);
    EXPECT_EQ(t.GetBasePriority(), 50) << "no angle in the range box";
    t.Enter();
    EXPECT_EQ(c->m_NextAnim, 0x090000c8u);
    t.OnEvent(end.data(), 0);
    EXPECT_FALSE(t.IsFinished()) << "the turn animation's end does not finish it";
    frames = 0;
    while (t.m_Current != kAttackTestStrike && frames < 100) {
        t.Update();
        ++frames;
    }
    EXPECT_LE(std::fabs(c->GetAngleToTarget()), 0.2f);
    EXPECT_GT(frames, 20);
    t.Update();
    EXPECT_EQ(c->m_NextAnim, kAttackTestStrike);
    t.OnEvent(end.data(), 0);
    EXPECT_TRUE(t.IsFinished());
    t.Exit();
}

// A charge winds up, runs, and stops with its stop animation when the mesh pushes it
// back head-on; it finishes at the stop's end. Off the player's mesh it is not eligible.
TEST_F(AIAttackStatesTest, ChargeStopsAtTheMeshEdge)
{
    c->FindNavMesh();
    ASSERT_NE(c->m_NavMesh, 0);
    auto* a = new AI_ChargeAttack;
    a->Setup(c, 0.0f, 8.0f, 0.3f, kChargeWindUp, kChargeRun, kChargeImpact, kChargeStop, 0);
    ASSERT_TRUE(c->AddController(a, 0));
    EXPECT_EQ(a->GetBasePriority(), 1) << "the player is on no mesh";
    PutPlayerOnCharacterMesh();
    EXPECT_EQ(a->GetBasePriority(), 50);
    c->m_MainList.Update();
    ASSERT_EQ(c->m_MainList.GetCurrent(), a);
    EXPECT_EQ(a->m_Phase, AI_ChargeAttack::kWindUp);
    EXPECT_EQ(c->m_NextAnim, kChargeWindUp);
    SendAnimEnd(c);
    c->m_PushBack = {0.0f, 0.0f, 0.0f, 0};
    c->m_MainList.Update();
    EXPECT_EQ(a->m_Phase, AI_ChargeAttack::kCharging);
    EXPECT_EQ(c->m_NextAnim, kChargeRun);
    c->m_PushBack = {0.3f, 0.0f, -0.05f, 0};  // from the side: goes on
    c->m_MainList.Update();
    EXPECT_EQ(a->m_Phase, AI_ChargeAttack::kCharging);
    c->m_PushBack = {0.0f, 0.0f, -0.2f, 0};  // head-on
    c->m_MainList.Update();
    EXPECT_EQ(a->m_Phase, AI_ChargeAttack::kStop);
    EXPECT_EQ(c->m_NextAnim, kChargeStop);
    SendAnimEnd(c);
    EXPECT_TRUE(a->IsFinished());
}

// A charge that aims itself turns on the spot towards the target (pi/2 a second, the
// turn animation) until the target is within its maximum angle, then winds up; without
// a target it winds up at once. Its range box has no angle.
TEST_F(AIAttackStatesTest, ChargeAimsBeforeTheWindUp)
{
    PlacePlayer(arena.At(4, 2));  // 90 degrees to the right
    PutPlayerOnCharacterMesh();
    AI_ChargeAttack a;
    a.Setup(c, 0.0f, 8.0f, 0.3f, kChargeWindUp, kChargeRun, kChargeImpact, kChargeStop, 1);
    EXPECT_EQ(a.GetBasePriority(), 50) << "no angle in the range box";
    c->m_NextAnim = 0;
    a.Enter();
    EXPECT_EQ(a.m_Phase, AI_ChargeAttack::kAiming);
    EXPECT_EQ(c->m_NextAnim, 0u) << "no wind-up forced";
    int frames = 0;
    while (a.m_Phase == AI_ChargeAttack::kAiming && frames < 200) {
        a.Update();
        ++frames;
        if (a.m_Phase != AI_ChargeAttack::kAiming) break;
        EXPECT_EQ(c->m_NextAnim, XItemHandler_AI_Character::kTurnAnim);
        EXPECT_NEAR(item->m_Rotation.y, float(frames) * 1.5f * kAttackTestDegree, 1e-4f) << frames;
    }
    EXPECT_EQ(frames, 50) << "(90 - 17.2) / 1.5 frames of turning, then the wind-up";
    EXPECT_EQ(a.m_Phase, AI_ChargeAttack::kWindUp);
    EXPECT_EQ(c->m_NextAnim, kChargeWindUp);
    EXPECT_LT(std::fabs(c->GetAngleToTarget()), 0.3f);

    RemovePlayer();
    a.Enter();
    ASSERT_EQ(a.m_Phase, AI_ChargeAttack::kAiming);
    a.Update();
    EXPECT_EQ(a.m_Phase, AI_ChargeAttack::kWindUp) << "no target: at once";
    EXPECT_EQ(c->m_NextAnim, kChargeWindUp);
}

// A charging character whose record hit test touches an item plays the impact and
// finishes at its end; the item takes the hit.
TEST_F(AIAttackStatesTest, ChargeImpactOnARecordHit)
{
    PutPlayerOnCharacterMesh();
    XItemHandler_AI_Character* victim = arena.AddCharacter(arena.At(2, 2.8f));
    ASSERT_NE(victim, nullptr);
    SetItemListMask(victim->GetItem(), 1u << XAttackHitTest::kHittableList);
    // The hit shape an attack tests (locator 0x10000010), round the victim's body.
    victim->GetItem()->AddAnimator(TestSupport::TestAnimator::MakeSphereLocator(0x10000010, 0.5f, {0, 0.5f, 0, 0}));
    victim->m_HealthByte = 5;
    AI_ChargeAttack a;
    a.Setup(c, 0.0f, 8.0f, 0.3f, kChargeWindUp, kChargeRun, kChargeImpact, kChargeStop, 0);
    a.Enter();
    ASSERT_EQ(a.m_Phase, AI_ChargeAttack::kWindUp);
    EXPECT_EQ(c->m_NextAnim, kChargeWindUp);
    const auto end = TestSupport::AIStateEvent(XItemHandler_AI_Character::kEventAnimEnd);
    a.OnEvent(end.data(), 0);
    c->m_PushBack = {0, 0, 0, 0};
    a.Update();
    ASSERT_EQ(a.m_Phase, AI_ChargeAttack::kCharging);
    EXPECT_EQ(c->m_NextAnim, kChargeRun);
    // The attack record on the character's shape marker, which reaches the victim.
    const auto record = TestSupport::AIStateEvent(XItemHandler_AI_Character::kEventAttackRecord, 0x10000004, 10);
    c->PostEvent(reinterpret_cast<uintptr_t>(record.data()), 0);
    ASSERT_EQ(c->GetRecordHitTestCount(), 1);
    a.Update();
    EXPECT_EQ(a.m_Phase, AI_ChargeAttack::kImpact);
    EXPECT_EQ(c->m_NextAnim, kChargeImpact);
    EXPECT_EQ(victim->m_HealthByte, 4);
    a.Update();
    EXPECT_EQ(a.m_Phase, AI_ChargeAttack::kImpact) << "the impact plays out";
    EXPECT_FALSE(a.IsFinished());
    a.OnEvent(end.data(), 0);
    EXPECT_TRUE(a.IsFinished());
}

// A moving attack plays its attack and drives forward every frame at its speed fraction
// between the character's minimum and maximum speed, along its heading.
TEST_F(AIAttackStatesTest, MovingAttackDrivesAtItsFraction)
{
    AI_MovingAttack a;
    a.Setup(c, kAttackTestStrike, 0.0f, 10.0f, 1.0f, 0.25f, 1);
    EXPECT_EQ(a.m_Committed, 1);
    c->m_MinSpeed = 2.0f;
    c->m_MaxSpeed = 6.0f;
    item->m_Rotation.y = 0.5f;
    PlacePlayer(arena.At(2 + 2 * std::sin(0.5f), 2 + 2 * std::cos(0.5f)) + KWVector{0, 5.0f, 0, 0});
    EXPECT_EQ(a.GetBasePriority(), 50) << "no height limit";
    a.Enter();
    auto* physics = static_cast<XItemPhysics*>(item->m_pPhysics);
    for (int frame = 0; frame < 2; ++frame) {
        physics->m_Velocity = {0, 1, 0, 0};
        a.Update();
        EXPECT_EQ(c->m_NextAnim, kAttackTestStrike);
        EXPECT_NEAR(physics->m_Velocity.x, 3.0f * std::sin(0.5f), 1e-5f) << frame;
        EXPECT_NEAR(physics->m_Velocity.y, 0.0f, 1e-6f) << frame;
        EXPECT_NEAR(physics->m_Velocity.z, 3.0f * std::cos(0.5f), 1e-5f) << frame;
    }
}

// The group ticks and exits its members: a member with a cooldown of 3 frames, left when
// the group is left, is eligible again (and the group with it) in the third frame after.
TEST_F(AIAttackStatesTest, AttackGroupTicksAndExitsItsMembers)
{
    auto* group = new AI_AttackGroup;
    group->Setup(c);
    auto* member = new AI_Attack;
    member->Setup(c, kAttackTestStrike, 0.0f, 5.0f, 1.0f, 1, 0, 0.0f, 1000.0f);
    member->m_AttackFlags = AI_Attack::AF_NO_STAMP;
    member->m_Cooldown = 3;
    group->AddChild(member);
    ASSERT_TRUE(c->AddController(group, 0));
    c->m_MainList.Update();
    ASSERT_EQ(c->m_MainList.GetCurrent(), group);
    ASSERT_EQ(group->m_pCurrentChild, member);
    EXPECT_EQ(member->m_Active, 1);
    EXPECT_EQ(member->m_FramesActive, 1u) << "ticked with the group";
    SendAnimEnd(c);
    c->m_MainList.Update();
    ASSERT_NE(c->m_MainList.GetCurrent(), group);
    EXPECT_EQ(member->m_Active, 0) << "left with the group";
    EXPECT_EQ(member->m_FramesInactive, 1u);
    int frames = 0;
    while (c->m_MainList.GetCurrent() != group && frames < 20) {
        c->m_MainList.Update();
        ++frames;
    }
    EXPECT_EQ(frames, 3);
}

// The group enters a seeded random member among those of the best priority; a member
// with flag 0x8 that consumed cooldown entry 2 while the group's priority was computed
// answers 1 when the group enters in that frame.
TEST_F(AIAttackStatesTest, AttackGroupChoosesAmongTheBest)
{
    auto* group = new AI_AttackGroup;
    group->Setup(c);
    EXPECT_EQ(group->GetBasePriority(), 1) << "no members";
    AI_Attack* members[3];
    for (int i = 0; i < 3; ++i) {
        members[i] = new AI_Attack;
        members[i]->Setup(c, kAttackTestStrike + uint32_t(i), 0.0f, i == 2 ? 1.0f : 5.0f, 1.0f, 1, 0, 0.0f, 1000.0f);
        group->AddChild(members[i]);
    }
    ASSERT_TRUE(c->AddController(group, 0));
    EXPECT_EQ(group->GetBasePriority(), 50);
    int chosen[2] = {0, 0};
    for (int round = 0; round < 20; ++round) {
        g_AIManager.m_Clock += 2.0f;
        c->m_MainList.Update();
        ASSERT_EQ(c->m_MainList.GetCurrent(), group);
        ASSERT_NE(group->m_pCurrentChild, members[2]) << "out of its range";
        ++chosen[group->m_pCurrentChild == members[0] ? 0 : 1];
        EXPECT_EQ(c->m_NextAnim, static_cast<AI_Attack*>(group->m_pCurrentChild)->m_Attack);
        SendAnimEnd(c);
        EXPECT_TRUE(group->IsFinished());
        c->m_MainList.Update();
        EXPECT_NE(c->m_MainList.GetCurrent(), group);
    }
    EXPECT_GT(chosen[0], 0);
    EXPECT_GT(chosen[1], 0);
    // Cooldown member: the group's priority consumes the entry, the member then answers 1.
    members[0]->m_AttackFlags = AI_Attack::AF_NEEDS_COOLDOWN;
    members[1]->m_AttackFlags = AI_Attack::AF_NEEDS_COOLDOWN;
    g_AIManager.SetCooldown(2, 2.0f);
    g_AIManager.m_Clock += 5.0f;
    EXPECT_EQ(group->GetBasePriority(), 50);
    EXPECT_EQ(members[0]->GetPriority(), 1);
    EXPECT_EQ(members[1]->GetPriority(), 1);
}
