// The monsters on the AI arena: the class table and the factories, the spawn step (path
// state, one-hit flag, the character table's row), the home range, the test monster's
// frame, and the builders: entries of a few kinds against their rows, the invariants
// over every kind, the adaptive builder and a part that cannot be attached.
#include "Code/Game/ai/XItemHandler_Monster.h"

#include "Code/Game/ai/AI_Attack.h"
#include "Code/Game/ai/AI_AttackGroup.h"
#include "Code/Game/ai/AI_FollowNetworkPath.h"
#include "Code/Game/ai/AI_FollowPath.h"
#include "Code/Game/ai/AI_HitFatal.h"
#include "Code/Game/ai/AI_JumpTurn.h"
#include "Code/Game/ai/AI_MagneticHit.h"
#include "Code/Game/ai/AI_Patrol.h"
#include "Code/Game/ai/AI_PeriodicIdle.h"
#include "Code/Game/ai/AI_Pursue.h"
#include "Code/Game/ai/AI_PursueNavMesh.h"
#include "Code/Game/ai/XItemHandler_MonsterKinds.h"
#include "Code/Game/ai/XItemHandler_Monster_Turret.h"
#include "Code/Game/ai/XAIManager.h"
#include "Code/Game/ai/XItemHandler_Test_Monster.h"
#include "Code/Game/app/XGeoFileHandle.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Code/Game/items/XTriggerManager.h"
#include "Code/Game/items/XTrigger_Monster.h"
#include "Code/Game/items/XTrigger_Monster_Fish.h"
#include "Kordwell/core/KWMemory.h"
#include "Kordwell/math/KWRandom.h"
#include "Kordwell/world/KWItemEnv.h"
#include "tests/support/GameDataSet.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/AIArena.h"
#include "tests/support/engine/RegisteredGeoFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>
#include <vector>

namespace {

using TestSupport::AIArena;
using TestSupport::GeoFileBuilder;

constexpr HashCode kMonsterTableFile = 0x01000023, kMonsterTableEntity = 0x14000005;
constexpr HashCode kMonsterPath = 0x0B000049;
// Class-table rows of the spawners: monster (type 5), type 7, test monster (10), fish (12).
constexpr int32_t kMonsterSpawnerRow = 10, kType7SpawnerRow = 18, kTestSpawnerRow = 3, kFishSpawnerRow = 70;

// One 24-byte row: flags, health, attack priority, explosion kinds B and A, magnet
// weight, scrap.
std::vector<uint8_t> MonsterRow(uint32_t flags, uint8_t health, uint8_t priority, uint8_t weight, uint8_t scrap)
{
    std::vector<uint8_t> r(24, 0);
    const uint32_t file = 0x01000060, kindB = 0x52000011, kindA = 0x52000012;
    std::memcpy(&r[0], &file, 4);
    std::memcpy(&r[4], &flags, 4);
    r[8] = health;
    r[9] = priority;
    std::memcpy(&r[12], &kindB, 4);
    std::memcpy(&r[16], &kindA, 4);
    r[20] = weight;
    r[21] = scrap;
    return r;
}

// The character table: type 5 two rows (row 1 with priority 200), type 6 nine, type 7
// one (variant 1 is one past it), type 10 and 12 one each.
GeoFileBuilder MonsterTable()
{
    GeoFileBuilder b(kMonsterTableFile);
    std::vector<GeoFileBuilder::DataItem> items(8, GeoFileBuilder::DataItem{false, 0, {}});
    std::vector<uint8_t> type5 = MonsterRow(0x100, 5, 30, 40, 2);
    const std::vector<uint8_t> second = MonsterRow(0x8, 9, 200, 101, 0);
    type5.insert(type5.end(), second.begin(), second.end());
    items[0] = {true, 2, type5};
    std::vector<uint8_t> type6;
    for (int i = 0; i < 9; ++i) {
        const std::vector<uint8_t> r = MonsterRow(0, 3, 10, 40, 0);
        type6.insert(type6.end(), r.begin(), r.end());
    }
    items[1] = {true, 9, type6};
    items[2] = {true, 1, MonsterRow(0, 1, 1, 1, 1)};
    items[5] = {true, 1, MonsterRow(0x200, 2, 2, 2, 2)};
    items[7] = {true, 1, MonsterRow(0x400, 4, 4, 4, 4)};
    b.AddEntry(TestSupport::kGeoType20, kMonsterTableEntity, b.AddItemList(0, items));
    return b;
}

class MonsterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(arena.Ready());
        ASSERT_TRUE(table.linked);
        ASSERT_TRUE(Handle().Open(kMonsterTableFile, kMonsterTableEntity, false));
    }
    void TearDown() override
    {
        for (XItem* item : arena.m_Items) item->SetOwnerTrigger(nullptr);
        for (KWTrigger* t : spawners) delete t;
        Handle().Release();
    }
    XGeoFileHandle& Handle() { return arena.m_App.m_DataHandles[XGameApp::kCharacterTable]; }

    // A spawner of the class-table row with its words (variant, radius x 10, path, ...,
    // word 7) at the point.
    XTrigger_AI_Character* Spawner(int32_t classRow, int32_t variant, HashCode path, uint32_t word7,
                                   const KWVector& at, int32_t radiusTenths = 0)
    {
        const KWClassRecord* record =
            classRow == kFishSpawnerRow ? &XTrigger_Monster_Fish::s_Class : &XTrigger_Monster::s_Class;
        auto* t = static_cast<XTrigger_AI_Character*>(record->Create());
        t->m_ClassRow = classRow;
        t->m_Parameters[0] = uint32_t(variant);
        t->m_Parameters[1] = uint32_t(radiusTenths);
        t->m_Parameters[2] = classRow == kFishSpawnerRow ? word7 : path;
        t->m_Parameters[7] = word7;
        t->m_Position = at;
        spawners.push_back(t);
        return t;
    }
    // A monster of the class made by the spawner (the item's kind its type), spawned.
    template <class T = XItemHandler_Monster>
    T* Spawn(const KWClassRecord* record, XTrigger_AI_Character* spawner, const KWVector& at)
    {
        auto* c = static_cast<T*>(
            arena.AddCharacter(at, record, uint8_t(XTriggerManager::TypeIdOfClassRow(spawner->m_ClassRow))));
        if (!c) return nullptr;
        c->GetItem()->SetOwnerTrigger(spawner);
        c->OnSpawned(spawner);
        return c;
    }
    template <class T>
    T* SpawnKind(int32_t variant = 0, HashCode path = XTrigger_AI_Character::kNoPath)
    {
        return Spawn<T>(&T::s_Class, Spawner(kMonsterSpawnerRow, variant, path, 0, arena.At(2, 2)), arena.At(2, 2));
    }

    AIArena arena;
    TestSupport::RegisteredGeoFile table{MonsterTable()};
    std::vector<KWTrigger*> spawners;
};

// The names of a list's states in order.
std::vector<std::string> StateNames(AI_ControllerList& list)
{
    std::vector<std::string> names;
    for (int i = 0; i < list.GetCount(); ++i) names.push_back(list.At(i)->GetName());
    return names;
}

// Takes the character's item out of the arena and the world and deletes it (and with it
// the handler) now, while the files it was made from are still there.
void RemoveMonsterItem(AIArena& arena, XItemHandler_AI_Character* c)
{
    XItem* item = c->GetItem();
    arena.m_Items.erase(std::find(arena.m_Items.begin(), arena.m_Items.end(), item));
    if (KWItemEnv* env = KWItemEnv::GetInstance()) env->RemoveItem(item);
    delete item;
}

}  // namespace

// The spawners' class choice makes the real classes, each under its parent's record, from
// a factory that answers its own record; unlisted and negative variants give the plain
// monster, type 10 the adaptive kind for any variant.
TEST_F(MonsterTest, ClassTableMakesTheKinds)
{
    struct Case {
        int32_t type, variant;
        const char* name;
        const char* parent;
    } cases[] = {
        {5, 0, "XItemHandler_Monster_Dogbot", "XItemHandler_Monster"},
        {5, 22, "XItemHandler_Monster_Dogbot", "XItemHandler_Monster"},
        {5, 20, "XItemHandler_Monster_ShuntBot_Boss", "XItemHandler_Monster_ShuntBot"},
        {5, 3, "XItemHandler_Monster_JailBotNormal", "XItemHandler_Monster_JailBot"},
        {9, 0, "XItemHandler_Monster_JailBotLarge", "XItemHandler_Monster_JailBot"},
        {5, 9, "XItemHandler_Monster_EB10_RollerBot", "XItemHandler_Monster_Wheeled"},
        {9, 2, "XItemHandler_Monster_EW08_FlambeLarge", "XItemHandler_Monster_EW08_Flambe"},
        {6, 1, "XItemHandler_Monster_TurretBot", "XItemHandler_Monster"},
        {6, 5, "XItemHandler_Monster_EP02_Turret", "XItemHandler_Monster_Turret"},
        {6, 8, "XItemHandler_Monster_EP06_Turret", "XItemHandler_Monster_Turret"},
        {5, 11, "XItemHandler_Monster_EF01_Mine", "XItemHandler_Monster"},
        {12, 0, "XItemHandler_Monster_EM07_PiranhaBot", "XItemHandler_Monster"},
        {10, 0, "XItemHandler_Monster_TestAnimBot", "XItemHandler_Monster"},
        {10, 93, "XItemHandler_Monster_TestAnimBot", "XItemHandler_Monster"},
        {6, 12, "XItemHandler_Monster", "XItemHandler_AI_Character"},
        {7, -1, "XItemHandler_Monster", "XItemHandler_AI_Character"},
    };
    for (const Case& k : cases) {
        const KWClassRecord* record = XTrigger_AI_Character::GetCharacterClass(k.type, k.variant);
        ASSERT_NE(record, nullptr) << k.name;
        EXPECT_STREQ(record->m_Name, k.name) << k.type << " " << k.variant;
        EXPECT_STREQ(record->m_Parent->m_Name, k.parent) << k.name;
        auto* handler = static_cast<XItemHandler_AI_Character*>(record->Create());
        ASSERT_NE(handler, nullptr) << k.name;
        EXPECT_EQ(handler->GetClass(), record) << k.name;
        delete handler;
    }
    // Every record made here answers itself, and every monster kind is a monster; the
    // test monster and the plain monster sit beside each other under the AI character.
    const KWClassRecord* const* records = nullptr;
    const int32_t count = XItemHandler_Monster::GetClassRecords(&records);
    EXPECT_EQ(count, 48);
    std::set<std::string> names;
    for (int32_t i = 0; i < count; ++i) {
        names.insert(records[i]->m_Name);
        EXPECT_EQ(XItemHandler_AI_Character::FindClass(records[i]->m_Name), records[i]);
        const bool test = records[i] == &XItemHandler_Test_Monster::s_Class;
        EXPECT_EQ(records[i]->IsKindOf(&XItemHandler_Monster::s_Class), !test) << records[i]->m_Name;
        EXPECT_TRUE(records[i]->IsKindOf(&XItemHandler_AI_Character::s_Class));
    }
    EXPECT_EQ(names.size(), size_t(count)) << "one record per name";
}

// The spawn step: a path code appends a path state after every builder state (exactly
// 0x0B000000 is no path); the row of the spawner's variant is read, its flags ORed over
// the one-hit flag that only the monster spawners (types 5-10) give; priority 200 is 200.
TEST_F(MonsterTest, SpawnReadsPathFlagsAndRow)
{
    XTrigger_AI_Character* none = Spawner(kMonsterSpawnerRow, 1, XTrigger_AI_Character::kNoPath, 0, arena.At(2, 2));
    auto* plain = Spawn(&XItemHandler_Monster::s_Class, none, arena.At(2, 2));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(StateNames(plain->m_MainList), (std::vector<std::string>{"AI_Idle"}));
    EXPECT_EQ(plain->m_HealthByte, 9);
    EXPECT_EQ(plain->GetAttackPriority(), 200);
    EXPECT_EQ(plain->m_MagnetWeight, 101);
    EXPECT_EQ(plain->m_BehaviourFlags, 0x8u);
    EXPECT_EQ(plain->m_ExplosionKindB, 0x52000011u);
    EXPECT_EQ(plain->m_ExplosionKindA, 0x52000012u);

    XTrigger_AI_Character* path = Spawner(kMonsterSpawnerRow, 0, kMonsterPath, XTrigger_Monster::OPT_ONE_HIT_KILL,
                                          arena.At(3, 3));
    auto* dog = Spawn(&XItemHandler_Monster_Dogbot::s_Class, path, arena.At(3, 3));
    ASSERT_NE(dog, nullptr);
    ASSERT_EQ(dog->m_MainList.GetCount(), 14);
    EXPECT_STREQ(dog->m_MainList.At(13)->GetName(), "AI_FollowPath");
    EXPECT_FLOAT_EQ(static_cast<AI_FollowPath*>(dog->m_MainList.At(13))->m_Speed, 0.1f) << "walks its path slowly";
    EXPECT_STREQ(dog->m_MainList.At(12)->GetName(), "AI_JumpTurn");
    EXPECT_EQ(dog->m_BehaviourFlags, XItemHandler_AI_Character::BF_ONE_HIT | 0x100u);
    EXPECT_EQ(dog->m_HealthByte, 5);
    EXPECT_EQ(dog->GetAttackPriority(), 30);
    EXPECT_EQ(dog->m_MagnetWeight, 40);
    EXPECT_EQ(dog->m_ScrapCount, 2);
    dog->AddAttackPriority(5);
    EXPECT_EQ(dog->GetAttackPriority(), 35);

    // The test spawner (type 10) gives the flag too; the fish spawner's word does not.
    struct Case {
        int32_t row;
        uint32_t expected;
    } cases[] = {{kTestSpawnerRow, XItemHandler_AI_Character::BF_ONE_HIT | 0x200u}, {kFishSpawnerRow, 0x400u}};
    for (const Case& k : cases) {
        XTrigger_AI_Character* t = Spawner(k.row, 0, XTrigger_AI_Character::kNoPath,
                                           XTrigger_Monster::OPT_ONE_HIT_KILL, arena.At(4, 4));
        auto* m = Spawn(&XItemHandler_Monster::s_Class, t, arena.At(4, 4));
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->m_BehaviourFlags, k.expected) << k.row;
    }
}

// The turret bot and the turret family spawn as every monster does (the path to follow, the
// spawner's one-hit flag, the row of its variant) and also set physics flag 0x4.
TEST_F(MonsterTest, TurretsSpawnAsMonstersWithPhysicsFlagFour)
{
    for (const KWClassRecord* record :
         {&XItemHandler_Monster_TurretBot::s_Class, &XItemHandler_Monster_EP02_Turret::s_Class}) {
        SCOPED_TRACE(record->m_Name);
        XTrigger_AI_Character* spawner =
            Spawner(kMonsterSpawnerRow, 0, kMonsterPath, XTrigger_Monster::OPT_ONE_HIT_KILL, arena.At(3, 3));
        testing::internal::CaptureStderr();  // the turret's part is not here (logged)
        auto* c = Spawn(record, spawner, arena.At(3, 3));
        testing::internal::GetCapturedStderr();
        ASSERT_NE(c, nullptr);
        ASSERT_GT(c->m_MainList.GetCount(), 0);
        EXPECT_STREQ(c->m_MainList.At(c->m_MainList.GetCount() - 1)->GetName(), "AI_FollowPath");
        EXPECT_EQ(c->m_BehaviourFlags & (XItemHandler_AI_Character::BF_ONE_HIT | 0x100u),
                  XItemHandler_AI_Character::BF_ONE_HIT | 0x100u);
        EXPECT_EQ(c->m_HealthByte, 5);
        EXPECT_EQ(c->GetAttackPriority(), 30);
        EXPECT_NE(AIArena::Physics(c)->m_GameFlags & 0x4u, 0u);
    }
}

// A row outside its type's rows (too short a table, a negative variant) is not read:
// the reset values stay, and one line says so.
TEST_F(MonsterTest, RowOutsideTheTableKeepsResetValues)
{
    for (int32_t variant : {1, -1}) {
        XTrigger_AI_Character* t = Spawner(kType7SpawnerRow, variant, XTrigger_AI_Character::kNoPath, 0, arena.At(2, 2));
        testing::internal::CaptureStderr();
        auto* m = Spawn(&XItemHandler_Monster::s_Class, t, arena.At(2, 2));
        const std::string log = testing::internal::GetCapturedStderr();
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->m_HealthByte, 0) << variant;
        EXPECT_EQ(m->GetAttackPriority(), 0);
        EXPECT_EQ(m->m_BehaviourFlags, 0u);
        EXPECT_EQ(m->m_ExplosionKindA, 0xFFFFFFFFu);
        EXPECT_NE(log.find("no character table row"), std::string::npos) << log;
    }
    // Without an application there is no table at all: the same answer.
    XTrigger_AI_Character* t = Spawner(kMonsterSpawnerRow, 0, XTrigger_AI_Character::kNoPath, 0, arena.At(2, 2));
    auto* m = Spawn(&XItemHandler_Monster::s_Class, t, arena.At(2, 2));
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->m_HealthByte, 5);  // type 5, row 0
    KWApp* const saved = g_App;
    g_App = nullptr;
    m->m_HealthByte = 0;
    testing::internal::CaptureStderr();
    const bool read = m->ReadCharacterRow(0);
    const std::string log = testing::internal::GetCapturedStderr();
    g_App = saved;
    EXPECT_FALSE(read);
    EXPECT_EQ(m->m_HealthByte, 0);
    EXPECT_NE(log.find("no character table row"), std::string::npos) << log;
}

// The home range: radius 0 always inside; radius 10 with margin 2 puts 11.9 inside and
// 12.1 outside; a monster more than 1 unit above its centre answers inside; standing on
// an item, the centre's x and z are that item's.
TEST_F(MonsterTest, HomeRange)
{
    const KWVector home = arena.At(0, 0);
    XTrigger_AI_Character* noRange = Spawner(kMonsterSpawnerRow, 0, XTrigger_AI_Character::kNoPath, 0, home, 0);
    XTrigger_AI_Character* ranged = Spawner(kMonsterSpawnerRow, 0, XTrigger_AI_Character::kNoPath, 0, home, 100);
    auto* free = Spawn(&XItemHandler_Monster::s_Class, noRange, home);
    auto* m = Spawn(&XItemHandler_Monster::s_Class, ranged, home);
    ASSERT_TRUE(free && m);
    XItem* probe = free->GetItem();
    struct Case {
        XItemHandler_Monster* monster;
        float x, z, monsterY;
        bool inside;
    } cases[] = {
        {free, 500.0f, 0, 0, true},   {m, 11.9f, 0, 0, true},      {m, 0, 12.1f, 0, false},
        {m, 8.4f, 8.4f, 0, true},     {m, 8.6f, 8.6f, 0, false},   {m, 12.1f, 0, 1.01f, true},
        {m, 12.1f, 0, -0.99f, false},
    };
    for (const Case& k : cases) {
        k.monster->GetItem()->m_Position.y = home.y + k.monsterY;
        probe->m_Position = {home.x + k.x, home.y, home.z + k.z, 0};
        EXPECT_EQ(k.monster->IsWithinHomeRange(probe, 2.0f), k.inside) << k.x << " " << k.z << " " << k.monsterY;
    }
    m->GetItem()->m_Position = home;
    EXPECT_TRUE(m->IsWithinHomeRange(nullptr, 2.0f));
    EXPECT_TRUE(m->IsSelfWithinHomeRange(0.0f));
    // On a support 20 units away the centre moves there (its height the monster's own).
    auto* physics = static_cast<XItemPhysics*>(m->GetItem()->m_pPhysics);
    XItem* support = arena.AddCharacter(arena.At(0, 0))->GetItem();
    support->m_Position = {home.x + 20.0f, home.y + 5.0f, home.z, 0};
    physics->m_pCarrier = support;
    probe->m_Position = {home.x + 20.0f + 11.9f, home.y, home.z, 0};
    EXPECT_TRUE(m->IsWithinHomeRange(probe, 2.0f));
    probe->m_Position.x = home.x;
    EXPECT_FALSE(m->IsWithinHomeRange(probe, 2.0f)) << "the spawner's own place is 20 units off";
    physics->m_pCarrier = nullptr;
}

// The test monster's frame applies the request, runs both lists and the root motion,
// and nothing of the AI character's frame (its targetable flag is not kept).
TEST_F(MonsterTest, TestMonsterFrame)
{
    auto* c = static_cast<XItemHandler_Test_Monster*>(
        arena.AddCharacter(arena.At(2, 2), &XItemHandler_Test_Monster::s_Class));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(StateNames(c->m_MainList),
              (std::vector<std::string>{"AI_Idle", "AI_Patrol", "AI_Attack", "AI_PeriodicIdle"}));
    c->GetItem()->Kill();
    ASSERT_TRUE(c->GetItem()->IsKilled());
    c->UpdateActive();
    EXPECT_EQ(c->m_Targetable, 1) << "the AI character's frame would clear it";
    EXPECT_NE(c->m_MainList.GetCurrent(), nullptr) << "the main list ran";
}

// Dogbot, entry by entry: the pursuit's stop distance; the jump turn's group parent is
// the pursuit and its cooldown 60 frames; the periodic idle names the five idles.
TEST_F(MonsterTest, DogbotBuilder)
{
    auto* dog = SpawnKind<XItemHandler_Monster_Dogbot>();
    ASSERT_NE(dog, nullptr);
    EXPECT_EQ(StateNames(dog->m_MainList),
              (std::vector<std::string>{"AI_Idle", "AI_Patrol", "AI_PursueNavMesh", "AI_StalkNavMesh",
                                        "AI_PatrolNavMesh2", "AI_Attack", "AI_Hit", "AI_HitFatal", "AI_ScrambledHit",
                                        "AI_ElectroHit", "AI_MagneticHit", "AI_PeriodicIdle", "AI_JumpTurn"}));
    EXPECT_EQ(dog->m_SecondList.GetCount(), 0);
    // The pursuit keeps 5 units from the player.
    EXPECT_EQ(static_cast<AI_PursueNavMesh*>(dog->m_MainList.At(2))->m_StopDistance, 5.0f);
    AI_Controller* jump = dog->m_MainList.At(12);
    EXPECT_EQ(jump->m_pGroupParent, dog->m_MainList.At(2));
    EXPECT_EQ(jump->m_Cooldown, 60u);
    auto* idle = static_cast<AI_PeriodicIdle*>(dog->m_MainList.At(11));
    ASSERT_EQ(idle->m_Animations.GetCount(), 5);
    EXPECT_EQ(idle->m_Animations[0], 0x09000006u);
    EXPECT_EQ(idle->m_Animations[4], 0x0900000Au);
}

// The jail bots share one builder; each kind puts its own attacks into its group.
TEST_F(MonsterTest, JailBotsFillTheSharedGroup)
{
    auto* normal = SpawnKind<XItemHandler_Monster_JailBotNormal>(3);
    auto* large = SpawnKind<XItemHandler_Monster_JailBotLarge>(0);
    ASSERT_TRUE(normal && large);
    EXPECT_EQ(StateNames(normal->m_MainList), StateNames(large->m_MainList));
    ASSERT_EQ(normal->m_MainList.GetCount(), 12);
    auto* groupN = static_cast<AI_AttackGroup*>(normal->m_MainList.At(8));
    auto* groupL = static_cast<AI_AttackGroup*>(large->m_MainList.At(8));
    EXPECT_EQ(groupN, normal->m_pAttackGroup);
    ASSERT_EQ(groupN->m_Children.GetCount(), 2);
    EXPECT_EQ(groupN->m_Children[1]->m_Cooldown, 30u);
    ASSERT_EQ(groupL->m_Children.GetCount(), 1);
    // Reach of each attack (squared distances): the normal bot bites within 2 and lunges
    // from 2 to 4; the large one bites within 3.
    struct Reach {
        AI_Controller* attack;
        float minSq, maxSq;
    } reaches[] = {
        {groupN->m_Children[0], 0.0f, 4.0f},
        {groupN->m_Children[1], 4.0f, 16.0f},
        {groupL->m_Children[0], 0.0f, 9.0f},
    };
    for (const Reach& r : reaches) {
        auto* attack = static_cast<AI_Attack*>(r.attack);
        EXPECT_FLOAT_EQ(attack->m_MinRangeSq, r.minSq) << r.maxSq;
        EXPECT_FLOAT_EQ(attack->m_MaxRangeSq, r.maxSq) << r.maxSq;
    }
}

// Of every kind, only the spinning top and the dodgem run off when struck dead; every
// other kind plays its death where it stands.
TEST_F(MonsterTest, OnlySpinTopAndDodgemFleeFromTheFatalBlow)
{
    const std::set<std::string> fleeing = {"XItemHandler_Monster_SpinTop", "XItemHandler_Monster_EW07_Dodgem"};
    const KWClassRecord* const* records = nullptr;
    const int32_t count = XItemHandler_Monster::GetClassRecords(&records);
    int fatal = 0;
    for (int32_t i = 0; i < count; ++i) {
        testing::internal::CaptureStderr();
        auto* c = static_cast<XItemHandler_AI_Character*>(arena.AddCharacter(arena.At(2, 2), records[i]));
        testing::internal::GetCapturedStderr();
        ASSERT_NE(c, nullptr) << records[i]->m_Name;
        for (AI_ControllerList* list : {&c->m_MainList, &c->m_SecondList})
            for (int s = 0; s < list->GetCount(); ++s)
                if (std::strcmp(list->At(s)->GetName(), "AI_HitFatal") == 0) {
                    ++fatal;
                    EXPECT_EQ(static_cast<AI_HitFatal*>(list->At(s))->m_Flee != 0,
                              fleeing.count(records[i]->m_Name) == 1)
                        << records[i]->m_Name;
                }
    }
    EXPECT_GT(fatal, 10) << "the kinds were built";
}

// The roller bot's network path draws its count (2, 3 or 4) once per reset, at
// priority 31.
TEST_F(MonsterTest, RollerBotDrawsItsNetworkCount)
{
    std::set<int32_t> counts;
    for (int i = 0; i < 12; ++i) {
        auto* c = static_cast<XItemHandler_AI_Character*>(
            arena.AddCharacter(arena.At(2, 2), &XItemHandler_Monster_EB10_RollerBot::s_Class));
        ASSERT_NE(c, nullptr);
        auto* path = static_cast<AI_FollowNetworkPath*>(c->m_MainList.At(6));
        ASSERT_STREQ(path->GetName(), "AI_FollowNetworkPath");
        EXPECT_GE(path->m_PointCount, 2);
        EXPECT_LE(path->m_PointCount, 4);
        EXPECT_EQ(path->m_BasePriority, 31);
        counts.insert(path->m_PointCount);
    }
    EXPECT_EQ(counts, (std::set<int32_t>{2, 3, 4}));
}

// The spawn's kind states: the flying mine follows a path (priority 31) or pursues
// without one; the armoured bot's second path state runs at priority 16.
TEST_F(MonsterTest, SpawnStatesOfMineAndArmoured)
{
    auto* pathMine = SpawnKind<XItemHandler_Monster_EF01_Mine>(11, kMonsterPath);
    auto* mine = SpawnKind<XItemHandler_Monster_EF01_Mine>(11);
    auto* armoured = SpawnKind<XItemHandler_Monster_EW09_Armoured>(8, kMonsterPath);
    ASSERT_TRUE(pathMine && mine && armoured);
    const std::vector<std::string> built = {"AI_Idle", "AI_Patrol", "AI_PeriodicIdle", "AI_ElectroHit",
                                            "AI_MagneticHit", "AI_PatrolNavMesh2"};
    auto with = [&built](std::initializer_list<const char*> more) {
        std::vector<std::string> v = built;
        v.insert(v.end(), more.begin(), more.end());
        return v;
    };
    EXPECT_EQ(StateNames(pathMine->m_MainList), with({"AI_FollowPath", "AI_FollowFlyingPath"}));
    EXPECT_EQ(pathMine->m_MainList.At(7)->m_BasePriority, 31);
    EXPECT_EQ(StateNames(mine->m_MainList), with({"AI_PursueNavMesh"}));
    EXPECT_EQ(StateNames(armoured->m_MainList),
              (std::vector<std::string>{"AI_Idle", "AI_Patrol", "AI_AttackGroup", "AI_FollowPath", "AI_FollowPath"}));
    EXPECT_EQ(armoured->m_MainList.At(4)->m_BasePriority, 16);
    // Without a path the armoured bot adds no path state.
    auto* pathless = SpawnKind<XItemHandler_Monster_EW09_Armoured>(8);
    ASSERT_NE(pathless, nullptr);
    EXPECT_EQ(StateNames(pathless->m_MainList), (std::vector<std::string>{"AI_Idle", "AI_Patrol", "AI_AttackGroup"}));
}

// The shunt bots charge only with the attack token, so no two charge at once.
TEST_F(MonsterTest, ShuntBotsChargeOnlyWithTheToken)
{
    for (const KWClassRecord* kind :
         {&XItemHandler_Monster_ShuntBot::s_Class, &XItemHandler_Monster_ShuntBot_Boss::s_Class}) {
        auto* c = static_cast<XItemHandler_AI_Character*>(arena.AddCharacter(arena.At(2, 2), kind));
        ASSERT_NE(c, nullptr) << kind->m_Name;
        AI_Attack* charge = nullptr;
        for (int s = 0; s < c->m_MainList.GetCount(); ++s)
            if (std::string(c->m_MainList.At(s)->GetName()) == "AI_ChargeAttack")
                charge = static_cast<AI_Attack*>(c->m_MainList.At(s));
        ASSERT_NE(charge, nullptr) << kind->m_Name;
        EXPECT_NE(charge->m_AttackFlags & AI_Attack::AF_NEEDS_TOKEN, 0u) << kind->m_Name;
    }
}

// Over every kind: the default idle comes first; group members are in no list; every
// channel names an attached part; the periodic idle outranks the default idle.
TEST_F(MonsterTest, InvariantsOfEveryKind)
{
    const KWClassRecord* const* records = nullptr;
    const int32_t count = XItemHandler_Monster::GetClassRecords(&records);
    for (int32_t i = 0; i < count; ++i) {
        testing::internal::CaptureStderr();
        auto* c = static_cast<XItemHandler_AI_Character*>(arena.AddCharacter(arena.At(2, 2), records[i]));
        testing::internal::GetCapturedStderr();
        ASSERT_NE(c, nullptr) << records[i]->m_Name;
        ASSERT_GE(c->m_MainList.GetCount(), 1);
        EXPECT_STREQ(c->m_MainList.At(0)->GetName(), "AI_Idle") << records[i]->m_Name;
        std::set<AI_Controller*> listed;
        for (AI_ControllerList* list : {&c->m_MainList, &c->m_SecondList})
            for (int s = 0; s < list->GetCount(); ++s) {
                AI_Controller* state = list->At(s);
                listed.insert(state);
                EXPECT_TRUE(state->m_Channel == AI_Controller::kMainChannel ||
                            c->GetExtraAnimator(state->m_Channel) != nullptr)
                    << records[i]->m_Name << " " << state->GetName();
                if (std::strcmp(state->GetName(), "AI_PeriodicIdle") == 0) {
                    EXPECT_GT(state->m_BasePriority, c->m_MainList.At(0)->m_BasePriority);
                }
            }
        for (AI_ControllerList* list : {&c->m_MainList, &c->m_SecondList})
            for (int s = 0; s < list->GetCount(); ++s)
                if (std::strcmp(list->At(s)->GetName(), "AI_AttackGroup") == 0) {
                    auto* group = static_cast<AI_AttackGroup*>(list->At(s));
                    for (AI_Controller* member : group->m_Children)
                        EXPECT_EQ(listed.count(member), 0u) << records[i]->m_Name;
                }
    }
}

// The attack group of a character's main list, or null.
AI_AttackGroup* AttackGroupOf(XItemHandler_AI_Character* c)
{
    for (int s = 0; s < c->m_MainList.GetCount(); ++s)
        if (std::strcmp(c->m_MainList.At(s)->GetName(), "AI_AttackGroup") == 0)
            return static_cast<AI_AttackGroup*>(c->m_MainList.At(s));
    return nullptr;
}

// The mine bots: the attack at base priority 81 makes its group outrank the flee (80).
TEST_F(MonsterTest, MineBotAttackOutranksFlee)
{
    auto* eb07 = SpawnKind<XItemHandler_Monster_EB07_MineBot>(4);
    auto* eq02 = SpawnKind<XItemHandler_Monster_EQ02_MineBot>(6);
    ASSERT_TRUE(eb07 && eq02);
    for (XItemHandler_AI_Character* c : {static_cast<XItemHandler_AI_Character*>(eb07),
                                         static_cast<XItemHandler_AI_Character*>(eq02)}) {
        AI_AttackGroup* group = AttackGroupOf(c);
        ASSERT_NE(group, nullptr);
        uint8_t best = 0;
        for (AI_Controller* member : group->m_Children) best = std::max(best, member->m_BasePriority);
        EXPECT_EQ(best, 81);
    }
}

// The attack cooldowns (frames) of the kinds' tables: the group's, then each member's in
// order; 0 is none.
TEST_F(MonsterTest, AttackCooldownsOfTheKindTables)
{
    struct Case {
        const char* kind;
        XItemHandler_AI_Character* c;
        uint32_t group;
        std::vector<uint32_t> members;
    };
    const Case cases[] = {
        {"EW10 minion", SpawnKind<XItemHandler_Monster_EW10_Minion>(13), 0, {120, 120}},
        {"guard bot", SpawnKind<XItemHandler_Monster_GuardBot>(2), 60, {60}},
        {"shield bot", SpawnKind<XItemHandler_Monster_ShieldBot>(3), 0, {0, 30}},
    };
    for (const Case& k : cases) {
        ASSERT_NE(k.c, nullptr) << k.kind;
        AI_AttackGroup* group = AttackGroupOf(k.c);
        ASSERT_NE(group, nullptr) << k.kind;
        EXPECT_EQ(group->m_Cooldown, k.group) << k.kind;
        std::vector<uint32_t> members;
        for (AI_Controller* member : group->m_Children) members.push_back(member->m_Cooldown);
        EXPECT_EQ(members, k.members) << k.kind;
    }
}

// The periodic idle of the kinds' tables: its interval (frames) and the idle animations
// it draws from, no more and no fewer.
TEST_F(MonsterTest, PeriodicIdlesOfTheKindTables)
{
    struct Case {
        const char* kind;
        const KWClassRecord* record;
        int32_t interval;
        std::vector<uint32_t> animations;
    };
    const Case cases[] = {
        {"2 rockets", &XItemHandler_Monster_2Rockets::s_Class, 360, {0x09000006, 0x09000007}},
        {"spike bot", &XItemHandler_Monster_SpikeBot::s_Class, 120,
         {0x09000006, 0x09000007, 0x09000008, 0x09000009, 0x0900000A}},
        {"saw bot", &XItemHandler_Monster_SawBot::s_Class, 120, {0x09000006}},
        {"shunt bot", &XItemHandler_Monster_ShuntBot::s_Class, 120, {0x09000006, 0x09000007}},
        {"shunt bot boss", &XItemHandler_Monster_ShuntBot_Boss::s_Class, 120, {0x09000006, 0x09000007}},
        {"jail bot", &XItemHandler_Monster_JailBotNormal::s_Class, 180,
         {0x09000006, 0x09000007, 0x09000008, 0x09000009}},
        {"construction bot", &XItemHandler_Monster_ConstructionBot::s_Class, 180, {0x09000006, 0x09000007}},
        {"sweeper", &XItemHandler_Monster_Sweeper::s_Class, 180, {0x09000006, 0x09000007}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.kind);
        testing::internal::CaptureStderr();  // parts of some kinds are not here
        auto* c = static_cast<XItemHandler_AI_Character*>(arena.AddCharacter(arena.At(2, 2), k.record));
        testing::internal::GetCapturedStderr();
        ASSERT_NE(c, nullptr);
        const AI_PeriodicIdle* idle = nullptr;
        for (int s = 0; s < c->m_MainList.GetCount(); ++s)
            if (std::strcmp(c->m_MainList.At(s)->GetName(), "AI_PeriodicIdle") == 0)
                idle = static_cast<const AI_PeriodicIdle*>(c->m_MainList.At(s));
        ASSERT_NE(idle, nullptr);
        EXPECT_EQ(idle->m_Interval, k.interval);
        std::vector<uint32_t> animations;
        for (int i = 0; i < idle->m_Animations.GetCount(); ++i) animations.push_back(idle->m_Animations[i]);
        EXPECT_EQ(animations, k.animations);
    }
}

// The first state of the kinds' main lists with the values of their tables: the patrol's
// heading, leg time (seconds, counted in frames), speed and turn rate (-1: the
// character's own default), and where the kind has one, the magnetic hit's animation
// and spin rate.
TEST_F(MonsterTest, PatrolAndMagneticHitOfTheKindTables)
{
    constexpr float kPi = 3.14159265f;
    struct Case {
        const char* kind;
        XItemHandler_AI_Character* c;
        float heading;
        int32_t legSeconds;
        float speed, turnRate;
        HashCode magnetAnimation;  // 0: no magnetic hit
        float magnetSpin;
    };
    const auto make = [this](const KWClassRecord* record) {
        return static_cast<XItemHandler_AI_Character*>(arena.AddCharacter(arena.At(2, 2), record));
    };
    testing::internal::CaptureStderr();  // the spinning kinds' parts are not here
    const Case cases[] = {
        {"EB12 evil bot", make(&XItemHandler_Monster_EB12_EvilBot::s_Class), 0, 3, 0, -1.0f, 0, 0},
        {"EQ03 spider", make(&XItemHandler_Monster_EQ03_Spider::s_Class), 0, 7, 0, -1.0f, 0x090000E9, 0},
        {"malfunctioning bot", make(&XItemHandler_Monster_MalfBot::s_Class), 0, 5, 0, -1.0f, 0x090000E9, 0},
        {"armoured bot", make(&XItemHandler_Monster_EW09_Armoured::s_Class), 0, 6, 0.4f, kPi, 0, 0},
        {"roller bot", make(&XItemHandler_Monster_EB10_RollerBot::s_Class), 0, 1, 0.1f, -1.0f, 0, 0},
        {"EW10 minion", make(&XItemHandler_Monster_EW10_Minion::s_Class), 0, 3, 0, -1.0f, 0x090000E9, 0},
        {"EB14 minion", make(&XItemHandler_Monster_EB14_Minion::s_Class), 0, 3, 0, -1.0f, 0x090000E9, 0},
    };
    testing::internal::GetCapturedStderr();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.kind);
        ASSERT_NE(k.c, nullptr);
        ASSERT_GE(k.c->m_MainList.GetCount(), 2);
        ASSERT_STREQ(k.c->m_MainList.At(1)->GetName(), "AI_Patrol");
        auto* patrol = static_cast<AI_Patrol*>(k.c->m_MainList.At(1));
        EXPECT_EQ(patrol->m_Heading, k.heading);
        EXPECT_EQ(patrol->m_LegFrames, 60 * k.legSeconds);
        EXPECT_FLOAT_EQ(patrol->m_Speed, k.speed);
        EXPECT_FLOAT_EQ(patrol->m_TurnRate, k.turnRate);
        const AI_MagneticHit* magnet = nullptr;
        for (int s = 0; s < k.c->m_MainList.GetCount(); ++s)
            if (std::strcmp(k.c->m_MainList.At(s)->GetName(), "AI_MagneticHit") == 0)
                magnet = static_cast<const AI_MagneticHit*>(k.c->m_MainList.At(s));
        if (!k.magnetAnimation) continue;
        ASSERT_NE(magnet, nullptr);
        EXPECT_EQ(magnet->m_Animation, k.magnetAnimation);
        EXPECT_EQ(magnet->m_SpinRate, k.magnetSpin);
    }
}

// A turret whose part cannot be attached (no such file or bone here) builds no state,
// says why, and still runs with its default idle.
TEST_F(MonsterTest, TurretWithoutItsPartBuildsNothing)
{
    testing::internal::CaptureStderr();
    auto* t = static_cast<XItemHandler_AI_Character*>(
        arena.AddCharacter(arena.At(2, 2), &XItemHandler_Monster_EP02_Turret::s_Class));
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(StateNames(t->m_MainList), (std::vector<std::string>{"AI_Idle"}));
    EXPECT_EQ(t->m_SecondList.GetCount(), 0);
    EXPECT_NE(log.find("cannot be attached"), std::string::npos) << log;
    EXPECT_TRUE(t->UpdateActive());
    EXPECT_EQ(t->m_MainList.GetCurrent(), t->m_MainList.At(0));
}

// The adaptive kind adds a state only when the character links its animations. Runs of
// idles and attacks count from the first id and stop at the first missing one; the fatal
// hit needs both of its animations, turning on the spot both turns. Every character here
// has the walk (so the patrol and the pursuit follow the default idle), the idle and the
// attack 0x09000027.
TEST_F(MonsterTest, TestAnimBotBuildsFromItsAnimations)
{
    const std::vector<HashCode> idles = {0x09000006, 0x09000007, 0x09000008, 0x09000009, 0x0900000A};
    const std::vector<HashCode> attacks = {0x09000025, 0x09000027, 0x09000037, 0x09000038, 0x09000039};
    std::vector<HashCode> everything = {0x09000076, 0x09000078, 0x09000077, 0x0900007D, 0x090000E9,
                                        0x09000033, 0x09000032, 0x09000029, 0x0900002A, 0x09000035, 0x09000036};
    everything.insert(everything.end(), idles.begin(), idles.end());
    everything.insert(everything.end(), attacks.begin(), attacks.end());
    struct Case {
        const char* name;
        std::vector<HashCode> links;
        std::vector<std::string> added;  // after the default idle, the patrol and the pursuit
        std::vector<HashCode> idles, attacks;
        uint32_t turnFlags;
    };
    const Case cases[] = {
        {"the idles stop at the first gap", {0x09000006, 0x09000008}, {"AI_PeriodicIdle"}, {0x09000006}, {}, 0},
        {"a fatal hit without its second animation", {0x09000033}, {}, {}, {}, 0},
        {"a fatal hit with both", {0x09000033, 0x09000032}, {"AI_HitFatal"}, {}, {}, 0},
        {"reactions without their first animation", {0x09000078, 0x09000077, 0x09000032, 0x0900002A}, {}, {}, {}, 0},
        {"two attacks make the group", {0x09000025}, {"AI_AttackGroup"}, {}, {0x09000025, 0x09000027}, 0},
        {"both turns turn on the spot", {0x09000035, 0x09000036}, {}, {}, {}, 0x6},
        {"one turn does not", {0x09000036}, {}, {}, {}, 0},
        {"every animation, in the builder's order",
         everything,
         {"AI_PeriodicIdle", "AI_AttackGroup", "AI_ScrambledHit", "AI_ElectroHit", "AI_MagneticHit", "AI_HitFatal",
          "AI_Hit"},
         idles,
         attacks,
         0x6},
    };
    std::vector<std::unique_ptr<TestSupport::RegisteredGeoFile>> files;
    for (const Case& k : cases) {
        // File codes that no data set file uses.
        GeoFileBuilder b(HashCode(0x01000170 + files.size()));
        b.AddEntityEntry(0x02000001, b.AddEntity(0));
        TestSupport::GameDataSet::AddAICharacterModel(b, k.links);
        files.push_back(std::make_unique<TestSupport::RegisteredGeoFile>(b));
        ASSERT_TRUE(files.back()->linked) << k.name;
        auto* c = static_cast<XItemHandler_AI_Character*>(arena.AddCharacter(
            arena.At(2, 2), &XItemHandler_Monster_TestAnimBot::s_Class, 10, files.back()->image.GeoFile()));
        ASSERT_NE(c, nullptr) << k.name;
        std::vector<std::string> expected = {"AI_Idle", "AI_Patrol", "AI_Pursue"};
        expected.insert(expected.end(), k.added.begin(), k.added.end());
        EXPECT_EQ(StateNames(c->m_MainList), expected) << k.name;
        EXPECT_EQ(c->m_SecondList.GetCount(), 0) << k.name;
        EXPECT_EQ(c->m_BehaviourFlags & 0x6u, k.turnFlags) << k.name;
        // The walk's patrol, Patrol(0, 7, 0.2, -1.0) (-1: the character's own turn rate),
        // and pursuit, Pursue(10.0, 1.0).
        const auto* patrol = static_cast<const AI_Patrol*>(c->m_MainList.At(1));
        EXPECT_EQ(patrol->m_LegFrames, 7 * 60) << k.name;
        EXPECT_FLOAT_EQ(patrol->m_Speed, 0.2f) << k.name;
        EXPECT_EQ(patrol->m_TurnRate, -1.0f) << k.name;
        const auto* pursue = static_cast<const AI_Pursue*>(c->m_MainList.At(2));
        EXPECT_FLOAT_EQ(pursue->m_RangeSq, 100.0f) << k.name;
        EXPECT_FLOAT_EQ(pursue->m_Speed, 1.0f) << k.name;
        for (int s = 0; s < c->m_MainList.GetCount(); ++s) {
            AI_Controller* state = c->m_MainList.At(s);
            if (std::strcmp(state->GetName(), "AI_PeriodicIdle") == 0) {
                auto* idle = static_cast<AI_PeriodicIdle*>(state);
                EXPECT_EQ(std::vector<HashCode>(idle->m_Animations.begin(), idle->m_Animations.end()), k.idles)
                    << k.name;
            } else if (std::strcmp(state->GetName(), "AI_AttackGroup") == 0) {
                auto* group = static_cast<AI_AttackGroup*>(state);
                EXPECT_EQ(group->m_Cooldown, 60u);
                std::vector<HashCode> members;
                for (AI_Controller* member : group->m_Children) {
                    EXPECT_EQ(member->m_Cooldown, 60u);
                    members.push_back(static_cast<AI_Attack*>(member)->m_Attack);
                }
                EXPECT_EQ(members, k.attacks) << k.name;
            }
        }
        RemoveMonsterItem(arena, c);
    }
}

// The attack token goes by the table's priority, which AddAttackPriority raises and
// lowers; a monster destroyed while it holds the token gives it up, and the next choice
// finds the one left at its own priority.
TEST_F(MonsterTest, AttackTokenByTablePriorityAndAfterDestruction)
{
    const HashCode none = XTrigger_AI_Character::kNoPath;
    XTrigger_AI_Character* dogSpawner = Spawner(kMonsterSpawnerRow, 0, none, 0, arena.At(2, 2));
    XTrigger_AI_Character* bigSpawner = Spawner(kMonsterSpawnerRow, 1, none, 0, arena.At(4, 4));
    auto* dog = Spawn(&XItemHandler_Monster_Dogbot::s_Class, dogSpawner, arena.At(2, 2));
    auto* big = Spawn(&XItemHandler_Monster::s_Class, bigSpawner, arena.At(4, 4));
    ASSERT_TRUE(dog && big);
    g_AIManager.m_PlayerNavMesh = int32_t(AIArena::kMeshPlacer);
    g_AIManager.m_PlayerRegion = 0;
    for (XItemHandler_AI_Character* c : {static_cast<XItemHandler_AI_Character*>(dog),
                                         static_cast<XItemHandler_AI_Character*>(big)}) {
        c->m_NavMesh = g_AIManager.m_PlayerNavMesh;
        c->m_Region = 0;
    }
    g_AIManager.m_pAttacker = nullptr;
    g_AIManager.ChooseAttacker();
    EXPECT_EQ(g_AIManager.m_pAttacker, big) << "200 against 30";
    dog->AddAttackPriority(171);
    g_AIManager.ChooseAttacker();
    EXPECT_EQ(g_AIManager.m_pAttacker, dog) << "201 against 200";
    dog->AddAttackPriority(-171);
    g_AIManager.ChooseAttacker();
    EXPECT_EQ(g_AIManager.m_pAttacker, big);
    RemoveMonsterItem(arena, big);
    EXPECT_EQ(g_AIManager.m_pAttacker, nullptr);
    g_AIManager.ChooseAttacker();
    EXPECT_EQ(g_AIManager.m_pAttacker, dog);
    EXPECT_EQ(dog->GetAttackPriority(), 30);
}
