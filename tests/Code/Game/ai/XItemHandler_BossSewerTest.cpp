// The sewer boss on the AI arena with its fight path: the fight's start (five cannons
// and the path needed) and end, the ten counted hits with their stages down the link-7
// chain, the hits that never count, the walk to the machine and the cannons with their
// alignment tolerances, the firing sequence, the return after a hit or a stage, and
// what its destruction leaves alone.
#include "Code/Game/ai/AI_SewerBoss.h"
#include "Code/Game/ai/XAIManager.h"
#include "Code/Game/ai/XItemHandler_BossSewer.h"
#include "Code/Game/app/XGameApp.h"
#include "Code/Game/hud/XHud.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XTrigger_BossSewer.h"
#include "Code/Game/items/XTrigger_BossSewerCanon.h"
#include "Kordwell/math/KWRandom.h"
#include "tests/support/RecordingTrigger.h"
#include "tests/support/engine/AIArena.h"
#include "tests/support/engine/AIStateFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace TestSupport;

constexpr HashCode kSewerFightPath = 0x0B000061, kSewerMissingPath = 0x0B000062;
constexpr uint32_t kSewerRowBoss = 75, kSewerRowCanon = 76;
constexpr float kSewerDegree = 0.017453292f;

// The machine at grid (1, 1), the cannon spots along z = 6.
std::vector<MapSpec::Path> SewerFightPaths()
{
    return {MapSpec::Path::Through(kSewerFightPath,
                                   {{2, 0, -3}, {2, 0, 2}, {3, 0, 2}, {4, 0, 2}, {5, 0, 2}, {6, 0, 2}})};
}

const XTriggerManager::TypeEntry kSewerTypes[] = {{0, &RecordingTrigger::s_Class},
                                                  {20, &XTrigger_BossSewer::s_Class},
                                                  {21, &XTrigger_BossSewerCanon::s_Class}};

class SewerBossTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(arena.Ready());
        g_Hud = &hud;
    }
    void TearDown() override
    {
        g_Hud = nullptr;
        for (XItem* old : arena.m_Items) old->SetOwnerTrigger(nullptr);
        manager.Clear();
    }
    // The boss trigger (0) with `cannons` cannon triggers (1..) on its links 0.., and a
    // link-7 chain of `chain` recording triggers after them; the boss at the machine's
    // grid point, owned by the trigger.
    XItemHandler_BossSewer* Build(int cannons, int chain, HashCode path = kSewerFightPath)
    {
        TriggerTableBuilder table;
        TriggerSpec sewer = TriggerSpec().Row(kSewerRowBoss).Param(0, path);
        for (int i = 0; i < cannons; ++i) sewer.Target(i, 1 + i);
        if (chain > 0) sewer.Target(7, 1 + cannons);
        table.Add(sewer);
        for (int i = 0; i < cannons; ++i)
            table.Add(TriggerSpec().Row(kSewerRowCanon).Rotation(0, 0.1f * float(i), 0));
        for (int i = 0; i < chain; ++i) {
            TriggerSpec link = TriggerSpec().Row(kRowRecording);
            if (i + 1 < chain) link.Target(7, 2 + cannons + i);
            table.Add(link);
        }
        for (XItem* old : arena.m_Items) old->SetOwnerTrigger(nullptr);  // the old triggers go
        manager.Clear();
        EXPECT_TRUE(BuildTriggers(manager, table, kSewerTypes, int32_t(sizeof kSewerTypes / sizeof kSewerTypes[0])));
        trigger = static_cast<XTrigger_BossSewer*>(manager.GetTrigger(0));
        auto* boss = static_cast<XItemHandler_BossSewer*>(
            arena.AddCharacter(arena.At(1, 1), &XItemHandler_BossSewer::s_Class));
        if (boss) {
            boss->GetItem()->SetOwnerTrigger(trigger);
            trigger->m_pItem = boss->GetItem();
        }
        return boss;
    }
    RecordingTrigger* Chain(int cannons, int i) const
    {
        return static_cast<RecordingTrigger*>(manager.GetTrigger(1 + cannons + i));
    }
    // A player-cannon shot (hit flag 0x1000) with a new attack sequence.
    static bool CanonHit(XItemHandler_BossSewer* boss, uint32_t flags = XItemHandler_BossSewer::kCanonHitFlag)
    {
        boss->m_HitTest.m_Flags = flags;
        boss->m_HitTest.m_Sequence = ++s_SewerSequence;
        boss->m_HitTest.m_pAttacker = nullptr;
        boss->m_HitTest.m_pIgnored = nullptr;
        return boss->OnHit();
    }
    static int Post(XItemHandler_BossSewer* boss, HashCode id)
    {
        const auto record = AIStateEvent(id);
        return boss->PostEvent(reinterpret_cast<uintptr_t>(record.data()), 0);
    }

    static inline uint16_t s_SewerSequence = 100;
    AIArena arena{8, false, {1, 0, -4, 0}, SewerFightPaths()};
    XTriggerManager manager;
    XTrigger_BossSewer* trigger = nullptr;
    XHud hud;
};

}  // namespace

// The boss publishes itself while it lives; set up with full health and its brain.
TEST_F(SewerBossTest, PublishesItselfAndSetsUp)
{
    XItemHandler_BossSewer* boss = Build(5, 0);
    ASSERT_NE(boss, nullptr);
    EXPECT_EQ(arena.m_App.m_pSewerBoss, boss);
    EXPECT_EQ(boss->m_HealthByte, 10);
    ASSERT_NE(boss->m_pBrain, nullptr);
    EXPECT_EQ(boss->m_pBrain->m_Target, -1);
    EXPECT_EQ(boss->m_pBrain->GetBasePriority(), AI_Controller::kNotEligible);
    EXPECT_STREQ(XItemHandler_BossSewer::GetStateName(XItemHandler_BossSewer::STATE_HIT_STAGE3),
                 "SewerBossState_HitStage3");
}

// Four cannons or a missing path refuse the fight; five start it at the machine.
TEST_F(SewerBossTest, StartNeedsFiveCannonsAndThePath)
{
    XItemHandler_BossSewer* four = Build(4, 0);
    ASSERT_NE(four, nullptr);
    EXPECT_FALSE(four->StartFight(trigger));
    EXPECT_EQ(four->m_State, XItemHandler_BossSewer::STATE_INIT);
    EXPECT_EQ(four->m_pCannons[0], nullptr);

    XItemHandler_BossSewer* lost = Build(5, 0, kSewerMissingPath);
    EXPECT_FALSE(lost->StartFight(trigger));
    EXPECT_EQ(lost->m_State, XItemHandler_BossSewer::STATE_INIT);

    XItemHandler_BossSewer* boss = Build(5, 0);
    boss->m_HealthByte = 3;
    ASSERT_TRUE(boss->StartFight(trigger));
    EXPECT_EQ(boss->m_State, XItemHandler_BossSewer::STATE_GOTO_MACHINE);
    EXPECT_EQ(boss->m_HealthByte, 10);
    EXPECT_EQ(boss->m_pBrain->m_Target, 0);
    EXPECT_EQ(boss->m_pBrain->GetBasePriority(), AI_SewerBoss::kPriority);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(boss->m_pCannons[i], manager.GetTrigger(1 + i));
        EXPECT_EQ(boss->m_pCannons[i]->m_pBossTrigger, trigger);
    }
}

// Ten counted hits: plain ones at even health lower it by one (state 6), the odd ones
// end a stage (0x101 to the chain's step), and the last one kills at health 1.
TEST_F(SewerBossTest, TenCountedHitsEndFourStagesAndKill)
{
    XItemHandler_BossSewer* boss = Build(5, 5);
    ASSERT_TRUE(boss->StartFight(trigger));
    struct Step {
        int32_t state;
        uint8_t health;
        int chain;  // -1 none
    };
    const Step steps[] = {{6, 9, -1}, {7, 8, 0}, {6, 7, -1}, {8, 6, 1}, {6, 5, -1},
                          {9, 4, 2},  {6, 3, -1}, {10, 2, 3}, {6, 1, -1}, {11, 1, 4}};
    for (const Step& s : steps) {
        const uint8_t before = boss->m_HealthByte;
        boss->m_State = XItemHandler_BossSewer::STATE_GOTO_CANON;
        boss->m_ShotCount = 3;
        ASSERT_TRUE(CanonHit(boss)) << int(before);
        EXPECT_EQ(boss->m_State, s.state) << int(before);
        EXPECT_EQ(boss->m_HealthByte, s.health) << int(before);
        EXPECT_EQ(boss->m_ShotCount, 0);
        EXPECT_EQ(boss->m_pBrain->m_Target, -1);
        for (int i = 0; i < 5; ++i) {
            const auto& got = Chain(5, i)->messages;
            const bool expected = i == s.chain;
            EXPECT_EQ(got.size(), expected ? 1u : 0u) << int(before) << " chain " << i;
            if (expected && !got.empty()) EXPECT_EQ(got[0].message, XItemHandler_BossSewer::kStageMessage);
            Chain(5, i)->messages.clear();
        }
    }
    EXPECT_EQ(boss->m_pBrain->GetBasePriority(), AI_SewerBoss::kPriority) << "health 1 is kept";
}

// Player weapon hits (no 0x1000) never count; nor do hits while walking back, at the
// machine, flinching, between stages or dead. A stage whose chain trigger is missing
// leaves the boss as it was.
TEST_F(SewerBossTest, HitsThatDoNotCount)
{
    XItemHandler_BossSewer* boss = Build(5, 1);
    ASSERT_TRUE(boss->StartFight(trigger));
    EXPECT_FALSE(CanonHit(boss, 0x100));
    EXPECT_EQ(boss->m_HealthByte, 10);
    for (int32_t state : {2, 3, 6, 7, 8, 9, 10, 11}) {
        boss->m_State = state;
        EXPECT_FALSE(CanonHit(boss)) << state;
        EXPECT_EQ(boss->m_HealthByte, 10) << state;
    }
    boss->m_State = XItemHandler_BossSewer::STATE_FIRING_CANON;
    boss->m_HealthByte = 7;  // stage 2 wants chain step 1, which is missing
    EXPECT_TRUE(CanonHit(boss));
    EXPECT_EQ(boss->m_State, XItemHandler_BossSewer::STATE_FIRING_CANON);
    EXPECT_EQ(boss->m_HealthByte, 7);
    EXPECT_TRUE(Chain(5, 0)->messages.empty());
}

// After a flinch the animation's end sends the boss back to the machine; after a stage
// the level's 0x1000 does.
TEST_F(SewerBossTest, ReturnsToTheMachine)
{
    XItemHandler_BossSewer* boss = Build(5, 1);
    ASSERT_TRUE(boss->StartFight(trigger));
    boss->m_State = XItemHandler_BossSewer::STATE_GOTO_CANON;
    ASSERT_TRUE(CanonHit(boss));
    ASSERT_EQ(boss->m_State, XItemHandler_BossSewer::STATE_HIT);
    Post(boss, XItemHandler_AI_Character::kEventAnimEnd);
    EXPECT_EQ(boss->m_State, XItemHandler_BossSewer::STATE_GOTO_MACHINE_AFTER_HIT);
    EXPECT_EQ(boss->m_pBrain->m_Target, 0);

    boss->m_State = XItemHandler_BossSewer::STATE_GOTO_CANON;
    ASSERT_TRUE(CanonHit(boss));
    ASSERT_EQ(boss->m_State, XItemHandler_BossSewer::STATE_HIT_STAGE1);
    EXPECT_EQ(trigger->ReceiveMessage(KWTrigger::MSG_RESET, nullptr), KWTrigger::kNothing);
    EXPECT_EQ(boss->m_State, XItemHandler_BossSewer::STATE_GOTO_MACHINE_AFTER_HIT);
    EXPECT_EQ(boss->m_pBrain->m_Target, 0);
    EXPECT_EQ(boss->m_pBrain->m_Arrived, 0);
}

// The walk: far from the point the boss heads for it; within its radius it arrives, and
// turns until aligned: 45 degrees suffice at the machine, 1 at a cannon (its trigger's
// yaw). Without its arrival animation the state is set and the end posted at once.
TEST_F(SewerBossTest, WalksAndAlignsAtMachineAndCannon)
{
    XItemHandler_BossSewer* boss = Build(5, 0);
    ASSERT_TRUE(boss->StartFight(trigger));
    XItem* item = boss->GetItem();
    AI_SewerBoss* brain = boss->m_pBrain;
    item->m_Position = {2, 0, 3, 1};
    boss->m_MainList.Update();
    EXPECT_EQ(brain->m_Arrived, 0);
    EXPECT_NEAR(boss->m_DesiredHeading, std::atan2(0.0f, -6.0f), 1e-5f);

    struct Case {
        int32_t target;
        float offDegrees;
        bool arrives;
    };
    const Case cases[] = {{0, 44.0f, true}, {0, 46.0f, false}, {3, 0.9f, true}, {3, 1.1f, false}};
    for (const Case& c : cases) {
        boss->m_State = XItemHandler_BossSewer::STATE_GOTO_CANON;
        brain->SetTarget(c.target, c.target ? boss->m_pCannons[c.target - 1] : nullptr);
        const KWVector p = boss->m_Path.GetPositionAt(float(c.target));
        item->m_Position = {p.x, 0, p.z, 1};
        boss->m_DefaultTurnRate = 0.0f;  // no turning: the tolerance alone decides
        const float facing = c.target ? boss->m_pCannons[c.target - 1]->m_Rotation.y : 0.0f;
        item->m_Rotation.y = facing + c.offDegrees * kSewerDegree;
        brain->Update();
        EXPECT_EQ(brain->m_Arrived, 1);
        const int32_t arrived = c.target ? XItemHandler_BossSewer::STATE_FIRING_CANON
                                         : XItemHandler_BossSewer::STATE_ACTIVATE_MACHINE;
        EXPECT_EQ(boss->m_State == arrived, c.arrives) << c.target << " " << c.offDegrees;
        EXPECT_EQ(brain->m_Target == -1, c.arrives) << c.target << " " << c.offDegrees;
    }
}

// Working the machine draws a sequence; each cannon fired targets the next, the fifth
// the machine; every fifth shot is a taunt's turn.
TEST_F(SewerBossTest, FiresTheDrawnSequenceThenReturns)
{
    XItemHandler_BossSewer* boss = Build(5, 0);
    ASSERT_TRUE(boss->StartFight(trigger));
    g_Random.Seed(77);
    KWRandom copy = g_Random;
    const int32_t* row = XItemHandler_BossSewer::kSequences[copy.Next() % 5];
    boss->m_State = XItemHandler_BossSewer::STATE_ACTIVATE_MACHINE;
    Post(boss, XItemHandler_AI_Character::kEventAttackRecord);
    EXPECT_EQ(boss->m_pSequence, row);
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(boss->m_State, XItemHandler_BossSewer::STATE_GOTO_CANON) << i;
        EXPECT_EQ(boss->m_SequencePos, i);
        EXPECT_EQ(boss->m_pBrain->m_Target, row[i] + 1);
        EXPECT_EQ(boss->m_pBrain->m_pTargetTrigger, boss->m_pCannons[row[i]]);
        boss->m_State = XItemHandler_BossSewer::STATE_FIRING_CANON;
        Post(boss, XItemHandler_AI_Character::kEventAttackRecord);
    }
    EXPECT_EQ(boss->m_State, XItemHandler_BossSewer::STATE_GOTO_MACHINE);
    EXPECT_EQ(boss->m_pBrain->m_Target, 0);
    EXPECT_EQ(boss->m_ShotCount, 0) << "the fifth shot starts the count again";
}

// The end removes every AI character and forgets brain and cannons; the destructor (an
// unload) removes none and leaves the publishing cleared.
TEST_F(SewerBossTest, EndRemovesCharactersDestructionDoesNot)
{
    XItemHandler_BossSewer* boss = Build(5, 0);
    XItemHandler_AI_Character* other = arena.AddCharacter(arena.At(5, 5));
    ASSERT_TRUE(boss->StartFight(trigger));
    ASSERT_EQ(trigger->ReceiveMessage(KWTrigger::MSG_OFF, nullptr), 0x20000000u);
    EXPECT_EQ(boss->m_State, XItemHandler_BossSewer::STATE_INIT);
    EXPECT_EQ(boss->m_pBrain, nullptr);
    EXPECT_EQ(boss->m_pCannons[0], nullptr);
    EXPECT_TRUE(other->GetItem()->IsKilled());
    EXPECT_TRUE(boss->GetItem()->IsKilled());

    XItemHandler_BossSewer* second = Build(5, 0);
    XItemHandler_AI_Character* bystander = arena.AddCharacter(arena.At(6, 6));
    ASSERT_TRUE(second->StartFight(trigger));
    XItem* item = second->GetItem();
    item->SetHandler(nullptr);
    second->~XItemHandler_BossSewer();
    MemFree(second);
    EXPECT_FALSE(bystander->GetItem()->IsKilled());
    EXPECT_EQ(arena.m_App.m_pSewerBoss, nullptr);
}
