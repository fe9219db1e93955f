// Item effects in the whole program on the generated data: an electricity explosion at the
// player throws its four beams into the effect draw list for its hundred frames, and the
// list is empty again once the blast and its beams are gone.
#include "Code/Game/app/XLevelFiles.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/player/XItemHandler_ElectricityExplosion.h"
#include "Code/Game/player/XItemHandler_ElectroBombArc.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Code/Game/view/XEffectDrawList.h"
#include "Kordwell/world/KWGeoFile.h"
#include "tests/support/ItemEffectData.h"
#include "tests/support/engine/FlowHarness.h"

#include <gtest/gtest.h>

using namespace TestSupport;

namespace {

int ItemEffectsFlowDrawEntries()
{
    XEffectDrawList* list = GetEffectDrawList();
    return list ? list->m_Entries.GetCount() : 0;
}

// The world's items with the handler class.
int ItemEffectsFlowCount(const KWClassRecord* handlerClass)
{
    int n = 0;
    for (KWListNode* node = g_GameItemEnv.GetMainList().m_pFirst; node; node = node->m_pNext) {
        const KWItem* item = KWItem::FromListNode(node);
        n += item->m_pHandler && item->m_pHandler->GetClass() == handlerClass;
    }
    return n;
}

}  // namespace

TEST(LevelFlowItemEffects, TheElectricityExplosionsBeamsFillTheDrawListForAHundredFrames)
{
    FlowHarness h;
    ASSERT_TRUE(h.Start());
    ASSERT_TRUE(h.EnterLevel());
    h.Frame();
    ASSERT_NE(g_PlayerHandler, nullptr);
    // The blast needs the gadget file in memory.
    ASSERT_TRUE(EnsureGeoFileLoading(ItemEffectData::kGadgetFile, "test"));
    for (int i = 0; i < 60 && !GetLoadedGeoImage(GetGeoFile(ItemEffectData::kGadgetFile)); ++i) h.Frame();
    h.Frame();
    const int entriesBefore = ItemEffectsFlowDrawEntries();

    ASSERT_TRUE(SpawnElectricityExplosion(g_PlayerHandler, g_PlayerItem));
    EXPECT_EQ(ItemEffectsFlowCount(&XItemHandler_ElectricityExplosion::s_Class), 1);
    // The beams come with the blast's first updates: four beams of two bolts each, every
    // bolt an entry of the list.
    int frames = 0;
    for (; frames < 10 && ItemEffectsFlowDrawEntries() != entriesBefore + 8; ++frames) h.Frame();
    ASSERT_LT(frames, 10);
    EXPECT_EQ(ItemEffectsFlowCount(&XItemHandler_ElectroBombArc::s_Class), 4);
    // They stay for the blast's hundred frames, then go with it.
    h.Frame(90);
    EXPECT_EQ(ItemEffectsFlowDrawEntries(), entriesBefore + 8);
    h.Frame(20);
    EXPECT_EQ(ItemEffectsFlowCount(&XItemHandler_ElectricityExplosion::s_Class), 0);
    EXPECT_EQ(ItemEffectsFlowCount(&XItemHandler_ElectroBombArc::s_Class), 0);
    EXPECT_EQ(ItemEffectsFlowDrawEntries(), entriesBefore);
    EXPECT_EQ(h.Finish(), 0);
}
