// The final fight's frame: the controller's director, the five machines' state machines
// and the rider's update, beside 20 wave monsters (AI characters on game list 1, each
// running its two state lists). The reference runs the same 20 monsters without the
// fight: the difference is the fight's own cost. Budget: under 0.1 ms a frame.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "Code/Game/ai/XItemHandler_AI_Character.h"
#include "Code/Game/ai/XItemHandler_Sweeper_Boss.h"
#include "Code/Game/ai/XItemHandler_Sweeper_Boss_Corvax.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XTrigger_Sweeper_Boss_Controller.h"
#include "Kordwell/math/KWRandom.h"

namespace {

// Each benchmark builds one FinalBossBenchWorld and times a frame of it. The constructor makes the
// monsters first and adds the controller, machines and rider only on request, so both worlds set
// up their monsters from the same seeded random sequence. The fight's frame then runs monsters,
// controller, machines and rider in that order, while the reference runs the monsters alone. Items
// live in the global g_GameItemEnv, which the destructor clears, so only one world may exist at a
// time.
constexpr int kWaveMonsters = 20, kMachines = 5;

// The handler and position are in place before the item joins the environment, and the list mask
// is set after. The environment then holds the item until ClearLevelItems, so callers must not
// delete the returned pointer.
XItem* FinalBossBenchItem(const KWClassRecord* handlerClass, const KWVector& at, uint32_t gameLists)
{
    auto* item = static_cast<XItem*>(XItem::Create());
    item->SetHandler(static_cast<KWItemHandler*>(handlerClass->Create()));
    item->m_Position = at;
    item->m_Flags &= ~uint16_t(KWPlacementItem::FLAG_FRESH);
    g_GameItemEnv.AddItemLast(item, 0);
    SetItemListMask(item, gameLists);
    return item;
}

struct FinalBossBenchWorld {
    std::vector<XItem*> monsters, machines;
    XItem* rider = nullptr;
    XTrigger_Sweeper_Boss_Controller* controller = nullptr;

    explicit FinalBossBenchWorld(bool fight)
    {
        // The fixed seed makes each construction start from the same random state, which keeps
        // runs comparable.
        g_Random.Seed(77);
        for (int i = 0; i < kWaveMonsters; ++i) {
            // Five columns 4 units apart and four rows 3 units apart: i = 7 gives x = 8 and z =
            // 38.
            XItem* item = FinalBossBenchItem(&XItemHandler_AI_Character::s_Class,
                                              {float(i % 5) * 4.0f, 0.0f, 35.0f + 3.0f * float(i / 5), 0.0f}, 0x2);
            item->m_pHandler->SetUp();
            monsters.push_back(item);
        }
        // The reference world stops here with a null controller and rider and no machines, so only
        // MonsterFrame may be used on it.
        if (!fight) return;
        controller = static_cast<XTrigger_Sweeper_Boss_Controller*>(XTrigger_Sweeper_Boss_Controller::Create());
        for (int i = 0; i < kMachines; ++i) {
            XItem* item =
                FinalBossBenchItem(&XItemHandler_Sweeper_Boss::s_Class, {2.0f + 4.0f * float(i), 0.0f, 30.0f, 0.0f}, 0x800);
            auto* machine = static_cast<XItemHandler_Sweeper_Boss*>(item->m_pHandler);
            // The index equals the machine's place in m_Parts, because both follow i.
            machine->m_PartIndex = i;
            machine->m_pController = controller;
            controller->m_Parts.Add(machine);
            machines.push_back(item);
        }
        controller->m_PartCount = kMachines;
        controller->m_MaxStage = XTrigger_Sweeper_Boss_Controller::kTopStage;
        controller->m_Stage = 12;
        // x = 10 is the middle machine's place (2 + 4 * 2), and the rider starts 4 units above it.
        rider = FinalBossBenchItem(&XItemHandler_Sweeper_Boss_Corvax::s_Class, {10.0f, 4.0f, 30.0f, 0.0f}, 0x800);
        controller->m_pItem = rider;
        auto* boss = static_cast<XItemHandler_Sweeper_Boss_Corvax*>(rider->m_pHandler);
        boss->m_pController = controller;
        boss->m_FinalPhase = 1;
    }
    ~FinalBossBenchWorld()
    {
        if (controller) {
            // The link is cut before the delete so that the controller no longer refers to the
            // rider, which goes with the level items below.
            controller->m_pItem = nullptr;
            delete controller;
        }
        g_GameItemEnv.ClearLevelItems();
    }
    void MonsterFrame()
    {
        for (XItem* item : monsters) {
            auto* c = static_cast<XItemHandler_AI_Character*>(item->m_pHandler);
            c->m_MainList.Update();
            c->m_SecondList.Update();
        }
    }
};

void BM_FinalBossFrame(benchmark::State& state)
{
    FinalBossBenchWorld world(true);
    auto* boss = static_cast<XItemHandler_Sweeper_Boss_Corvax*>(world.rider->m_pHandler);
    for (auto _ : state) {
        world.MonsterFrame();
        // Every sixth release opens a machine; the rider keeps choosing and hopping.
        world.controller->m_ReleasedCount = 6;
        // The count is set again before each call, so every frame enters the director with 6
        // however the last one left it.
        world.controller->ProcessKind();
        for (XItem* item : world.machines) {
            auto* machine = static_cast<XItemHandler_Sweeper_Boss*>(item->m_pHandler);
            machine->UpdateMainState();
            machine->UpdateHatchState();
        }
        boss->UpdateActive();
        if (boss->m_BossState == XItemHandler_Sweeper_Boss_Corvax::STATE_LEAVING) boss->m_AnimFlags[1] = 1;
        // A hop is ended in the frame that shows it, so the next UpdateActive starts from choosing
        // again and the rider's decision work keeps recurring.
        if (boss->m_BossState == XItemHandler_Sweeper_Boss_Corvax::STATE_HOPPING)
            boss->m_BossState = XItemHandler_Sweeper_Boss_Corvax::STATE_CHOOSING;
    }
    state.counters["monsters"] = kWaveMonsters;
}
BENCHMARK(BM_FinalBossFrame)->Unit(benchmark::kMicrosecond);

// Reference: the same 20 monsters without the fight.
void BM_FinalBossFrameReference(benchmark::State& state)
{
    FinalBossBenchWorld world(false);
    for (auto _ : state) world.MonsterFrame();
    state.counters["monsters"] = kWaveMonsters;
}
BENCHMARK(BM_FinalBossFrameReference)->Unit(benchmark::kMicrosecond);

}  // namespace
