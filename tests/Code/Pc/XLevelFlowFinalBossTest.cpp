// The final sweeper fight in the whole program on the generated data set: entering the
// final-boss level binds the controller's five machines, publishes the fight's status
// (no machine down, the rider's five hits; the arena's sound distance scale), brings the first wave of monsters out of the
// hatches, and runs 600 frames without a fatal report.
#include "Code/Game/ai/XItemHandler_AI_Character.h"
#include "Code/Game/ai/XItemHandler_Sweeper_Boss.h"
#include "Code/Game/ai/XItemHandler_Sweeper_Boss_Corvax.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XTriggerManager.h"
#include "Code/Game/items/XTrigger_Sweeper_Boss_Controller.h"
#include "Code/Game/player/XItemHandler_FinalBoss_Player.h"
#include "Kordwell/sound/KWSoundClient.h"
#include "tests/support/GameDataSet.h"
#include "tests/support/engine/FlowHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

using TestSupport::FlowHarness;
using TestSupport::GameDataSet;

namespace {

int FinalBossFlowFatalReports(const FlowHarness& h)
{
    return int(std::count_if(h.app.log.begin(), h.app.log.end(),
                             [](const std::string& l) { return l.rfind("Message[Tovrel]", 0) == 0; }));
}

// The machines (owners) of the AI characters of game list 1 that live.
void FinalBossFlowOwners(std::set<const XItem*>& owners)
{
    KWList* list = g_GameItemEnv.GetGameList(1);
    for (KWListNode* node = list ? list->m_pFirst : nullptr; node; node = node->m_pNext) {
        XItem* item = XItem::FromGameNode(node);
        if (item && !item->IsKilled() && IsKindOf(item->m_pHandler, &XItemHandler_AI_Character::s_Class))
            owners.insert(static_cast<XItemHandler_AI_Character*>(item->m_pHandler)->m_pOwnerItem);
    }
}

}  // namespace

TEST(LevelFlowFinalBoss, EnteringBindsFiveMachinesAndBringsTheFirstWaveOut)
{
    FlowHarness h;
    ASSERT_TRUE(h.Start());
    ASSERT_TRUE(h.EnterLevel(GameDataSet::kFinalBossLevel));
    ASSERT_NE(g_PlayerItem, nullptr);
    EXPECT_TRUE(IsKindOf(g_PlayerItem->m_pHandler, &XItemHandler_FinalBoss_Player::s_Class));

    h.Frame(2);
    auto* controller = static_cast<XTrigger_Sweeper_Boss_Controller*>(
        g_TriggerManager.FindTriggerOfClass(&XTrigger_Sweeper_Boss_Controller::s_Class, nullptr));
    ASSERT_NE(controller, nullptr);
    ASSERT_EQ(controller->GetPartCount(), GameDataSet::kFinalBossMachines);
    for (int i = 0; i < GameDataSet::kFinalBossMachines; ++i) {
        const XItemHandler_Sweeper_Boss* machine = controller->GetPart(i);
        ASSERT_NE(machine, nullptr) << i;
        EXPECT_EQ(machine->m_HitPoints, 1);
        EXPECT_EQ(machine->GetItem()->m_Position.z, GameDataSet::kFinalBossMachineZ);
    }
    ASSERT_NE(controller->GetBoss(), nullptr);
    EXPECT_EQ(controller->m_MaxStage, XTrigger_Sweeper_Boss_Controller::kTopStage);
    EXPECT_NE(controller->m_pWaveTable, nullptr);
    ASSERT_NE(g_SoundClient, nullptr);
    EXPECT_EQ(g_SoundClient->m_DistanceScale, 2.5f) << "the arena's sounds carry further";

    // The first wave: every machine's hatch in turn, 20 frames apart, each letting out
    // its monster.
    std::set<const XItem*> owners;
    for (int f = 0; f < 120; ++f) {
        h.Frame();
        FinalBossFlowOwners(owners);
    }
    const XFinalBossStatus& status = h.app.m_FinalBossStatus;
    EXPECT_EQ(status.m_Phase, 0);
    EXPECT_EQ(status.m_BossHitsLeft, 5);
    for (uint8_t down : status.m_PartDown) EXPECT_EQ(down, 0);
    EXPECT_EQ(controller->m_ReleasedCount, GameDataSet::kFinalBossMachines);
    for (int i = 0; i < GameDataSet::kFinalBossMachines; ++i) {
        const XItemHandler_Sweeper_Boss* machine = controller->GetPart(i);
        ASSERT_NE(machine, nullptr) << i;
        EXPECT_EQ(machine->m_HatchState, XItemHandler_Sweeper_Boss::HATCH_OPENING) << i;
        EXPECT_EQ(owners.count(machine->GetItem()), 1u) << "machine " << i << " let out a monster";
    }

    h.Frame(480);
    EXPECT_EQ(FinalBossFlowFatalReports(h), 0);
    EXPECT_EQ(h.app.m_QuitRequest, 0);
    EXPECT_EQ(h.Finish(), 0);
}
