// Explosions in the whole program on the generated data: the level's explosion and
// projectile tables, a scrap explosion at the player throwing its drops on frames 2, 5
// and 8, the scrap flying to the player into its pickups, and the tables freed with the level.
#include "Code/Game/app/XExplosionTables.h"
#include "Code/Game/app/XGameApp.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XTriggerManager.h"
#include "Code/Game/items/XTrigger_Pickup.h"
#include "Code/Game/player/SpawnExplosion.h"
#include "Code/Game/player/XExplosionFragment.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Code/Game/player/XProjectileKindTable.h"
#include "Kordwell/core/KWTimer.h"
#include "Kordwell/math/KWRandom.h"
#include "Kordwell/render/KWParticleRandom.h"
#include "tests/support/ItemEffectData.h"
#include "tests/support/engine/ExplosionKinds.h"
#include "tests/support/engine/FlowHarness.h"

#include <gtest/gtest.h>

using namespace TestSupport;

TEST(LevelFlowExplosions, TheScrapBlastDropsEveryThirdFrameAndTheScrapReachesThePlayer)
{
    using T = ItemEffectData;
    FlowHarness h;
    ASSERT_TRUE(h.Start());
    ASSERT_TRUE(h.EnterLevel());
    h.Frame();
    ASSERT_NE(g_PlayerHandler, nullptr);

    // The level's tables hold the generated rows.
    ASSERT_EQ(g_ExplosionKinds.GetCount(), 4);
    EXPECT_EQ(g_ExplosionKinds[2].m_Kind, T::kScrapBlast);
    EXPECT_EQ(g_ExplosionKinds[2].m_Drops[3], T::kDebrisDrop);
    ASSERT_EQ(g_ExplosionDrops.GetCount(), 2);
    EXPECT_EQ(g_ExplosionDrops[0].m_Pickup, GameDataSet::kScrap);
    XProjectileKindRow shot{};
    ASSERT_TRUE(XProjectileKindTable::Find(T::kShotKind, shot));
    EXPECT_EQ(shot.m_File, T::kGadgetFile);

    // The harness runs the engine update without the pacer's frame count, by which the
    // fragments keep their phases: each frame here counts as the program's would.
    const auto frame = [&h] {
        ++g_Timer.m_FrameCount;
        h.Frame();
    };

    // The scrap beside the entry is taken within the pickups' first check delays (at most
    // ten frames), so that none but the blast's scrap comes in below.
    const auto* nearScrap = static_cast<const XTrigger_Pickup*>(g_TriggerManager.GetTrigger(GameDataSet::kNearScrap));
    ASSERT_TRUE(IsKindOf(nearScrap, &XTrigger_Pickup::s_Class));
    for (int i = 0; i < 10 && !nearScrap->m_Collected; ++i) frame();
    ASSERT_TRUE(nearScrap->m_Collected);
    // The blast at the player: one drop at once, then on frames 2, 5 and 8. The drops'
    // scatter comes from the shared generators: set, so that the run does not depend on
    // what ran before it.
    g_Random.Seed(1);
    KWParticleRandom::SetState(1);
    const int32_t scrapBefore = g_PlayerHandler->m_Pickups.GetCount(GameDataSet::kScrap);
    ASSERT_TRUE(SpawnExplosion(g_PlayerHandler, T::kScrapBlast, nullptr, nullptr));
    std::vector<int> counts = {int(FragmentsInWorld().size())};
    for (int i = 1; i <= 8; ++i) {
        frame();
        counts.push_back(int(FragmentsInWorld().size()));
    }
    EXPECT_EQ(counts, (std::vector<int>{1, 1, 2, 2, 2, 3, 3, 3, 4}));

    // The scrap lands or flies to the player and is taken; the debris fades away.
    for (int i = 0; i < 600 && !FragmentsInWorld().empty(); ++i) frame();
    for (int i = 0; i < 120; ++i) frame();
    EXPECT_TRUE(FragmentsInWorld().empty());
    // The blast's three scrap drops, and nothing else, reached the pickups.
    EXPECT_EQ(g_PlayerHandler->m_Pickups.GetCount(GameDataSet::kScrap), scrapBefore + 3 * T::kScrapBlastValue);

    // Leaving the level frees the explosion tables' storage.
    h.app.RequestLevelChange(XGameApp::kStateFrontEnd, GameDataSet::kFrontEndLevel, 0, true);
    ASSERT_TRUE(h.RunChange());
    EXPECT_EQ(g_ExplosionKinds.GetCount(), 0);
    EXPECT_EQ(g_ExplosionKinds.GetData(), nullptr);
    EXPECT_EQ(g_ExplosionDrops.GetData(), nullptr);
    EXPECT_EQ(h.Finish(), 0);
}
