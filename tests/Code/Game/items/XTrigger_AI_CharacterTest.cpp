// The character triggers: the character table and class table, the region search and the
// region sphere's distance, the character's physics and registration, the dead flag and
// the state records, the NPC's mission, tutorial and cut-scene links, the transporter and
// the avoid-radius trigger.
#include "Code/Game/items/XTrigger_AI_Character.h"

#include "Code/Game/ai/XItemHandler_AI_Character.h"
#include "Code/Game/ai/XItemHandler_Transporter.h"
#include "Code/Game/ai/XNavMeshList.h"
#include "Code/Game/app/XBinaryBuffer.h"
#include "Code/Game/app/XGeoFileHandle.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItemPhysics_Character.h"
#include "Code/Game/items/XItemPhysics_Projectile.h"
#include "Code/Game/items/XTrigger_AvoidRadius.h"
#include "Code/Game/items/XTrigger_Cutscene.h"
#include "Code/Game/items/XTrigger_Mission.h"
#include "Code/Game/items/XTrigger_Monster.h"
#include "Code/Game/items/XTrigger_MonsterCollision.h"
#include "Code/Game/items/XTrigger_Monster_Fish.h"
#include "Code/Game/items/XTrigger_Monster_Transporter.h"
#include "Code/Game/items/XTrigger_NPC.h"
#include "Code/Game/items/XTrigger_Tutorial.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Kordwell/core/KWTimer.h"
#include "Kordwell/world/KWGeoFile.h"
#include "tests/support/InventoryDefinitions.h"
#include "tests/support/RecordingTrigger.h"
#include "tests/support/engine/FloorFaceMap.h"
#include "tests/support/engine/GeoFileSet.h"
#include "tests/support/engine/TestItemEnv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace TestSupport;

constexpr HashCode kTableFile = 0x01000023, kTableEntity = 0x14000005;
constexpr HashCode kMonsterFile = 0x01000050, kNpcFile = 0x01000051;
constexpr HashCode kCharacterLevel = 0x01000010;
// Class-table rows of the kinds (type id in brackets).
constexpr uint32_t kRowMonster5 = 10, kRowMonster6 = 11, kRowNpc = 48, kRowFish = 70, kRowTransporter = 73,
                   kRowCollision = 81, kRowMission = 53, kRowTutorial = 78, kRowCutscene = 19, kRowAvoid = 91;

// `count` rows of `size` bytes, each naming the file in its first word.
std::vector<uint8_t> Rows(HashCode file, int count, size_t size)
{
    std::vector<uint8_t> bytes(size_t(count) * size, 0);
    for (int i = 0; i < count; ++i) std::memcpy(&bytes[size_t(i) * size], &file, 4);
    return bytes;
}

// The character table: type 5 (item 0) 21 rows, type 6 13, type 7 missing, type 8 an
// item whose count passes its part, type 11 (8-byte rows) 12, type 12 and 14 one each.
std::vector<uint8_t> CharacterTable()
{
    GeoFileBuilder b(kTableFile);
    std::vector<GeoFileBuilder::DataItem> items(10, GeoFileBuilder::DataItem{false, 0, {}});
    items[0] = {true, 21, Rows(kMonsterFile, 21, 24)};
    items[1] = {true, 13, Rows(kMonsterFile, 13, 24)};
    items[3] = {true, 0x100000, Rows(kMonsterFile, 1, 24)};
    items[6] = {true, 12, Rows(kNpcFile, 12, 8)};
    items[7] = {true, 1, Rows(kMonsterFile, 1, 24)};
    items[9] = {true, 1, Rows(kMonsterFile, 1, 24)};
    b.AddEntry(kGeoType20, kTableEntity, b.AddItemList(0, items));
    return GeoFileSet::Bytes(b);
}

std::vector<uint8_t> CharacterFile(HashCode code, HashCode entity)
{
    GeoFileBuilder b(code);
    b.AddEntityEntry(entity, b.AddEntity(0));
    return GeoFileSet::Bytes(b);
}

// The game application with the character table as its data handle and mission and
// upgrade definitions.
struct CharacterApp : InventoryApp {
    XGeoFileHandle* GetDataHandle(int32_t which) override { return which == kCharacterTable ? &table : nullptr; }
    const GrowableArray<XMissionDefinition>* GetMissionDefinitions() override { return &missions; }
    XGeoFileHandle table;
    GrowableArray<XMissionDefinition> missions{0, 4};
};

// The kinds the tests place: the game's, with the stand-in tutorial.
const XTriggerManager::TypeEntry kCharacterTypes[] = {
    {5, &XTrigger_Monster::s_Class},       {6, &XTrigger_Monster::s_Class},
    {11, &XTrigger_NPC::s_Class},          {12, &XTrigger_Monster_Fish::s_Class},
    {13, &XTrigger_Monster_Transporter::s_Class}, {23, &XTrigger_Cutscene::s_Class},
    {40, &XTrigger_MonsterCollision::s_Class}, {72, &XTrigger_Mission::s_Class},
    {92, &XTrigger_Tutorial::s_Class},     {93, &XTrigger_AvoidRadius::s_Class},
};

class CharacterTriggerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app.m_CurrentLevel = int32_t(kCharacterLevel);
        app.m_CurrentState = XGameApp::kStateLevel;
        set.Mount({{kTableFile, CharacterTable()},
                   {kMonsterFile, CharacterFile(kMonsterFile, XTrigger_AI_Character::kCharacterEntity)},
                   {kNpcFile, CharacterFile(kNpcFile, XTrigger_AI_Character::kCharacterEntity)},
                   {XTrigger_Monster_Transporter::kModelFile,
                    CharacterFile(XTrigger_Monster_Transporter::kModelFile, transporterModel)}});
        ASSERT_TRUE(app.table.Open(kTableFile, kTableEntity, true));
    }
    void TearDown() override
    {
        g_GameItemEnv.ClearLevelItems();
        g_GameItemEnv.m_StateFlags = 0;
        manager.Clear();
        g_PlayerHandler = nullptr;
        delete player;
        app.table.Release();
        for (HashCode code : {kMonsterFile, kNpcFile, XTrigger_Monster_Transporter::kModelFile})
            ReleaseGeoFileByHash(code, true);
    }
    void Build(const TriggerTableBuilder& table)
    {
        ASSERT_TRUE(BuildTriggers(manager, table, kCharacterTypes, int32_t(sizeof kCharacterTypes / sizeof kCharacterTypes[0])));
    }
    template <typename T = XTrigger_AI_Character>
    T* At(int i)
    {
        return static_cast<T*>(manager.GetTrigger(i));
    }
    // Activates until the trigger has its item (at most n times); the activations made.
    static int ActivateUntilMade(KWTrigger* t, int n = 8)
    {
        int i = 0;
        while (i < n && !t->GetItem()) ++i, t->Activate();
        return i;
    }
    void MakePlayer()
    {
        player = new XItemHandler_Player;
        g_PlayerHandler = player;
    }

    // The entity the transporter's model file holds.
    HashCode transporterModel = XTrigger_Monster_Transporter::kModelEntity;
    CharacterApp app;
    GeoFileSet set;
    XTriggerManager manager;
    XItemHandler_Player* player = nullptr;
};

// The transporter's model file without the model's entity.
class TransporterWithoutModelTest : public CharacterTriggerTest {
protected:
    TransporterWithoutModelTest() { transporterModel = XTrigger_AI_Character::kCharacterEntity; }
};

const char* ClassName(int32_t type, int32_t variant)
{
    const KWClassRecord* r = XTrigger_AI_Character::GetCharacterClass(type, variant);
    return r ? r->m_Name : "(none)";
}

TEST(CharacterClassTable, KindAndVariantChooseTheHandlerClass)
{
    struct Case {
        int32_t type, variant;
        const char* name;
    } cases[] = {
        {6, 12, "XItemHandler_Monster"},          // past type 6's list
        {6, -1, "XItemHandler_Monster"},          // negative
        {5, -3, "XItemHandler_Monster"},
        {5, 0, "XItemHandler_Monster_Dogbot"},
        {5, 21, "XItemHandler_Monster_Dogbot"},
        {5, 22, "XItemHandler_Monster_Dogbot"},
        {5, 23, "XItemHandler_Monster"},
        {5, 20, "XItemHandler_Monster_ShuntBot_Boss"},
        {5, 13, "XItemHandler_Monster_EW10_Minion"},
        {5, 14, "XItemHandler_Monster_EB14_Minion"},
        {6, 11, "XItemHandler_Monster_EQ03_Spider"},
        {7, 1, "XItemHandler_Monster_SpikeBot"},
        {8, 1, "XItemHandler_Monster_Sweeper"},
        {9, 1, "XItemHandler_Monster_EF01_Mine"},
        {10, 57, "XItemHandler_Monster_TestAnimBot"},
        {11, 11, "XItemHandler_Npc_Pollo"},
        {11, 12, "XItemHandler_Npc"},
        {12, 0, "XItemHandler_Monster_EM07_PiranhaBot"},
        {12, 1, "XItemHandler_Monster"},
        {14, 0, "XItemHandler_Monster"},          // the boss kind asks outside 5-12
    };
    for (const Case& c : cases) EXPECT_STREQ(ClassName(c.type, c.variant), c.name) << c.type << " " << c.variant;
    // The records' parents: every monster kind is a monster, the special NPC an NPC.
    const KWClassRecord* monster = XItemHandler_AI_Character::FindClass("XItemHandler_Monster");
    EXPECT_TRUE(XTrigger_AI_Character::GetCharacterClass(5, 0)->IsKindOf(monster));
    EXPECT_TRUE(XTrigger_AI_Character::GetCharacterClass(11, 11)->IsKindOf(XTrigger_AI_Character::GetCharacterClass(11, 0)));
    EXPECT_FALSE(XTrigger_AI_Character::GetCharacterClass(11, 11)->IsKindOf(monster));
}

// Rows by variant: 24-byte rows, 8-byte rows for type 11; a variant outside the item's
// rows, a missing item and an item whose rows pass its part give no file.
TEST_F(CharacterTriggerTest, CharacterTableRows)
{
    struct Case {
        int32_t type, variant;
        HashCode file;
    } cases[] = {{5, 0, kMonsterFile}, {5, 20, kMonsterFile}, {5, 21, 0}, {5, -1, 0}, {11, 11, kNpcFile},
                 {11, 12, 0},          {7, 0, 0},               {8, 0, 0},   {13, 0, 0}, {14, 0, kMonsterFile}};
    for (const Case& c : cases)
        EXPECT_EQ(XTrigger_AI_Character::LookUpCharacterFile(c.type, c.variant), c.file) << c.type << " " << c.variant;
    // Without a table: no file.
    app.table.Release();
    EXPECT_EQ(XTrigger_AI_Character::LookUpCharacterFile(5, 0), 0u);
}

// Over no navigation mesh the region search runs on three activations, then the
// character is made without a region: its class, variant, physics, lists and spawn hook.
TEST_F(CharacterTriggerTest, ThreeSearchesThenACharacterWithoutRegion)
{
    TriggerTableBuilder table;
    table.Add(TriggerSpec().Row(kRowMonster5).At(1, 0, 1).Rotation(0, 0.5f, 0).Param(0, 0));
    Build(table);
    XTrigger_AI_Character* t = At(0);
    for (uint8_t i = 1; i <= 3; ++i) {
        t->Activate();
        EXPECT_EQ(t->m_pItem, nullptr);
        EXPECT_EQ(t->m_SearchAttempts, i);
    }
    t->Activate();
    XItem* item = t->m_pItem;
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(t->HasRegion());
    EXPECT_NE(t->m_State & KWTrigger::STATE_ITEM_ACTIVE, 0u);
    EXPECT_STREQ(item->m_pHandler->GetClass()->m_Name, "XItemHandler_Monster_Dogbot");
    EXPECT_EQ(item->m_HandlerWords[1], 5);
    EXPECT_EQ(item->m_Position.x, 1.0f);
    EXPECT_EQ(item->m_Rotation.y, 0.5f);
    EXPECT_NE(item->m_Flags & KWPlacementItem::FLAG_POST_UPDATE, 0);
    EXPECT_EQ(item->m_pOwnerTrigger, t);
    auto* handler = static_cast<XItemHandler_AI_Character*>(item->m_pHandler);
    EXPECT_EQ(handler->m_IgnoresRegion, 0);
    EXPECT_EQ(handler->m_Variant, 0);
    t->Activate();  // it keeps its character
    EXPECT_EQ(t->m_pItem, item);
}

// A monster with word 7 bit 0x8000 ignores its region: the spawn hook tells its handler.
TEST_F(CharacterTriggerTest, WordSevenBit15MakesTheMonsterIgnoreItsRegion)
{
    for (const uint32_t word7 : {0u, 0x8000u, 0x7FFFu}) {
        TriggerTableBuilder table;
        table.Add(TriggerSpec().Row(kRowMonster5).Param(7, word7));
        Build(table);
        XTrigger_AI_Character* t = At(0);
        ActivateUntilMade(t);
        ASSERT_NE(t->m_pItem, nullptr);
        const auto* handler = static_cast<XItemHandler_AI_Character*>(t->m_pItem->m_pHandler);
        EXPECT_EQ(handler->m_IgnoresRegion, word7 & 0x8000u ? 1 : 0) << std::hex << word7;
        g_GameItemEnv.ClearLevelItems();
    }
}

// Registration and physics by kind: environment lists 0 and 2 at priority 50, game lists 0x9C02 for monsters, 0x180A for NPCs
// (whose physics gets the flag 0x80), 0x1002 for fish (whose spawn then flies it with projectile physics).
TEST_F(CharacterTriggerTest, ListsAndPhysicsByKind)
{
    struct Case {
        uint32_t row;
        uint32_t lists;
        bool npcFlag;
        const char* handler;
    } cases[] = {{kRowMonster6, 0x9C02, false, "XItemHandler_Monster_TurretBot"},
                 {kRowNpc, 0x180A, true, "XItemHandler_Npc"},
                 {kRowFish, 0x1002, false, "XItemHandler_Monster_EM07_PiranhaBot"}};
    for (const Case& c : cases) {
        TriggerTableBuilder table;
        table.Add(TriggerSpec().Row(c.row).Param(0, c.row == kRowMonster6 ? 1 : 0));
        Build(table);
        XTrigger_AI_Character* t = At(0);
        EXPECT_EQ(ActivateUntilMade(t), 4) << c.row;
        XItem* item = t->m_pItem;
        ASSERT_NE(item, nullptr) << c.row;
        EXPECT_STREQ(item->m_pHandler->GetClass()->m_Name, c.handler);
        EXPECT_EQ(item->m_GameListMask, c.lists | 0u) << c.row;
        EXPECT_EQ(item->m_Priority, 50) << c.row;
        EXPECT_EQ(item->m_CategoryMask & 0x7u, 5u) << c.row;
        if (c.row == kRowFish) {
            // The fish's own spawn step flies it with projectile physics.
            EXPECT_TRUE(IsKindOf(item->m_pPhysics, &XItemPhysics_Projectile::s_Class));
            g_GameItemEnv.ClearLevelItems();
            manager.Clear();
            continue;
        }
        ASSERT_TRUE(IsKindOf(item->m_pPhysics, &XItemPhysics_Character::s_Class)) << c.row;
        const auto* physics = static_cast<XItemPhysics*>(item->m_pPhysics);
        EXPECT_EQ(physics->m_Gravity, 9.8f);
        EXPECT_EQ(physics->m_Flags & (XItemPhysics::PHYS_NO_GRAVITY | XItemPhysics::PHYS_UNCLAMPED), 0);
        EXPECT_EQ((physics->m_GameFlags & 0x80) != 0, c.npcFlag) << c.row;
        g_GameItemEnv.ClearLevelItems();
        manager.Clear();
    }
}

// The boss code's spawn: the table's file and the kind's class, the variant and kind as
// the item's two class words, the position and heading as given. The caller then gives
// it physics (character physics by default, or the class it names, which must be
// physics) and registers it by kind. No row, no character.
TEST_F(CharacterTriggerTest, SpawnCharacterMakesTheKindsCharacterWhereTheCallerSays)
{
    struct Case {
        int32_t variant, type;
        const char* handler;
        uint32_t lists;
        bool npcFlag;
    } cases[] = {{20, 5, "XItemHandler_Monster_ShuntBot_Boss", 0x9C02, false},
                 {11, 11, "XItemHandler_Npc_Pollo", 0x180A, true},
                 {0, 12, "XItemHandler_Monster_EM07_PiranhaBot", 0x1002, false}};
    for (const Case& c : cases) {
        XItem* item = XTrigger_AI_Character::SpawnCharacter(c.variant, c.type, {3, 4, 5, 1}, 1.5f);
        ASSERT_NE(item, nullptr) << c.type;
        EXPECT_STREQ(item->m_pHandler->GetClass()->m_Name, c.handler);
        ASSERT_TRUE(IsKindOf(item->m_pHandler, &XItemHandler_AI_Character::s_Class)) << c.type;
        EXPECT_EQ(static_cast<XItemHandler_AI_Character*>(item->m_pHandler)->m_Variant, c.variant) << c.type;
        EXPECT_EQ(item->m_HandlerWords[0], c.variant) << c.type;
        EXPECT_EQ(item->m_HandlerWords[1], c.type) << c.type;
        EXPECT_EQ(item->m_Position.x, 3.0f);
        EXPECT_EQ(item->m_Position.y, 4.0f);
        EXPECT_EQ(item->m_Position.z, 5.0f);
        EXPECT_EQ(item->m_Rotation.x, 0.0f);
        EXPECT_EQ(item->m_Rotation.y, 1.5f);
        EXPECT_EQ(item->m_Rotation.z, 0.0f);
        auto* handler = static_cast<XItemHandler*>(item->m_pHandler);
        // Not physics: nothing attached.
        EXPECT_EQ(XTrigger_AI_Character::AttachPhysics(item, handler, &XItemHandler::s_Class), nullptr);
        KWItemPhysics* physics = XTrigger_AI_Character::AttachPhysics(item, handler, nullptr);
        ASSERT_NE(physics, nullptr);
        EXPECT_EQ(item->m_pPhysics, physics);
        EXPECT_TRUE(IsKindOf(physics, &XItemPhysics_Character::s_Class));
        const auto* p = static_cast<XItemPhysics*>(physics);
        EXPECT_EQ(p->m_Gravity, 9.8f);
        EXPECT_EQ(p->m_PreviousPosition.z, 5.0f);
        EXPECT_EQ(p->m_Flags & (XItemPhysics::PHYS_NO_GRAVITY | XItemPhysics::PHYS_UNCLAMPED), 0);
        EXPECT_EQ((p->m_GameFlags & 0x80) != 0, c.npcFlag) << c.type;
        // A named physics class replaces the character physics.
        physics = XTrigger_AI_Character::AttachPhysics(item, handler, &XItemPhysics_Projectile::s_Class);
        ASSERT_NE(physics, nullptr);
        EXPECT_EQ(item->m_pPhysics, physics);
        EXPECT_TRUE(IsKindOf(physics, &XItemPhysics_Projectile::s_Class));
        XTrigger_AI_Character::RegisterCharacterItem(item);
        EXPECT_EQ(item->m_GameListMask, c.lists) << c.type;
        EXPECT_EQ(item->m_Priority, 50) << c.type;
        EXPECT_EQ(item->m_CategoryMask & 0x7u, 5u) << c.type;
    }
    EXPECT_EQ(XTrigger_AI_Character::SpawnCharacter(21, 5, {0, 0, 0, 1}, 0.0f), nullptr);
    EXPECT_EQ(XTrigger_AI_Character::SpawnCharacter(12, 11, {0, 0, 0, 1}, 0.0f), nullptr);
}

// A variant outside the table and a suppressed AI make nothing; a dead one neither.
TEST_F(CharacterTriggerTest, NoCharacterOutsideTheTableWhileSuppressedOrDead)
{
    TriggerTableBuilder table;
    table.Add(TriggerSpec().Row(kRowMonster5).Param(0, 30));
    table.Add(TriggerSpec().Row(kRowMonster5));
    table.Add(TriggerSpec().Row(kRowMonster5));
    Build(table);
    EXPECT_EQ(ActivateUntilMade(At(0)), 8);
    EXPECT_EQ(At(0)->m_pItem, nullptr);
    g_GameItemEnv.m_StateFlags = XGameItemEnv::kStateAiSuppressed;
    EXPECT_EQ(ActivateUntilMade(At(1)), 8);
    EXPECT_EQ(At(1)->m_SearchAttempts, 0);
    g_GameItemEnv.m_StateFlags = 0;
    At(2)->m_Dead = 1;
    EXPECT_EQ(ActivateUntilMade(At(2)), 8);
    EXPECT_EQ(At(2)->m_pItem, nullptr);
    EXPECT_EQ(ActivateUntilMade(At(1)), 4);
}

// Link 6 to a collision trigger with an item: the character's physics collides with that
// item only.
TEST_F(CharacterTriggerTest, LinkSixGivesTheCollisionItem)
{
    TriggerTableBuilder table;
    table.Add(TriggerSpec().Row(kRowMonster5).Target(6, 1));
    table.Add(TriggerSpec()
                  .Row(kRowCollision)
                  .Entity(int32_t(XTrigger_Monster_Transporter::kModelEntity))
                  .File(XTrigger_Monster_Transporter::kModelFile));
    Build(table);
    KWTrigger* collision = manager.GetTrigger(1);
    collision->Activate();
    ASSERT_NE(collision->GetItem(), nullptr);
    EXPECT_EQ(static_cast<XItem*>(collision->GetItem())->m_GameListMask, 0x4u);
    ActivateUntilMade(At(0));
    ASSERT_NE(At(0)->m_pItem, nullptr);
    EXPECT_EQ(static_cast<XItemPhysics*>(At(0)->m_pItem->m_pPhysics)->m_pExclusive, collision->GetItem());
}

// Init cuts 5 units off both radii; a cut that would pass the floor (outer -18, inner -9)
// is not kept.
TEST_F(CharacterTriggerTest, InitCutsTheRadiiDownToTheirFloors)
{
    TriggerTableBuilder table;
    table.Add(TriggerSpec().Row(kRowMonster5));
    Build(table);
    XTrigger_AI_Character* t = At(0);
    EXPECT_EQ(t->m_OuterRadius, -5.0f);
    EXPECT_EQ(t->m_InnerRadius, -5.0f);
    EXPECT_NE(t->m_State & KWTrigger::STATE_RADIUS_BANDS, 0u);
    const KWTriggerRecord record;
    for (int i = 0; i < 3; ++i) t->Init(record, 0, 0);
    EXPECT_EQ(t->m_OuterRadius, -15.0f);
    EXPECT_EQ(t->m_InnerRadius, -5.0f);
}

// The 60-byte record keeps the dead flag (a reload does not make the character again);
// word 7 bit 0x100 saves the map position, not for an NPC, whose word 7 is a cut-scene
// id; the NPC's 64 bytes add its request flags.
TEST_F(CharacterTriggerTest, StateRecords)
{
    TriggerTableBuilder table;
    table.Add(TriggerSpec().Row(kRowMonster5).At(1, 2, 3).Param(7, XTrigger_AI_Character::OPT_SAVE_MAP_POSITION));
    table.Add(TriggerSpec().Row(kRowMonster5).At(1, 2, 3));
    table.Add(TriggerSpec().Row(kRowNpc).At(1, 2, 3).Param(7, 0x04000100));
    Build(table);
    for (int i = 0; i < 3; ++i) {
        XTrigger_AI_Character* t = At(i);
        const bool npc = i == 2;
        t->m_Dead = 1;
        t->m_NavMesh = 7;
        t->m_RegionKey = 9;
        t->m_RegionRadius = 4.5f;
        t->m_FlagByte = 3;
        t->m_CurrentPosition = {7, 8, 9, 0};
        if (npc) At<XTrigger_NPC>(i)->m_FinalCutscenePlayed = 1;
        XBinaryBuffer buffer;
        ASSERT_EQ(t->SaveState(buffer), npc ? 64 : 60) << i;
        buffer.SetReadPosition(0);
        EXPECT_FALSE(t->LoadState(buffer, npc ? 60 : 64, 0)) << i;
        t->m_Dead = 0;
        t->m_NavMesh = -1;
        t->m_FlagByte = 0;
        if (npc) At<XTrigger_NPC>(i)->m_FinalCutscenePlayed = 0;
        buffer.SetReadPosition(0);
        ASSERT_TRUE(t->LoadState(buffer, npc ? 64 : 60, 0)) << i;
        EXPECT_EQ(t->m_Dead, 1) << i;
        EXPECT_EQ(t->m_NavMesh, 7) << i;
        EXPECT_EQ(t->m_RegionKey, 9) << i;
        EXPECT_EQ(t->m_RegionRadius, 4.5f) << i;
        EXPECT_EQ(*t->GetTimerFlag(), 3) << i;
        EXPECT_EQ(t->m_CurrentPosition.x, i == 0 ? 1.0f : 7.0f) << i;
        if (npc) {
            EXPECT_EQ(At<XTrigger_NPC>(i)->m_FinalCutscenePlayed, 1);
        }
        // Dead after the reload: no character.
        t->Activate();
        EXPECT_EQ(t->m_pItem, nullptr) << i;
    }
}

// A fresh trigger makes its character at its map position; once activated, a character
// made again stands where the last one was tracked; fresh again (a re-placement), at the
// map position.
TEST_F(CharacterTriggerTest, ACharacterIsMadeAtTheMapPositionOnlyWhileFresh)
{
    TriggerTableBuilder table;
    table.Add(TriggerSpec().Row(kRowMonster5).At(1, 2, 3));
    Build(table);
    XTrigger_AI_Character* t = At(0);
    for (const auto& [fresh, x, z] : {std::tuple{true, 1.0f, 3.0f}, {false, 7.0f, 9.0f}, {true, 1.0f, 3.0f}}) {
        if (fresh) t->m_State |= KWTrigger::STATE_FRESH;
        t->m_CurrentPosition = {7, 2, 9, 1};
        ASSERT_LT(ActivateUntilMade(t), 8);
        EXPECT_EQ(t->m_pItem->m_Position.x, x) << fresh;
        EXPECT_EQ(t->m_pItem->m_Position.z, z) << fresh;
        EXPECT_EQ(t->m_State & KWTrigger::STATE_FRESH, 0u);
        g_GameItemEnv.ClearLevelItems();
        ASSERT_EQ(t->m_pItem, nullptr);
    }
}

// Message 0x1000 removes the living character and re-places the trigger (without a map
// here the re-placement's own step is run by hand): once the world has deleted the old
// character, the search starts again and a new character is made.
TEST_F(CharacterTriggerTest, ResetMessageReplacesTheCharacter)
{
    TriggerTableBuilder table;
    table.Add(TriggerSpec().Row(kRowMonster5));
    Build(table);
    XTrigger_AI_Character* t = At(0);
    ActivateUntilMade(t);
    XItem* first = t->m_pItem;
    ASSERT_NE(first, nullptr);
    // Any other message leaves the character alone.
    for (uint32_t other : {KWTrigger::MSG_ON, KWTrigger::MSG_OFF, KWTrigger::MSG_ENABLE}) {
        manager.SendMessage(t, other);
        EXPECT_FALSE(first->IsKilled()) << std::hex << other;
        EXPECT_EQ(t->m_pItem, first) << std::hex << other;
    }
    manager.SendMessage(t, KWTrigger::MSG_RESET);
    EXPECT_TRUE(first->IsKilled());
    g_GameItemEnv.ClearLevelItems();
    EXPECT_EQ(t->m_pItem, nullptr);
    t->ReapplyPlacement(KWTriggerRecord(), 0, 0);
    EXPECT_EQ(t->m_SearchAttempts, 0);
    EXPECT_EQ(ActivateUntilMade(t), 4);
}

// A grid mesh of one region (40 x 40 units from the origin) under the trigger: the first activation finds its region and makes the
// character; the bands measure the distance to the region's sphere, 0 inside it.
class CharacterRegionTest : public CharacterTriggerTest {
protected:
    void SetUp() override
    {
        CharacterTriggerTest::SetUp();
        MapSpec s = MapSpec::Row(1);
        s.placements.resize(2);
        s.placements[1].code = 0x0B000001u;
        s.placements[1].entity = 0x02000005u;
        map.reset(new MapFileFixture({s}, "LEVEL1", [](GeoFileBuilder& b) {
            b.AddEntityEntry(0x02000001u, b.AddEntity(0));
            FloorFaceMap::AddFloorMesh(b, kFloorMesh);
            NavMeshSpec grid = NavMeshSpec::Grid(40, 40);
            grid.regions = {{0, uint32_t(grid.triangles.size())}};
            grid.regionKeys = {1};
            b.AddEntityEntry(0x02000005u, b.AddNavMesh(0, grid));
        }));
        ASSERT_TRUE(map->Linked());
        RegisterGeoFile(map->File());
        app.m_CurrentLevel = int32_t(map->File()->GetImage()->m_Code);
        // The floor probe finds a floor at height 0 only once a test names it.
        floorMap = new FloorFaceMap;
        ASSERT_TRUE(floorMap->Bind(map->File(), MapFileFixture::Code(0)));
        ASSERT_EQ(g_GameItemEnv.AddMap(map->File(), MapFileFixture::Code(0), floorMap), floorMap);
        ++g_Timer.m_FrameCount;
        ASSERT_EQ(g_NavMeshList.Update(), 1u);
        g_NavMeshList.At(0).GetEntity();
        g_NavMeshList.At(0).BuildRegionBounds();
    }
    void TearDown() override
    {
        g_NavMeshList.Resize(0);
        UnregisterGeoFile(map->File());
        g_GameItemEnv.ReleaseMaps();
        CharacterTriggerTest::TearDown();
    }
    static constexpr HashCode kFloorMesh = 0x02000070u;
    std::unique_ptr<MapFileFixture> map;
    FloorFaceMap* floorMap = nullptr;
};

TEST_F(CharacterRegionTest, TheRegionSphereIsTheNearBand)
{
    TriggerTableBuilder table;
    table.Add(TriggerSpec().Row(kRowMonster5).At(1, 0, 1));
    Build(table);
    XTrigger_AI_Character* t = At(0);
    t->Activate();
    ASSERT_NE(t->m_pItem, nullptr);
    ASSERT_TRUE(t->HasRegion());
    EXPECT_EQ(t->m_SearchAttempts, 1);
    EXPECT_NEAR(t->m_RegionCentre.x, 20.0f, 1e-4f);
    EXPECT_NEAR(t->m_RegionRadius, 28.2843f, 1e-3f);
    // 25 units from the trigger, inside the sphere: distance 0.
    EXPECT_EQ(t->DistanceSquaredTo({26, 0, 1, 0}, false), 0.0f);
    EXPECT_NEAR(t->DistanceSquaredTo({100, 0, 20, 0}, false), (80.0f - 28.2843f) * (80.0f - 28.2843f), 0.05f);
}

// The search probes for the floor from half a unit above the trigger, 50 units down and
// up, and looks for the region at the floor it finds (the mesh lies at height 0). A
// trigger 49.8 above the floor probes down to 0.3 only: no floor, no region at that
// height, and no character yet; one 50.3 below it probes up to 0.2 and finds it.
TEST_F(CharacterRegionTest, TheSearchLooksForTheRegionAtTheFloorTheProbeFinds)
{
    floorMap->SetFloor(FloorFaceMap::Floor(*map, kFloorMesh));
    const struct {
        float y;
        bool found;
    } cases[] = {{0.0f, true}, {3.0f, true}, {-3.0f, true}, {49.8f, false}, {-50.3f, true}, {-50.7f, false}};
    for (const auto& c : cases) {
        TriggerTableBuilder table;
        table.Add(TriggerSpec().Row(kRowMonster5).At(1, c.y, 1));
        Build(table);
        XTrigger_AI_Character* t = At(0);
        t->Activate();
        EXPECT_EQ(t->HasRegion(), c.found) << c.y;
        EXPECT_EQ(t->m_pItem != nullptr, c.found) << c.y;
        EXPECT_EQ(t->m_SearchAttempts, 1) << c.y;
        g_GameItemEnv.ClearLevelItems();
        manager.Clear();
    }
}

// The NPC: its linked mission (with a requested gadget) or tutorial, its icons and open
// request, the request check, the tutorial's start and its cut-scenes.
TEST_F(CharacterTriggerTest, NpcMissionRequest)
{
    constexpr HashCode kMission = 0x54000003, kGadget = 0x4800000E + 2;
    AddMissionDefinition(app.missions, kMission, 0x47000010);
    app.upgrades.Add({kGadget, 0, 0});
    TriggerTableBuilder table;
    table.Add(TriggerSpec().Row(kRowNpc).Target(0, 1));
    table.Add(TriggerSpec().Row(kRowMission).Param(0, kMission).Param(7, 3));
    table.Add(TriggerSpec().Row(kRowNpc).Param(2, XTrigger_NPC::NPC_ALWAYS_OFFERS));
    table.Add(TriggerSpec().Row(kRowNpc));
    Build(table);
    auto* npc = At<XTrigger_NPC>(0);
    EXPECT_EQ(npc->m_MissionId, kMission);
    EXPECT_EQ(npc->m_RequestPending, 1);
    EXPECT_FALSE(npc->HasOpenRequest());  // no player
    MakePlayer();
    EXPECT_EQ(npc->GetInteractionIcon(), XTrigger_NPC::kIconOffer);
    EXPECT_TRUE(npc->HasOpenRequest());
    // Without the gadget the request stands.
    EXPECT_EQ(npc->CheckRequestedItem(), kMission);
    EXPECT_EQ(npc->m_RequestPending, 0);
    // Holding the gadget: the request fails and the NPC offers nothing.
    player->m_Upgrades.Add(kGadget, 1);
    EXPECT_EQ(npc->CheckRequestedItem(), XTrigger_NPC::kNoMission);
    EXPECT_EQ(npc->GetInteractionIcon(), XTrigger_NPC::kIconPlain);
    EXPECT_FALSE(npc->HasOpenRequest());
    // No mission: flag 0x40 offers, otherwise plain.
    EXPECT_EQ(At<XTrigger_NPC>(2)->GetInteractionIcon(), XTrigger_NPC::kIconOffer);
    EXPECT_TRUE(At<XTrigger_NPC>(2)->HasOpenRequest());
    EXPECT_EQ(At<XTrigger_NPC>(3)->GetInteractionIcon(), XTrigger_NPC::kIconPlain);
    EXPECT_FALSE(At<XTrigger_NPC>(3)->HasOpenRequest());
    // A closed mission: plain icon.
    TriggerTableBuilder again;
    again.Add(TriggerSpec().Row(kRowNpc).Target(0, 1));
    again.Add(TriggerSpec().Row(kRowMission).Param(0, kMission));
    manager.Clear();
    Build(again);
    EXPECT_EQ(At<XTrigger_NPC>(0)->m_RequestPending, 0);
    // A mission that asks for no gadget stays whatever the player holds.
    EXPECT_EQ(At<XTrigger_NPC>(0)->CheckRequestedItem(), kMission);
    player->m_Missions.CloseMission(kMission);
    EXPECT_EQ(At<XTrigger_NPC>(0)->GetInteractionIcon(), XTrigger_NPC::kIconPlain);
    // Message 0x200 marks the request handled.
    manager.SendMessage(At(0), KWTrigger::MSG_OFF);
    EXPECT_EQ(At<XTrigger_NPC>(0)->m_RequestHandled, 1);
}

TEST_F(CharacterTriggerTest, NpcTutorial)
{
    TriggerTableBuilder table;
    table.Add(TriggerSpec().Row(kRowNpc).Target(2, 1));
    table.Add(TriggerSpec().Row(kRowTutorial));
    table.Add(TriggerSpec().Row(kRowNpc));
    Build(table);
    auto* npc = At<XTrigger_NPC>(0);
    auto* tutorial = At<XTrigger_Tutorial>(1);
    EXPECT_EQ(npc->m_HasTutorial, 1);
    EXPECT_EQ(npc->GetInteractionIcon(), XTrigger_NPC::kIconOffer);
    EXPECT_TRUE(npc->HasOpenRequest());
    EXPECT_TRUE(npc->StartTutorial());  // not started: message 0x100
    EXPECT_EQ(tutorial->m_Started, 1);
    tutorial->UpdateRange(0, 0.0f);  // the intro: waiting
    EXPECT_EQ(tutorial->m_Step, XTrigger_Tutorial::STEP_WAITING);
    EXPECT_TRUE(npc->StartTutorial());  // waiting: the reminder
    EXPECT_EQ(tutorial->m_Step, XTrigger_Tutorial::STEP_REMINDER);
    tutorial->m_Finished = 1;
    EXPECT_FALSE(npc->StartTutorial());
    EXPECT_EQ(npc->GetInteractionIcon(), XTrigger_NPC::kIconPlain);
    EXPECT_FALSE(At<XTrigger_NPC>(2)->StartTutorial());
}

// Cut-scene kinds 0-3 take words 4-7 (0x04000000: none), kind -1 none, and every kind
// sends 0x101; flags 0x100 and 0x200 move and turn the cut-scene to the NPC's item; kind
// 3 marks the final cut-scene played.
TEST_F(CharacterTriggerTest, NpcCutscenes)
{
    struct Case {
        int32_t kind;
        uint32_t flags;
        int32_t script;
        bool moved, turned;
    } cases[] = {{0, 0, 0x04000041, false, false},
                 {1, XTrigger_NPC::NPC_CUTSCENE_AT_NPC, -1, true, false},
                 {2, XTrigger_NPC::NPC_CUTSCENE_ROTATION, 0x04000043, false, true},
                 {3, XTrigger_NPC::NPC_CUTSCENE_AT_NPC | XTrigger_NPC::NPC_CUTSCENE_ROTATION, 0x04000044, true, true},
                 {-1, XTrigger_NPC::NPC_CUTSCENE_AT_NPC | XTrigger_NPC::NPC_CUTSCENE_ROTATION, -1, true, true}};
    for (const Case& c : cases) {
        TriggerTableBuilder table;
        table.Add(TriggerSpec().Row(kRowNpc).At(4, 0, 5).Rotation(0, 1.25f, 0).Target(3, 1).Param(2, c.flags)
                      .Param(4, 0x04000041).Param(5, 0x04000000).Param(6, 0x04000043).Param(7, 0x04000044));
        table.Add(TriggerSpec().Row(kRowCutscene).At(9, 9, 9));
        Build(table);
        auto* npc = At<XTrigger_NPC>(0);
        ActivateUntilMade(npc);
        ASSERT_NE(npc->m_pItem, nullptr);
        npc->m_pItem->m_Position = {6, 1, 7, 0};
        npc->m_pItem->m_Rotation = {0, 2.5f, 0, 0};
        auto* cutscene = static_cast<XTrigger_Cutscene*>(manager.GetTrigger(1));
        cutscene->m_PendingMessage = 0;
        npc->PlayCutscene(c.kind);
        EXPECT_EQ(cutscene->m_PendingMessage, 0x101u) << c.kind;
        EXPECT_EQ(cutscene->m_OverrideScript, c.script) << c.kind;
        EXPECT_EQ(cutscene->m_Position.x, c.moved ? 6.0f : 9.0f) << c.kind;
        EXPECT_EQ(cutscene->m_CurrentPosition.z, c.moved ? 7.0f : cutscene->m_CurrentPosition.z) << c.kind;
        EXPECT_EQ(cutscene->m_Rotation.y, c.turned ? 2.5f : 0.0f) << c.kind;
        EXPECT_EQ(npc->m_FinalCutscenePlayed, c.kind == 3 ? 1 : 0) << c.kind;
        g_GameItemEnv.ClearLevelItems();
        manager.Clear();
    }
}

// The transporter: model choice 0 makes it (its handler, lists, route and parts); another
// choice makes none; the band distance grows again inside the route's sphere; its
// record is restored only with restore argument 0.
TEST_F(CharacterTriggerTest, Transporter)
{
    TriggerTableBuilder table;
    table.Add(TriggerSpec().Row(kRowTransporter).Param(0, 1));
    table.Add(TriggerSpec().Row(kRowTransporter).Param(0, 0).Param(1, 0x0B000007).Param(4, 0x0B000008));
    Build(table);
    auto* none = At<XTrigger_Monster_Transporter>(0);
    none->Activate();
    EXPECT_EQ(none->m_pItem, nullptr);
    EXPECT_EQ(none->m_State & KWTrigger::STATE_ITEM_ACTIVE, 0u);
    auto* t = At<XTrigger_Monster_Transporter>(1);
    t->Activate();
    ASSERT_NE(t->m_pItem, nullptr);
    EXPECT_STREQ(t->m_pItem->m_pHandler->GetClass()->m_Name, "XItemHandler_Transporter");
    EXPECT_EQ(t->m_pItem->m_GameListMask, 0x800u);
    EXPECT_EQ(t->m_pItem->m_HandlerWords[0], 1);
    EXPECT_EQ(t->m_pItem->m_HandlerWords[1], 13);
    // The route names no path of the level: no spline; speed 0 becomes 3.
    auto* handler = static_cast<XItemHandler_Transporter*>(t->m_pItem->m_pHandler);
    EXPECT_FALSE(handler->HasSpline());
    EXPECT_EQ(handler->m_Speed, 3.0f);

    t->m_PathCentre = {0, 0, 0, 0};
    t->m_PathRadius = 10.0f;
    struct Case {
        float x, d2;
    } cases[] = {{10, 0}, {5, 25}, {0, 100}, {15, 25}};
    for (const Case& c : cases) EXPECT_EQ(t->DistanceSquaredTo({c.x, 50, 0, 0}, false), c.d2) << c.x;

    t->m_StateWord = 3;
    t->m_StartWord = 0x3F000000;
    XBinaryBuffer buffer;
    ASSERT_EQ(t->SaveState(buffer), 36);
    t->m_StateWord = t->m_StartWord = 0;
    buffer.SetReadPosition(0);
    ASSERT_TRUE(t->LoadState(buffer, 36, 1));
    EXPECT_EQ(t->m_StateWord, 0u);
    buffer.SetReadPosition(0);
    ASSERT_TRUE(t->LoadState(buffer, 36, 0));
    EXPECT_EQ(t->m_StateWord, 3u);
    EXPECT_EQ(t->m_StartWord, 0x3F000000u);
}

// Without the model's animator there is no transporter, and the trigger is not activated
// (nor counted among the frame's activations).
TEST_F(TransporterWithoutModelTest, MakesNoTransporterAndDoesNotActivate)
{
    TriggerTableBuilder table;
    table.Add(TriggerSpec().Row(kRowTransporter).Param(0, 0));
    Build(table);
    auto* t = At<XTrigger_Monster_Transporter>(0);
    const int32_t before = manager.m_ActivationsThisFrame;
    t->Activate();
    EXPECT_EQ(t->m_pItem, nullptr);
    EXPECT_EQ(t->m_State & KWTrigger::STATE_ITEM_ACTIVE, 0u);
    EXPECT_EQ(manager.m_ActivationsThisFrame, before);
}

// The route sphere: the bounding sphere of the box of the route's points, made when the
// trigger is set up, unless the AI is held.
TEST_F(CharacterTriggerTest, TransporterRouteSphereBoundsTheRoutesPoints)
{
    constexpr HashCode kRoute = 0x0B000007;
    MapSpec s = MapSpec::Row(1);
    s.paths = {MapSpec::Path::Through(kRoute, {{0, 0, 0}, {20, 0, 0}, {20, 0, 10}})};
    MapFileFixture map(std::vector<MapSpec>{s});
    ASSERT_TRUE(map.Linked());
    ASSERT_NE(g_GameItemEnv.AddMap(map.File(), MapFileFixture::Code(0), nullptr), nullptr);
    g_GameItemEnv.m_PathManager.CreateLists();
    g_GameItemEnv.m_PathManager.Build();
    for (const bool held : {false, true}) {
        g_GameItemEnv.m_StateFlags = held ? XGameItemEnv::kStateAiSuppressed : 0;
        TriggerTableBuilder table;
        table.Add(TriggerSpec().Row(kRowTransporter).Param(0, 1).Param(1, kRoute));
        Build(table);
        const auto* t = At<XTrigger_Monster_Transporter>(0);
        EXPECT_FLOAT_EQ(t->m_PathCentre.x, held ? 0.0f : 10.0f) << held;
        EXPECT_FLOAT_EQ(t->m_PathCentre.z, held ? 0.0f : 5.0f) << held;
        EXPECT_FLOAT_EQ(t->m_PathRadius, held ? 0.0f : std::sqrt(500.0f) / 2.0f) << held;
        manager.Clear();
    }
    g_GameItemEnv.m_StateFlags = 0;
    g_GameItemEnv.m_PathManager.Clear();
    g_GameItemEnv.ReleaseMaps();
}

// The avoid-radius trigger never takes a band: beside the reference it stays inactive.
TEST_F(CharacterTriggerTest, AvoidRadiusNeverActivates)
{
    TriggerTableBuilder table;
    table.Add(TriggerSpec().Row(kRowAvoid).State(KWTrigger::STATE_ALWAYS_LIVE));
    Build(table);
    for (int i = 0; i < 3; ++i) manager.Update({0, 0, 0, 1});
    EXPECT_EQ(manager.GetTrigger(0)->m_State & KWTrigger::STATE_ITEM_ACTIVE, 0u);
    EXPECT_EQ(manager.GetTrigger(0)->UpdateRange(0, 0.0f), KWTrigger::kNothing);
}

}  // namespace
