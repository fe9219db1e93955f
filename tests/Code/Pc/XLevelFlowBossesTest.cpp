// The bosses of the test level in the whole program on the generated data set: the sewer
// boss made and started by messages walks to its machine and stops when told; a level
// change takes the boss and the application's reference with it; the executive
// controller binds its two parts, closes them and opens them in turn; the chase boss,
// switched on, drives ahead of the player along its road. Each runs at least 600 frames
// without a fatal report.
#include "Code/Game/ai/XItemHandler_AI_Character.h"
#include "Code/Game/ai/XItemHandler_BossExec.h"
#include "Code/Game/ai/XItemHandler_BossSewer.h"
#include "Code/Game/ai/XItemHandler_BossSewerCanon.h"
#include "Code/Game/ai/XItemHandler_Boss_Corvax.h"
#include "Code/Game/ai/XItemHandler_SewerSlime.h"
#include "Code/Game/ai/XItemHandler_SlimeProjectile.h"
#include "Code/Game/hud/XHud.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemHandler_Pickup.h"
#include "Code/Game/items/XItemHandler_Projectile.h"
#include "Code/Game/items/XItemPhysics_Projectile.h"
#include "Code/Game/items/XTriggerManager.h"
#include "Code/Game/items/XTrigger_AI_Character.h"
#include "Code/Game/items/XTrigger_BossExecController.h"
#include "Code/Game/player/XEffect_FootPrints.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Kordwell/anim/KWItemAnimator_Anim.h"
#include "Kordwell/world/KWItemPhysics.h"
#include "tests/support/GameDataSet.h"
#include "tests/support/engine/FlowHarness.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <iterator>
#include <numbers>
#include <vector>

using TestSupport::FlowHarness;
using TestSupport::GameDataSet;

namespace {

constexpr int kBossFlowFrames = 600;

// The program started in the test level, settled for a few frames.
bool EnterBossFlowLevel(FlowHarness& h)
{
    if (!h.Start() || !h.EnterLevel()) return false;
    h.Frame(5);
    return true;
}

void SendToBossTrigger(int32_t index, uint32_t message)
{
    g_TriggerManager.SendMessage(g_TriggerManager.GetTrigger(index), message, nullptr);
}

}  // namespace

// The level makes the sewer boss (the application's reference set) without starting it;
// 0x100 starts the fight: the boss bar is shown and the boss reaches its machine (state
// 3); 0x200 ends the fight (state 0) and puts the bar away.
TEST(LevelFlowBosses, SewerFightStartsAtTheMachineAndEnds)
{
    FlowHarness h;
    ASSERT_TRUE(EnterBossFlowLevel(h));
    XItemHandler_BossSewer* boss = h.app.m_pSewerBoss;
    ASSERT_NE(boss, nullptr);
    EXPECT_EQ(boss->m_State, XItemHandler_BossSewer::STATE_INIT);
    ASSERT_NE(g_Hud, nullptr);
    g_Hud->m_SuspendedMask |= XHud::kBossBar;
    SendToBossTrigger(GameDataSet::kSewerBoss, KWTrigger::MSG_ON);
    EXPECT_EQ(h.app.m_pSewerBoss, boss);
    EXPECT_EQ(boss->m_State, XItemHandler_BossSewer::STATE_GOTO_MACHINE);
    EXPECT_EQ(g_Hud->m_SuspendedMask & XHud::kBossBar, 0u);
    int frames = 0;
    while (frames < kBossFlowFrames && boss->m_State != XItemHandler_BossSewer::STATE_ACTIVATE_MACHINE) {
        h.Frame();
        ++frames;
    }
    EXPECT_EQ(boss->m_State, XItemHandler_BossSewer::STATE_ACTIVATE_MACHINE) << frames;
    SendToBossTrigger(GameDataSet::kSewerBoss, KWTrigger::MSG_OFF);
    EXPECT_EQ(boss->m_State, XItemHandler_BossSewer::STATE_INIT);
    EXPECT_NE(g_Hud->m_SuspendedMask & XHud::kBossBar, 0u);
    h.Frame(kBossFlowFrames - frames);
    EXPECT_EQ(h.app.m_QuitRequest, 0);
}

// The boss goes with the level it was made in, and the reference with it: the ball level
// has no sewer boss.
TEST(LevelFlowBosses, LevelChangeClearsTheSewerBoss)
{
    FlowHarness h;
    ASSERT_TRUE(EnterBossFlowLevel(h));
    SendToBossTrigger(GameDataSet::kSewerBoss, KWTrigger::MSG_ON);
    ASSERT_NE(h.app.m_pSewerBoss, nullptr);
    XItem* bossItem = h.app.m_pSewerBoss->GetItem();
    h.Frame(30);
    h.app.RequestLevelChange(3, GameDataSet::kBallLevel, 0, true);
    ASSERT_TRUE(h.RunChange());
    EXPECT_EQ(h.app.m_pSewerBoss, nullptr);
    EXPECT_EQ(g_GameItemEnv.ValidateItem(bossItem), nullptr);
    h.Frame(kBossFlowFrames);
    EXPECT_EQ(h.app.m_QuitRequest, 0);
    EXPECT_EQ(h.app.m_pSewerBoss, nullptr);
}

// The controller binds the parts its links made (each with its script and a turret skin)
// and 0x10 closes them. The turret's animations post their ends and the hatch script asks
// the part's conditions: the closed parts settle (ready), the controller opens one as a
// turret, which rises, stays open and closes back to ready.
TEST(LevelFlowBosses, ExecutivePartsCloseThenOpenInTurn)
{
    using P = XItemHandler_BossExec;
    FlowHarness h;
    ASSERT_TRUE(EnterBossFlowLevel(h));
    h.Frame(30);
    auto* controller =
        static_cast<XTrigger_BossExecController*>(g_TriggerManager.GetTrigger(GameDataSet::kExecController));
    ASSERT_TRUE(IsKindOf(controller, &XTrigger_BossExecController::s_Class));
    EXPECT_EQ(controller->ReceiveMessage(KWTrigger::MSG_ON, nullptr), 0x10000000u);
    ASSERT_EQ(controller->GetPartCount(), 2);
    for (int i = 0; i < 2; ++i) {
        P* part = controller->GetPart(i);
        ASSERT_NE(part, nullptr);
        EXPECT_EQ(part->m_PartState, P::STATE_BOUND);
        EXPECT_NE(part->GetSkeletalAnimator(), nullptr);
    }
    SendToBossTrigger(GameDataSet::kExecController, XTrigger_BossExecController::kMsgWake);
    h.Frame();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(controller->GetPart(i)->m_PartState, P::STATE_CLOSING);
        EXPECT_EQ(controller->GetPart(i)->m_CurrentAnim, int32_t(P::kAnimClose));
    }
    // Each part's states in the order first seen.
    std::vector<int32_t> seen[2];
    int frame = 0, opened = -1, readyAgain = -1;
    for (; frame < 3 * kBossFlowFrames && readyAgain < 0; ++frame) {
        h.Frame();
        for (int i = 0; i < 2; ++i) {
            P* part = controller->GetPart(i);
            ASSERT_NE(part, nullptr) << frame;
            if (seen[i].empty() || seen[i].back() != part->m_PartState) seen[i].push_back(part->m_PartState);
            if (opened < 0 && part->m_PartState == P::STATE_OPEN && part->IsTurretMode()) {
                opened = i;
                KWItemAnimator_Anim* turret = part->GetSkeletalAnimator();
                ASSERT_NE(turret, nullptr);
                EXPECT_NE(turret->m_Flags & KWPlacementItem::FLAG_VISIBLE, 0) << "a risen turret is shown";
            }
        }
        if (opened >= 0 && controller->GetPart(opened)->m_PartState == P::STATE_READY) readyAgain = frame;
    }
    ASSERT_GE(opened, 0) << "no part opened as a turret in " << frame << " frames";
    EXPECT_GE(readyAgain, 0) << "the open turret did not close back to ready";
    const std::vector<int32_t>& walk = seen[opened];
    // Closing, closed, ready; then opening, rising, open ... closing, closed, ready.
    const int32_t start[] = {P::STATE_CLOSING, P::STATE_CLOSED, P::STATE_READY, P::STATE_OPENING, P::STATE_RISING};
    ASSERT_GE(walk.size(), std::size(start) + 4);
    for (size_t k = 0; k < std::size(start); ++k) EXPECT_EQ(walk[k], start[k]) << k;
    const int32_t end[] = {P::STATE_CLOSING, P::STATE_CLOSED, P::STATE_READY};
    for (size_t k = 0; k < std::size(end); ++k) EXPECT_EQ(walk[walk.size() - 3 + k], end[k]) << k;
    if (frame < kBossFlowFrames) h.Frame(kBossFlowFrames - frame);
    EXPECT_EQ(h.app.m_QuitRequest, 0);
}

// The hatch's spawn modes: modes 2 and 3 push a monster (kind 5, variant 22 or 5) out
// from the breech, hidden and held, and let it go at the muzzle; mode 5 hands out the
// big health for 2 seconds. A released item near the closed part keeps it blocked. The
// controller's own choices are held off.
TEST(LevelFlowBosses, ExecutiveHatchPushesOutAMonsterOrAPickup)
{
    using P = XItemHandler_BossExec;
    FlowHarness h;
    ASSERT_TRUE(EnterBossFlowLevel(h));
    h.Frame(30);
    auto* controller =
        static_cast<XTrigger_BossExecController*>(g_TriggerManager.GetTrigger(GameDataSet::kExecController));
    ASSERT_TRUE(IsKindOf(controller, &XTrigger_BossExecController::s_Class));
    ASSERT_EQ(controller->ReceiveMessage(KWTrigger::MSG_ON, nullptr), 0x10000000u);
    SendToBossTrigger(GameDataSet::kExecController, XTrigger_BossExecController::kMsgWake);
    controller->m_AttackTimer = -1.0e6f;
    P* part = controller->GetPart(0);
    ASSERT_NE(part, nullptr);
    int frames = 0;
    // Runs frames until the part is in one of the states (at most `limit`).
    const auto runUntil = [&](std::initializer_list<int32_t> states, int limit) {
        for (int i = 0; i < limit; ++i) {
            for (int32_t st : states)
                if (part->m_PartState == st) return true;
            h.Frame();
            ++frames;
        }
        return false;
    };
    ASSERT_TRUE(runUntil({P::STATE_READY}, 300));

    struct Case {
        int32_t mode;
        const KWClassRecord* spawnClass;
        int32_t variant;
    };
    const Case cases[] = {{2, &XItemHandler_AI_Character::s_Class, P::kMonsterVariantA},
                          {3, &XItemHandler_AI_Character::s_Class, P::kMonsterVariantB},
                          {5, &XItemHandler_Pickup::s_Class, -1}};
    for (const Case& c : cases) {
        ASSERT_TRUE(part->Open(c.mode, 60.0f, 60.0f)) << c.mode;
        XItem* spawn = part->m_pSpawned;
        ASSERT_NE(spawn, nullptr) << c.mode;
        ASSERT_TRUE(IsKindOf(spawn->m_pHandler, c.spawnClass)) << c.mode;
        EXPECT_EQ(spawn->m_Flags & KWPlacementItem::FLAG_VISIBLE, 0) << c.mode;
        EXPECT_NE(spawn->m_GameListMask & P::kSpawnListBit, 0u) << c.mode;
        if (c.variant >= 0) {
            auto* monster = static_cast<XItemHandler_AI_Character*>(spawn->m_pHandler);
            EXPECT_EQ(monster->m_Variant, c.variant);
            EXPECT_NE(monster->m_BehaviourFlags & XItemHandler_AI_Character::kNavHoldFlag, 0u);
            ASSERT_NE(spawn->m_pPhysics, nullptr);
            EXPECT_NE(spawn->m_pPhysics->m_Flags & KWItemPhysics::FLAG_SUSPENDED, 0) << "held in the hatch";
        } else {
            auto* pickup = static_cast<XItemHandler_Pickup*>(spawn->m_pHandler);
            EXPECT_EQ(pickup->m_PickupId, P::kPickup);
            EXPECT_EQ(pickup->m_Amount, 1) << "one pickup";
            EXPECT_EQ(spawn->m_GeoRef.m_Code, GameDataSet::kScrapModels[0]) << "the pickup's own model";
            EXPECT_EQ(pickup->m_LifeTime, 2.0f);
            EXPECT_NE(pickup->m_PickupFlags & XItemHandler_Pickup::PICKUP_REMOVE_AT_END, 0u);
        }
        // The hatch script opens, the part rises and pushes the spawn out.
        for (int i = 0; i < 300 && part->m_pSpawned; ++i) h.Frame(), ++frames;
        ASSERT_EQ(part->m_pSpawned, nullptr) << c.mode;
        ASSERT_EQ(part->m_pReleased, spawn) << c.mode;
        ASSERT_NE(g_GameItemEnv.ValidateItem(spawn), nullptr) << c.mode;
        EXPECT_NE(spawn->m_Flags & KWPlacementItem::FLAG_VISIBLE, 0) << c.mode;
        if (spawn->m_pPhysics) {
            EXPECT_EQ(spawn->m_pPhysics->m_Flags & KWItemPhysics::FLAG_SUSPENDED, 0) << c.mode;
        }
        // Closed, the part settles; the released item near it keeps it blocked.
        ASSERT_TRUE(runUntil({P::STATE_READY, P::STATE_BLOCKED}, 300)) << c.mode;
        XItem* released = g_GameItemEnv.ValidateItem(part->m_pReleased);
        if (part->m_PartState == P::STATE_BLOCKED && released)
            released->SetPosition({released->m_Position.x + 5.0f, released->m_Position.y, released->m_Position.z, 1});
        ASSERT_TRUE(runUntil({P::STATE_READY}, 5)) << c.mode;
    }
    if (frames < kBossFlowFrames) h.Frame(kBossFlowFrames - frames);
    EXPECT_EQ(h.app.m_QuitRequest, 0);
}

// The sewer cannons' shots, dropped onto the floor: a slime shot leaves a puddle on the
// floor, turned by a random yaw, that gives a character who touches it slime footprints;
// a monster shot lets out its monster (kind 5, variant 21) with behaviour flags 0x30000
// and without activity bit 1, which stands on the floor where it came out and lives on.
TEST(LevelFlowBosses, SewerShotsLeaveAPuddleOrAMonster)
{
    FlowHarness h;
    ASSERT_TRUE(EnterBossFlowLevel(h));
    const auto drop = [](const KWClassRecord* handlerClass, HashCode file, HashCode entity, float x) {
        XItem* shot = XItemHandler_Projectile::Create(file, entity, handlerClass, &XItemPhysics_Projectile::s_Class);
        if (!shot) return shot;
        if (IsKindOf(shot->m_pHandler, &XItemHandler_MonsterProjectile::s_Class)) {
            auto* monsterShot = static_cast<XItemHandler_MonsterProjectile*>(shot->m_pHandler);
            monsterShot->m_SpawnKind = XItemHandler_BossSewerCanon::kMonsterKind;
            monsterShot->m_SpawnVariant = XItemHandler_BossSewerCanon::kMonsterVariant;
        }
        const KWVector zero{0, 0, 0, 0};
        static_cast<XItemHandler_Projectile*>(shot->m_pHandler)
            ->Launch({x, GameDataSet::kFloorHeight + 1.0f, -6.0f, 1}, {0, -1, 0, 0}, 2.0f, zero, nullptr,
                     XAttackHitTest::s_Sequence++, 20.0f, 0.4f, 0, XItemHandler_BossSewerCanon::kShotExplosion,
                     XItemHandler_Projectile::kNoExplosion, 25.0f, 0x40000, zero);
        return shot;
    };
    ASSERT_NE(drop(&XItemHandler_SlimeProjectile::s_Class, XItemHandler_BossSewerCanon::kShotFile,
                   XItemHandler_BossSewerCanon::kSlimeEntity, 2.0f),
              nullptr);
    ASSERT_NE(drop(&XItemHandler_SlimeProjectile::s_Class, XItemHandler_BossSewerCanon::kShotFile,
                   XItemHandler_BossSewerCanon::kSlimeEntity, 5.0f),
              nullptr);
    using Canon = XItemHandler_BossSewerCanon;
    const HashCode monsterFile =
        XTrigger_AI_Character::LookUpCharacterFile(Canon::kMonsterKind, Canon::kMonsterVariant);
    XItem* monsterShot = drop(&XItemHandler_MonsterProjectile::s_Class, monsterFile,
                              XItemHandler_BossSewerCanon::kMonsterEntity, 8.0f);
    ASSERT_NE(monsterShot, nullptr);
    // The shots land together; the monster is looked at in the frame it comes out.
    int frames = 0;
    for (; frames < 120 && g_GameItemEnv.ValidateItem(monsterShot) && !monsterShot->IsKilled(); ++frames) h.Frame();
    ASSERT_LT(frames, 120) << "the monster shot did not land";

    std::vector<XItem*> puddles, monsters;
    for (KWListNode* n = g_GameItemEnv.GetMainList().m_pFirst; n; n = n->m_pNext) {
        auto* item = static_cast<XItem*>(KWItem::FromListNode(n));
        if (item->IsKilled()) continue;
        if (IsKindOf(item->m_pHandler, &XItemHandler_SewerSlime::s_Class)) puddles.push_back(item);
        if (IsKindOf(item->m_pHandler, &XItemHandler_AI_Character::s_Class) &&
            static_cast<XItemHandler_AI_Character*>(item->m_pHandler)->m_Variant ==
                XItemHandler_BossSewerCanon::kMonsterVariant)
            monsters.push_back(item);
    }
    ASSERT_EQ(puddles.size(), 2u);
    for (XItem* puddle : puddles) {
        EXPECT_NEAR(puddle->m_Position.y, GameDataSet::kFloorHeight, 1e-3f);
        EXPECT_NEAR(puddle->m_Position.z, -6.0f, 0.5f);
        EXPECT_GE(puddle->m_Rotation.y, 0.0f);
        EXPECT_LT(puddle->m_Rotation.y, 2.0f * std::numbers::pi_v<float>);
        EXPECT_EQ(puddle->m_GameListMask, 0u);
    }
    EXPECT_NE(puddles[0]->m_Rotation.y, puddles[1]->m_Rotation.y) << "each puddle draws its yaw";

    ASSERT_NE(g_PlayerHandler, nullptr);
    static_cast<XItemHandler*>(puddles[0]->m_pHandler)->OnItemCollision(g_PlayerHandler);
    const XEffect_FootPrints* prints = nullptr;
    for (int32_t i = 0; i < g_PlayerHandler->m_Effects.m_Effects.GetCount(); ++i)
        if (g_PlayerHandler->m_Effects.m_Effects[i]->GetKind() == XEffect_FootPrints::kKind)
            prints = static_cast<const XEffect_FootPrints*>(g_PlayerHandler->m_Effects.m_Effects[i]);
    ASSERT_NE(prints, nullptr);
    EXPECT_EQ(prints->m_Entity, XItemHandler_SewerSlime::kPrintEntity);
    EXPECT_EQ(prints->m_File, XItemHandler_SewerSlime::kPrintFile);
    EXPECT_EQ(prints->m_Sound, XItemHandler_SewerSlime::kPrintSound);
    EXPECT_EQ(prints->m_Lifetime, 10.0f);
    EXPECT_EQ(prints->m_Left, 20);
    EXPECT_EQ(prints->m_TrailLength, 20);

    ASSERT_EQ(monsters.size(), 1u);
    auto* monster = static_cast<XItemHandler_AI_Character*>(monsters[0]->m_pHandler);
    EXPECT_EQ(monster->m_BehaviourFlags & XItemHandler_MonsterProjectile::kReleasedFlags,
              XItemHandler_MonsterProjectile::kReleasedFlags);
    EXPECT_EQ(monster->m_HandlerFlags & 0x02, 0);
    EXPECT_NE(monsters[0]->m_GameListMask & 0x100u, 0u);
    EXPECT_EQ(monsters[0]->m_GameListMask & 0x8401u, 0u);
    // Off the navigation mesh, the monster stands on the floor where it came out (its
    // patrol walks at speed 0) and lives on.
    const KWVector cameOut = monsters[0]->m_Position;
    h.Frame(kBossFlowFrames - frames);
    ASSERT_TRUE(g_GameItemEnv.ValidateItem(monsters[0]));
    EXPECT_FALSE(monsters[0]->IsKilled());
    EXPECT_NEAR(monsters[0]->m_Position.y, GameDataSet::kFloorHeight, 0.1f);
    EXPECT_NEAR(monsters[0]->m_Position.x, cameOut.x, 0.01f);
    EXPECT_NEAR(monsters[0]->m_Position.z, cameOut.z, 0.01f);
    EXPECT_EQ(h.app.m_QuitRequest, 0);
}

// Switched on, the chase boss takes its road, and the road's second point sets its
// distance to 20 (value 8, flag 0): it drives ahead of the player's nearest road point
// (x 16) and stays ahead.
TEST(LevelFlowBosses, ChaseBossKeepsAheadOfThePlayer)
{
    FlowHarness h;
    ASSERT_TRUE(EnterBossFlowLevel(h));
    KWTrigger* trigger = g_TriggerManager.GetTrigger(GameDataSet::kCorvax);
    SendToBossTrigger(GameDataSet::kCorvax, KWTrigger::MSG_ON);
    XItem* item = trigger->GetItem();
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(IsKindOf(item->m_pHandler, &XItemHandler_Boss_Corvax::s_Class));
    auto* boss = static_cast<XItemHandler_Boss_Corvax*>(item->m_pHandler);
    ASSERT_NE(g_PlayerItem, nullptr);
    for (int frame = 0; frame < kBossFlowFrames; ++frame) {
        h.Frame();
        ASSERT_EQ(trigger->GetItem(), item) << frame;
        if (frame < 300) continue;
        ASSERT_NE(boss->m_pPath, nullptr) << frame;
        // Ahead: further along the road than the player, or on the road it switched to.
        const bool ahead = item->m_Position.x > g_PlayerItem->m_Position.x + 3.0f || item->m_Position.z > 1.0f;
        ASSERT_TRUE(ahead) << frame << " " << item->m_Position.x << " " << item->m_Position.z;
    }
    EXPECT_EQ(boss->m_TargetOffset, 20.0f);
    EXPECT_EQ(h.app.m_QuitRequest, 0);
}
