// The trigger manager: building from a map's trigger table (and refusing malformed
// ones), links, zone groups, distance bands, messages and their settling, the 30
// activations a frame, restoring and clearing.
#include "Code/Game/items/XTriggerManager.h"

#include "Code/Game/app/XGameApp.h"
#include "Code/Game/app/XLevelFiles.h"
#include "Code/Game/items/KWTrigger.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XTriggerTable.h"
#include "Code/Game/items/XTrigger_ChangeLevel.h"
#include "Code/Game/items/XTrigger_Group.h"
#include "Kordwell/world/KWItemAnimator_Map.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/RecordingTrigger.h"
#include "tests/support/TriggerTableBuilder.h"
#include "tests/support/engine/GeoFileSet.h"
#include "tests/support/engine/TestItemEnv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace {

using TestSupport::RecordingTrigger;
using TestSupport::TriggerSpec;
using TestSupport::TriggerTableBuilder;
using Message = RecordingTrigger::Message;
using Messages = std::vector<Message>;

// Class-table rows: 6 a counter (type 59, recorded here), 14 a group (69).
constexpr uint32_t kRecordRow = 6, kGroupRow = 14;
const auto kTypes = RecordingTrigger::Types(59);

void PutWord(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

RecordingTrigger* Recorder(const XTriggerManager& m, int i)
{
    KWTrigger* t = m.GetTrigger(i);
    return t && t->GetClass() == &RecordingTrigger::s_Class ? static_cast<RecordingTrigger*>(t) : nullptr;
}

class TriggerManagerTest : public ::testing::Test {
protected:
    void TearDown() override { manager.Clear(); }
    bool Build(const TriggerTableBuilder& table)
    {
        return TestSupport::BuildTriggers(manager, table, kTypes.data(), int32_t(kTypes.size()));
    }
    XTriggerManager manager;
};

TEST_F(TriggerManagerTest, BuildsPlacesAndLinksByMapIndex)
{
    TriggerTableBuilder table;
    table.Add(TriggerSpec().Row(kRecordRow).State(0x4000).At(1, 2, 3).Rotation(0.5f, 0, 0).Param(1, 7).Message(0, 0x100).Target(0, 2).Target(1, 1).Target(2, 5).Target(3, -1).Target(4, 0).Entity(0x22000001).File(0x01000077).Colour(0x11223344));
    table.Add(TriggerSpec().Row(kRecordRow).Absent());
    table.Add(TriggerSpec().Row(200));  // outside the class table: a plain KWTrigger
    ASSERT_TRUE(Build(table));
    EXPECT_EQ(manager.GetTriggerCount(), 3);
    RecordingTrigger* t = Recorder(manager, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(manager.GetTrigger(1), nullptr);
    ASSERT_NE(manager.GetTrigger(2), nullptr);
    EXPECT_EQ(manager.GetTrigger(2)->GetClass(), &KWTrigger::s_Class);
    EXPECT_EQ(manager.GetTrigger(2)->GetTypeId(), -1);
    // Placement: the record's words, fresh and fade-keeps bits, the 40-unit outer step.
    EXPECT_EQ(t->m_State, 0x4000u | 0x5000000u | KWTrigger::STATE_RADIUS_BANDS);
    EXPECT_EQ(t->m_OuterRadius, 40.0f);
    EXPECT_EQ(t->m_Position.y, 2.0f);
    EXPECT_EQ(t->m_Position.w, 1.0f);
    EXPECT_EQ(t->m_CurrentPosition.z, 3.0f);
    EXPECT_EQ(t->m_Rotation.x, 0.5f);
    EXPECT_EQ(t->GetParameterWord(1), 7u);
    EXPECT_EQ(t->GetParameterWord(0), 0u);
    EXPECT_EQ(t->m_Entity, 0x22000001);
    EXPECT_EQ(t->m_FileCode, 0x01000077u);
    EXPECT_EQ(t->m_Colour, 0x11223344u);
    EXPECT_EQ(t->m_pManager, &manager);
    // Links: present entries only; absent, negative and out-of-table indices give none.
    EXPECT_EQ(t->GetLink(0), manager.GetTrigger(2));
    for (int i : {1, 2, 3, 5, 7, -1, 8}) EXPECT_EQ(t->GetLink(i), nullptr) << i;
    EXPECT_EQ(t->GetLink(4), t);
    EXPECT_EQ(t->GetLinkMessage(0), 0x100u);
    EXPECT_EQ(t->GetLinkMessage(1), 0u);  // absent: stored -1
    EXPECT_EQ(t->GetLinkMessage(-3), 0u);
    EXPECT_EQ(t->GetParameter(-1), 0.0f);
    // Groups: the always-live group first, then one per zone code met.
    ASSERT_EQ(manager.m_Groups.GetCount(), 2);
    EXPECT_EQ(manager.m_Groups[0]->m_ZoneCode, 0xFFFF);
    EXPECT_EQ(manager.m_Groups[0]->m_Triggers.GetCount(), 0);
    EXPECT_EQ(manager.m_Groups[1]->m_Triggers.GetCount(), 2);
    EXPECT_EQ(manager.IndexOfTrigger(manager.GetTrigger(2)), 2);
    // A trigger the manager does not hold has no index, and a search after it starts
    // from the first trigger.
    KWTrigger stranger;
    EXPECT_EQ(manager.IndexOfTrigger(&stranger), -1);
    EXPECT_EQ(manager.FindTriggerOfType(59, &stranger), t);
    EXPECT_EQ(manager.FindTriggerOfType(59, nullptr), t);
    EXPECT_EQ(manager.FindTriggerOfType(59, t), nullptr);
    EXPECT_EQ(manager.FindTriggerOfClass(&KWTrigger::s_Class, t), manager.GetTrigger(2));
    int32_t index = 7;
    EXPECT_EQ(manager.FindTriggerByEntity(0x22000001, &index), t);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(manager.FindTriggerByEntity(0x22000002, &index), nullptr);
    EXPECT_EQ(index, -1);
}

// Re-placement (a continue point, a reset message): an activated trigger that moved
// with its item becomes fresh again at its map record, so its next item is made there.
TEST_F(TriggerManagerTest, ReplacementMakesTheTriggerFreshAtItsRecord)
{
    TriggerTableBuilder table;
    table.Add(TriggerSpec().Row(kRecordRow).State(0x2000).At(1, 2, 3));
    ASSERT_TRUE(Build(table));
    RecordingTrigger* t = Recorder(manager, 0);
    ASSERT_NE(t, nullptr);
    t->m_State = 0x10000000u;  // activated: neither fresh nor keeping its item through a fade
    t->m_CurrentPosition = {40, 0, 40, 1};
    KWTriggerRecord record;
    record.m_State = 0x8;
    record.m_Config = 0x100;
    record.m_Position[0] = 5;
    record.m_Position[2] = 6;
    record.m_Rotation[1] = 0.25f;
    t->Replace(record);
    EXPECT_EQ(t->m_State, 0x8u | 0x5000000u | KWTrigger::STATE_RADIUS_BANDS);
    EXPECT_EQ(t->m_Config, 0x100u);
    EXPECT_EQ(t->m_Position.x, 5.0f);
    EXPECT_EQ(t->m_CurrentPosition.x, 5.0f);
    EXPECT_EQ(t->m_CurrentPosition.z, 6.0f);
    EXPECT_EQ(t->m_Rotation.y, 0.25f);
}

// Every kind of damage to a table, checked as one table of cases under the sanitizers:
// a bad header or entry array builds nothing; a bad record leaves its entry absent.
TEST_F(TriggerManagerTest, MalformedTablesBuildNothingOrLeaveTheBadEntryOut)
{
    TriggerTableBuilder base;
    base.Add(TriggerSpec().Row(kRecordRow).Param(0, 1));
    base.Add(TriggerSpec().Row(kRecordRow).Target(0, 0));
    const std::vector<uint8_t> good = base.Build();
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
        size_t partSize;  // 0: the whole table
        bool built;
        bool present[2];
    } cases[] = {
        {"intact", [](auto&) {}, 0, true, {true, true}},
        {"header cut", [](auto&) {}, 12, false, {}},
        {"negative count", [](auto& b) { PutWord(b, 0, 0xFFFFFFFFu); }, 0, false, {}},
        {"count 32768", [](auto& b) { PutWord(b, 0, 32768); }, 0, false, {}},
        {"count past the part", [](auto& b) { PutWord(b, 0, 32767); }, 0, false, {}},
        {"entries before the part", [](auto& b) { PutWord(b, 4, 0xFFFFFF00u); }, 0, false, {}},
        {"entries past the part", [](auto& b) { PutWord(b, 4, 0x7FFFFFF0u); }, 0, false, {}},
        {"record before the part",
         [&](auto& b) { PutWord(b, base.EntryOffset(0), uint32_t(-int32_t(base.EntryOffset(0)) - 4)); }, 0, true,
         {false, true}},
        {"record past the part", [&](auto& b) { PutWord(b, base.EntryOffset(1), 0x40000000u); }, 0, true,
         {true, false}},
        {"fields past the part", [&](auto& b) { PutWord(b, base.RecordOffset(1) + 8, 0x10FFFFFFu); }, 0, true,
         {true, false}},
        {"last record cut", [](auto&) {}, good.size() - 1, true, {true, false}},
        {"class index past the list", [&](auto& b) { b[base.RecordOffset(0)] = 0xFF; b[base.RecordOffset(0) + 1] = 0xFF; },
         0, true, {false, true}},
        {"no class list", [](auto& b) { PutWord(b, 12, 0); }, 0, true, {false, false}},
        {"entry not present", [&](auto& b) { PutWord(b, base.EntryOffset(0) + 4, 0); }, 0, true, {false, true}},
        {"record offset 0", [&](auto& b) { PutWord(b, base.EntryOffset(1), 0); }, 0, true, {true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = good;
        c.damage(bytes);
        // The part is a heap copy of exactly its size, so any read past it is caught.
        const size_t size = c.partSize ? c.partSize : bytes.size();
        std::vector<uint8_t> part(bytes.begin(), bytes.begin() + ptrdiff_t(size));
        part.shrink_to_fit();
        manager.SetTypeTable(kTypes.data(), 1);
        EXPECT_EQ(manager.BuildFromTable({part.data(), part.data() + part.size()}, part.data(), 0x01000001), c.built);
        EXPECT_EQ(XTriggerTable::Check(part.data(), part.size()), c.built);
        if (c.built) {
            ASSERT_EQ(manager.GetTriggerCount(), 2);
            for (int i = 0; i < 2; ++i) EXPECT_EQ(manager.GetTrigger(i) != nullptr, c.present[i]) << i;
        } else {
            EXPECT_EQ(manager.GetTriggerCount(), 0);
            EXPECT_EQ(manager.m_Groups.GetCount(), 0);
        }
        manager.Clear();
    }
    manager.SetTypeTable(XTriggerManager::s_TypeTable, XTriggerManager::kTypeIdLimit);
}

// The class table's rows name type ids, and the type table names each id's kind.
TEST(TriggerClassTable, RowsGiveTypeIdsCategoriesAndKinds)
{
    const int32_t rowIds[XTriggerManager::kClassRowCount] = {
        0,  1,  57, 10, 22, 60, 59, 25, 28, 26, 5,  6,  67, 61, 69, 62, 63, 64, 7,  23, 2,  29, 32, 33,
        34, 44, 47, 45, 48, 41, 42, 79, 24, 8,  27, 3,  76, 30, 71, 68, 83, 43, 77, 70, 82, 80, 78, 14,
        11, 35, 36, 86, 31, 72, 84, 37, 85, 73, 81, 88, 87, 89, 49, 50, 51, 52, 90, 53, 15, 16, 12, 54,
        17, 13, 9,  20, 21, 38, 92, 74, 39, 40, 55, 46, 56, 4,  18, 19, 58, 66, 65, 93, 75};
    for (int32_t row = 0; row < XTriggerManager::kClassRowCount; ++row)
        EXPECT_EQ(XTriggerManager::TypeIdOfClassRow(row), rowIds[row]) << "row " << row;
    EXPECT_EQ(XTriggerManager::TypeIdOfClassRow(-1), -1);
    EXPECT_EQ(XTriggerManager::TypeIdOfClassRow(XTriggerManager::kClassRowCount), -1);

    // Categories at the edges of each range: {row, category}, the row's type id after it.
    const int32_t categories[][2] = {
        {0, 2},   // player
        {1, 3},   // camera
        {85, 6},  // 4, just below the monsters
        {10, 1},  // 5
        {47, 1},  // 14
        {68, 4},  // 15
        {69, 4},  // 16
        {72, 1},  // 17
        {75, 1},  // 20
        {76, 4},  // 21
        {4, 6},   // 22
        {60, 7},  // 87, the watch-bot
        {59, 6},  // 88
        {2, 6},   // 57
    };
    for (const auto& c : categories) EXPECT_EQ(XTriggerManager::CategoryOfClassRow(c[0]), c[1]) << "row " << c[0];
    EXPECT_EQ(XTriggerManager::CategoryOfClassRow(-1), 6);

    std::string kinds[XTriggerManager::kTypeIdLimit];
    auto name = [&](int first, int last, const char* kind) {
        for (int id = first; id <= last; ++id) kinds[id] = kind;
    };
    name(0, 0, "XTrigger_Player");
    name(1, 1, "XTrigger_Camera");
    name(2, 2, "XTrigger_Camera_Marker");
    name(3, 3, "XTrigger_Camera_Values");
    name(4, 4, "XTrigger_Camera_Sequence");
    name(5, 9, "XTrigger_Monster");
    name(10, 10, "XTrigger_Monster_Test");
    name(11, 11, "XTrigger_NPC");
    name(12, 12, "XTrigger_Monster_Fish");
    name(13, 13, "XTrigger_Monster_Transporter");
    name(14, 14, "XTrigger_Boss");
    name(15, 15, "XTrigger_BossExecutive");
    name(16, 16, "XTrigger_BossExecController");
    name(17, 17, "XTrigger_BossCorvax");
    name(18, 18, "XTrigger_Sweeper_Boss");
    name(19, 19, "XTrigger_Sweeper_Boss_Controller");
    name(20, 20, "XTrigger_BossSewer");
    name(21, 21, "XTrigger_BossSewerCanon");
    name(22, 22, "XTrigger_Script");
    name(23, 23, "XTrigger_Cutscene");
    name(24, 24, "XTrigger_Hazard");
    name(25, 25, "XTrigger_Fan");
    name(26, 26, "XTrigger_FanBooster");
    name(27, 27, "XTrigger_FanHorizontal");
    name(28, 28, "XTrigger_Platform");
    name(29, 29, "XTrigger_Door");
    name(30, 30, "XTrigger_Lift");
    name(31, 31, "");
    name(32, 35, "XTrigger_Interact");
    name(36, 36, "XTrigger_Fluid");
    name(37, 37, "XTrigger_Clock");
    name(38, 38, "XTrigger_Light");
    name(39, 39, "XTrigger_Vehicle");
    name(40, 40, "XTrigger_MonsterCollision");
    name(41, 55, "XTrigger_Pickup");
    name(56, 56, "XTrigger_Pickup_Generator");
    name(57, 57, "XTrigger_Distance");
    name(58, 58, "XTrigger_Distance_Object");
    name(59, 59, "XTrigger_Counter");
    name(60, 60, "XTrigger_Timer");
    name(61, 61, "XTrigger_MessageRelay");
    name(62, 62, "XTrigger_ChangeLevel");
    name(63, 63, "XTrigger_Load");
    name(64, 64, "XTrigger_Deload");
    name(65, 65, "XTrigger_Load_Subfile");
    name(66, 66, "XTrigger_Deload_Subfile");
    name(67, 67, "XTrigger_SwitchPath");
    name(68, 68, "XTrigger_DisplayMessage");
    name(69, 69, "XTrigger_Group");
    name(70, 70, "XTrigger_Pattern");
    name(71, 71, "XTrigger_Sequence");
    name(72, 72, "XTrigger_Mission");
    name(73, 73, "XTrigger_FloorReflection");
    name(74, 74, "XTrigger_ObjectAudio");
    name(75, 75, "XTrigger_MapHighlight");
    name(76, 76, "XTrigger_ActivationPad");
    name(77, 77, "XTrigger_InventoryCheck");
    name(78, 78, "XTrigger_AmmoPoint");
    name(79, 79, "XTrigger_FixSwitch");
    name(80, 80, "XTrigger_MagneticBox");
    name(81, 81, "XTrigger_MagneticScript");
    name(82, 82, "XTrigger_Shop");
    name(83, 83, "XTrigger_BallTrack");
    name(84, 84, "XTrigger_BallBoost");
    name(85, 85, "XTrigger_ArcadeMachine");
    name(86, 86, "XTrigger_Marker_AreaOfInterest");
    name(87, 87, "XTrigger_Watchbot");
    name(88, 88, "XTrigger_SlideUnder");
    name(89, 89, "XTrigger_AlertIcon");
    name(90, 90, "XTrigger_Switch_Watchbot");
    name(91, 91, "");
    name(92, 92, "XTrigger_Tutorial");
    name(93, 93, "XTrigger_AvoidRadius");
    XTriggerManager manager;  // with the game's own type table
    for (int32_t id = 0; id < XTriggerManager::kTypeIdLimit; ++id) {
        const KWClassRecord* kind = manager.FindTypeClass(id);
        EXPECT_EQ(kind ? std::string(kind->m_Name) : std::string(), kinds[id]) << "type " << id;
    }
    EXPECT_EQ(manager.FindTypeClass(94), nullptr);
    EXPECT_EQ(manager.FindTypeClass(-1), nullptr);
}

TEST(TriggerBands, FixedAndRadiusBandsGiveBandAndFade)
{
    struct Case {
        uint32_t state;
        float inner, outer, d2;
        int band;
        float fade;
    } cases[] = {
        {0, 0, 0, 100.0f, 0, 0.0f},
        {0, 0, 0, 100.5f, 1, 0.0f},
        {0, 0, 0, 400.0f, 1, 0.0f},
        {0, 0, 0, 400.5f, 2, 0.001f},
        {0, 0, 0, 900.0f, 2, 1.0f},
        {0, 0, 0, 901.0f, 3, 1.0f},
        {KWTrigger::STATE_NEVER_FAR, 0, 0, 901.0f, 2, 1.0f},
        {KWTrigger::STATE_NEVER_FAR, 0, 0, 1e9f, 2, 1.0f},
        // r 5, R 10: near up to 225, mid up to 900, far beyond 1600.
        {KWTrigger::STATE_RADIUS_BANDS, 5, 10, 225.0f, 0, 0.0f},
        {KWTrigger::STATE_RADIUS_BANDS, 5, 10, 226.0f, 1, 0.0f},
        {KWTrigger::STATE_RADIUS_BANDS, 5, 10, 900.0f, 1, 0.0f},
        {KWTrigger::STATE_RADIUS_BANDS, 5, 10, 1250.0f, 2, 0.5f},
        {KWTrigger::STATE_RADIUS_BANDS, 5, 10, 1601.0f, 3, 1.0f},
        {KWTrigger::STATE_RADIUS_BANDS | KWTrigger::STATE_NEVER_FAR, 5, 10, 1601.0f, 2, 1.0f},
    };
    for (const Case& c : cases) {
        KWTrigger t;
        t.m_State = c.state;
        t.m_InnerRadius = c.inner;
        t.m_OuterRadius = c.outer;
        float fade = -1.0f;
        EXPECT_EQ(XTriggerManager::ComputeBand(t, c.d2, fade), c.band) << c.d2 << " " << c.state;
        EXPECT_NEAR(fade, c.fade, 1e-6f) << c.d2 << " " << c.state;
    }
}

TEST(TriggerBands, RadiusStepsAcceptOnlyUsableRadii)
{
    KWTrigger t;
    t.AddOuterRadius(20);
    EXPECT_EQ(t.m_OuterRadius, 20.0f);
    EXPECT_TRUE(t.m_State & KWTrigger::STATE_RADIUS_BANDS);
    t.SubtractOuterRadius(39);  // -19 + 20 < 2: refused
    EXPECT_EQ(t.m_OuterRadius, 20.0f);
    t.SubtractOuterRadius(20);
    EXPECT_EQ(t.m_OuterRadius, 0.0f);
    EXPECT_FALSE(t.m_State & KWTrigger::STATE_RADIUS_BANDS);
    t.SubtractInnerRadius(9);  // -9 + 10 >= 1
    EXPECT_EQ(t.m_InnerRadius, -9.0f);
    t.SubtractInnerRadius(1);
    EXPECT_EQ(t.m_InnerRadius, -9.0f);
}

// The band steps: what each band asks of the item and which process step runs.
TEST(TriggerBands, BandsSetActivityAndRunTheKindsSteps)
{
    XItem item;
    struct Case {
        uint32_t state;
        int band;
        int32_t activity;
        int processed, dormant, hidden;  // after 60 updates
    } cases[] = {
        {KWTrigger::STATE_ALWAYS_LIVE, 0, 0, 60, 0, 0},
        {KWTrigger::STATE_ALWAYS_LIVE, 1, 1, 0, 2, 0},
        {KWTrigger::STATE_ALWAYS_LIVE, 2, 1, 0, 1, 0},
        {KWTrigger::STATE_ALWAYS_LIVE, 3, 3, 0, 0, 60},
        {KWTrigger::STATE_ALWAYS_LIVE | KWTrigger::STATE_DORMANT_ACTIVATES, 1, 0, 60, 0, 0},
        // Latched, the zone not visible: near runs dormant every 10th, far stays dormant.
        {KWTrigger::STATE_LATCHED, 0, 1, 0, 6, 0},
        {KWTrigger::STATE_LATCHED, 3, 1, 0, 1, 0},
        {0, 0, 2, 0, 0, 60},
        {0, 2, 2, 0, 0, 60},
    };
    for (const Case& c : cases) {
        RecordingTrigger t;
        t.m_State = c.state;
        t.m_pItem = &item;
        for (int i = 0; i < 60; ++i) EXPECT_EQ(t.UpdateRange(c.band, 0.0f), KWTrigger::kNothing);
        EXPECT_EQ(item.m_RequestedActivity, c.activity) << c.state << " band " << c.band;
        EXPECT_EQ(t.processed, c.processed) << c.state << " band " << c.band;
        EXPECT_EQ(t.dormant, c.dormant) << c.state << " band " << c.band;
        EXPECT_EQ(t.hidden, c.hidden) << c.state << " band " << c.band;
        t.m_pItem = nullptr;
        item.m_pOwnerTrigger = nullptr;
    }
    EXPECT_EQ(RecordingTrigger().UpdateRange(4, 0.0f), KWTrigger::kNothing);
}

// Hiding in the fade and far bands removes the item without force: an item still fading
// stays (the trigger stays active) until its fade reaches 0.
TEST(TriggerBands, HidingBandsLetAFadingItemFadeOut)
{
    for (int band : {2, 3}) {
        XItem item;
        RecordingTrigger t;
        t.m_pItem = &item;
        t.m_State = KWTrigger::STATE_FADE_KEEPS_ITEM | KWTrigger::STATE_ITEM_ACTIVE;
        item.m_TargetFade = 1.0f;
        t.UpdateRange(band, 0.0f);
        EXPECT_FALSE(item.IsKilled()) << "band " << band;
        EXPECT_TRUE(t.m_State & KWTrigger::STATE_ITEM_ACTIVE) << "band " << band;
        EXPECT_EQ(t.hidden, 1) << "band " << band;
        item.m_TargetFade = 0.0f;
        t.UpdateRange(band, 0.0f);
        EXPECT_TRUE(item.IsKilled()) << "band " << band;
        EXPECT_EQ(t.m_State & (KWTrigger::STATE_ITEM_ACTIVE | KWTrigger::STATE_ITEM_REMOVED),
                  uint32_t(KWTrigger::STATE_ITEM_REMOVED)) << "band " << band;
        t.m_pItem = nullptr;
        item.m_pOwnerTrigger = nullptr;
    }
}

TEST_F(TriggerManagerTest, ThirtyActivationsAFrameTheRestFollow)
{
    TriggerTableBuilder table;
    for (int i = 0; i < 31; ++i) table.Add(TriggerSpec().Row(kRecordRow).State(KWTrigger::STATE_ALWAYS_LIVE));
    ASSERT_TRUE(Build(table));
    manager.Update({0, 0, 0, 1});
    int active = 0;
    for (int i = 0; i < 31; ++i) active += (manager.GetTrigger(i)->m_State & KWTrigger::STATE_ITEM_ACTIVE) != 0;
    EXPECT_EQ(active, 30);
    EXPECT_EQ(manager.m_ActivationsThisFrame, 30);
    // The 31st still ran its kind step.
    EXPECT_EQ(Recorder(manager, 30)->processed, 1);
    EXPECT_FALSE(manager.GetTrigger(30)->m_State & KWTrigger::STATE_ITEM_ACTIVE);
    manager.Update({0, 0, 0, 1});
    EXPECT_TRUE(manager.GetTrigger(30)->m_State & KWTrigger::STATE_ITEM_ACTIVE);
    EXPECT_EQ(manager.m_ActivationsThisFrame, 1);
}

TEST_F(TriggerManagerTest, MessagesEnableDisableLatchAndWaitForTheTimer)
{
    TriggerTableBuilder table;
    // 0 sends along its links: link 0 stored 0 (absent), link 1 stored -1, link 2 0x200.
    table.Add(TriggerSpec().Row(kRecordRow).Message(0, 0).Message(1, -1).Message(2, 0x200).Target(0, 1).Target(1, 2).Target(2, 3));
    for (int i = 0; i < 3; ++i) table.Add(TriggerSpec().Row(kRecordRow).State(KWTrigger::STATE_DISABLED));
    ASSERT_TRUE(Build(table));
    KWTrigger* source = manager.GetTrigger(0);
    manager.FireOutputs(source);
    // 0x101 enables a disabled target and arrives; 0x200 leaves it disabled.
    EXPECT_EQ(Recorder(manager, 1)->messages, (Messages{{0x101, 0}}));
    EXPECT_EQ(Recorder(manager, 2)->messages, (Messages{{0x101, 0}}));
    EXPECT_TRUE(Recorder(manager, 3)->messages.empty());
    EXPECT_TRUE(manager.GetTrigger(1)->IsEnabled());
    EXPECT_FALSE(manager.GetTrigger(3)->IsEnabled());

    struct Case {
        uint32_t stateBefore;
        bool timer;
        uint32_t message;
        bool received;
        uint32_t stateAfter;  // of the bits 0x1, 0x2 and 0x2000000
    } cases[] = {
        {KWTrigger::STATE_DISABLED, false, 0x3, true, 0},
        {0, false, 0x3, false, KWTrigger::STATE_DISABLED},
        {KWTrigger::STATE_DISABLED, false, 0x104, false, KWTrigger::STATE_DISABLED | KWTrigger::STATE_LATCHED},
        {KWTrigger::STATE_LATCHED, false, 0x8, true, 0},
        {KWTrigger::STATE_LATCHED, false, 0x4, true, KWTrigger::STATE_LATCHED},
        {0, false, 0x10000, true, KWTrigger::STATE_MARKED},
        {0, true, 0x104, false, KWTrigger::STATE_LATCHED},
        {KWTrigger::STATE_DISABLED, true, 0x1, false, 0},
        {0, true, 0x2, false, KWTrigger::STATE_DISABLED},
    };
    RecordingTrigger* t = Recorder(manager, 3);
    for (const Case& c : cases) {
        t->messages.clear();
        t->m_State = c.stateBefore;
        t->m_Timer.m_Running = c.timer;
        manager.SendMessage(t, c.message);
        EXPECT_EQ(!t->messages.empty(), c.received) << std::hex << c.message << " " << c.stateBefore;
        EXPECT_EQ(t->m_State & 0x2000003u, c.stateAfter) << std::hex << c.message << " " << c.stateBefore;
        EXPECT_EQ(t->m_PendingMessage, c.message);
    }
    manager.SendMessage(nullptr, 0x101);  // nothing
    // The mask picks links; the sender goes with the message.
    t->m_State = 0;
    t->m_Timer.m_Running = 0;
    Recorder(manager, 1)->messages.clear();
    t->messages.clear();
    manager.SendMessageToLinks(source, 0x100, 0x5);
    EXPECT_EQ(Recorder(manager, 1)->messages, (Messages{{0x100, 0}}));
    EXPECT_EQ(t->messages, (Messages{{0x100, 0}}));
    EXPECT_TRUE(Recorder(manager, 2)->messages.size() == 1);
}

TEST_F(TriggerManagerTest, PendingMessagesSettleAfterTwoOrThreeUpdates)
{
    TriggerTableBuilder table;
    for (int i = 0; i < 3; ++i) table.Add(TriggerSpec().Row(kRecordRow).State(KWTrigger::STATE_ALWAYS_LIVE));
    ASSERT_TRUE(Build(table));
    KWTrigger* middle = manager.GetTrigger(1);
    struct Case {
        int sender;
        bool polled;
        int updatesLiving;  // updates after which the message is still pending
    } cases[] = {{2, false, 1}, {0, false, 2}, {1, false, 1} /* from itself: not lower */, {-1, false, 1},
                 {2, true, 5}};
    for (const Case& c : cases) {
        middle->m_State = KWTrigger::STATE_ALWAYS_LIVE | (c.polled ? uint32_t(KWTrigger::STATE_POLLED) : 0u);
        manager.SendMessage(middle, 0x100, c.sender >= 0 ? manager.GetTrigger(c.sender) : nullptr);
        for (int u = 1; u <= 5; ++u) {
            manager.Update({0, 0, 0, 1});
            const bool pending = middle->m_PendingMessage != 0;
            if (u <= c.updatesLiving) {
                EXPECT_TRUE(pending) << c.sender << " update " << u;
            } else if (!c.polled) {
                EXPECT_FALSE(pending) << c.sender << " update " << u;
            }
        }
        // A polling item consumes it; the next settle clears it.
        middle->m_State |= KWTrigger::STATE_CONSUMED;
        manager.Update({0, 0, 0, 1});
        EXPECT_EQ(middle->m_PendingMessage, 0u);
    }
}

TEST_F(TriggerManagerTest, OutputsGoOutAtTheNextUpdateEvenInADeadGroup)
{
    TriggerTableBuilder table;
    // 0 goes in a zone group that is not live (a zone of a map that is not there); 1 is
    // its target.
    table.Add(TriggerSpec().Row(kRecordRow).Target(0, 1));
    table.Add(TriggerSpec().Row(kRecordRow).State(KWTrigger::STATE_ALWAYS_LIVE));
    ASSERT_TRUE(Build(table));
    ASSERT_EQ(manager.m_Groups.GetCount(), 2);
    manager.m_Groups[1]->m_ZoneCode = 0x0301;
    KWTrigger* source = manager.GetTrigger(0);
    source->m_State |= KWTrigger::STATE_OUTPUTS_PENDING | KWTrigger::STATE_ITEM_ACTIVE;
    manager.Update({0, 0, 0, 1});
    EXPECT_EQ(Recorder(manager, 1)->messages, (Messages{{0x101, 0}}));
    EXPECT_FALSE(source->m_State & KWTrigger::STATE_OUTPUTS_PENDING);
    // Its item is dropped, and it never got a band.
    EXPECT_FALSE(source->m_State & KWTrigger::STATE_ITEM_ACTIVE);
    EXPECT_TRUE(Recorder(manager, 0)->bands.empty());
    EXPECT_EQ(Recorder(manager, 1)->bands, std::vector<int32_t>{0});

    // A disabled trigger of a dead group keeps its pending outputs and message, and loses
    // its item.
    source->m_State |= KWTrigger::STATE_OUTPUTS_PENDING | KWTrigger::STATE_ITEM_ACTIVE;
    source->m_PendingMessage = 0x100;
    source->Disable();
    Recorder(manager, 1)->messages.clear();
    for (int u = 0; u < 3; ++u) manager.Update({0, 0, 0, 1});
    EXPECT_TRUE(Recorder(manager, 1)->messages.empty());
    EXPECT_TRUE(source->m_State & KWTrigger::STATE_OUTPUTS_PENDING);
    EXPECT_EQ(source->m_PendingMessage, 0x100u);
    EXPECT_FALSE(source->m_State & KWTrigger::STATE_ITEM_ACTIVE);
}

// A zone group is live only while its zone is both resident and visible: either alone
// leaves it dead (its trigger gets no band and loses its item).
TEST_F(TriggerManagerTest, ZoneGroupIsLiveOnlyWhileResidentAndVisible)
{
    TestSupport::MapFileFixture maps(1);
    ASSERT_TRUE(maps.Linked());
    KWItemAnimator_Map* map = g_GameItemEnv.AddMap(maps.File(), 0x85000000, nullptr);
    ASSERT_NE(map, nullptr);
    KWMapZoneState* zone = map->m_State.GetZone(0);
    ASSERT_NE(zone, nullptr);
    TriggerTableBuilder table;
    table.Add(TriggerSpec().Row(kRecordRow));
    ASSERT_TRUE(Build(table));
    ASSERT_EQ(manager.m_Groups.GetCount(), 2);
    manager.m_Groups[1]->m_ZoneCode = uint16_t(map->m_MapIndex << 8);
    RecordingTrigger* t = Recorder(manager, 0);
    ASSERT_NE(t, nullptr);
    const struct {
        int32_t resident, visible;
        bool live;
    } cases[] = {{1, 1, true}, {1, 0, false}, {0, 1, false}, {0, 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "resident " << c.resident << " visible " << c.visible);
        zone->m_Resident = c.resident;
        zone->m_Visible = c.visible;
        t->bands.clear();
        t->m_State |= KWTrigger::STATE_ITEM_ACTIVE;
        manager.Update({0, 0, 0, 1});
        EXPECT_EQ(t->bands.size(), c.live ? 1u : 0u);
        if (!c.live) {
            EXPECT_FALSE(t->m_State & KWTrigger::STATE_ITEM_ACTIVE);
        }
    }
    manager.Clear();
    g_GameItemEnv.ReleaseMaps();
}

TEST_F(TriggerManagerTest, MessagesLoopingThroughLinkedGroupsStopAtSixteenDeep)
{
    // Two groups that are each other's member pass "enable" back and forth.
    TriggerTableBuilder table;
    table.Add(TriggerSpec().Row(kGroupRow).Target(0, 1).Target(1, 2));
    table.Add(TriggerSpec().Row(kGroupRow).Target(0, 0));
    table.Add(TriggerSpec().Row(kRecordRow));
    const XTriggerManager::TypeEntry types[] = {{59, &RecordingTrigger::s_Class}, {69, &XTrigger_Group::s_Class}};
    ASSERT_TRUE(TestSupport::BuildTriggers(manager, table, types, 2));
    manager.SendMessage(manager.GetTrigger(0), 0x1);
    // The member got one "enable and latch" per round that reached it.
    const Messages& got = Recorder(manager, 2)->messages;
    EXPECT_GE(got.size(), 5u);
    EXPECT_LE(got.size(), 16u);
    for (const Message& m : got) EXPECT_EQ(m, (Message{0x5, 0}));
    // A later delivery starts from the top again.
    Recorder(manager, 2)->messages.clear();
    manager.SendMessage(manager.GetTrigger(2), 0x100);
    EXPECT_EQ(Recorder(manager, 2)->messages, (Messages{{0x100, -1}}));
}

TEST_F(TriggerManagerTest, RestoreStateResetsEveryTrigger)
{
    struct Resetting : RecordingTrigger {
        void ResetAfterRestore() override { ++resets; }
        void RemoveItem(bool force) override { removed += force ? 1 : 100; }
        int resets = 0, removed = 0;
        static void* Create() { return CreateOf<Resetting>(); }
    };
    static const KWClassRecord kClass = {&XTrigger::s_Class, "Resetting", int32_t(sizeof(Resetting)),
                                         &Resetting::Create, nullptr};
    const XTriggerManager::TypeEntry types[] = {{59, &kClass}};
    TriggerTableBuilder table;
    table.Add(TriggerSpec().Row(kRecordRow));
    table.Add(TriggerSpec().Row(kRecordRow).Absent());
    table.Add(TriggerSpec().Row(kRecordRow).State(KWTrigger::STATE_DISABLED));
    ASSERT_TRUE(TestSupport::BuildTriggers(manager, table, types, 1));
    manager.RestoreState(1);
    manager.RestoreState(0);
    for (int i : {0, 2}) {
        auto* t = static_cast<Resetting*>(manager.GetTrigger(i));
        EXPECT_EQ(t->resets, 2) << i;
        EXPECT_EQ(t->removed, 2) << i;
    }
    // While the level differs from the one stored (the application's flag), a first start
    // (argument 1) restores nothing; a restart (0) still resets every trigger.
    struct App : XGameApp {
        void CreateInputDevice() override {}
    } app;
    app.m_Replay = 1;
    manager.RestoreState(1);
    EXPECT_EQ(static_cast<Resetting*>(manager.GetTrigger(0))->resets, 2);
    manager.RestoreState(0);
    EXPECT_EQ(static_cast<Resetting*>(manager.GetTrigger(0))->resets, 3);
    EXPECT_EQ(static_cast<Resetting*>(manager.GetTrigger(2))->removed, 3);
}

// An entity in index form (negative) is resolved through the trigger's own file, or the
// current level's when it names none; a plain code is compared as it is.
TEST_F(TriggerManagerTest, EntityLookupResolvesTheIndexFormThroughTheRightFile)
{
    constexpr HashCode kOwn = 0x01000078, kLevel = 0x01000079;
    constexpr auto entity = [](uint32_t n) { return HashCode(0x02000000u | n); };
    constexpr auto indexForm = [](uint32_t i) { return int32_t(0x80000000u | 0x02000000u | i); };
    TestSupport::GeoFileBuilder own(kOwn), level(kLevel);
    for (uint32_t i = 0; i < 2; ++i) {
        own.AddEntityEntry(entity(10 + i), own.AddEntity(0));
        level.AddEntityEntry(entity(20 + i), level.AddEntity(0));
    }
    TestSupport::GeoFileSet files;
    files.Mount({{kOwn, TestSupport::GeoFileSet::Bytes(own)}, {kLevel, TestSupport::GeoFileSet::Bytes(level)}});
    ASSERT_TRUE(EnsureGeoFileLoading(kOwn, "test"));
    ASSERT_TRUE(EnsureGeoFileLoading(kLevel, "test"));
    TestSupport::GeoFileSet::PumpAll();
    struct App : XGameApp {
        void CreateInputDevice() override {}
    } app;
    app.m_CurrentLevel = kLevel;

    TriggerTableBuilder table;
    table.Add(TriggerSpec().Row(kRecordRow).Entity(int32_t(entity(30))));
    table.Add(TriggerSpec().Row(kRecordRow).Entity(indexForm(1)).File(kOwn));
    table.Add(TriggerSpec().Row(kRecordRow).Entity(indexForm(0)).File(0));
    table.Add(TriggerSpec().Row(kRecordRow).Entity(indexForm(0)).File(0xFFFFFFFFu));
    ASSERT_TRUE(Build(table));
    struct Case { HashCode entity; int32_t index; } cases[] = {
        {entity(30), 0}, {entity(11), 1}, {entity(20), 2}, {entity(10), -1}, {entity(21), -1}};
    for (const Case& c : cases) {
        int32_t index = 99;
        KWTrigger* found = manager.FindTriggerByEntity(c.entity, &index);
        EXPECT_EQ(index, c.index) << std::hex << c.entity;
        EXPECT_EQ(found, c.index < 0 ? nullptr : manager.GetTrigger(c.index)) << std::hex << c.entity;
    }
    // The index form itself names no trigger.
    EXPECT_EQ(manager.FindTriggerByEntity(HashCode(indexForm(1)), nullptr), nullptr);
}

// A trigger whose destructor walks the table, counting the triggers it finds.
struct Walking : RecordingTrigger {
    ~Walking() override
    {
        for (int i = 0; i < g_TriggerManager.m_Triggers.GetCount(); ++i)
            if (KWTrigger* t = g_TriggerManager.m_Triggers[i]) seen += t->GetClass() != nullptr;
    }
    static void* Create() { return CreateOf<Walking>(); }
    static inline int seen = 0;
};

// Clear empties each entry before its trigger goes: a destructor that walks the table
// finds no freed trigger (the sanitizer would report one).
TEST_F(TriggerManagerTest, ClearEmptiesEntriesBeforeDeletingTriggers)
{
    static const KWClassRecord kClass = {&XTrigger::s_Class, "Walking", int32_t(sizeof(Walking)), &Walking::Create,
                                         nullptr};
    const XTriggerManager::TypeEntry types[] = {{59, &kClass}};
    TriggerTableBuilder table;
    for (int i = 0; i < 3; ++i) table.Add(TriggerSpec().Row(kRecordRow));
    ASSERT_TRUE(TestSupport::BuildTriggers(g_TriggerManager, table, types, 1));
    Walking::seen = 0;
    g_TriggerManager.Clear();
    // 2 + 1 + 0 triggers still in the table as each one goes.
    EXPECT_EQ(Walking::seen, 3);
    EXPECT_EQ(g_TriggerManager.GetTriggerCount(), 0);
    EXPECT_EQ(g_TriggerManager.m_Triggers.GetCapacity(), 0);
    EXPECT_EQ(g_TriggerManager.m_Groups.GetCount(), 0);
}

TEST_F(TriggerManagerTest, ExitTriggerIsTheFirstEnabledLevelChangeLeavingTheLevel)
{
    TriggerTableBuilder table;
    // Class row 15 is the level-change type 62. Without an application the current
    // level code is 0.
    table.Add(TriggerSpec().Row(15).State(KWTrigger::STATE_DISABLED).Param(0, 0x01000050));
    table.Add(TriggerSpec().Row(15).Param(0, 0));
    table.Add(TriggerSpec().Row(15).Param(0, 0).Param(2, 1));
    table.Add(TriggerSpec().Row(15).Param(0, 0x01000051));
    ASSERT_TRUE(TestSupport::BuildGameTriggers(manager, table));
    EXPECT_EQ(manager.FindExitTrigger(), manager.GetTrigger(2));
    manager.GetTrigger(2)->Disable();
    EXPECT_EQ(manager.FindExitTrigger(), manager.GetTrigger(3));

    // A level change made under another type id is not the level's exit.
    manager.Clear();
    const XTriggerManager::TypeEntry types[] = {{59, &XTrigger_ChangeLevel::s_Class}};
    TriggerTableBuilder other;
    other.Add(TriggerSpec().Row(kRecordRow).Param(0, 0x01000051));
    ASSERT_TRUE(TestSupport::BuildTriggers(manager, other, types, 1));
    ASSERT_TRUE(IsKindOf(manager.GetTrigger(0), &XTrigger_ChangeLevel::s_Class));
    EXPECT_EQ(manager.FindExitTrigger(), nullptr);
}

}  // namespace
