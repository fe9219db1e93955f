// The final sweeper fight in the whole program on the generated data set: entering the
// final-boss level binds the controller's five machines, publishes the fight's status
// (no machine down, the rider's five hits; the arena's sound distance scale), brings the
// first wave of monsters out of the hatches, lets them stand on the arena's floor, holds
// each hatch open while a released monster stands near it, closes it once they are gone,
// and runs without a fatal report.
#include "Code/Game/ai/XItemHandler_AI_Character.h"
#include "Code/Game/ai/XItemHandler_Sweeper_Boss.h"
#include "Code/Game/ai/XItemHandler_Sweeper_Boss_Corvax.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemPhysics.h"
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
#include <vector>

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

// The live AI characters of game list 1 that one of the machines let out.
std::vector<XItem*> FinalBossFlowWaveMonsters(const std::set<const XItem*>& machines)
{
    std::vector<XItem*> monsters;
    KWList* list = g_GameItemEnv.GetGameList(1);
    for (KWListNode* node = list ? list->m_pFirst : nullptr; node; node = node->m_pNext) {
        XItem* item = XItem::FromGameNode(node);
        if (item && !item->IsKilled() && IsKindOf(item->m_pHandler, &XItemHandler_AI_Character::s_Class) &&
            machines.count(static_cast<XItemHandler_AI_Character*>(item->m_pHandler)->m_pOwnerItem))
            monsters.push_back(item);
    }
    return monsters;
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
    // its monster; the hatch opens when its script signals.
    std::set<const XItem*> owners;
    std::vector<bool> opened(GameDataSet::kFinalBossMachines, false);
    for (int f = 0; f < 120; ++f) {
        h.Frame();
        FinalBossFlowOwners(owners);
        for (int i = 0; i < GameDataSet::kFinalBossMachines; ++i)
            if (controller->GetPart(i)->m_HatchState == XItemHandler_Sweeper_Boss::HATCH_OPEN) opened[size_t(i)] = true;
    }
    const XFinalBossStatus& status = h.app.m_FinalBossStatus;
    EXPECT_EQ(status.m_Phase, 0);
    EXPECT_EQ(status.m_BossHitsLeft, 5);
    for (uint8_t down : status.m_PartDown) EXPECT_EQ(down, 0);
    EXPECT_EQ(controller->m_ReleasedCount, GameDataSet::kFinalBossMachines);
    for (int i = 0; i < GameDataSet::kFinalBossMachines; ++i) {
        const XItemHandler_Sweeper_Boss* machine = controller->GetPart(i);
        ASSERT_NE(machine, nullptr) << i;
        EXPECT_TRUE(opened[size_t(i)]) << "hatch " << i << " opened";
        EXPECT_EQ(owners.count(machine->GetItem()), 1u) << "machine " << i << " let out a monster";
    }

    // The first wave, let go off the navigation mesh, stands on the arena's floor (at 0)
    // where it came out: the arena has no navigation mesh, so each monster patrols at
    // speed 0, its walk playing at rate 0. All five live and stand there throughout.
    std::set<const XItem*> machines;
    for (int i = 0; i < GameDataSet::kFinalBossMachines; ++i) machines.insert(controller->GetPart(i)->GetItem());
    const std::vector<XItem*> wave = FinalBossFlowWaveMonsters(machines);
    ASSERT_EQ(wave.size(), size_t(GameDataSet::kFinalBossMachines));
    std::vector<KWVector> cameOut;
    for (const XItem* monster : wave) {
        const auto* physics = static_cast<const XItemPhysics*>(monster->m_pPhysics);
        ASSERT_NE(physics, nullptr);
        EXPECT_EQ(physics->m_GameFlags & XItemPhysics::GAME_FROZEN, 0u) << "the monster was let go";
        EXPECT_NEAR(monster->m_Position.y, 0.0f, 0.1f) << "the monster came down to the floor";
        EXPECT_NE(static_cast<XItemHandler_AI_Character*>(monster->m_pHandler)->m_BehaviourFlags &
                      XItemHandler_AI_Character::BF_NO_NAV_HOLD,
                  0u);
        cameOut.push_back(monster->m_Position);
    }
    auto standing = [&](int frame) {
        for (size_t n = 0; n < wave.size(); ++n) {
            XItem* monster = wave[n];
            ASSERT_TRUE(g_GameItemEnv.ValidateItem(monster)) << "frame " << frame;
            ASSERT_FALSE(monster->IsKilled()) << "frame " << frame;
            ASSERT_NEAR(monster->m_Position.y, 0.0f, 0.1f) << "on the floor, frame " << frame;
            ASSERT_NEAR(monster->m_Position.x, cameOut[n].x, 0.01f) << "frame " << frame;
            ASSERT_NEAR(monster->m_Position.z, cameOut[n].z, 0.01f) << "frame " << frame;
        }
    };

    // An open hatch stays open while an item of game list 8 (the released monsters) lies
    // within 10 units of its machine, and closes only after 50 frames (in all) without one.
    std::vector<int> clearFrames(GameDataSet::kFinalBossMachines, 0);
    std::vector<bool> seenOpen(GameDataSet::kFinalBossMachines, false);
    int held = 0, closed = 0;
    auto hatchFrame = [&](int f) {
        std::vector<int32_t> before(GameDataSet::kFinalBossMachines);
        for (int i = 0; i < GameDataSet::kFinalBossMachines; ++i)
            before[size_t(i)] = controller->GetPart(i)->m_HatchState;
        h.Frame();
        for (int i = 0; i < GameDataSet::kFinalBossMachines; ++i) {
            const XItemHandler_Sweeper_Boss* machine = controller->GetPart(i);
            ASSERT_NE(machine, nullptr);
            float distanceSq = XGameItemEnv::kNoDistance;
            g_GameItemEnv.FindNearestItem(XItemHandler_Sweeper_Boss::kHatchBlockList, machine->GetItem()->m_Position,
                                          true, &distanceSq);
            const bool near = distanceSq < XItemHandler_Sweeper_Boss::kHatchBlockDistanceSq;
            int& clear = clearFrames[size_t(i)];
            if (before[size_t(i)] != XItemHandler_Sweeper_Boss::HATCH_OPEN) {
                clear = 0;
                seenOpen[size_t(i)] = true;
                continue;
            }
            if (!near) ++clear;
            if (machine->m_HatchState == XItemHandler_Sweeper_Boss::HATCH_OPEN) {
                held += near;
            } else if (machine->m_HatchState == XItemHandler_Sweeper_Boss::HATCH_CLOSING) {
                ++closed;
                // An open time that began before the count is not judged.
                if (!seenOpen[size_t(i)]) continue;
                // Measured after the frame: a monster may cross the line after the machine
                // has looked.
                EXPECT_GE(clear, int(XItemHandler_Sweeper_Boss::kHatchWait) - 3) << "machine " << i << " frame " << f;
            }
        }
    };
    for (int f = 0; f < 480; ++f) {
        hatchFrame(f);
        standing(f);
        if (::testing::Test::HasFatalFailure()) return;
    }
    EXPECT_GT(held, 0) << "no hatch was held open by a monster";
    EXPECT_EQ(closed, 0) << "a hatch closed with its monster standing in front of it";

    // With the wave gone the hatches close, each after its 50 clear frames.
    for (XItem* monster : wave) static_cast<XItemHandler_AI_Character*>(monster->m_pHandler)->RemoveSelf();
    for (int f = 480; f < 600 && closed == 0; ++f) {
        hatchFrame(f);
        if (::testing::Test::HasFatalFailure()) return;
    }
    EXPECT_GT(closed, 0) << "no hatch closed";
    EXPECT_EQ(FinalBossFlowFatalReports(h), 0);
    EXPECT_EQ(h.app.m_QuitRequest, 0);
    EXPECT_EQ(h.Finish(), 0);
}
