// The monster kinds in the whole program on the generated data: entering the test level
// makes the rolling monster, the spinning top and the jumping fish with their own
// classes, and every path their behaviours name is found; the fish jumps out of its water
// and falls back in; 600 frames pass without a fatal report.
#include <gtest/gtest.h>

#include "Code/Game/ai/XItemHandler_MonsterKinds.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XTriggerManager.h"
#include "Code/Game/items/XTrigger_AI_Character.h"
#include "tests/support/GameDataSet.h"
#include "tests/support/engine/FlowHarness.h"

#include <string>

using TestSupport::FlowHarness;
using TestSupport::GameDataSet;

namespace {

// The handler of the character the spawner made, or null.
XItemHandler* MonsterKindOf(int32_t trigger)
{
    auto* spawner = static_cast<XTrigger_AI_Character*>(g_TriggerManager.GetTrigger(trigger));
    XItem* item = spawner ? spawner->m_pItem : nullptr;
    return item ? static_cast<XItemHandler*>(item->m_pHandler) : nullptr;
}

}  // namespace

TEST(LevelFlowMonsterKinds, KindsSpawnAndTheFishJumps)
{
    using T = GameDataSet;
    FlowHarness h;
    ASSERT_TRUE(h.Start());
    // The log from the entry on: every path a monster's behaviour names is in the level.
    testing::internal::CaptureStderr();
    const bool inLevel = h.EnterLevel(T::kTestLevel);
    std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(inLevel) << log;
    EXPECT_EQ(log.find("Failed to find path"), std::string::npos) << log;
    testing::internal::CaptureStderr();
    FlowHarness::LookAcrossTheTestLevel();
    h.Frame(30);
    struct Case {
        int32_t trigger;
        const KWClassRecord* kind;
    } cases[] = {{T::kRollerBot, &XItemHandler_Monster_EB10_RollerBot::s_Class},
                 {T::kSpinTop, &XItemHandler_Monster_SpinTop::s_Class},
                 {T::kFish, &XItemHandler_Monster_EM07_PiranhaBot::s_Class}};
    for (const Case& k : cases) {
        XItemHandler* handler = MonsterKindOf(k.trigger);
        ASSERT_NE(handler, nullptr) << k.kind->m_Name;
        EXPECT_TRUE(IsKindOf(handler, k.kind)) << k.kind->m_Name << ": " << handler->GetClass()->m_Name;
    }
    auto* fish = static_cast<XItemHandler_Monster_EM07_PiranhaBot*>(MonsterKindOf(T::kFish));
    EXPECT_NE(fish->m_pFin, nullptr);
    EXPECT_EQ(fish->m_Targets.GetCount(), 2);
    // Once it has jumped, the fish leaves its water and comes back at least once.
    int left = 0, entered = 0, jumpedAt = -1;
    uint8_t above = fish->m_AboveSurface;
    for (int frame = 0; frame < 600; ++frame) {
        h.Frame();
        // The same fish all along (the spawner made no other).
        ASSERT_EQ(MonsterKindOf(T::kFish), fish);
        if (fish->m_Jumping && jumpedAt < 0) jumpedAt = frame;
        if (jumpedAt >= 0 && fish->m_AboveSurface != above) ++(fish->m_AboveSurface ? left : entered);
        above = fish->m_AboveSurface;
    }
    log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("Failed to find path"), std::string::npos) << log;
    EXPECT_GE(jumpedAt, 0);
    EXPECT_GE(left, 1);
    EXPECT_GE(entered, 1);
    EXPECT_EQ(log.find("FATAL"), std::string::npos) << log;
    EXPECT_EQ(h.Finish(), 0);
}
