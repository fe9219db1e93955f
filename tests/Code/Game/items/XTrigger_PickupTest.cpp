// The pickup trigger kinds: the pickup id and amount by type, the owned gadget that never
// appears, the collected flag (message 0x1000, respawn once the player has none) and
// its 28-byte state record.
#include "Code/Game/items/XTrigger_Pickup.h"

#include "Code/Game/app/XBinaryBuffer.h"
#include "Code/Game/app/XGameApp.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Code/Game/items/XItemHandler_Pickup.h"
#include "Code/Game/items/XItemPhysics.h"
#include "tests/support/DeviceLevel.h"
#include "tests/support/InventoryDefinitions.h"
#include "tests/support/RecordingTrigger.h"

#include <gtest/gtest.h>

namespace {

using namespace TestSupport;

class PickupTriggerTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        manager.Clear();
        g_PlayerHandler = nullptr;
        delete player;
    }
    XTrigger_Pickup* Build(const TriggerSpec& spec)
    {
        TriggerTableBuilder table;
        table.Add(spec);
        EXPECT_TRUE(BuildGameTriggers(manager, table));
        return static_cast<XTrigger_Pickup*>(manager.GetTrigger(0));
    }
    void MakePlayer()
    {
        player = new XItemHandler_Player;
        g_PlayerHandler = player;
    }
    TestSupport::InventoryApp app;
    XItemHandler_Player* player = nullptr;
    XTriggerManager manager;
};

TEST_F(PickupTriggerTest, TypeChoosesIdAndAmount)
{
    struct Case { uint32_t row, word0, word1; HashCode id; int32_t amount; };
    const Case cases[] = {
        {kRowPickupChoice, 0, 7, 0x4700000E, 7},
        {kRowPickupChoice, 5, 2, 0x47000014, 2},  // the sixth is 0x47000014, not 0x47000013
        {kRowPickupChoice, 6, 2, 0x47000013, 2},
        {kRowPickupChoice, 9, 2, 0xFFFFFFFFu, 2},  // outside the eight: no pickup
        {kRowPickupScrap, 12, 0, 0x47000001, 12},
        {kRowPickupHealth, 3, 0, 0x47000023, 1},
    };
    for (const Case& c : cases) {
        XTrigger_Pickup* t = Build(TriggerSpec().Row(c.row).Param(0, c.word0).Param(1, c.word1));
        ASSERT_EQ(t->GetClass(), &XTrigger_Pickup::s_Class);
        EXPECT_EQ(t->m_PickupId, c.id) << c.row << " " << c.word0;
        EXPECT_EQ(t->GetAmount(), c.amount) << c.row << " " << c.word0;
        manager.Clear();
    }
    // No pickup id: activation makes nothing.
    XTrigger_Pickup* none = Build(TriggerSpec().Row(kRowPickupChoice).Param(0, 9));
    none->Activate();
    EXPECT_EQ(none->m_pItem, nullptr);
    EXPECT_FALSE(none->m_State & KWTrigger::STATE_ITEM_ACTIVE);
}

// Scrap (types 44 and 46) in level 0x01000053, and type 52 everywhere, reach 20 units
// further inward; the radius bands switch on with it.
TEST_F(PickupTriggerTest, SomePickupsReachFurtherInward)
{
    const struct {
        uint32_t row;  // class-table row of the type
        int type;
        HashCode level;
        float inner;
    } cases[] = {
        {65, 52, 0x01000010, 20.0f}, {25, 44, 0x01000010, 0.0f},  {25, 44, 0x01000053, 20.0f},
        {83, 46, 0x01000053, 20.0f}, {26, 47, 0x01000053, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " level " << std::hex << c.level);
        app.m_CurrentLevel = int32_t(c.level);
        XTrigger_Pickup* t = Build(TriggerSpec().Row(c.row).Param(0, 1));
        ASSERT_EQ(t->GetClass(), &XTrigger_Pickup::s_Class);
        EXPECT_EQ(t->m_InnerRadius, c.inner);
        EXPECT_EQ((t->m_State & KWTrigger::STATE_RADIUS_BANDS) != 0, c.inner != 0.0f);
        EXPECT_EQ(t->m_Collected, 0);
        manager.Clear();
    }
}

// A gadget the player's table would not take again counts as collected at once.
TEST_F(PickupTriggerTest, OwnedGadgetNeverAppears)
{
    constexpr HashCode kGadget = 0x4800000E + 3;
    app.upgrades.Add({kGadget, 0, 0});
    MakePlayer();
    XTrigger_Pickup* t = Build(TriggerSpec().Row(kRowPickupGadget).Param(0, 3));
    player->m_Upgrades.Add(kGadget, 1);
    ASSERT_NE(player->m_Upgrades.CanAdd(kGadget, 1), 1);
    t->Activate();
    EXPECT_EQ(t->m_Collected, 1);
    EXPECT_EQ(t->m_pItem, nullptr);
}

// Collected stays until message 0x1000, or with word 7 bit 0x10 until the player has
// none of the pickup (checked every 30th step).
TEST_F(PickupTriggerTest, CollectedClearsByMessageOrRespawn)
{
    AddPickupDefinition(app.definitions, 0x47000001, 0, 0);
    MakePlayer();
    XTrigger_Pickup* t = Build(TriggerSpec().Row(kRowPickupScrap).Param(0, 5).Param(7, XTrigger_Pickup::OPT_RESPAWN));
    t->m_Collected = 1;
    t->ReceiveMessage(0x1000, nullptr);
    EXPECT_EQ(t->m_Collected, 0);

    // A collected pickup's item is gone, but the trigger still counts it active until
    // the respawn marks it removed: only then does the next activation make it again.
    t->m_Collected = 1;
    t->m_State |= KWTrigger::STATE_ITEM_ACTIVE;
    player->m_Pickups.Add(0x47000001, 5);
    for (int i = 0; i < 60; ++i) t->ProcessKind();
    EXPECT_EQ(t->m_Collected, 1);
    EXPECT_TRUE(t->m_State & KWTrigger::STATE_ITEM_ACTIVE);
    player->m_Pickups.Remove(0x47000001, 5);
    for (int i = 0; i < 29; ++i) t->ProcessKind();
    EXPECT_EQ(t->m_Collected, 1);
    t->ProcessKind();
    EXPECT_EQ(t->m_Collected, 0);
    EXPECT_FALSE(t->m_State & KWTrigger::STATE_ITEM_ACTIVE);
    EXPECT_TRUE(t->m_State & KWTrigger::STATE_ITEM_REMOVED);
}

// The 28-byte record keeps the collected flag; another size is refused; word 7 bit 0x20
// keeps only the saved state bits.
TEST_F(PickupTriggerTest, StateRecord)
{
    for (bool ignoreSaved : {false, true}) {
        const uint32_t word7 = ignoreSaved ? XTrigger_Pickup::OPT_IGNORE_SAVED : 0u;
        XTrigger_Pickup* t = Build(TriggerSpec().Row(kRowPickupScrap).At(1, 2, 3).Param(7, word7));
        t->m_Collected = 1;
        t->m_ScriptTime = 2.5f;
        t->m_CurrentPosition = {7, 8, 9, 0};
        t->m_State |= 0x40000000u;
        XBinaryBuffer buffer;
        ASSERT_EQ(t->SaveState(buffer), 28);
        t->m_Collected = 0;
        t->m_ScriptTime = 0.0f;
        t->m_State &= ~0x40000000u;
        t->m_CurrentPosition = {0, 0, 0, 0};

        buffer.SetReadPosition(0);
        EXPECT_FALSE(t->LoadState(buffer, 24, 0));
        EXPECT_EQ(t->m_State & 0x40000000u, 0u);
        buffer.SetReadPosition(0);
        ASSERT_TRUE(t->LoadState(buffer, 28, 0));
        EXPECT_NE(t->m_State & 0x40000000u, 0u);
        EXPECT_EQ(t->m_Collected, ignoreSaved ? 0 : 1);
        EXPECT_EQ(t->m_ScriptTime, ignoreSaved ? 0.0f : 2.5f);
        EXPECT_EQ(t->m_CurrentPosition.x, ignoreSaved ? 1.0f : 7.0f);
        manager.Clear();
    }
}

}  // namespace

namespace {

class PickupSpawnTest : public TestSupport::DeviceLevel {};

// With word 7 bit 0x4 a pickup falls: its item gets physics with gravity on and 9.8;
// without the bit it has none and stays where it is put.
TEST_F(PickupSpawnTest, WordSevenBitFourGivesThePickupFallingPhysics)
{
    TestSupport::AddPickupDefinition(app.definitions, 0x47000023, 0, 99, kModel, kLevel);
    for (const uint32_t word7 : {0u, uint32_t(XTrigger_Pickup::OPT_PHYSICS)}) {
        auto* t = Build<XTrigger_Pickup>(
            TestSupport::TriggerSpec().Row(TestSupport::kRowPickupHealth).Param(0, 3).Param(7, word7));
        ASSERT_EQ(t->GetClass(), &XTrigger_Pickup::s_Class);
        XItem* item = t->SpawnItem(0, 0);
        ASSERT_NE(item, nullptr) << word7;
        ASSERT_EQ(item->m_pPhysics != nullptr, word7 != 0);
        if (word7) {
            const auto* p = static_cast<const XItemPhysics*>(item->m_pPhysics);
            EXPECT_EQ(p->m_Gravity, 9.8f);
            EXPECT_EQ(p->m_Flags & (XItemPhysics::PHYS_NO_GRAVITY | XItemPhysics::PHYS_UNCLAMPED), 0);
        }
        g_GameItemEnv.ClearLevelItems();
    }
}

// Activation makes the item once and marks it active; nothing while the pickup is
// collected or its item is out. The trigger keeps the handler's script time, and the
// item's position only for a falling pickup.
TEST_F(PickupSpawnTest, ActivationAndTheKeptScriptTimeAndPosition)
{
    TestSupport::AddPickupDefinition(app.definitions, 0x47000023, 0, 99, kModel, kLevel);
    for (const uint32_t word7 : {0u, uint32_t(XTrigger_Pickup::OPT_PHYSICS)}) {
        SCOPED_TRACE(word7);
        auto* t = Build<XTrigger_Pickup>(
            TestSupport::TriggerSpec().Row(TestSupport::kRowPickupHealth).At(1, 2, 3).Param(0, 3).Param(7, word7));
        t->m_Collected = 1;
        t->Activate();
        EXPECT_EQ(t->m_pItem, nullptr);
        t->m_Collected = 0;
        t->Activate();
        XItem* item = t->m_pItem;
        ASSERT_NE(item, nullptr);
        EXPECT_TRUE(t->m_State & KWTrigger::STATE_ITEM_ACTIVE);
        t->Activate();
        EXPECT_EQ(t->m_pItem, item);

        static_cast<XItemHandler_Pickup*>(item->m_pHandler)->SetScriptTime(2.25f);
        item->m_Position = {4, 5, 6, 1};
        t->m_CurrentPosition = {1, 2, 3, 1};
        t->TrackItemPosition();
        EXPECT_EQ(t->m_ScriptTime, 2.25f);
        EXPECT_EQ(t->m_CurrentPosition.x, word7 ? 4.0f : 1.0f);
        EXPECT_EQ(t->m_CurrentPosition.z, word7 ? 6.0f : 3.0f);
        if (word7) {
            EXPECT_EQ(item->m_CategoryMask, 1u);
        }
        g_GameItemEnv.ClearLevelItems();
    }
}

// A spawned pickup: the handler's id and amount by type, the item stamped with the
// class row's category (6) and type id, culled by its own test, placed at the map
// position while the trigger is fresh or with word 7 bit 0x8 (else where its item was
// last), turned about y alone, owned by the trigger, fading in from nothing, in the game
// lists 0x1010 (scrap 0x1410) and in no environment list, and the health pickup glows.
TEST_F(PickupSpawnTest, SpawnedPickupCarriesTheTriggersSettings)
{
    for (const HashCode id : {0x47000023u, 0x47000001u, 0x4700000Du, 0x4700000Fu})
        TestSupport::AddPickupDefinition(app.definitions, id, 0, 99, kModel, kLevel);
    const uint32_t atMap = XTrigger_Pickup::OPT_AT_MAP_POSITION;
    const struct {
        uint32_t row;
        uint32_t type, word0, word1, word7;
        bool fresh;
        HashCode handlerId;
        int32_t amount;
        uint32_t lists;
        bool atMapPosition, glow;
    } cases[] = {
        {TestSupport::kRowPickupHealth, 47, 3, 0, 0, true, 0x47000023, 1, 0x1010, true, true},
        {TestSupport::kRowPickupScrap, 44, 12, 0, 0, false, 0x47000001, 12, 0x1410, false, false},
        {TestSupport::kRowPickupScrap, 44, 12, 0, atMap, false, 0x47000001, 12, 0x1410, true, false},
        {TestSupport::kRowPickupGadget, 48, 0x13, 0, 0, true, 0x48000011, 1, 0x1010, true, false},
        {TestSupport::kRowPickupChoice, 41, 1, 4, 0, false, 0x4700000F, 4, 0x1010, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " word 7 " << c.word7);
        auto* t = Build<XTrigger_Pickup>(TestSupport::TriggerSpec()
                                             .Row(c.row)
                                             .At(1, 2, 3)
                                             .Param(0, c.word0)
                                             .Param(1, c.word1)
                                             .Param(7, c.word7));
        ASSERT_EQ(t->GetClass(), &XTrigger_Pickup::s_Class);
        if (c.fresh)
            t->m_State |= KWTrigger::STATE_FRESH;
        else
            t->m_State &= ~uint32_t(KWTrigger::STATE_FRESH);
        t->m_CurrentPosition = {7, 8, 9, 1};
        t->m_ScriptTime = 1.5f;
        XItem* item = t->SpawnItem(0, 0);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(t->m_pItem, item);
        ASSERT_TRUE(IsKindOf(item->m_pHandler, &XItemHandler_Pickup::s_Class));
        const auto* pickup = static_cast<const XItemHandler_Pickup*>(item->m_pHandler);
        EXPECT_EQ(pickup->m_PickupId, c.handlerId);
        EXPECT_EQ(pickup->m_Amount, c.amount);
        EXPECT_EQ(pickup->m_PickupFlags, XItemHandler_Pickup::PICKUP_MODEL);  // a model entity
        EXPECT_EQ(pickup->m_Labels.m_ScriptTime, 1.5f);
        EXPECT_EQ(pickup->m_Effects.GetCount(), c.glow ? 1 : 0);
        EXPECT_EQ(item->m_HandlerWords[0], 6u);
        EXPECT_EQ(item->m_HandlerWords[1], c.type);
        EXPECT_EQ(item->CullMode(), 1);
        EXPECT_EQ(item->CullResult(), 0);
        EXPECT_EQ(item->m_Position.x, c.atMapPosition ? 1.0f : 7.0f);
        EXPECT_EQ(item->m_Position.y, c.atMapPosition ? 2.0f : 8.0f);
        EXPECT_EQ(item->m_Position.z, c.atMapPosition ? 3.0f : 9.0f);
        EXPECT_EQ(item->m_Rotation.x, 0.0f);
        EXPECT_EQ(item->m_Rotation.z, 0.0f);
        EXPECT_GE(item->m_Rotation.y, 0.0f);
        EXPECT_LT(item->m_Rotation.y, 6.2832f);
        EXPECT_EQ(item->m_pOwnerTrigger, t);
        EXPECT_EQ(item->m_TargetFade, 0.0f);
        EXPECT_EQ(item->m_CurrentFade, 1.0f);
        EXPECT_EQ(item->m_GameListMask, c.lists);
        EXPECT_EQ(item->m_CategoryMask, 0u);
        // Scrap picks its model by position among models this level does not hold.
        EXPECT_EQ(item->GetFirstAnimator() != nullptr, c.type != 44);
        g_GameItemEnv.ClearLevelItems();
    }
}

}  // namespace
