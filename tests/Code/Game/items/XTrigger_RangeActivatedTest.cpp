// The range-activated kinds: distance triggers firing their links when an activator
// enters, load and deload triggers acting on geometry files and sub-files, and the
// floor-reflection trigger choosing the mirrored items.
#include "Code/Game/items/XTrigger_RangeActivated.h"

#include "Code/Game/app/XBinaryBuffer.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XTrigger_Deload_Subfile.h"
#include "Code/Game/items/XTrigger_Distance_Object.h"
#include "Code/Game/items/XTrigger_FloorReflection.h"
#include "Code/Game/items/XTrigger_Load_Subfile.h"
#include "Kordwell/render/KWDistanceFade.h"
#include "Kordwell/files/KWFile.h"
#include "Code/Game/app/XLevelFiles.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "tests/support/RecordingTrigger.h"
#include "tests/support/engine/GeoFileSet.h"

#include <gtest/gtest.h>

#include <cstring>

#include <numbers>
#include <vector>

namespace {

using namespace TestSupport;

class RangeTriggerTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        manager.Clear();
        g_PlayerItem = nullptr;
        g_GameItemEnv.ClearLevelItems();
        g_ReflectionHeight = 0.0f;
    }
    void Build(const TriggerTableBuilder& table) { ASSERT_TRUE(BuildGameTriggers(manager, table)); }
    template <typename T = XTrigger_RangeActivated>
    T* At(int i)
    {
        return static_cast<T*>(manager.GetTrigger(i));
    }
    // An item in the main list and the game lists of the mask.
    static XItem* AddItem(const KWVector& at, uint32_t gameLists = 0, uint32_t envLists = 1)
    {
        auto* item = static_cast<XItem*>(XItem::Create());
        item->m_Position = at;
        g_GameItemEnv.AddItemLast(item, envLists);
        item->SetListMask(gameLists);
        return item;
    }
    static XItem* AddPlayer(const KWVector& at) { return g_PlayerItem = AddItem(at, 1); }
    // One range test; whether it fired (the pending bit is taken).
    static bool Fires(KWTrigger* t)
    {
        t->ProcessDormant();
        const bool fired = (t->m_State & KWTrigger::STATE_OUTPUTS_PENDING) != 0;
        t->m_State &= ~KWTrigger::STATE_OUTPUTS_PENDING;
        return fired;
    }

    XTriggerManager manager;
};

// Word 0's sign is ignored and the range is strict; the modes measure horizontally or
// in 3-D, and modes 2 and 3 only ahead of the trigger's heading.
TEST_F(RangeTriggerTest, DistanceModesAndTheRangeEdge)
{
    struct Case {
        const char* name;
        uint32_t mode;
        KWVector player;
        bool fires;
    } cases[] = {
        {"at squared distance 25.0", 0, {3, 0, 4, 1}, false},
        {"just inside", 0, {3, 0, 3.99f, 1}, true},
        {"horizontal ignores height", 0, {3, 10, 3.9f, 1}, true},
        {"3-D counts height", 1, {3, 10, 3.9f, 1}, false},
        {"3-D inside", 1, {1, 1, 1, 1}, true},
        {"in front", 2, {0.5f, 0, 2, 1}, true},
        {"behind, however near", 2, {0, 0, -0.5f, 1}, false},
        {"beside counts as behind", 2, {1, 0, 0, 1}, false},
        {"3-D in front", 3, {0, 1, 1, 1}, true},
        {"3-D behind", 3, {0, 1, -1, 1}, false},
        {"mode 4 never", 4, {0, 0, 0, 1}, false},
    };
    for (const Case& c : cases) {
        TriggerTableBuilder table;
        table.Add(TriggerSpec().Row(kRowDistance).Param(0, uint32_t(-50)).Param(1, c.mode).Param(2, 0));
        Build(table);
        ASSERT_EQ(At(0)->GetClass(), &XTrigger_Distance::s_Class);
        AddPlayer(c.player);
        EXPECT_EQ(Fires(At(0)), c.fires) << c.name;
        manager.Clear();
        g_GameItemEnv.ClearLevelItems();
    }
    // A heading turns the front: facing -z, the point behind is in front.
    TriggerTableBuilder table;
    table.Add(TriggerSpec().Row(kRowDistance).Rotation(0, std::numbers::pi_v<float>, 0).Param(0, 50).Param(1, 2));
    Build(table);
    AddPlayer({0, 0, -1, 1});
    EXPECT_TRUE(Fires(At(0)));
}

TEST_F(RangeTriggerTest, DistanceActivatorSources)
{
    // Items of lists 0, 1, 3 and 7 and a magnetic box (kind 80) in list 10, on the x axis.
    XItem* list0 = AddItem({3, 0, 0, 1}, 1 << 0);
    XItem* list1 = AddItem({2, 0, 0, 1}, 1 << 1);
    AddItem({3, 0, 0, 1}, 1 << 3);
    AddItem({1, 0, 0, 1}, 1 << 7);
    XItem* box = AddItem({4, 0, 0, 1}, 1 << 10);
    box->m_HandlerWords[1] = 80;
    AddItem({0.5f, 0, 0, 1}, 1 << 10);  // another kind
    (void)list0, (void)list1;
    // Range r: the source fires when its item lies within r.
    struct Case {
        uint32_t row, source, range;
        bool fires;
    } cases[] = {
        {kRowDistance, 0, 100, false},       {kRowDistance, 1, 31, true},       {kRowDistance, 1, 30, false},
        {kRowDistance, 2, 21, true},         {kRowDistance, 2, 20, false},      {kRowDistance, 3, 31, true},
        {kRowDistance, 4, 21, true},         {kRowDistance, 4, 20, false},      {kRowDistance, 5, 100, false},
        {kRowDistanceObject, 0, 11, true},   {kRowDistanceObject, 0, 10, false}, {kRowDistanceObject, 1, 41, true},
        {kRowDistanceObject, 1, 40, false},  {kRowDistanceObject, 2, 100, false},
    };
    for (const Case& c : cases) {
        TriggerTableBuilder table;
        table.Add(TriggerSpec().Row(c.row).Param(0, c.range).Param(1, 0).Param(2, c.source));
        Build(table);
        EXPECT_EQ(Fires(At(0)), c.fires) << c.row << " source " << c.source << " range " << c.range;
        manager.Clear();
    }
}

// Leaving re-arms a plain trigger; a once-only one stays spent until 0x200. The test
// runs on every fifth active frame.
TEST_F(RangeTriggerTest, OnceOnlyIsRearmedByMessage)
{
    TriggerTableBuilder table;
    table.Add(TriggerSpec().Row(kRowDistance).Param(0, 30).Param(2, 0));
    table.Add(TriggerSpec().Row(kRowDistance).Param(0, 30).Param(2, 0).Param(3, 0x1));
    Build(table);
    XItem* player = AddPlayer({0, 0, 0, 1});
    struct Step {
        float x;
        uint32_t message;
        bool plainFires, onceFires;
    } steps[] = {
        {0, 0, true, true},   {0, 0, false, false}, {5, 0, false, false}, {0, 0, true, false},
        {0, 0x200, true, true}, {0, 0, false, false}, {5, 0x200, false, false}, {0, 0, true, true},
    };
    for (const Step& s : steps) {
        player->m_Position.x = s.x;
        for (int i = 0; i < 2; ++i) {
            if (s.message) manager.SendMessage(At(i), s.message);
            EXPECT_EQ(Fires(At(i)), i ? s.onceFires : s.plainFires) << "x " << s.x << " message " << s.message
                                                                   << " trigger " << i;
        }
    }
    // The active step: four quiet frames, the test on the fifth.
    manager.SendMessage(At(0), 0x200);
    for (int frame = 1; frame <= 5; ++frame) {
        At(0)->ProcessKind();
        EXPECT_EQ((At(0)->m_State & KWTrigger::STATE_OUTPUTS_PENDING) != 0, frame == 5) << frame;
    }
}

// Only the distance kinds with word 3 bit 0x1 or 0x100 keep state; a restored triggered
// flag holds until the activator leaves or 0x200 comes.
TEST_F(RangeTriggerTest, TriggeredFlagGoesThroughTheStateBlock)
{
    TriggerTableBuilder table;
    table.Add(TriggerSpec().Row(kRowDistance).Param(0, 30).Param(3, 0x100));
    table.Add(TriggerSpec().Row(kRowDistance).Param(0, 30).Param(3, 0x1));
    table.Add(TriggerSpec().Row(kRowDistance).Param(0, 30).Param(3, 0x2));
    table.Add(TriggerSpec().Row(kRowLoad).Param(0, 30));
    Build(table);
    EXPECT_TRUE(At(0)->HasState());
    EXPECT_TRUE(At(1)->HasState());
    EXPECT_FALSE(At(2)->HasState());
    EXPECT_FALSE(At(3)->HasState());

    XBinaryBuffer buffer;
    At(0)->m_Triggered = 1;
    At(0)->m_State |= KWTrigger::STATE_ITEM_ACTIVE | KWTrigger::STATE_DISABLED;
    At(0)->m_ScriptTime = 2.0f;
    ASSERT_EQ(At(0)->SaveState(buffer), 28);
    EXPECT_EQ(buffer.GetData()[24], 1);
    buffer.SetReadPosition(0);
    EXPECT_FALSE(At(2)->LoadState(buffer, 24, 0));  // another size: refused, nothing read
    EXPECT_EQ(buffer.GetReadPosition(), 0);
    ASSERT_TRUE(At(2)->LoadState(buffer, 28, 0));
    EXPECT_EQ(At(2)->m_Triggered, 1);
    EXPECT_EQ(At(2)->m_State & (KWTrigger::STATE_ITEM_ACTIVE | KWTrigger::STATE_DISABLED), KWTrigger::STATE_DISABLED);
    EXPECT_EQ(At(2)->m_ScriptTime, 0.0f);  // not restored
    At(2)->Enable();

    XItem* player = AddPlayer({0, 0, 0, 1});
    EXPECT_FALSE(Fires(At(2)));
    player->m_Position.x = 5;
    EXPECT_FALSE(Fires(At(2)));
    player->m_Position.x = 0;
    EXPECT_TRUE(Fires(At(2)));
}

// Range 0 never fires by distance: such a load trigger declares its files (and its
// sub-file twin its pairs) to the level loader and loads them on 0x100.
TEST_F(RangeTriggerTest, RangeZeroLoadTriggersDeclareAndLoadOnMessage)
{
    constexpr HashCode kA = 0x01000041, kB = 0x01000042;
    GeoFileBuilder a(kA), b(kB);
    GeoFileSet set;
    set.Mount({{kA, GeoFileSet::Bytes(a)}, {kB, GeoFileSet::Bytes(b)}});
    TriggerTableBuilder table;
    table.Add(TriggerSpec()
                  .Row(kRowLoad)
                  .Param(0, 0)
                  .Param(1, kA)
                  .Param(2, 0x01000000)
                  .Param(3, 0xFFFFFFFFu)
                  .Param(4, 0x08000001)
                  .Param(7, kB));
    table.Add(TriggerSpec()
                  .Row(kRowLoadSubfile)
                  .Param(0, 0)
                  .Param(1, kA)
                  .Param(2, 0x08000001)
                  .Param(3, 0x08000000)
                  .Param(4, 0x08000003)  // not a file: words 5 to 7 have none
                  .Param(5, 0x08000002)
                  .Param(6, 0x08000004));
    table.Add(TriggerSpec().Row(kRowLoad).Param(0, 10).Param(1, kB));  // a range: no declaration
    table.Add(TriggerSpec().Row(kRowLoadSubfile).Param(0, 10).Param(1, kA).Param(2, 0x08000001));
    table.Add(TriggerSpec().Row(200));  // an unknown type: a plain trigger, which declares nothing
    Build(table);
    ASSERT_FALSE(IsKindOf(manager.GetTrigger(4), &XTrigger::s_Class));
    GrowableArray<HashCode> files{0, 4};
    GrowableArray<XFilePair> subFiles{0, 4};
    manager.CollectFilesInRange(files, subFiles, 1.0f);
    ASSERT_EQ(files.GetCount(), 2);
    EXPECT_EQ(files[0], kA);
    EXPECT_EQ(files[1], kB);
    ASSERT_EQ(subFiles.GetCount(), 1);
    EXPECT_EQ(subFiles[0], (XFilePair{kA, 0x08000001}));
    EXPECT_EQ(At<XTrigger_Load>(0)->GetFileId(7), kB);
    EXPECT_EQ(At<XTrigger_Load>(0)->GetFileId(0), 0xFFFFFFFFu);
    EXPECT_EQ(At<XTrigger_Load>(0)->GetFileId(8), 0xFFFFFFFFu);

    // Only triggers within the squared distance (inclusive) of the reference position
    // declare their files, measured along all three axes: (1, 1, 1) from (-1, -1, -1) is
    // 12 away squared.
    for (int i = 0; i < 4; ++i) At(i)->m_Position = {1, 1, 1, 1};
    const float reference[4] = {-1, -1, -1, 1};
    std::memcpy(manager.m_ReferencePosition, reference, sizeof reference);
    for (const float range : {12.0f, 11.9f}) {
        GrowableArray<HashCode> near{0, 4};
        GrowableArray<XFilePair> nearSub{0, 4};
        manager.CollectFilesInRange(near, nearSub, range);
        EXPECT_EQ(near.GetCount(), range >= 12.0f ? 2 : 0) << range;
        EXPECT_EQ(nearSub.GetCount(), range >= 12.0f ? 1 : 0) << range;
    }
    for (int i = 0; i < 4; ++i) At(i)->m_Position = {0, 0, 0, 1};
    std::memset(manager.m_ReferencePosition, 0, sizeof manager.m_ReferencePosition);
    manager.m_ReferencePosition[3] = 1;

    AddPlayer({0, 0, 0, 1});
    At(0)->ProcessDormant();
    EXPECT_EQ(At(0)->m_Triggered, 0);
    EXPECT_EQ(GetLoadedGeoImage(GetGeoFile(kA)), nullptr);
    manager.SendMessage(At(0), 0x100);
    GeoFileSet::PumpAll();
    for (HashCode code : {kA, kB}) {
        const KWGeoFile* file = GetGeoFile(code);
        ASSERT_NE(file, nullptr);
        EXPECT_NE(GetLoadedGeoImage(file), nullptr) << std::hex << code;
    }
    // Deload by range: the player within 1 unit releases them.
    TriggerTableBuilder deload;
    deload.Add(TriggerSpec().Row(kRowDeload).Param(0, 10).Param(1, kA).Param(2, kB));
    XTriggerManager second;
    ASSERT_TRUE(BuildGameTriggers(second, deload));
    auto loaded = [] { return GetLoadedGeoImage(GetGeoFile(kA)) && GetLoadedGeoImage(GetGeoFile(kB)); };
    g_PlayerItem->m_Position = {0, 1.0f, 0, 1};
    second.GetTrigger(0)->ProcessDormant();
    EXPECT_TRUE(loaded());
    EXPECT_EQ(static_cast<XTrigger_RangeActivated*>(second.GetTrigger(0))->m_pActivator, nullptr);
    g_PlayerItem->m_Position = {0, 0.9f, 0, 1};
    second.GetTrigger(0)->ProcessDormant();
    EXPECT_EQ(static_cast<XTrigger_RangeActivated*>(second.GetTrigger(0))->m_pActivator, g_PlayerItem);
    for (HashCode code : {kA, kB}) {
        const KWGeoFile* file = GetGeoFile(code);
        EXPECT_TRUE(!file || file->GetState() != KWFile::Loaded) << std::hex << code;
        ReleaseGeoFileByHash(code, true);
    }
    second.Clear();
}

// Words 1 and 4 select the file of the sub-files after them. An empty word 4 leaves the
// deload twin with word 1's file but the load twin with none.
TEST_F(RangeTriggerTest, SubFileTwinsDifferInAnEmptySelectingWord)
{
    constexpr HashCode kFile = 0x01000043;
    GeoFileBuilder b(kFile);
    b.AddEntityEntry(0x02000001, b.AddEntity(0));
    for (uint32_t i = 0; i < 3; ++i) b.AddEntityEntry(0x02000010 + i, b.AddEntity(b.AddPart()));
    GeoFileSet set;
    set.Mount({{kFile, GeoFileSet::Bytes(b)}});
    KWGeoFile* file = LoadGeoFile(kFile, false, 0);
    ASSERT_NE(GetLoadedGeoImage(file), nullptr);
    auto spec = [&](uint32_t row) {
        return TriggerSpec().Row(row).Param(0, 0).Param(1, kFile).Param(4, 0).Param(5, 0x08000001).Param(6,
                                                                                                0x08000002);
    };
    TriggerTableBuilder table;
    table.Add(spec(kRowLoadSubfile));
    table.Add(spec(kRowDeloadSubfile));
    table.Add(TriggerSpec().Row(kRowLoadSubfile).Param(1, kFile).Param(2, 0x08000001).Param(3, 0x08000003));
    Build(table);
    auto states = [&] {
        GeoFileSet::PumpAll();
        std::vector<int32_t> out;
        for (uint32_t i = 1; i <= 3; ++i) out.push_back(file->GetImage()->GetSubFileState(0x08000000 + i, false));
        return out;
    };
    manager.SendMessage(At(0), 0x100);
    EXPECT_EQ(states(), (std::vector<int32_t>{0, 0, 0}));
    manager.SendMessage(At(2), 0x100);
    EXPECT_EQ(states(), (std::vector<int32_t>{3, 0, 3}));
    file->GetImage()->LoadSubFile(0x08000002, false, 0);
    manager.SendMessage(At(1), 0x100);  // releases 1 and 2 of word 1's file
    EXPECT_EQ(states(), (std::vector<int32_t>{4, 4, 3}));
    ReleaseGeoFileByHash(kFile, true);
}

// Items inside the cylinder join list 3 only while the player is inside too (or there is
// no player); the reflection height follows whenever an item is inside.
TEST_F(RangeTriggerTest, FloorReflectionFillsListThreeWithThePlayerInside)
{
    TriggerTableBuilder table;
    table.Add(TriggerSpec().Row(kRowFloorReflection).At(0, 2, 0).Param(0, uint32_t(-50)).Param(1, 30));
    Build(table);
    KWTrigger* reflection = At<KWTrigger>(0);
    ASSERT_EQ(reflection->GetClass(), &XTrigger_FloorReflection::s_Class);
    EXPECT_FALSE(IsKindOf(reflection, &XTrigger_RangeActivated::s_Class));
    XItem* inside = AddItem({3, 2, 3.9f, 1});
    XItem* onFloor = AddItem({0, 1.95f, 0, 1});      // dy -0.05: inside
    XItem* below = AddItem({0, 1.9f, 0, 1});         // dy -0.1: outside
    XItem* above = AddItem({0, 5.0f, 0, 1});         // dy 3.0: outside
    XItem* wide = AddItem({3, 2, 4, 1});             // squared distance 25: outside
    above->SetEnvListMembership(&g_GameItemEnv, above->m_CategoryMask | 0x8);
    auto members = [&] {
        std::vector<XItem*> out;
        for (XItem* item : {inside, onFloor, below, above, wide})
            if (item->m_CategoryMask & 0x8) out.push_back(item);
        return out;
    };
    // No player counts as inside.
    reflection->ProcessDormant();
    EXPECT_EQ(members(), (std::vector<XItem*>{inside, onFloor}));
    EXPECT_EQ(g_ReflectionHeight, 2.0f);
    // A player outside: the list empties, the height is still set.
    XItem* player = AddPlayer({0, 5.0f, 0, 1});
    player->SetEnvListMembership(&g_GameItemEnv, player->m_CategoryMask | 0x8);
    g_ReflectionHeight = 0.0f;
    reflection->ProcessDormant();
    EXPECT_TRUE(members().empty());
    EXPECT_EQ(player->m_CategoryMask & 0x8, 0u);
    EXPECT_EQ(g_ReflectionHeight, 2.0f);
    // The player inside (its lower edge is not checked).
    player->m_Position = {1, -7.0f, 1, 1};
    reflection->ProcessDormant();
    EXPECT_EQ(members(), (std::vector<XItem*>{inside, onFloor}));
    EXPECT_EQ(player->m_CategoryMask & 0x8, 0u);
    // A player at the floor's height but beside the cylinder (squared distance 25): the
    // list empties again.
    player->m_Position = {3, 2, 4, 1};
    reflection->ProcessDormant();
    EXPECT_TRUE(members().empty());
    player->m_Position = {1, -7.0f, 1, 1};
    reflection->ProcessDormant();
    EXPECT_EQ(members(), (std::vector<XItem*>{inside, onFloor}));
    // Nobody inside: the height stays.
    for (XItem* item : {inside, onFloor}) item->m_Position.y = 9.0f;
    g_ReflectionHeight = 0.0f;
    reflection->ProcessDormant();
    EXPECT_TRUE(members().empty());
    EXPECT_EQ(g_ReflectionHeight, 0.0f);
}

}  // namespace
