// The AI manager on the AI arena: the staggered think, the attack token, the shared
// rate limits and the level's avoid-radius areas.
#include "Code/Game/ai/XAIManager.h"

#include "Code/Game/ai/XItemHandler_Monster.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XTriggerManager.h"
#include "Code/Game/items/XTrigger_AvoidRadius.h"
#include "Kordwell/app/KWFrameRate.h"
#include "tests/support/PlayerRig.h"
#include "tests/support/RecordingTrigger.h"
#include "tests/support/engine/AIArena.h"

#include <gtest/gtest.h>

#include <new>

using TestSupport::AIArena;

namespace {

// A character whose thinks are counted and whose attack priority the test sets.
// A monster (its attack priority is the one the manager compares) that counts its thinks.
class AIManagerTestCharacter : public XItemHandler_Monster {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create()
    {
        void* mem = MemAlloc(sizeof(AIManagerTestCharacter));
        return mem ? new (mem) AIManagerTestCharacter() : nullptr;
    }
    static const KWClassRecord s_Class;
    void Think() override { ++m_Thinks; }
    int m_Thinks = 0;
};
const KWClassRecord AIManagerTestCharacter::s_Class = {&XItemHandler_Monster::s_Class, "AIManagerTestCharacter",
                                                       int32_t(sizeof(AIManagerTestCharacter)),
                                                       &AIManagerTestCharacter::Create, nullptr};

class AIManagerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(arena.Ready()); }
    void TearDown() override
    {
        g_PlayerItem = nullptr;
        g_PlayerHandler = nullptr;
    }
    AIManagerTestCharacter* Add(const KWVector& at)
    {
        return static_cast<AIManagerTestCharacter*>(arena.AddCharacter(at, &AIManagerTestCharacter::s_Class));
    }
    // Characters that may attack: on the player's mesh and region.
    void OnPlayerMesh(std::initializer_list<AIManagerTestCharacter*> characters)
    {
        g_AIManager.m_PlayerNavMesh = int32_t(AIArena::kMeshPlacer);
        g_AIManager.m_PlayerRegion = 0;
        for (auto* c : characters) {
            c->m_NavMesh = g_AIManager.m_PlayerNavMesh;
            c->m_Region = 0;
        }
    }
    AIArena arena;
};

}  // namespace

// With three characters the first thinks in frames 1, 4 and 7; removing the third
// while the think index is 2 sends the index back to 0.
TEST_F(AIManagerTest, OneCharacterThinksEachFrame)
{
    AIManagerTestCharacter* c[3] = {Add(arena.At(1, 1)), Add(arena.At(2, 1)), Add(arena.At(3, 1))};
    std::vector<int> firstThinks;
    for (int frame = 1; frame <= 9; ++frame) {
        const int before = c[0]->m_Thinks;
        g_AIManager.Update();
        if (c[0]->m_Thinks != before) firstThinks.push_back(frame);
    }
    EXPECT_EQ(firstThinks, (std::vector<int>{1, 4, 7}));
    EXPECT_EQ(c[1]->m_Thinks, 3);
    g_AIManager.Update();
    g_AIManager.Update();
    ASSERT_EQ(g_AIManager.m_ThinkIndex, 2);
    XItem* third = c[2]->GetItem();
    arena.m_Items.pop_back();
    KWItemEnv::GetInstance()->RemoveItem(third);
    delete third;
    EXPECT_EQ(g_AIManager.GetCharacterCount(), 2);
    EXPECT_EQ(g_AIManager.m_ThinkIndex, 0);
    g_AIManager.Unregister(nullptr);
    EXPECT_EQ(g_AIManager.GetCharacterCount(), 2);
}

// With five characters each tests its line of sight once every ten frames and probes
// the ground in its other think turns.
TEST_F(AIManagerTest, LineOfSightAndGroundProbeAlternate)
{
    TestSupport::BarePlayer player(arena.At(6, 6));
    g_PlayerItem = player.player->GetItem();
    g_PlayerHandler = player.player;
    std::vector<XItemHandler_AI_Character*> c;
    for (int i = 0; i < 5; ++i) c.push_back(arena.AddCharacter(arena.At(1.0f + float(i), 1)));
    const KWVector unset{-1000, -1000, -1000, 0};
    std::vector<std::vector<int>> sightFrames(5);
    for (int frame = 1; frame <= 20; ++frame) {
        for (auto* h : c) h->m_LineOfSightPoint = unset;
        g_AIManager.Update();
        for (int i = 0; i < 5; ++i)
            if (c[i]->m_LineOfSightPoint.x != unset.x) sightFrames[i].push_back(frame);
    }
    for (int i = 0; i < 5; ++i) EXPECT_EQ(sightFrames[i], (std::vector<int>{6 + i, 16 + i})) << i;
    EXPECT_EQ(c[0]->m_TargetVisible, 1);
}

// The attack token: off every mesh nothing changes; a clearly better score takes it (the
// last character hit scores 2 more, the incumbent's own score has no bonus); among equal
// scores the nearer one takes it only with a lead of more than one unit, the first of
// equally near ones.
TEST_F(AIManagerTest, ChooseAttacker)
{
    TestSupport::BarePlayer player(arena.At(0, 0));
    g_PlayerItem = player.player->GetItem();
    g_PlayerHandler = player.player;
    AIManagerTestCharacter* a = Add(arena.At(0, 3));
    AIManagerTestCharacter* b = Add(arena.At(0, 2));
    // Off every mesh: the attacker stays even though it may not attack.
    g_AIManager.m_pAttacker = a;
    g_AIManager.ChooseAttacker();
    EXPECT_EQ(g_AIManager.m_pAttacker, a);
    OnPlayerMesh({a, b});
    struct Case {
        const char* name;
        float aDistance, bDistance;
        int32_t aScore, bScore;
        bool bLastHit;
        AIManagerTestCharacter* expected;
    };
    const Case cases[] = {
        {"0.9 units farther keeps the token", 3.0f, 2.1f, 0, 0, false, a},
        {"1.1 units farther loses it", 3.0f, 1.9f, 0, 0, false, b},
        {"a better score takes it", 1.0f, 5.0f, 0, 1, false, b},
        {"the last hit's bonus counts for the challenger", 1.0f, 5.0f, 1, 0, true, b},
        {"the incumbent at its own best score keeps it", 1.0f, 5.0f, 2, 1, false, a},
    };
    for (const Case& k : cases) {
        a->GetItem()->m_Position = arena.At(0, k.aDistance);
        b->GetItem()->m_Position = arena.At(0, k.bDistance);
        a->m_AttackPriority = k.aScore;
        b->m_AttackPriority = k.bScore;
        g_AIManager.m_pLastHit = k.bLastHit ? b : nullptr;
        g_AIManager.m_pAttacker = a;
        g_AIManager.ChooseAttacker();
        EXPECT_EQ(g_AIManager.m_pAttacker, k.expected) << k.name;
    }
    // No attacker and two equal candidates: the seeded generator chooses.
    a->m_AttackPriority = b->m_AttackPriority = 0;
    g_AIManager.m_pLastHit = nullptr;
    for (int i = 0; i < 4; ++i) {
        KWRandom replica = g_Random;
        g_AIManager.m_pAttacker = nullptr;
        g_AIManager.ChooseAttacker();
        EXPECT_EQ(g_AIManager.m_pAttacker, replica.Next() % 2 ? b : a);
    }
    // A character that may never attack loses the token.
    g_AIManager.m_pAttacker = a;
    a->m_BehaviourFlags = XItemHandler_AI_Character::BF_NEVER_ATTACKER;
    g_AIManager.ChooseAttacker();
    EXPECT_EQ(g_AIManager.m_pAttacker, b);
    // Two challengers at the same distance, well ahead of the attacker: the first one
    // in the characters' order takes the token.
    a->m_BehaviourFlags = 0;
    AIManagerTestCharacter* c = Add(arena.At(0, 1.5f));
    OnPlayerMesh({a, b, c});
    a->GetItem()->m_Position = arena.At(0, 3.0f);
    b->GetItem()->m_Position = arena.At(0, 1.5f);
    g_AIManager.m_pAttacker = a;
    g_AIManager.ChooseAttacker();
    EXPECT_EQ(g_AIManager.m_pAttacker, b);
}

// Shared rate limits: a period is consumed by the first asker of a frame.
TEST_F(AIManagerTest, CooldownIsConsumedOnce)
{
    const float saved = g_AIManager.m_Clock;
    g_AIManager.m_Clock += 4.5f;
    (void)g_AIManager.IsCooldownOver(2);  // consumes a period earlier tests may have left
    g_AIManager.m_Clock += 4.1f;
    EXPECT_TRUE(g_AIManager.IsCooldownOver(2));
    EXPECT_FALSE(g_AIManager.IsCooldownOver(2));
    g_AIManager.m_Clock += 3.9f;
    EXPECT_FALSE(g_AIManager.IsCooldownOver(2));
    EXPECT_FALSE(g_AIManager.IsCooldownOver(77));
    g_AIManager.SetCooldown(2, 1.0f);
    EXPECT_TRUE(g_AIManager.IsCooldownOver(2));
    g_AIManager.SetCooldown(2, 4.0f);
    g_AIManager.m_Clock = saved;
}

// The shared clock counts seconds whatever the level's logic rate: a second of steps at 60
// or at 30 a second moves it by one, and with it the attack and pounce spacing.
TEST_F(AIManagerTest, ClockCountsSecondsAtEitherLogicRate)
{
    const float savedFactor = g_FrameRate.frameFactor;
    const struct
    {
        float frameFactor;
        int steps;
    } rates[] = {{1.0f, 60}, {2.0f, 30}};
    for (const auto& rate : rates) {
        g_FrameRate.frameFactor = rate.frameFactor;
        const float before = g_AIManager.m_Clock;
        for (int i = 0; i < rate.steps; ++i) g_AIManager.Update();
        EXPECT_NEAR(g_AIManager.m_Clock - before, 1.0f, 1e-3f) << rate.frameFactor;
    }
    g_FrameRate.frameFactor = savedFactor;
}

// The avoid-radius areas are the level's type-93 triggers in table order.
TEST_F(AIManagerTest, AvoidAreasAreCollectedInTableOrder)
{
    static const XTriggerManager::TypeEntry kAvoidTypes[] = {{93, &XTrigger_AvoidRadius::s_Class},
                                                             {61, nullptr}};
    TestSupport::TriggerTableBuilder table;
    table.Add(TestSupport::TriggerSpec().Row(91).Param(0, 10));
    table.Add(TestSupport::TriggerSpec().Row(13));
    table.Add(TestSupport::TriggerSpec().Row(91).Param(0, 20));
    ASSERT_TRUE(TestSupport::BuildTriggers(g_TriggerManager, table, kAvoidTypes, 2));
    g_AIManager.CollectAvoidRadiusTriggers();
    ASSERT_EQ(g_AIManager.m_AvoidAreas.GetCount(), 2);
    EXPECT_EQ(g_AIManager.m_AvoidAreas[0], g_TriggerManager.GetTrigger(0));
    EXPECT_EQ(g_AIManager.m_AvoidAreas[1], g_TriggerManager.GetTrigger(2));
    g_AIManager.ClearAvoidRadiusTriggers();
    EXPECT_EQ(g_AIManager.m_AvoidAreas.GetCount(), 0);
    g_TriggerManager.Clear();
}
