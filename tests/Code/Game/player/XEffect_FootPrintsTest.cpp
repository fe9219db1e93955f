// The footprint effect: a trail of footprint items, shrinking as it runs out.
#include "Code/Game/app/XLevelFiles.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemHandler_FootPrint.h"
#include "Code/Game/player/XEffectList.h"
#include "Code/Game/player/XEffect_FootPrints.h"
#include "Kordwell/math/KWVector.h"
#include "Kordwell/sound/KWSoundBankFile.h"
#include "Kordwell/sound/KWSoundClient.h"
#include "Kordwell/world/KWGeoFile.h"
#include "tests/support/InventoryDefinitions.h"
#include "tests/support/SoundBankDataBuilder.h"
#include "tests/support/engine/FootPrintItems.h"
#include "tests/support/engine/GeoFileSet.h"
#include "tests/support/engine/HeapWalker.h"
#include "tests/support/engine/RecordingSoundClient.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using TestSupport::FootPrintItems;
// Both codes come from the helper that builds the file's bytes, so the entity asked for is the one
// mounted.
constexpr HashCode kFootPrintFile = FootPrintItems::kFile;
constexpr int32_t kFootPrintEntity = FootPrintItems::kEntity;

// Adds up the blocks not marked free in the current heap; equal totals before and after a call
// mean that it kept no net memory.
uint32_t FootPrintHeapInUse()
{
    uint32_t used = 0;
    for (const HeapBlockInfo& b : HeapBlocks(*g_CurrentHeap)) used += b.free ? 0 : b.size;
    return used;
}

// Each test starts with the footprint file loaded and the list's footprint effect set up, but with
// no prints left to place: a test must call SetCopyCount or write m_Left before AddFootPrint can
// succeed.
class FootPrintTrail : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The order matters: the file is mounted, then requested, then pumped until loaded, and
        // only then is its image there to check.
        files = std::make_unique<TestSupport::GeoFileSet>();
        files->Mount({{kFootPrintFile, FootPrintItems::FileBytes()}});
        ASSERT_TRUE(EnsureGeoFileLoading(kFootPrintFile, "test"));
        TestSupport::GeoFileSet::PumpAll();
        ASSERT_NE(GetLoadedGeoImage(GetGeoFile(kFootPrintFile)), nullptr);
        // The 30 comes back as the lifetime of each print's handler, and the 1 is the full size
        // that the shrinking is measured from.
        list.SetFootPrints(kFootPrintEntity, kFootPrintFile, HashCode(-1), nullptr, 30.0f, 1.0f);
    }
    void TearDown() override
    {
        // The prints go before the file that their entity comes from, and the mounted set goes
        // last.
        g_GameItemEnv.ClearLevelItems();
        ReleaseGeoFileByHash(kFootPrintFile, true);
        files.reset();
    }
    static std::vector<XItem*> Prints() { return FootPrintItems::Items(); }

    TestSupport::InventoryApp app;
    std::unique_ptr<TestSupport::GeoFileSet> files;
    XEffectList list;
};

TEST_F(FootPrintTrail, ATrailOfTwentyShrinksAndEndsAfterItsLast)
{
    XEffect_FootPrints& prints = *static_cast<XEffect_FootPrints*>(list.FindEffect(XEffectList::kFootPrints));
    EXPECT_EQ(prints.m_Flags, XEffect::kNeverExpires);
    prints.SetCopyCount(20);
    for (int i = 0; i < 20; ++i) {
        // The x position records the order of placing, so that a print can be recognised later
        // whatever order the items are listed in.
        ASSERT_TRUE(prints.AddFootPrint({float(i), 0, 3, 1}, {0, 0.5f, 0, 0})) << i;
        // The removal flag comes with the twentieth print itself, not with the refused call after
        // it.
        EXPECT_EQ((prints.m_Flags & XEffect::kRemove) != 0, i == 19) << i;
    }
    EXPECT_FALSE(prints.AddFootPrint({0, 0, 0, 1}, {0, 0, 0, 0}));
    const std::vector<XItem*> items = Prints();
    ASSERT_EQ(items.size(), 20u);
    for (XItem* item : items) {
        EXPECT_EQ(item->m_CategoryMask, XEffect_FootPrints::kEnvListMask);
        EXPECT_EQ(item->m_GameListMask, 0u);
        EXPECT_EQ(item->m_Rotation.y, 0.5f);
        EXPECT_EQ(static_cast<XItemHandler_FootPrint*>(item->m_pHandler)->m_Lifetime, 30.0f);
    }
    // Size 1 x clamp((left + 1) / 20): the first two at full size, the last at a tenth.
    std::vector<float> byPosition(20);
    for (XItem* item : items) byPosition[size_t(item->m_Position.x)] = item->m_TargetFade;
    // The count left is taken before the print uses one up: print 0 has 21 / 20, clamped to 1,
    // print 1 has 20 / 20, print 2 has 19 / 20 = 0.95, print 15 has 6 / 20 = 0.3 and print 19 has
    // 2 / 20 = 0.1.
    EXPECT_EQ(byPosition[0], 1.0f);
    EXPECT_EQ(byPosition[1], 1.0f);
    EXPECT_FLOAT_EQ(byPosition[2], 0.95f);
    EXPECT_FLOAT_EQ(byPosition[15], 0.3f);
    EXPECT_FLOAT_EQ(byPosition[19], 0.1f);
    // A print starts at its target size instead of easing up to it.
    EXPECT_EQ(items[0]->m_CurrentFade, items[0]->m_TargetFade);
}

TEST_F(FootPrintTrail, RefusalsAndANeverEndingTrail)
{
    XEffect_FootPrints& prints = *static_cast<XEffect_FootPrints*>(list.FindEffect(XEffectList::kFootPrints));
    // None left (the count as built) refuses; a negative count never runs out.
    EXPECT_FALSE(prints.AddFootPrint({0, 0, 0, 1}, {0, 0, 0, 0}));
    // Writing the field directly bypasses SetCopyCount, so there is no trail length to shrink
    // over.
    prints.m_Left = -1;
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(prints.AddFootPrint({0, 0, 0, 1}, {0, 0, 0, 0}));
    EXPECT_EQ(prints.m_Left, -1);
    EXPECT_FALSE(prints.m_Flags & XEffect::kRemove);
    EXPECT_EQ(Prints().size(), 3u);
    EXPECT_EQ(Prints()[0]->m_TargetFade, 1.0f);  // no trail length: the effect's size
    struct Case {
        int32_t entity;
        HashCode file;
    } const cases[] = {{-1, kFootPrintFile}, {kFootPrintEntity, HashCode(-1)}};
    // The count is still -1 here, so a refusal can only come from the entity or the file being -1.
    for (const Case& c : cases) {
        prints.m_Entity = c.entity;
        prints.m_File = c.file;
        EXPECT_FALSE(prints.AddFootPrint({0, 0, 0, 1}, {0, 0, 0, 0}));
    }
    EXPECT_EQ(Prints().size(), 3u);
}

// Each footprint of a trail starts its sound where it lands, at its own size x 100.
TEST_F(FootPrintTrail, EachFootPrintSoundsAtItsSizeTimesAHundred)
{
    TestSupport::RecordingSoundClient client;
    KWSoundClient* const previous = g_SoundClient;
    // The client is a local object, so the previous one has to be put back before the test ends.
    SetSoundClient(&client);
    TestSupport::SoundBankDataBuilder bank;
    bank.SetEntry(0x44, {5, 50, 0, 0, 0, 1});  // a ranged sample: started in 3D
    ASSERT_NE(bank.AddLoadedBank(), nullptr);
    XEffect_FootPrints& prints = *static_cast<XEffect_FootPrints*>(list.FindEffect(XEffectList::kFootPrints));
    prints.m_Sound = 0x1a000044;
    prints.SetCopyCount(20);
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(prints.AddFootPrint({float(i), 0, 3, 1}, {0, 0, 0, 0})) << i;
    std::vector<TestSupport::RecordingSoundClient::Start3D> starts;
    // The recorded starts carry 0x44, the bank entry, rather than the full code in m_Sound.
    for (const auto& start : client.TakeStarts3D())
        if (start.sound == 0x44) starts.push_back(start);
    ASSERT_EQ(starts.size(), 20u);
    EXPECT_EQ(starts[0].volume, 100u);
    EXPECT_EQ(starts[1].volume, 100u);
    EXPECT_EQ(starts[2].volume, 95u);
    EXPECT_EQ(starts[19].volume, 10u);
    std::vector<float> sizeAt(20);
    for (XItem* item : Prints()) sizeAt[size_t(item->m_Position.x)] = item->m_TargetFade;
    // Matches sound and print by x, so each volume is checked against its own print: at x 2, 0.95
    // x 100 gives 95.
    for (const auto& s : starts) EXPECT_EQ(s.volume, uint32_t(sizeAt[size_t(s.x)] * 100.0f)) << s.x;
    UnloadAllSoundBankFiles();
    SetSoundClient(previous);
}

TEST_F(FootPrintTrail, AFailedAnimatorDestroysTheNewItem)
{
    XEffect_FootPrints& prints = *static_cast<XEffect_FootPrints*>(list.FindEffect(XEffectList::kFootPrints));
    // An endless count rules out a refusal for lack of prints.
    prints.m_Left = -1;
    prints.m_Entity = 0x02000999;  // not in the file: no animator
    // Measured after the setup, so that a difference can only come from the failed call.
    const uint32_t before = FootPrintHeapInUse();
    EXPECT_FALSE(prints.AddFootPrint({0, 0, 0, 1}, {0, 0, 0, 0}));
    EXPECT_TRUE(Prints().empty());
    EXPECT_TRUE(HeapIsConsistent(*g_CurrentHeap));
    EXPECT_EQ(FootPrintHeapInUse(), before);
}

}  // namespace
