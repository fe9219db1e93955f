// The pickup generator's budget: drops and scrap explosions count toward its trigger's
// budget; over it they are made only while the player has none of that pickup.
#include "Code/Game/items/XItemHandler_PickupGenerator.h"

#include "Code/Game/app/XExplosionTables.h"
#include "Code/Game/app/XGameApp.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XTrigger_Pickup_Generator.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Kordwell/world/KWGeoFile.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/InventoryDefinitions.h"
#include "tests/support/engine/ExplosionKinds.h"
#include "tests/support/engine/GeoFileSet.h"

#include <gtest/gtest.h>

namespace {

constexpr HashCode kFile = 0x01000034, kModel = 0x02000050, kScrap = 0x47000001, kBolt = 0x47000002;
constexpr HashCode kBlast = 0x52000001, kDud = 0x52000002;

class PickupGeneratorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::GeoFileBuilder b(kFile);
        for (HashCode e : {0x020001C8u, 0x020001C9u, 0x020001CAu, kModel}) b.AddEntityEntry(e, b.AddEntity(0));
        files.Mount({{kFile, TestSupport::GeoFileSet::Bytes(b)}});
        TestSupport::AddPickupDefinition(app.definitions, kScrap, 0, 0, kModel, kFile);
        TestSupport::AddPickupDefinition(app.definitions, kBolt, 0, 0, kModel, kFile);
        player = new XItemHandler_Player;
        g_PlayerHandler = player;
        trigger = static_cast<XTrigger_Pickup_Generator*>(XTrigger_Pickup_Generator::Create());
        trigger->m_Parameters[1] = 10;
        auto* item = static_cast<XItem*>(XItem::Create());
        generator = new XItemHandler_PickupGenerator;
        item->SetHandler(generator);
        item->SetOwnerTrigger(trigger);
        g_GameItemEnv.AddItemLast(item, 0);
        generator->SetUp();
        // Kind kBlast throws two scrap drops of 3 and a bolt; kDud only a bolt.
        XExplosionKindRow blast = TestSupport::ExplosionKinds::Kind(kBlast);
        XExplosionKindRow dud = TestSupport::ExplosionKinds::Kind(kDud);
        blast.m_Drops[0] = 1, blast.m_Drops[1] = 2, blast.m_Drops[2] = 1;
        dud.m_Drops[0] = 2;
        g_ExplosionKinds.Add(blast);
        g_ExplosionKinds.Add(dud);
        g_ExplosionDrops.Add({1, 0, 0, 0, 0, kScrap, 3, 0, 0x4});
        g_ExplosionDrops.Add({2, 0, 0, 0, 0, kBolt, 5, 0, 0x4});
    }
    void TearDown() override
    {
        g_GameItemEnv.ClearLevelItems();
        KWTrigger* t = trigger;
        t->~KWTrigger();
        MemFree(t);
        g_PlayerHandler = nullptr;
        delete player;
        g_ExplosionKinds.SetCount(0);
        g_ExplosionDrops.SetCount(0);
        ReleaseGeoFileByHash(kFile, true);
    }
    bool Drop(HashCode id, int32_t amount)
    {
        return generator->SpawnPickup({0, 0, 0, 1}, {}, id, amount, -1, -1) != nullptr;
    }

    TestSupport::GeoFileSet files;
    TestSupport::ExplosionKinds explosions;
    TestSupport::InventoryApp app;
    XItemHandler_Player* player = nullptr;
    XTrigger_Pickup_Generator* trigger = nullptr;
    XItemHandler_PickupGenerator* generator = nullptr;
};

TEST_F(PickupGeneratorTest, DropsKeepToTheBudget)
{
    EXPECT_TRUE(Drop(kBolt, 10));
    EXPECT_EQ(trigger->m_Made, 10);
    player->m_Pickups.Add(kBolt, 1);
    EXPECT_FALSE(Drop(kBolt, 1));
    EXPECT_EQ(trigger->m_Made, 10);
    // Without any of that pickup the player gets more.
    player->m_Pickups.Remove(kBolt, 1);
    EXPECT_TRUE(Drop(kBolt, 1));
    EXPECT_EQ(trigger->m_Made, 11);

    // The made count stays at 255; a drop of 1 over a budget of 255 is still over it
    // (as 8 bits the sum would wrap to 0).
    trigger->m_Parameters[1] = 255;
    trigger->m_Made = 250;
    EXPECT_TRUE(Drop(kBolt, 10));
    EXPECT_EQ(trigger->m_Made, 255);
    player->m_Pickups.Add(kBolt, 1);
    EXPECT_FALSE(Drop(kBolt, 1));
}

TEST_F(PickupGeneratorTest, ExplosionsCountTheirScrap)
{
    EXPECT_EQ(XItemHandler_PickupGenerator::ScrapOfExplosion(kBlast), 6);
    EXPECT_EQ(XItemHandler_PickupGenerator::ScrapOfExplosion(0x52000009), 0);
    EXPECT_FALSE(generator->SpawnExplosion(kDud));  // no scrap
    EXPECT_FALSE(generator->SpawnExplosion(0x52000009));
    EXPECT_TRUE(generator->SpawnExplosion(kBlast));
    EXPECT_EQ(trigger->m_Made, 6);
    // 6 + 6 is over 10: refused while the player holds scrap, made when it holds none.
    player->m_Pickups.Add(kScrap, 1);
    EXPECT_FALSE(generator->SpawnExplosion(kBlast));
    EXPECT_EQ(trigger->m_Made, 6);
    player->m_Pickups.Remove(kScrap, 1);
    EXPECT_TRUE(generator->SpawnExplosion(kBlast));
    EXPECT_EQ(trigger->m_Made, 12);
}

}  // namespace
