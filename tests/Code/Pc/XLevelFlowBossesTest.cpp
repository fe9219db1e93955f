// The bosses of the test level in the whole program on the generated data set: the sewer
// boss made and started by messages walks to its machine and stops when told; a level
// change takes the boss and the application's reference with it; the executive
// controller binds its two parts and closes them; the chase boss, switched on, drives
// ahead of the player along its road. Each runs 600 frames without a fatal report.
#include "Code/Game/ai/XItemHandler_BossExec.h"
#include "Code/Game/ai/XItemHandler_BossSewer.h"
#include "Code/Game/ai/XItemHandler_Boss_Corvax.h"
#include "Code/Game/hud/XHud.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XTriggerManager.h"
#include "Code/Game/items/XTrigger_BossExecController.h"
#include "tests/support/GameDataSet.h"
#include "tests/support/engine/FlowHarness.h"

#include <gtest/gtest.h>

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
// and 0x10 closes them.
TEST(LevelFlowBosses, ExecutiveControllerBindsAndClosesItsParts)
{
    FlowHarness h;
    ASSERT_TRUE(EnterBossFlowLevel(h));
    h.Frame(30);
    auto* controller =
        static_cast<XTrigger_BossExecController*>(g_TriggerManager.GetTrigger(GameDataSet::kExecController));
    ASSERT_TRUE(IsKindOf(controller, &XTrigger_BossExecController::s_Class));
    EXPECT_EQ(controller->ReceiveMessage(KWTrigger::MSG_ON, nullptr), 0x10000000u);
    ASSERT_EQ(controller->GetPartCount(), 2);
    for (int i = 0; i < 2; ++i) {
        XItemHandler_BossExec* part = controller->GetPart(i);
        ASSERT_NE(part, nullptr);
        EXPECT_EQ(part->m_PartState, XItemHandler_BossExec::STATE_BOUND);
        EXPECT_NE(part->GetSkeletalAnimator(), nullptr);
    }
    SendToBossTrigger(GameDataSet::kExecController, XTrigger_BossExecController::kMsgWake);
    h.Frame();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(controller->GetPart(i)->m_PartState, XItemHandler_BossExec::STATE_CLOSING);
        EXPECT_EQ(controller->GetPart(i)->m_CurrentAnim, int32_t(XItemHandler_BossExec::kAnimClose));
    }
    h.Frame(kBossFlowFrames);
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
