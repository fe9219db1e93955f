// The sewer boss fight on the AI arena: the boss (start, hits and stages, the walk, the
// sequence, the taunts, the held script, its end), its cannons' shots (the player
// cannon's the only one that hurts) and the slime puddle's life.
#include "Code/Game/ai/XItemHandler_BossSewer.h"

#include "Code/Game/ai/AI_SewerBoss.h"
#include "Code/Game/ai/XItemHandler_AI_Character.h"
#include "Code/Game/ai/XItemHandler_BossSewerCanon.h"
#include "Code/Game/ai/XItemHandler_SewerSlime.h"
#include "Code/Game/ai/XItemHandler_SlimeProjectile.h"
#include "Code/Game/app/XGameApp.h"
#include "Code/Game/app/XGeoFileHandle.h"
#include "Code/Game/hud/XHud.h"
#include "Code/Game/items/XAttackHitTest.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemHandler_Projectile.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Code/Game/items/XPath.h"
#include "Code/Game/items/XTriggerManager.h"
#include "Code/Game/items/XTrigger_BossSewer.h"
#include "Code/Game/items/XTrigger_BossSewerCanon.h"
#include "Kordwell/anim/KWItemRender_SkinAnim.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/core/KWMemory.h"
#include "Kordwell/math/KWAngle.h"
#include "Kordwell/math/KWRandom.h"
#include "Kordwell/world/KWItemAnimator.h"
#include "Kordwell/world/KWItemEnv.h"
#include "tests/support/GameDataSet.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/RecordingTrigger.h"
#include "tests/support/engine/AIArena.h"
#include "tests/support/engine/AIStateFixture.h"
#include "tests/support/engine/RegisteredGeoFile.h"
#include "tests/support/engine/TestAnimator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <set>
#include <utility>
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

// The four damage overlays a fight starts, worn one per stage.
constexpr HashCode kSewerOverlays[4] = {0x0D000002, 0x0D000003, 0x0D000004, 0x0D000005};

// The sewer boss's own file: the AI character's model that also answers the two taunts
// and wears the damage overlays, the script it holds at its hand and the cannons' slime
// shot.
GeoFileBuilder SewerBossFile()
{
    GeoFileBuilder b(XItemHandler_BossSewer::kFile);
    GameDataSet::AddAICharacterModel(b, {XItemHandler_BossSewer::kTauntAnimA, XItemHandler_BossSewer::kTauntAnimB});
    for (HashCode overlay : kSewerOverlays) {
        GeoFileBuilder::SkinSpec child;
        child.parents = {0xFFFF};
        b.AddEntry(kGeoAnimSkins, overlay, b.AddSkin(0, child));
        b.SetSkinEntry(overlay, {GameDataSet::kPlayerEntity});
    }
    ScriptSpec held;
    held.events = {ScriptSpec::Short(18, 60)};
    b.AddScript(XItemHandler_BossSewer::kHeldScript, held);
    b.AddEntityEntry(XItemHandler_BossSewerCanon::kSlimeEntity, b.AddEntity(0));
    return b;
}

class SewerBossTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(arena.Ready());
        savedHud = g_Hud;
        g_Hud = &hud;
        // After the arena, whose animation cache its anims load into.
        bossFile = std::make_unique<RegisteredGeoFile>(SewerBossFile());
        ASSERT_TRUE(bossFile->linked);
    }
    void TearDown() override
    {
        g_Hud = savedHud;
        DropShots();
        if (characterTable) {
            arena.m_App.m_DataHandles[XGameApp::kCharacterTable].Release();
            characterTable.reset();
        }
        for (XItem* cannon : cannons) Delete(cannon);
        for (XItem* old : arena.m_Items) old->SetOwnerTrigger(nullptr);
        manager.Clear();
        arena.RemoveCharacters();  // before the boss file their animators may use
        bossFile.reset();
    }
    // The boss trigger (0) with `cannons` cannon triggers (1..) on its links 0.., and a
    // link-7 chain of `chain` recording triggers after them; the boss at the machine's
    // grid point, owned by the trigger.
    XItemHandler_BossSewer* Build(int cannons, int chain, HashCode path = kSewerFightPath, KWGeoFile* file = nullptr)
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
            arena.AddCharacter(arena.At(1, 1), &XItemHandler_BossSewer::s_Class, 5, file));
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

    // A cannon item at the point, its breech 1 above it and its muzzle 0.5 higher and 2
    // ahead (+z) (without locators: neither), owned by the trigger when one is given.
    XItemHandler_BossSewerCanon* AddCannon(const KWVector& at, bool player, KWTrigger* owner = nullptr,
                                           bool locators = true)
    {
        auto* item = static_cast<XItem*>(XItem::Create());
        auto* cannon = static_cast<XItemHandler_BossSewerCanon*>(XItemHandler_BossSewerCanon::Create());
        item->SetHandler(cannon);
        item->m_Position = {at.x, at.y, at.z, 1};
        if (locators) {
            using Canon = XItemHandler_BossSewerCanon;
            item->AddAnimator(TestAnimator::MakeSphereLocator(Canon::kBreech, 0.1f, {0, 1, 0, 0}));
            item->AddAnimator(TestAnimator::MakeSphereLocator(Canon::kMuzzle, 0.1f, {0, 1.5f, 2, 0}));
        }
        g_GameItemEnv.AddItemLast(item, 0);
        cannon->m_IsPlayerCanon = player ? 1 : 0;
        item->SetOwnerTrigger(owner);
        cannons.push_back(item);
        return cannon;
    }
    // The shots in flight (game list 6).
    static std::vector<XItem*> Shots()
    {
        std::vector<XItem*> shots;
        KWList* list = g_GameItemEnv.GetGameList(6);
        for (KWListNode* node = list ? list->m_pFirst : nullptr; node; node = node->m_pNext)
            if (XItem* item = XItem::FromGameNode(node);
                item && IsKindOf(item->m_pHandler, &XItemHandler_Projectile::s_Class))
                shots.push_back(item);
        return shots;
    }
    static void DropShots()
    {
        for (XItem* shot : Shots()) Delete(shot);
    }
    static void Delete(XItem* item)
    {
        if (KWItemEnv* env = KWItemEnv::GetInstance()) env->RemoveItem(item);
        delete item;
    }

    // The character table: type 5's rows (24 bytes each), row 21 naming the boss's file,
    // opened as the application's character table until the test ends.
    void OpenCharacterTable()
    {
        constexpr HashCode kTableFile = 0x01000024, kTableEntity = 0x14000005;
        std::vector<uint8_t> rows(22 * 24, 0);
        const uint32_t file = XItemHandler_BossSewer::kFile;
        std::memcpy(&rows[21 * 24], &file, 4);
        GeoFileBuilder b(kTableFile);
        b.AddEntry(kGeoType20, kTableEntity, b.AddItemList(0, {GeoFileBuilder::DataItem{true, 22, rows}}));
        characterTable = std::make_unique<RegisteredGeoFile>(b);
        ASSERT_TRUE(characterTable->linked);
        ASSERT_TRUE(arena.m_App.m_DataHandles[XGameApp::kCharacterTable].Open(kTableFile, kTableEntity, false));
    }

    static inline uint16_t s_SewerSequence = 100;
    AIArena arena{8, false, {1, 0, -4, 0}, SewerFightPaths()};
    std::unique_ptr<RegisteredGeoFile> bossFile;
    std::unique_ptr<RegisteredGeoFile> characterTable;
    XTriggerManager manager;
    XTrigger_BossSewer* trigger = nullptr;
    XHud hud;
    XHud* savedHud = nullptr;
    std::vector<XItem*> cannons;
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
    boss->m_MonsterShotCount = 4;
    hud.m_SuspendedMask = 0x200;  // the boss bar (0x200), put away before
    ASSERT_TRUE(boss->StartFight(trigger));
    EXPECT_EQ(hud.m_SuspendedMask & 0x200u, 0u) << "the boss bar shown";
    EXPECT_EQ(boss->m_MonsterShotCount, 0);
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
            if (expected && !got.empty()) { EXPECT_EQ(got[0].message, XItemHandler_BossSewer::kStageMessage); }
            Chain(5, i)->messages.clear();
        }
    }
    // A boss that has lost its trigger still dies at the last hit, with no message.
    boss->GetItem()->SetOwnerTrigger(nullptr);
    boss->m_HealthByte = 1;
    boss->m_State = XItemHandler_BossSewer::STATE_GOTO_CANON;
    ASSERT_TRUE(CanonHit(boss));
    EXPECT_EQ(boss->m_State, XItemHandler_BossSewer::STATE_DEAD);
    boss->GetItem()->SetOwnerTrigger(trigger);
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

// A plain counted hit makes the boss flinch towards the shot: struck from 2 ahead (+z) by
// a shot flying at it (yaw pi), it turns from 1 radian to face the shot (yaw 0) at its
// hit turn rate (25.13 a second: within a few frames), without fleeing: the heading its
// walk wants is left alone.
TEST_F(SewerBossTest, FlinchTurnsToFaceTheShot)
{
    XItemHandler_BossSewer* boss = Build(5, 0);
    ASSERT_TRUE(boss->StartFight(trigger));
    XItem* item = boss->GetItem();
    item->m_Rotation.y = 1.0f;
    boss->m_DesiredHeading = 0.5f;
    XItem shot;
    shot.m_Position = item->m_Position + KWVector{0, 0, 2, 0};
    shot.m_Rotation.y = std::numbers::pi_v<float>;
    boss->m_State = XItemHandler_BossSewer::STATE_GOTO_CANON;
    boss->m_HitTest.m_Flags = XItemHandler_BossSewer::kCanonHitFlag;
    boss->m_HitTest.m_Sequence = ++s_SewerSequence;
    boss->m_HitTest.m_pAttacker = &shot;
    boss->m_HitTest.m_pIgnored = nullptr;
    ASSERT_TRUE(boss->OnHit());
    ASSERT_EQ(boss->m_State, XItemHandler_BossSewer::STATE_HIT);
    for (int frame = 0; frame < 6; ++frame) boss->m_MainList.Update();
    EXPECT_NEAR(AngleDelta(0.0f, item->m_Rotation.y), 0.0f, 1e-4f) << item->m_Rotation.y;
    EXPECT_FLOAT_EQ(boss->m_DesiredHeading, 0.5f);
    boss->m_HitTest.m_pAttacker = nullptr;
}

// Walking back to the machine stops the damage overlay of the health reached: 8, 6, 4 and
// 2 stop the first to the fourth; other healths stop none.
TEST_F(SewerBossTest, ReturnStopsTheMatchingOverlay)
{
    XItemHandler_BossSewer* boss = Build(5, 0);
    ASSERT_NE(boss, nullptr);
    const std::pair<uint8_t, int> cases[] = {{8, 0}, {6, 1}, {4, 2}, {2, 3}, {10, -1}, {5, -1}, {1, -1}};
    for (const auto& [health, stopped] : cases) {
        boss->m_ChildSkins.ClearGrowableArray(false);
        for (HashCode overlay : XItemHandler_BossSewer::kOverlays) boss->m_ChildSkins.Add(overlay);
        boss->m_HealthByte = health;
        boss->m_State = XItemHandler_BossSewer::STATE_HIT_STAGE1;
        boss->ReturnToMachine();
        EXPECT_EQ(boss->m_State, XItemHandler_BossSewer::STATE_GOTO_MACHINE_AFTER_HIT);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(boss->m_ChildSkins.Find(XItemHandler_BossSewer::kOverlays[i]) >= 0, i != stopped)
                << int(health) << " overlay " << i;
    }
    boss->m_ChildSkins.ClearGrowableArray(false);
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
        if (!c.arrives) { EXPECT_EQ(brain->m_Arrived, 1) << "within the radius, not aligned"; }
        const int32_t arrived = c.target ? XItemHandler_BossSewer::STATE_FIRING_CANON
                                         : XItemHandler_BossSewer::STATE_ACTIVATE_MACHINE;
        EXPECT_EQ(boss->m_State == arrived, c.arrives) << c.target << " " << c.offDegrees;
        EXPECT_EQ(brain->m_Target == -1, c.arrives) << c.target << " " << c.offDegrees;
    }
}

// On the mesh the boss takes its mesh, triangle and region, and its physics flag 0x2 is
// set; off the mesh it has none and the flag stays clear.
TEST_F(SewerBossTest, FindsItsMeshAndFreesItsPhysicsOnIt)
{
    XItemHandler_BossSewer* boss = Build(5, 0);
    ASSERT_NE(boss, nullptr);
    XItemPhysics* physics = AIArena::Physics(boss);
    for (const bool onMesh : {true, false}) {
        boss->GetItem()->m_Position = onMesh ? arena.At(3.25f, 3.5f) : arena.At(30.0f, 30.0f);
        physics->m_Flags &= uint16_t(~0x2u);
        boss->m_NavMesh = 0;
        boss->FindNavMesh();
        EXPECT_EQ(boss->m_NavMesh, onMesh ? int32_t(AIArena::kMeshPlacer) : 0) << onMesh;
        EXPECT_EQ(boss->m_Triangle >= 0, onMesh) << onMesh;
        EXPECT_EQ((physics->m_Flags & 0x2) != 0, onMesh) << onMesh;
    }
}

// The fight starts all four damage overlays together.
TEST_F(SewerBossTest, StartWearsEveryDamageOverlay)
{
    XItemHandler_BossSewer* boss = Build(5, 0, kSewerFightPath, bossFile->image.GeoFile());
    ASSERT_NE(boss, nullptr);
    ASSERT_TRUE(boss->StartFight(trigger));
    EXPECT_EQ(boss->m_ChildSkins.GetCount(), 4);
    for (HashCode overlay : kSewerOverlays) EXPECT_GE(boss->m_ChildSkins.Find(overlay), 0) << std::hex << overlay;
}

// Each time the machine is worked one of five orders is drawn (random mod 5), and the
// boss walks to the cannons in that order: every cannon once.
TEST_F(SewerBossTest, EachDrawnSequenceVisitsTheCannonsInItsOrder)
{
    const int32_t orders[5][5] = {{0, 2, 4, 1, 3}, {1, 3, 2, 4, 0}, {2, 0, 3, 1, 4}, {3, 0, 4, 1, 2}, {4, 3, 2, 0, 1}};
    XItemHandler_BossSewer* boss = Build(5, 0);
    ASSERT_TRUE(boss->StartFight(trigger));
    std::set<uint32_t> drawn;
    for (uint32_t k = 1; k <= 40 && drawn.size() < 5; ++k) {
        g_Random.Seed(k * 0x9E3779B9u);
        KWRandom copy = g_Random;
        const uint32_t row = copy.Next() % 5;
        drawn.insert(row);
        boss->m_State = XItemHandler_BossSewer::STATE_ACTIVATE_MACHINE;
        Post(boss, XItemHandler_AI_Character::kEventAttackRecord);
        for (int i = 0; i < 5; ++i) {
            ASSERT_EQ(boss->m_State, XItemHandler_BossSewer::STATE_GOTO_CANON) << row << " " << i;
            EXPECT_EQ(boss->m_pBrain->m_Target, orders[row][i] + 1) << "order " << row << " cannon " << i;
            boss->m_State = XItemHandler_BossSewer::STATE_FIRING_CANON;
            Post(boss, XItemHandler_AI_Character::kEventAttackRecord);
        }
        EXPECT_EQ(boss->m_State, XItemHandler_BossSewer::STATE_GOTO_MACHINE);
    }
    EXPECT_EQ(drawn.size(), 5u);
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


// The player cannon's shot carries hit flag 0x1000 and counts on the boss; the boss
// cannon's own shot (the boss its owner, without the flag) does not.
TEST_F(SewerBossTest, OnlyThePlayerCannonsShotHurts)
{
    XItemHandler_BossSewer* boss = Build(5, 0, kSewerFightPath, bossFile->image.GeoFile());
    ASSERT_NE(boss, nullptr);
    ASSERT_TRUE(boss->StartFight(trigger));
    XItem* bossItem = boss->GetItem();
    SetItemListMask(bossItem, 1u << XAttackHitTest::kHittableList);
    // The hit shape an attack tests (locator 0x10000010), round the boss's body.
    bossItem->AddAnimator(TestAnimator::MakeSphereLocator(0x10000010, 1.0f, {0, 1.0f, 0, 0}));
    XItemHandler_BossSewerCanon* fight = AddCannon(arena.At(5, 5), false, manager.GetTrigger(1));
    XItemHandler_BossSewerCanon* player = AddCannon(arena.At(6, 5), true);
    ASSERT_EQ(fight->GetBoss(), boss);
    EXPECT_EQ(player->GetBoss(), nullptr);
    // A shot put where the boss stands, one frame of its own.
    const auto strike = [&](XItem* shot) {
        shot->m_Position = bossItem->m_Position + KWVector{0, 1, 0, 0};
        static_cast<XItemHandler_Projectile*>(shot->m_pHandler)->Update();
    };
    boss->m_State = XItemHandler_BossSewer::STATE_GOTO_CANON;
    ASSERT_TRUE(fight->FireSlimeShot(true, false));
    ASSERT_EQ(Shots().size(), 1u);
    strike(Shots()[0]);
    EXPECT_EQ(boss->m_HealthByte, 10);
    EXPECT_EQ(boss->m_State, XItemHandler_BossSewer::STATE_GOTO_CANON);
    DropShots();

    const auto fire = AIStateEvent(XItemHandler_BossSewerCanon::kEventFire);
    EXPECT_EQ(player->HandleEvent(fire.data(), 0, nullptr), 0);
    ASSERT_EQ(Shots().size(), 1u) << "one shot";
    XItem* shot = Shots()[0];
    strike(shot);
    EXPECT_EQ(boss->m_HealthByte, 9);
    EXPECT_EQ(boss->m_State, XItemHandler_BossSewer::STATE_HIT);
    EXPECT_TRUE(shot->IsKilled()) << "spent on the boss";
}

// The shots from breech to muzzle: the player cannon's along the barrel at 19 + random,
// no owner, radius 0.3, range value 26, hit flags 0x1000; the boss cannon's turned up to
// 8 degrees either way (its slope kept) at 19 + 2 x random, range value 25 + 5 x random,
// the boss its owner, radius 0.4, hit flags 0x40000. Both live 20 and explode as kind
// 0x5200001b, with the next attack sequence numbers. Without the locators, no shot.
TEST_F(SewerBossTest, CannonShotParameters)
{
    XItemHandler_BossSewer* boss = Build(5, 0, kSewerFightPath, bossFile->image.GeoFile());
    ASSERT_NE(boss, nullptr);
    ASSERT_TRUE(boss->StartFight(trigger));
    XItemHandler_BossSewerCanon* fight = AddCannon(arena.At(5, 5), false, manager.GetTrigger(1));
    XItemHandler_BossSewerCanon* player = AddCannon(arena.At(6, 5), true);
    struct Kind {
        const char* name;
        XItemHandler_BossSewerCanon* cannon;
        float speed[2], range[2], spread, radius;
        uint32_t flags;
        XItem* owner;
    } const kinds[] = {
        {"player", player, {19.0f, 20.0f}, {26.0f, 26.0f}, 0.0f, 0.3f, 0x1000, nullptr},
        {"boss", fight, {19.0f, 21.0f}, {25.0f, 30.0f}, 0.13962634f, 0.4f, 0x40000, boss->GetItem()},
    };
    const auto fire = AIStateEvent(XItemHandler_BossSewerCanon::kEventFire);
    for (const Kind& k : kinds) {
        float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};  // speed, range, heading
        for (int i = 0; i < 40; ++i) {
            const uint16_t sequence = XAttackHitTest::s_Sequence;
            if (k.cannon == player)
                player->HandleEvent(fire.data(), 0, nullptr);
            else
                ASSERT_TRUE(fight->FireSlimeShot(true, false));
            const std::vector<XItem*> shots = Shots();
            ASSERT_EQ(shots.size(), 1u) << k.name;
            XItem* shot = shots[0];
            EXPECT_TRUE(IsKindOf(shot->m_pHandler, &XItemHandler_SlimeProjectile::s_Class)) << k.name;
            auto* h = static_cast<XItemHandler_Projectile*>(shot->m_pHandler);
            auto* physics = static_cast<XItemPhysics*>(shot->m_pPhysics);
            const KWVector breech = k.cannon->GetItem()->m_Position + KWVector{0, 1, 0, 0};
            EXPECT_NEAR(shot->m_Position.x, breech.x, 1e-5f) << k.name;
            EXPECT_NEAR(shot->m_Position.y, breech.y, 1e-5f) << k.name;
            EXPECT_NEAR(shot->m_Position.z, breech.z, 1e-5f) << k.name;
            const KWVector v = physics->m_Velocity;
            const float across = std::sqrt(v.x * v.x + v.z * v.z);
            EXPECT_NEAR(v.y / across, 0.25f, 1e-4f) << k.name << ": the barrel's slope";
            const float values[3] = {std::sqrt(across * across + v.y * v.y), physics->m_Gravity, std::atan2(v.x, v.z)};
            for (int n = 0; n < 3; ++n) {
                lo[n] = std::min(lo[n], values[n]);
                hi[n] = std::max(hi[n], values[n]);
            }
            EXPECT_NEAR(physics->m_Shape.GetSphereRadius(), k.radius, 1e-6f) << k.name;
            EXPECT_EQ(h->m_HitTest.m_Flags, k.flags) << k.name;
            EXPECT_EQ(h->m_HitTest.m_pIgnored, k.owner) << k.name;
            EXPECT_EQ(h->m_HitTest.m_pAttacker, shot) << k.name;
            EXPECT_EQ(h->m_HitTest.m_Sequence, sequence) << k.name;
            EXPECT_EQ(h->m_Lifetime, 20.0f) << k.name;
            EXPECT_EQ(h->m_ProjectileFlags, 0) << k.name;
            EXPECT_EQ(h->m_PrimaryExplosion, XItemHandler_BossSewerCanon::kShotExplosion) << k.name;
            EXPECT_EQ(h->m_EndExplosion, XItemHandler_Projectile::kNoExplosion) << k.name;
            for (const KWVector& zero : {shot->m_Rotation, physics->m_TurnVelocity}) {
                EXPECT_EQ(zero.x, 0.0f) << k.name;
                EXPECT_EQ(zero.y, 0.0f) << k.name;
                EXPECT_EQ(zero.z, 0.0f) << k.name;
            }
            DropShots();
        }
        // The draws spread over their whole ranges (40 draws of each).
        const float low[3] = {k.speed[0], k.range[0], -k.spread}, high[3] = {k.speed[1], k.range[1], k.spread};
        for (int n = 0; n < 3; ++n) {
            const float span = high[n] - low[n], slack = n == 2 ? 1e-4f : 1e-3f;
            EXPECT_GE(lo[n], low[n] - slack) << k.name << " " << n;
            EXPECT_LE(hi[n], high[n] + slack) << k.name << " " << n;
            EXPECT_LE(lo[n], low[n] + 0.15f * span + slack) << k.name << " " << n;
            EXPECT_GE(hi[n], high[n] - 0.15f * span - slack) << k.name << " " << n;
        }
    }
    XItemHandler_BossSewerCanon* bare = AddCannon(arena.At(7, 5), false, manager.GetTrigger(2), false);
    EXPECT_FALSE(bare->FireSlimeShot(true, false));
    EXPECT_TRUE(Shots().empty());
}

// The monster shot: the character file of kind 5, variant 21 (the character table's
// row), its monster to let out, at 20.5 with range value 27.5 and flag value 10, turned
// as the boss cannon's shots are, the boss its owner. Without the table's row, none.
TEST_F(SewerBossTest, MonsterShotParameters)
{
    XItemHandler_BossSewer* boss = Build(5, 0, kSewerFightPath, bossFile->image.GeoFile());
    ASSERT_NE(boss, nullptr);
    ASSERT_TRUE(boss->StartFight(trigger));
    XItemHandler_BossSewerCanon* fight = AddCannon(arena.At(5, 5), false, manager.GetTrigger(1));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(fight->FireMonsterShot()) << "no character table";
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(Shots().empty());

    OpenCharacterTable();
    const uint16_t sequence = XAttackHitTest::s_Sequence;
    EXPECT_TRUE(fight->FireMonsterShot());
    const std::vector<XItem*> shots = Shots();
    ASSERT_EQ(shots.size(), 1u);
    XItem* shot = shots[0];
    ASSERT_TRUE(IsKindOf(shot->m_pHandler, &XItemHandler_MonsterProjectile::s_Class));
    auto* h = static_cast<XItemHandler_MonsterProjectile*>(shot->m_pHandler);
    auto* physics = static_cast<XItemPhysics*>(shot->m_pPhysics);
    EXPECT_EQ(h->m_SpawnKind, 5);
    EXPECT_EQ(h->m_SpawnVariant, 21);
    const KWVector v = physics->m_Velocity;
    EXPECT_NEAR(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z), 20.5f, 1e-4f);
    EXPECT_LE(std::fabs(std::atan2(v.x, v.z)), 0.13962634f + 1e-4f);
    EXPECT_NEAR(v.y / std::sqrt(v.x * v.x + v.z * v.z), 0.25f, 1e-4f);
    EXPECT_EQ(physics->m_Gravity, 27.5f);
    EXPECT_NEAR(physics->m_Shape.GetSphereRadius(), 0.4f, 1e-6f);
    EXPECT_EQ(h->m_ProjectileFlags, 10);
    EXPECT_EQ(h->m_Lifetime, 20.0f);
    EXPECT_EQ(h->m_HitTest.m_Flags, 0x40000u);
    EXPECT_EQ(h->m_HitTest.m_pIgnored, boss->GetItem());
    EXPECT_EQ(h->m_HitTest.m_Sequence, sequence);
    EXPECT_EQ(h->m_PrimaryExplosion, XItemHandler_BossSewerCanon::kShotExplosion);
    EXPECT_EQ(h->m_EndExplosion, XItemHandler_Projectile::kNoExplosion);
    for (const KWVector& zero : {shot->m_Rotation, physics->m_TurnVelocity}) {
        EXPECT_EQ(zero.x, 0.0f);
        EXPECT_EQ(zero.y, 0.0f);
        EXPECT_EQ(zero.z, 0.0f);
    }
}

// A boss cannon's fire event shoots a volley. Among five AI characters (the boss counts)
// it is slime only, one or two shots, and the monster-shot count grows; with fewer, a
// count above 5 forces the monster shot (the count starts again), and at 5 or below the
// monster shot comes one time in four, slime otherwise.
TEST_F(SewerBossTest, BossCannonVolleys)
{
    XItemHandler_BossSewer* boss = Build(5, 0, kSewerFightPath, bossFile->image.GeoFile());
    ASSERT_NE(boss, nullptr);
    ASSERT_TRUE(boss->StartFight(trigger));
    OpenCharacterTable();
    XItemHandler_BossSewerCanon* fight = AddCannon(arena.At(5, 5), false, manager.GetTrigger(1));
    const auto fire = AIStateEvent(XItemHandler_BossSewerCanon::kEventFire);
    struct Volley {
        int slime, monster;
        float heading;  // of the last shot
    };
    // The headings of lone slime shots and of monster shots: each turned up to 8 degrees
    // either way.
    float headings[2][2] = {{1e9f, -1e9f}, {1e9f, -1e9f}};
    const auto volley = [&](int32_t count) {
        boss->m_MonsterShotCount = count;
        EXPECT_EQ(fight->HandleEvent(fire.data(), 0, nullptr), 0);
        Volley v{0, 0, 0.0f};
        for (XItem* shot : Shots()) {
            if (IsKindOf(shot->m_pHandler, &XItemHandler_MonsterProjectile::s_Class))
                ++v.monster;
            else if (IsKindOf(shot->m_pHandler, &XItemHandler_SlimeProjectile::s_Class))
                ++v.slime;
            // The boss's shots, never the player cannon's.
            const auto* h = static_cast<XItemHandler_Projectile*>(shot->m_pHandler);
            EXPECT_EQ(h->m_HitTest.m_Flags, 0x40000u);
            EXPECT_EQ(h->m_HitTest.m_pIgnored, boss->GetItem());
            const KWVector velocity = static_cast<XItemPhysics*>(shot->m_pPhysics)->m_Velocity;
            v.heading = std::atan2(velocity.x, velocity.z);
        }
        DropShots();
        return v;
    };
    struct Case {
        const char* name;
        int crowd;  // AI characters besides the boss
        int32_t count;
        bool monsterAlways, monsterSometimes;
    };
    const Case cases[] = {{"crowd, count 6", 4, 6, false, false},
                          {"crowd, count 0", 4, 0, false, false},
                          {"three, count 6", 2, 6, true, true},
                          {"alone, count 6", 0, 6, true, true},
                          {"alone, count 5", 0, 5, false, true},
                          {"alone, count 0", 0, 0, false, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<XItemHandler_AI_Character*> crowd;
        for (int i = 0; i < k.crowd; ++i) crowd.push_back(arena.AddCharacter(arena.At(2.0f + float(i), 6)));
        ASSERT_EQ(g_AIManager.GetCharacterCount(), 1 + k.crowd);
        int monsters = 0, one = 0, two = 0;
        for (int i = 0; i < 200; ++i) {
            const Volley v = volley(k.count);
            if (v.monster + v.slime == 1) {
                float* range = headings[v.monster];
                range[0] = std::min(range[0], v.heading);
                range[1] = std::max(range[1], v.heading);
            }
            if (v.monster) {
                ++monsters;
                EXPECT_EQ(v.monster, 1);
                EXPECT_EQ(v.slime, 0);
                EXPECT_EQ(boss->m_MonsterShotCount, 0);
            } else {
                one += v.slime == 1;
                two += v.slime == 2;
                EXPECT_TRUE(v.slime == 1 || v.slime == 2) << v.slime;
                EXPECT_EQ(boss->m_MonsterShotCount, k.count + 1);
            }
        }
        if (k.monsterAlways) {
            EXPECT_EQ(monsters, 200);
        } else if (k.monsterSometimes) {
            EXPECT_GT(monsters, 30);  // one in four: 50 expected
            EXPECT_LT(monsters, 75);
        } else {
            EXPECT_EQ(monsters, 0);
        }
        if (!k.monsterAlways) {
            EXPECT_GT(one, 200 / 4 - 15) << "a second slime shot half of the time";
            EXPECT_GT(two, 200 / 4 - 15);
        }
        for (XItemHandler_AI_Character* c : crowd) {
            XItem* item = c->GetItem();
            arena.m_Items.erase(std::find(arena.m_Items.begin(), arena.m_Items.end(), item));
            Delete(item);
        }
        ASSERT_EQ(g_AIManager.GetCharacterCount(), 1);
    }
    for (const auto& range : headings) {
        EXPECT_GE(range[0], -0.13962634f - 1e-4f);
        EXPECT_LT(range[0], -0.1f);
        EXPECT_LE(range[1], 0.13962634f + 1e-4f);
        EXPECT_GT(range[1], 0.1f);
    }
}

// Their own events aside, the cannon and the puddle answer item-script events as every
// item does: a wait on message bits of 0x10000 or more (event 0x1600002c) keeps waiting.
TEST_F(SewerBossTest, CannonAndPuddlePassOtherEventsOn)
{
    const auto wait = AIStateEvent(0x1600002C, 0x10000);
    XItemHandler_BossSewerCanon* cannon = AddCannon(arena.At(5, 5), true);
    EXPECT_EQ(cannon->HandleEvent(wait.data(), 0, nullptr), 1);
    auto* slime = static_cast<XItemHandler_SewerSlime*>(XItemHandler_SewerSlime::Create());
    ASSERT_NE(slime, nullptr);
    EXPECT_EQ(slime->HandleEvent(wait.data(), 0, nullptr), 1);
    delete static_cast<KWItemHandler*>(slime);
}

// Every fifth shot fired (counted across sequences, set back by a counted hit) the boss
// taunts with one of its two taunts at random, as a scripted animation; a boss without
// them goes on.
TEST_F(SewerBossTest, TauntsAfterEveryFifthShot)
{
    for (const bool hasTaunts : {true, false}) {
        XItemHandler_BossSewer* boss = Build(5, 0, kSewerFightPath, hasTaunts ? bossFile->image.GeoFile() : nullptr);
        ASSERT_NE(boss, nullptr);
        ASSERT_TRUE(boss->StartFight(trigger));
        std::set<HashCode> taunts;
        for (uint32_t seed = 1; seed <= 8; ++seed) {
            g_Random.Seed(seed);
            boss->ResumeAI();
            boss->m_NextAnim = 0;
            boss->m_State = XItemHandler_BossSewer::STATE_ACTIVATE_MACHINE;
            Post(boss, XItemHandler_AI_Character::kEventAttackRecord);
            for (int shot = 1; shot <= 5; ++shot) {
                ASSERT_EQ(boss->m_State, XItemHandler_BossSewer::STATE_GOTO_CANON) << shot;
                boss->m_State = XItemHandler_BossSewer::STATE_FIRING_CANON;
                Post(boss, XItemHandler_AI_Character::kEventAttackRecord);
                EXPECT_EQ(boss->m_ShotCount, shot % 5) << shot;
                EXPECT_EQ(boss->m_ScriptDriven, shot == 5 && hasTaunts ? 1 : 0) << shot;
            }
            if (hasTaunts) taunts.insert(boss->m_NextAnim);
        }
        if (hasTaunts) {
            EXPECT_EQ(taunts,
                      (std::set<HashCode>{XItemHandler_BossSewer::kTauntAnimA, XItemHandler_BossSewer::kTauntAnimB}));
        }
    }
}

// The held script: none before the fight, script 9 at its start (made once, invisible,
// placed at the hand each frame), health - 1 on each counted hit; above 13 refused; -1
// takes it away.
TEST_F(SewerBossTest, HeldScriptFollowsTheHealth)
{
    XItemHandler_BossSewer* boss = Build(5, 1, kSewerFightPath, bossFile->image.GeoFile());
    ASSERT_NE(boss, nullptr);
    EXPECT_EQ(boss->m_HeldScript, -1);
    EXPECT_EQ(boss->m_pHeldAnimator, nullptr);
    ASSERT_TRUE(boss->StartFight(trigger));
    EXPECT_EQ(boss->m_HeldScript, 9);
    KWItemAnimator* held = boss->m_pHeldAnimator;
    ASSERT_NE(held, nullptr);
    XItem* item = boss->GetItem();
    const auto onItem = [item](const KWItemAnimator* a) {
        for (KWItemAnimator* on = item->GetFirstAnimator(); on; on = on->GetNextAnimator())
            if (on == a) return true;
        return false;
    };
    EXPECT_TRUE(onItem(held));
    EXPECT_EQ(held->m_Flags & KWPlacementItem::FLAG_VISIBLE, 0);
    EXPECT_NE(held->m_TransformFlags & 1, 0);
    boss->UpdateActive();
    KWItemRender_SkinAnim* skeleton = boss->GetSkeleton();
    ASSERT_NE(skeleton, nullptr);
    KWSkinBone* hand = skeleton->FindBone(XItemHandler_BossSewer::kHandLocator, 0);
    ASSERT_NE(hand, nullptr);
    EXPECT_EQ(held->m_pExternalMatrix, hand->m_pMatrix) << "at the hand";

    for (const auto& [health, script] : std::vector<std::pair<uint8_t, int32_t>>{{10, 9}, {9, 8}, {6, 5}}) {
        boss->m_HealthByte = health;
        boss->m_State = XItemHandler_BossSewer::STATE_GOTO_CANON;
        ASSERT_TRUE(CanonHit(boss)) << int(health);
        EXPECT_EQ(boss->m_HeldScript, script) << int(health);
        EXPECT_EQ(boss->m_pHeldAnimator, held) << "the one animator";
    }
    boss->SetHeldScript(14);
    EXPECT_EQ(boss->m_HeldScript, 5);
    boss->SetHeldScript(13);
    EXPECT_EQ(boss->m_HeldScript, 13);
    EXPECT_EQ(boss->m_pHeldAnimator, held);
    boss->SetHeldScript(-1);
    EXPECT_EQ(boss->m_HeldScript, -1);
    EXPECT_EQ(boss->m_pHeldAnimator, nullptr);
    EXPECT_FALSE(onItem(held));
    boss->SetHeldScript(0);
    EXPECT_EQ(boss->m_HeldScript, 0);
    ASSERT_NE(boss->m_pHeldAnimator, nullptr);
    EXPECT_TRUE(onItem(boss->m_pHeldAnimator));
}

// A slime puddle lasts 4 to 30 seconds; its item script's wait condition 10 holds while
// it lasts, counted down in seconds of frames.
TEST(SewerSlime, PuddleLastsItsLifetime)
{
    const KWRandom savedRandom = g_Random;
    const KWFrameRate savedRate = g_FrameRate;
    g_Random.Seed(99);
    g_FrameRate.frameFactor = 1.0f;
    float lo = 1e9f, hi = -1e9f;
    for (int i = 0; i < 200; ++i) {
        auto* slime = static_cast<XItemHandler_SewerSlime*>(XItemHandler_SewerSlime::Create());
        ASSERT_NE(slime, nullptr);
        lo = std::min(lo, slime->m_Lifetime);
        hi = std::max(hi, slime->m_Lifetime);
        delete static_cast<KWItemHandler*>(slime);
    }
    EXPECT_GE(lo, 4.0f);
    EXPECT_LT(lo, 4.5f);
    EXPECT_LT(hi, 30.0f);
    EXPECT_GT(hi, 29.5f);

    auto* item = static_cast<XItem*>(XItem::Create());
    auto* slime = static_cast<XItemHandler_SewerSlime*>(XItemHandler_SewerSlime::Create());
    item->SetHandler(slime);
    const auto ask = [slime](uint32_t value) {
        const auto record = AIStateEvent(XItemHandler_SewerSlime::kEventCondition, value);
        return slime->HandleEvent(record.data(), 0, nullptr);
    };
    slime->m_Lifetime = 1.5f;
    EXPECT_EQ(ask(10), 1);
    EXPECT_EQ(ask(9), 0) << "only condition 10";
    for (int frame = 1; frame <= 91; ++frame) {
        slime->Update();
        if (frame == 89) { EXPECT_EQ(ask(10), 1); }
    }
    EXPECT_EQ(ask(10), 0);
    EXPECT_NEAR(slime->m_Lifetime, 1.5f - 91.0f / 60.0f, 1e-4f);
    delete item;
    g_Random = savedRandom;
    g_FrameRate = savedRate;
}
