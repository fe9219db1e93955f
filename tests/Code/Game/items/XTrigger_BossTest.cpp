// The boss triggers: the executive boss's controller (the stage table, the attack choice,
// the attack step's pace and tries, hits, the fight's start, wake and end with what it
// settles on game item list 8, parts lost mid-fight) and the making of its parts' items,
// the Corvax boss's message-only life, the sewer boss's latched spawn and fight messages,
// its cannons, and unloading the sewer boss and its cannons in either order. The executive
// boss's parts and bomb, and the chase boss on its roads, are tested beside their classes
// (tests/Code/Game/ai).
#include "Code/Game/ai/XAIManager.h"
#include "Code/Game/ai/XItemHandler_AI_Character.h"
#include "Code/Game/ai/XItemHandler_BossExec.h"
#include "Code/Game/ai/XItemHandler_BossExecBomb.h"
#include "Code/Game/ai/XItemHandler_BossSewer.h"
#include "Code/Game/ai/XItemHandler_BossSewerCanon.h"
#include "Code/Game/ai/XItemHandler_Boss_Corvax.h"
#include "Code/Game/app/XGameApp.h"
#include "Code/Game/hud/XHud.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemHandler_Pickup.h"
#include "Code/Game/items/XItemPhysics_Character.h"
#include "Code/Game/items/XTrigger_BossCorvax.h"
#include "Code/Game/items/XTrigger_BossExecController.h"
#include "Code/Game/items/XTrigger_BossExecutive.h"
#include "Code/Game/items/XTrigger_BossSewer.h"
#include "Code/Game/items/XTrigger_BossSewerCanon.h"
#include "Code/Game/items/XTrigger_Cutscene.h"
#include "Kordwell/anim/KWItemAnimator_Anim.h"
#include "Kordwell/anim/KWItemAnimator_Script.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/core/KWHeap.h"
#include "Kordwell/math/KWRandom.h"
#include "Kordwell/world/KWItemEnv.h"
#include "tests/support/DeviceLevel.h"
#include "tests/support/ExecBossFight.h"
#include "tests/support/GameDataSet.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/RecordingTrigger.h"
#include "tests/support/engine/HeapWalker.h"
#include "tests/support/engine/TestItemEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace TestSupport;

constexpr HashCode kBossCorvaxPath = 0x0B000077;

// The executive fight's level (tests/support), with the Corvax and sewer boss files on
// request.
class BossTriggerTest : public ExecBossTest {
protected:
    void TearDown() override
    {
        ExecBossTest::TearDown();
        for (HashCode code : {XTrigger_BossCorvax::kBossFile, XTrigger_BossSewer::kBossFile})
            ReleaseGeoFileByHash(code, true);
    }
    // Mounts the Corvax and sewer boss files.
    void MountBossFiles()
    {
        GeoFileBuilder corvax(XTrigger_BossCorvax::kBossFile);
        ScriptSpec script;
        script.events = {ScriptSpec::Short(18, 60)};
        corvax.AddScript(XTrigger_BossCorvax::kBossEntity, script);
        GeoFileBuilder sewer(XTrigger_BossSewer::kBossFile);
        sewer.AddEntityEntry(XTrigger_BossSewer::kBossEntity, sewer.AddEntity(0));
        set.Mount({{XTrigger_BossCorvax::kBossFile, GeoFileSet::Bytes(corvax)},
                   {XTrigger_BossSewer::kBossFile, GeoFileSet::Bytes(sewer)}});
    }
    // Runs the attack step n times.
    static void Steps(XTrigger_BossExecController* c, int n)
    {
        for (int i = 0; i < n; ++i) c->ProcessKind();
    }
    // How many of the first n parts are in the state.
    int PartsIn(int n, int32_t state) const
    {
        int count = 0;
        for (int i = 1; i <= n; ++i) count += Part(i) && Part(i)->m_PartState == state;
        return count;
    }
};

// ----- Executive boss -----

TEST_F(BossTriggerTest, StageRowsByHits)
{
    const int32_t rows[] = {0, 0, 1, 1, 2, 2, 3, 3, 3, 3};
    for (int32_t hits = 0; hits < 10; ++hits)
        EXPECT_EQ(XTrigger_BossExecController::StageRow(hits == 9 ? 100 : hits), rows[hits]) << hits;
    EXPECT_EQ(XTrigger_BossExecController::kStages[1].aiMinimum, 1);
    EXPECT_EQ(XTrigger_BossExecController::kStages[3].delayLow, 90.0f);
}

// The attack choice: the kinds each case can give over many draws, from what is on list 8,
// the busy mask and the player's health.
TEST_F(BossTriggerTest, ChooseAttackCases)
{
    struct Case {
        const char* name;
        int row, characters, pickups, bombs;
        uint32_t busy;
        int player;  // 0 none, 1 healthy, 2 hurt
        std::set<int32_t> kinds;
    };
    const Case cases[] = {
        {"row 0: characters, holding 1, pickup", 0, 0, 0, 0, 0, 2, {1, 2, 3, 5}},
        {"row 0 with its character and a healthy player", 0, 1, 0, 0, 0, 1, {1}},
        {"row 1 below the AI minimum", 1, 0, 0, 0, 0, 2, {2, 3}},
        {"row 1: characters, holding 1 or 4 by chance, a bomb", 1, 1, 0, 0, 0, 1, {1, 2, 3, 4, 6}},
        {"nothing left to offer", 1, 2, 1, 1, 1, 2, {0}},
        {"row 1: only the pickup for a hurt player", 1, 2, 0, 1, 0x1, 2, {5}},
        {"row 2: holding 1 or 4 by chance", 2, 3, 0, 0, 0, 0, {1, 4, 6}},
        {"row 3: holding 4, pickup", 3, 3, 0, 2, 0, 2, {4, 5}},
        {"busy: no holding attack", 3, 3, 1, 1, 0x4, 2, {6}},
        {"no pickup without a player", 3, 3, 0, 2, 0x1, 0, {0}},
        {"no pickup while one lies there", 0, 1, 1, 0, 0x1, 2, {0}},
    };
    for (const Case& c : cases) {
        g_GameItemEnv.ClearLevelItems();
        g_PlayerHandler = nullptr;
        g_PlayerItem = nullptr;
        if (c.player) {
            XItemHandler_Player* player = MakePlayer();
            player->m_Health = c.player == 2 ? 10.0f : player->m_MaxHealth;
        }
        for (int i = 0; i < c.characters; ++i) ListItem(&XItemHandler_AI_Character::s_Class);
        for (int i = 0; i < c.pickups; ++i) ListItem(&XItemHandler_Pickup::s_Class);
        for (int i = 0; i < c.bombs; ++i) ListItem(&XItemHandler_BossExecBomb::s_Class);
        XTrigger_BossExecController controller;
        controller.m_BusyMask = c.busy;
        std::set<int32_t> seen;
        for (int i = 0; i < 200; ++i) seen.insert(controller.ChooseAttack(XTrigger_BossExecController::kStages[c.row]));
        EXPECT_EQ(seen, c.kinds) << c.name;
    }
    // Row 1 (holding choice 4), with nothing but the holding attack to choose: 4 comes one
    // time in four, 1 the other three.
    g_GameItemEnv.ClearLevelItems();
    g_PlayerHandler = nullptr;
    g_PlayerItem = nullptr;
    for (int i = 0; i < 2; ++i) ListItem(&XItemHandler_AI_Character::s_Class);
    ListItem(&XItemHandler_BossExecBomb::s_Class);
    XTrigger_BossExecController controller;
    int fours = 0, ones = 0;
    for (int i = 0; i < 2000; ++i) {
        const int32_t kind = controller.ChooseAttack(XTrigger_BossExecController::kStages[1]);
        fours += kind == 4 ? 1 : 0;
        ones += kind == 1 ? 1 : 0;
    }
    EXPECT_EQ(fours + ones, 2000);
    EXPECT_NEAR(fours, 500, 150);
    // Row 0 without characters and without a player: 3, 2 and three copies of the holding
    // attack 1 are drawn evenly, so 1 comes three times in five.
    g_GameItemEnv.ClearLevelItems();
    int counts[7] = {};
    for (int i = 0; i < 3000; ++i) {
        const int32_t kind = controller.ChooseAttack(XTrigger_BossExecController::kStages[0]);
        ASSERT_GE(kind, 0);
        ASSERT_LT(kind, 7);
        ++counts[kind];
    }
    EXPECT_EQ(counts[1] + counts[2] + counts[3], 3000);
    EXPECT_NEAR(counts[1], 1800, 100);
    EXPECT_NEAR(counts[2], 600, 100);
    EXPECT_NEAR(counts[3], 600, 100);
}

TEST_F(BossTriggerTest, FightStartsWithItsPartsOnlyOnce)
{
    XTrigger_BossExecController* c = BuildFight(3);
    ASSERT_NE(Part(1), nullptr);
    EXPECT_EQ(Send(c, KWTrigger::MSG_OFF), KWTrigger::kNothing);  // not running: nothing to stop
    EXPECT_EQ(Send(c, KWTrigger::MSG_ON), 0x10000000u);
    EXPECT_EQ(c->m_Active, 1);
    ASSERT_EQ(c->GetPartCount(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(c->GetPart(i), Part(i + 1));
        EXPECT_EQ(Part(i + 1)->m_ChildIndex, i);
        EXPECT_EQ(Part(i + 1)->m_PartState, XItemHandler_BossExec::STATE_BOUND);
    }
    Part(1)->m_ChildIndex = 7;
    EXPECT_EQ(Send(c, KWTrigger::MSG_ON), KWTrigger::kNothing);  // running: no second gathering
    EXPECT_EQ(Part(1)->m_ChildIndex, 7);
    EXPECT_EQ(c->GetPartCount(), 3);
    // 0x10 closes the parts and shows the boss bar.
    hud.m_SuspendedMask = XHud::kBossBar;
    Send(c, XTrigger_BossExecController::kMsgWake);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(Part(i)->m_PartState, XItemHandler_BossExec::STATE_CLOSING);
        EXPECT_EQ(Part(i)->m_RequestedAnim, int32_t(XItemHandler_BossExec::kAnimClose));
    }
    EXPECT_EQ(hud.m_SuspendedMask & XHud::kBossBar, 0u);
    EXPECT_EQ(Send(c, KWTrigger::MSG_OFF), 0x20000000u);
    EXPECT_EQ(c->m_Active, 0);
    EXPECT_EQ(c->GetPartCount(), 0);
}

TEST_F(BossTriggerTest, FightWithoutPartsIsRefused)
{
    TriggerTableBuilder table;
    table.Add(TriggerSpec().Row(kBossRowController).Target(0, 1).Target(1, 2));
    table.Add(TriggerSpec().Row(kBossRowPart).Entity(int32_t(kDeviceScript)));  // never activated: no item
    table.Add(TriggerSpec().Row(kRowRecording));
    BuildBoss(table);
    auto* c = At<XTrigger_BossExecController>(0);
    EXPECT_EQ(Send(c, KWTrigger::MSG_ON), KWTrigger::kNothing);
    EXPECT_EQ(c->m_Active, 0);
}

TEST_F(BossTriggerTest, PartItemIsMadeOrDeleted)
{
    // A script entity: the part with its physics, lists and words.
    auto* part = Build<XTrigger_BossExecutive>(TriggerSpec().Row(kBossRowPart).Entity(int32_t(kDeviceScript)));
    part->Activate();
    XItem* item = part->GetItem();
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(IsKindOf(item->m_pHandler, &XItemHandler_BossExec::s_Class));
    auto* physics = static_cast<XItemPhysics*>(item->m_pPhysics);
    ASSERT_NE(physics, nullptr);
    EXPECT_EQ(physics->m_Flags & 0x7, 0x7);
    EXPECT_NE(physics->m_GameFlags & XItemPhysics::GAME_HEAVY, 0u);
    EXPECT_EQ(item->m_GameListMask, 0x804u);
    EXPECT_EQ(item->m_HandlerWords[0], 4);
    EXPECT_EQ(item->m_HandlerWords[1], 15);
    EXPECT_NE(part->m_State & KWTrigger::STATE_ITEM_ACTIVE, 0u);
    // The script first, added still; the turret's skeleton hidden but running (its
    // animations post their ends from the start), at 1.5.
    auto* handler = static_cast<XItemHandler_BossExec*>(item->m_pHandler);
    KWItemAnimator* script = item->GetFirstAnimator();
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(static_cast<KWItemAnimator*>(handler->GetScriptAnimator()), script);
    EXPECT_EQ(script->m_Flags & KWPlacementItem::FLAG_ACTIVE, 0);
    int scripts = 0;
    for (KWItemAnimator* a = script; a; a = a->GetNextAnimator()) scripts += a->m_GeoRef.m_Code == kDeviceScript;
    EXPECT_EQ(scripts, 1);
    KWItemAnimator_Anim* turret = handler->GetSkeletalAnimator();
    ASSERT_NE(turret, nullptr);
    EXPECT_EQ(turret->m_Flags & (KWPlacementItem::FLAG_VISIBLE | KWPlacementItem::FLAG_ACTIVE),
              KWPlacementItem::FLAG_ACTIVE);
    EXPECT_EQ(turret->m_Scale.x, 1.5f);
    EXPECT_EQ(turret->m_Scale.z, 1.5f);
    part->Activate();  // has its item: nothing
    EXPECT_EQ(part->GetItem(), item);

    // An entity the file does not hold gives no model: the part goes at once.
    auto* failing = Build<XTrigger_BossExecutive>(TriggerSpec().Row(kBossRowPart).Entity(0x04000099));
    failing->Activate();
    EXPECT_EQ(failing->GetItem(), nullptr);
    EXPECT_EQ(failing->m_State & KWTrigger::STATE_ITEM_ACTIVE, 0u);
    for (KWListNode* n = g_GameItemEnv.GetMainList().m_pFirst; n; n = n->m_pNext)
        EXPECT_EQ(KWItem::FromListNode(n), static_cast<KWItem*>(item));  // only the first part's

    // A skin file that is not there, or one without the turret's skeleton, is refused.
    EXPECT_FALSE(handler->SetSkin(0x010000FE));
    EXPECT_FALSE(handler->SetSkin(kLevel));
    EXPECT_TRUE(HeapIsConsistent(*g_CurrentHeap));
}

// One decision every 30 frame units: the first ready part opens with the row's delays; a
// holding attack sets the part's busy bit, which the part clears again.
TEST_F(BossTriggerTest, AttackStepPaceAndBusyBit)
{
    XTrigger_BossExecController* c = BuildFight(3);
    ASSERT_EQ(Send(c, KWTrigger::MSG_ON), 0x10000000u);
    ListItem(&XItemHandler_AI_Character::s_Class);  // row 0's character: only holding attack 1 is offered
    for (int i = 1; i <= 3; ++i) Part(i)->m_PartState = XItemHandler_BossExec::STATE_READY;
    g_FrameRate.frameFactor = 2.0f;
    Steps(c, 15);  // 30 units: not yet past 30
    EXPECT_EQ(PartsIn(3, XItemHandler_BossExec::STATE_OPENING), 0);
    Steps(c, 1);
    ASSERT_EQ(PartsIn(3, XItemHandler_BossExec::STATE_OPENING), 1);
    EXPECT_EQ(c->m_AttackTimer, 0.0f);
    int opened = -1;
    for (int i = 0; i < 3; ++i)
        if (Part(i + 1)->m_PartState == XItemHandler_BossExec::STATE_OPENING) opened = i;
    ASSERT_GE(opened, 0);
    EXPECT_EQ(Part(opened + 1)->m_Mode, 1);
    EXPECT_EQ(Part(opened + 1)->m_OpenLimit, 180.0f);
    EXPECT_EQ(c->m_BusyMask, 1u << opened);
    c->ClearChildBit(Part(opened + 1));
    EXPECT_EQ(c->m_BusyMask, 0u);
}

// The attack step's random draws: the choice's draw and one index per try; four tries when
// no part is ready, one when the first try opens a part (a turret then draws its skin and
// its open time).
TEST_F(BossTriggerTest, AttackStepTriesFourTimes)
{
    XTrigger_BossExecController* c = BuildFight(2);
    ASSERT_EQ(Send(c, KWTrigger::MSG_ON), 0x10000000u);
    ListItem(&XItemHandler_AI_Character::s_Class);
    const auto drawsOfOneDecision = [&] {
        g_Random.Seed(777);
        c->m_AttackTimer = 30.5f;
        c->ProcessKind();
        KWRandom replay(777);
        for (int n = 0; n < 10; ++n) {
            if (replay.GetState() == g_Random.GetState()) return n;
            replay.Next();
        }
        return -1;
    };
    EXPECT_EQ(drawsOfOneDecision(), 1 + 4);  // parts bound, not ready: four tries, none opens
    Part(1)->m_PartState = Part(2)->m_PartState = XItemHandler_BossExec::STATE_READY;
    EXPECT_EQ(drawsOfOneDecision(), 1 + 1 + 2);
    EXPECT_EQ(PartsIn(2, XItemHandler_BossExec::STATE_OPENING), 1);
}

// The eighth hit sends 0x101 to the cut-scene behind the controller's links and ends the
// fight: pickups on list 8 are collected, characters explode and go, bombs explode; the
// boss bar is put away.
TEST_F(BossTriggerTest, EighthHitEndsTheFight)
{
    XTrigger_BossExecController* c = BuildFight(2);
    auto* cutscene = At<BossTestCutscene>(4);
    EXPECT_EQ(c->FindNextCutscene(), cutscene);
    ASSERT_EQ(Send(c, KWTrigger::MSG_ON), 0x10000000u);
    XItem* pickup = ListItem(&XItemHandler_Pickup::s_Class);
    XItem* character = ListItem(&XItemHandler_AI_Character::s_Class);
    XItem* bomb = ListItem(&XItemHandler_BossExecBomb::s_Class);
    hud.m_ExistingMask = XHud::kBossBar;
    for (int i = 0; i < 7; ++i) EXPECT_TRUE(c->RegisterHit(Part(1)));
    EXPECT_EQ(c->m_Active, 1);
    EXPECT_TRUE(cutscene->got.empty());
    c->RegisterHit(Part(2));
    EXPECT_EQ(c->m_Hits, 8);
    ASSERT_EQ(cutscene->got.size(), 1u);
    EXPECT_EQ(cutscene->got[0].first, 0x101u);
    EXPECT_EQ(cutscene->got[0].second, c);
    EXPECT_EQ(c->m_Active, 0);
    EXPECT_EQ(c->GetPartCount(), 0);
    EXPECT_NE(static_cast<XItemHandler_Pickup*>(pickup->m_pHandler)->m_PickupFlags &
                  XItemHandler_Pickup::PICKUP_COLLECTED, 0);
    EXPECT_TRUE(character->IsKilled());
    EXPECT_TRUE(bomb->IsKilled());
    EXPECT_NE(hud.m_SuspendedMask & XHud::kBossBar, 0u);
}

// A part item that goes mid-fight takes its handler with it: the steps skip it. A restore
// mid-fight resets the controller as its placement does.
TEST_F(BossTriggerTest, PartLostMidFightAndRestore)
{
    XTrigger_BossExecController* c = BuildFight(2);
    ASSERT_EQ(Send(c, KWTrigger::MSG_ON), 0x10000000u);
    ListItem(&XItemHandler_AI_Character::s_Class);
    XItem* lost = manager.GetTrigger(1)->GetItem();
    g_GameItemEnv.RemoveItem(lost);
    delete lost;
    EXPECT_EQ(c->GetPart(0), nullptr);
    Part(2)->m_PartState = XItemHandler_BossExec::STATE_READY;
    Send(c, XTrigger_BossExecController::kMsgWake);
    EXPECT_EQ(Part(2)->m_PartState, XItemHandler_BossExec::STATE_READY);  // only a bound part closes
    for (int i = 0; i < 20; ++i) {
        c->m_AttackTimer = 31.0f;
        c->ProcessKind();
    }
    EXPECT_EQ(Part(2)->m_PartState, XItemHandler_BossExec::STATE_OPENING);  // only the remaining part
    c->m_Hits = 5;
    c->ResetAfterRestore();
    EXPECT_EQ(c->m_Active, 0);
    EXPECT_EQ(c->m_Hits, 0);
    EXPECT_EQ(c->GetPartCount(), 0);
    EXPECT_EQ(Send(c, KWTrigger::MSG_ON), 0x10000000u);
    EXPECT_EQ(c->GetPartCount(), 1);
}

// ----- Corvax -----

TEST_F(BossTriggerTest, CorvaxLivesFromOnToOff)
{
    auto* t = Build<XTrigger_BossCorvax>(TriggerSpec().Row(kBossRowCorvax).Param(0, kBossCorvaxPath).At(5, 0, 0));
    // Without its file: no boss, but the trigger still activates.
    EXPECT_EQ(Send(t, KWTrigger::MSG_ON), KWTrigger::kNothing);
    EXPECT_EQ(t->GetItem(), nullptr);
    EXPECT_NE(t->m_State & KWTrigger::STATE_ITEM_ACTIVE, 0u);
    Send(t, KWTrigger::MSG_OFF);
    EXPECT_EQ(t->m_State & KWTrigger::STATE_ITEM_ACTIVE, 0u);

    MountBossFiles();
    for (int band = 0; band < 4; ++band) t->UpdateRange(band, 0.0f);  // distance makes nothing
    EXPECT_EQ(t->GetItem(), nullptr);
    Send(t, KWTrigger::MSG_ON);
    XItem* item = t->GetItem();
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(IsKindOf(item->m_pHandler, &XItemHandler_Boss_Corvax::s_Class));
    EXPECT_FALSE(IsKindOf(item->m_pHandler, &XItemHandler_Character::s_Class));
    EXPECT_EQ(item->m_HandlerWords[0], 5);
    EXPECT_EQ(item->m_HandlerWords[1], 17);
    EXPECT_EQ(item->m_GameListMask, 2u);
    EXPECT_NE(item->m_Flags & KWPlacementItem::FLAG_POST_UPDATE, 0);
    EXPECT_EQ(item->m_Position.x, 5.0f);
    auto* physics = item->m_pPhysics;
    ASSERT_TRUE(IsKindOf(physics, &XItemPhysics_Character::s_Class));
    EXPECT_EQ(static_cast<XItemPhysics*>(physics)->m_Flags & 0x3, 0x3);
    EXPECT_NE(static_cast<XItemPhysics*>(physics)->m_GameFlags & XItemPhysics::GAME_SHAPE_READY, 0u);
    Send(t, KWTrigger::MSG_ON);  // alive: no second boss
    EXPECT_EQ(t->GetItem(), item);
    Send(t, KWTrigger::MSG_OFF);
    EXPECT_TRUE(item->IsKilled());
    EXPECT_EQ(t->m_State & KWTrigger::STATE_ITEM_ACTIVE, 0u);
}

// ----- Sewer boss and cannons -----

class BossSewerTest : public BossTriggerTest {
protected:
    static constexpr HashCode kSewerPath = 0x0B000090;
    // The fight's path lies in a map of the level.
    void SetUp() override
    {
        BossTriggerTest::SetUp();
        MapSpec m = MapSpec::Row(2);
        m.paths = {MapSpec::Path::Through(kSewerPath, {{0, 0, 0}, {2, 0, 0}, {4, 0, 0}, {6, 0, 0}, {8, 0, 0}, {10, 0, 0}})};
        maps = std::make_unique<MapFileFixture>(std::vector<MapSpec>{m});
        ASSERT_TRUE(maps->Linked());
        ASSERT_NE(g_GameItemEnv.AddMap(maps->File(), MapFileFixture::Code(0), nullptr), nullptr);
    }
    void TearDown() override
    {
        BossTriggerTest::TearDown();
        g_GameItemEnv.ReleaseMaps();
        maps.reset();
    }
    // The sewer boss (at `sewerAt`) linked to `cannons` cannons (word 0 = 2), placed after
    // it or, with cannonsFirst, before it.
    XTrigger_BossSewer* BuildSewer(int cannons, bool cannonsFirst = false)
    {
        TriggerTableBuilder table;
        const int sewerAt = cannonsFirst ? cannons : 0, first = cannonsFirst ? 0 : 1;
        TriggerSpec sewer = TriggerSpec().Row(kBossRowSewer).Param(0, kSewerPath);
        for (int i = 0; i < cannons; ++i) sewer.Target(i, first + i);
        if (!cannonsFirst) table.Add(sewer);
        for (int i = 0; i < cannons; ++i)
            table.Add(TriggerSpec().Row(kBossRowCanon).Param(0, 2).Entity(int32_t(kDeviceScript)));
        if (cannonsFirst) table.Add(sewer);
        BuildBoss(table);
        for (int i = 0; i < cannons; ++i) manager.GetTrigger(first + i)->Activate();
        return At<XTrigger_BossSewer>(sewerAt);
    }

    std::unique_ptr<MapFileFixture> maps;
};

TEST_F(BossSewerTest, SpawnsOnceAndLatched)
{
    XTrigger_BossSewer* t = BuildSewer(0);
    EXPECT_NE(t->m_State & KWTrigger::STATE_LATCHED, 0u);
    t->Activate();  // no file yet: tried again later
    EXPECT_EQ(t->GetItem(), nullptr);
    MountBossFiles();
    // The boss appears where its trigger stands, turned as the trigger is.
    t->m_Position = {3, 1, -2, 1};
    t->m_Rotation = {0, 1.25f, 0, 0};
    t->Activate();
    XItem* item = t->GetItem();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->m_Position.x, 3.0f);
    EXPECT_EQ(item->m_Position.y, 1.0f);
    EXPECT_EQ(item->m_Position.z, -2.0f);
    EXPECT_EQ(item->m_Rotation.x, 0.0f);
    EXPECT_EQ(item->m_Rotation.y, 1.25f);
    EXPECT_EQ(item->m_Rotation.z, 0.0f);
    XItemHandler_BossSewer* boss = t->GetHandler();
    ASSERT_NE(boss, nullptr);
    EXPECT_EQ(app.m_pSewerBoss, boss);
    EXPECT_EQ(item->m_GameListMask, 0x802u);
    EXPECT_EQ(item->m_HandlerWords[0], 1);
    EXPECT_EQ(item->m_HandlerWords[1], 20);
    auto* physics = static_cast<XItemPhysics*>(item->m_pPhysics);
    ASSERT_TRUE(IsKindOf(physics, &XItemPhysics_Character::s_Class));
    EXPECT_EQ(physics->m_Flags & 0x3, 0);
    EXPECT_EQ(boss->m_IgnoresRegion, 0);  // spawned without a character trigger
    t->Activate();
    EXPECT_EQ(t->GetItem(), item);
    EXPECT_EQ(t->m_State & KWTrigger::STATE_ITEM_ACTIVE, 0u);  // the base activation never runs
}

// 0x100 answers 0x10000000 only when the fight starts (five cannons, none running); 0x200
// ends only a running fight; 0x1000 sends the boss back to its machine.
TEST_F(BossSewerTest, FightMessages)
{
    MountBossFiles();
    XTrigger_BossSewer* four = BuildSewer(4);
    EXPECT_EQ(Send(four, KWTrigger::MSG_ON), KWTrigger::kNothing);  // spawned, but four cannons refuse
    ASSERT_NE(four->GetHandler(), nullptr);
    EXPECT_EQ(four->GetHandler()->m_State, XItemHandler_BossSewer::STATE_INIT);
    EXPECT_EQ(At<XTrigger_BossSewerCanon>(1)->m_pBossTrigger, nullptr);

    XTrigger_BossSewer* t = BuildSewer(5);
    EXPECT_EQ(Send(t, KWTrigger::MSG_OFF), 0x20000000u);  // no fight to end
    hud.m_SuspendedMask = XHud::kBossBar;
    EXPECT_EQ(Send(t, KWTrigger::MSG_ON), 0x10000000u);
    XItemHandler_BossSewer* boss = t->GetHandler();
    ASSERT_NE(boss, nullptr);
    EXPECT_EQ(boss->m_State, XItemHandler_BossSewer::STATE_GOTO_MACHINE);
    EXPECT_EQ(hud.m_SuspendedMask & XHud::kBossBar, 0u);
    for (int i = 1; i <= 5; ++i) {
        auto* cannon = At<XTrigger_BossSewerCanon>(i);
        EXPECT_EQ(cannon->m_pBossTrigger, t);
        EXPECT_EQ(cannon->GetHandler()->canonState, XItemHandler_BossSewerCanon::CANON_RESET);
        EXPECT_EQ(cannon->GetTargetHandler(), boss);
        EXPECT_EQ(cannon->m_pItem->m_Priority, 20);  // its update priority
    }
    EXPECT_EQ(Send(t, KWTrigger::MSG_ON), KWTrigger::kNothing);  // already running
    Send(t, KWTrigger::MSG_RESET);
    EXPECT_EQ(boss->m_State, XItemHandler_BossSewer::STATE_GOTO_MACHINE_AFTER_HIT);
    EXPECT_EQ(Send(t, KWTrigger::MSG_OFF), 0x20000000u);
    EXPECT_EQ(boss->m_State, XItemHandler_BossSewer::STATE_INIT);
    EXPECT_TRUE(t->GetItem()->IsKilled()) << "the end removes every AI character, the boss too";
}

// The player's cannon (word 0 = 1) is in the player's lists and fires on any message; a
// fight cannon has no lists and ignores messages.
TEST_F(BossSewerTest, CannonKinds)
{
    TriggerTableBuilder table;
    table.Add(TriggerSpec().Row(kBossRowCanon).Param(0, 1).Entity(int32_t(kDeviceScript)));
    table.Add(TriggerSpec().Row(kBossRowCanon).Param(0, 0).Entity(int32_t(kDeviceScript)));
    BuildBoss(table);
    auto* player = At<XTrigger_BossSewerCanon>(0);
    auto* fight = At<XTrigger_BossSewerCanon>(1);
    player->Activate();
    fight->Activate();
    ASSERT_NE(player->GetHandler(), nullptr);
    ASSERT_NE(fight->GetHandler(), nullptr);
    EXPECT_EQ(player->GetItem()->m_GameListMask, 0x804u);
    EXPECT_EQ(fight->GetItem()->m_GameListMask, 0x4u);
    EXPECT_EQ(player->GetItem()->m_CategoryMask, 3u);  // environment lists 0 and 1
    EXPECT_EQ(fight->GetItem()->m_CategoryMask, 0u);
    EXPECT_EQ(player->GetHandler()->m_IsPlayerCanon, 1);
    EXPECT_EQ(fight->GetHandler()->m_IsPlayerCanon, 0);
    EXPECT_EQ(player->GetHandler()->canonState, XItemHandler_BossSewerCanon::CANON_ARMED);
    EXPECT_EQ(player->GetInteractionKind(), 7);
    EXPECT_EQ(Send(player, KWTrigger::MSG_OFF), KWTrigger::kNothing);
    EXPECT_EQ(player->GetHandler()->canonState, XItemHandler_BossSewerCanon::CANON_FIRING);
    EXPECT_EQ(player->GetHandler()->m_FireTime, 5.0f);
    EXPECT_EQ(player->GetHandler()->m_HoldTime, 1.3f);
    Send(fight, KWTrigger::MSG_ON);
    EXPECT_EQ(fight->GetHandler()->canonState, XItemHandler_BossSewerCanon::CANON_ARMED);
    EXPECT_EQ(fight->GetTargetHandler(), nullptr);
    fight->ResetCanon();
    EXPECT_EQ(fight->GetHandler()->canonState, 0);
    fight->ArmCanon();
    EXPECT_EQ(fight->GetHandler()->canonState, 1);
    fight->FireCanon();
    EXPECT_EQ(fight->GetHandler()->canonState, 2);
}

// The cannon's wait conditions (7 not armed, 8 not firing, 9 a player cannon holding)
// and the player cannon: only the player's hits fire it, and its firing ends after 5 s.
TEST_F(BossSewerTest, CannonConditionsAndPlayerHits)
{
    TriggerTableBuilder table;
    table.Add(TriggerSpec().Row(kBossRowCanon).Param(0, 1).Entity(int32_t(kDeviceScript)));
    table.Add(TriggerSpec().Row(kBossRowCanon).Param(0, 0).Entity(int32_t(kDeviceScript)));
    BuildBoss(table);
    auto* player = At<XTrigger_BossSewerCanon>(0);
    auto* fight = At<XTrigger_BossSewerCanon>(1);
    player->Activate();
    fight->Activate();
    XItemHandler_BossSewerCanon* p = player->GetHandler();
    XItemHandler_BossSewerCanon* f = fight->GetHandler();
    ASSERT_NE(p, nullptr);
    ASSERT_NE(f, nullptr);
    auto ask = [](XItemHandler_BossSewerCanon* h, uint32_t value) {
        return Post(h, Event(XItemHandler_BossSewerCanon::kEventCondition, {value}));
    };
    struct Case {
        int32_t state;
        float hold;
        int armed7, firing8, holding9;
    };
    const Case cases[] = {{0, 0.0f, 1, 1, 0}, {1, 0.0f, 0, 1, 0}, {2, 0.5f, 1, 0, 1}, {2, 0.0f, 1, 0, 0}};
    for (const Case& c : cases) {
        p->canonState = f->canonState = c.state;
        p->m_HoldTime = f->m_HoldTime = c.hold;
        EXPECT_EQ(ask(p, 7), c.armed7) << c.state;
        EXPECT_EQ(ask(p, 8), c.firing8) << c.state;
        EXPECT_EQ(ask(p, 9), c.holding9) << c.state << " " << c.hold;
        EXPECT_EQ(ask(f, 9), 0) << "never for a boss cannon";
    }

    p->canonState = XItemHandler_BossSewerCanon::CANON_ARMED;
    p->m_FireTime = p->m_HoldTime = 0.0f;
    XItemHandler_Player* hero = MakePlayer();
    auto* stranger = static_cast<XItem*>(XItem::Create());
    g_GameItemEnv.AddItemLast(stranger, 0);
    p->m_HitTest.m_pAttacker = stranger;
    p->m_HitTest.m_pIgnored = nullptr;
    EXPECT_FALSE(p->OnHit());
    EXPECT_EQ(p->canonState, XItemHandler_BossSewerCanon::CANON_ARMED);
    f->m_HitTest.m_pAttacker = hero->GetItem();
    EXPECT_FALSE(f->OnHit()) << "a boss cannon ignores the player";
    p->m_HitTest.m_pIgnored = hero->GetItem();
    EXPECT_TRUE(p->OnHit());
    EXPECT_EQ(p->canonState, XItemHandler_BossSewerCanon::CANON_FIRING);
    EXPECT_EQ(p->m_FireTime, 5.0f);
    int frames = 0;
    while (p->canonState == XItemHandler_BossSewerCanon::CANON_FIRING && frames < 1000) {
        p->Update();
        ++frames;
    }
    EXPECT_NEAR(frames, 300, 1);
    EXPECT_LE(p->m_HoldTime, 0.0f);
    f->Activate();
    for (int i = 0; i < 400; ++i) f->Update();
    EXPECT_EQ(f->canonState, XItemHandler_BossSewerCanon::CANON_FIRING) << "the boss's cannon keeps firing";
}

// The boss cannon's volleys: among five AI characters slime only (the count grows);
// fewer give a monster shot one time in four, and always once the count is above 5.
TEST_F(BossSewerTest, VolleysCountTowardsAMonsterShot)
{
    MountBossFiles();
    XTrigger_BossSewer* t = BuildSewer(5);
    ASSERT_EQ(Send(t, KWTrigger::MSG_ON), 0x10000000u);
    XItemHandler_BossSewer* boss = t->GetHandler();
    XItemHandler_BossSewerCanon* cannon = At<XTrigger_BossSewerCanon>(1)->GetHandler();
    std::vector<XItemHandler_AI_Character*> crowd;
    while (g_AIManager.GetCharacterCount() < XItemHandler_BossSewerCanon::kCrowd)
        crowd.push_back(static_cast<XItemHandler_AI_Character*>(XItemHandler_AI_Character::Create()));
    boss->m_MonsterShotCount = 6;
    for (int i = 1; i <= 10; ++i) {
        cannon->FireBossVolley();
        EXPECT_EQ(boss->m_MonsterShotCount, 6 + i);
    }
    for (XItemHandler_AI_Character* c : crowd) {
        c->~XItemHandler_AI_Character();
        MemFree(c);
    }
    cannon->FireBossVolley();
    EXPECT_EQ(boss->m_MonsterShotCount, 0) << "forced after more than five";
    int monsters = 0;
    for (int i = 0; i < 400; ++i) {
        boss->m_MonsterShotCount = 0;
        cannon->FireBossVolley();
        monsters += boss->m_MonsterShotCount == 0;
    }
    EXPECT_GT(monsters, 60);
    EXPECT_LT(monsters, 140);
}

TEST_F(BossSewerTest, FollowLinkChainAlongLink7)
{
    TriggerTableBuilder table;
    table.Add(TriggerSpec().Row(kBossRowSewer).Target(7, 1));
    table.Add(TriggerSpec().Row(kRowRecording).Target(7, 2));
    table.Add(TriggerSpec().Row(kRowRecording));
    BuildBoss(table);
    auto* t = At<XTrigger_BossSewer>(0);
    EXPECT_EQ(t->FollowLinkChain(0), manager.GetTrigger(1));
    EXPECT_EQ(t->FollowLinkChain(1), manager.GetTrigger(2));
    EXPECT_EQ(t->FollowLinkChain(2), nullptr);
}

// Unloading: the boss first clears its cannons' references; cannons first leave the boss
// to skip them, so nothing is written into a freed cannon.
TEST_F(BossSewerTest, UnloadInEitherOrder)
{
    MountBossFiles();
    XTrigger_BossSewer* t = BuildSewer(5);
    ASSERT_EQ(Send(t, KWTrigger::MSG_ON), 0x10000000u);
    manager.m_Triggers[0] = nullptr;
    delete t;
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(At<XTrigger_BossSewerCanon>(i)->m_pBossTrigger, nullptr);
    g_GameItemEnv.ClearLevelItems();
    manager.Clear();

    t = BuildSewer(5, true);
    ASSERT_EQ(Send(t, KWTrigger::MSG_ON), 0x10000000u);
    // The first cannon goes; a block of its size takes its place and is marked.
    KWTrigger* cannon = manager.m_Triggers[0];
    manager.m_Triggers[0] = nullptr;
    delete cannon;
    void* block = MemAlloc(sizeof(XTrigger_BossSewerCanon));
    ASSERT_EQ(block, static_cast<void*>(cannon));
    std::memset(block, 0xAB, sizeof(XTrigger_BossSewerCanon));
    g_GameItemEnv.ClearLevelItems();
    manager.Clear();
    const auto* bytes = static_cast<const uint8_t*>(block);
    size_t untouched = 0;
    while (untouched < sizeof(XTrigger_BossSewerCanon) && bytes[untouched] == 0xAB) ++untouched;
    EXPECT_EQ(untouched, sizeof(XTrigger_BossSewerCanon));
    MemFree(block);
    EXPECT_TRUE(HeapIsConsistent(*g_CurrentHeap));
}

}  // namespace
