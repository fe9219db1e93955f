// The game trigger base: state and flags blocks of exact sizes, showing and removing
// the item, and which triggers the continue point gathers.
#include "Code/Game/items/XTrigger.h"

#include "Code/Game/app/XBinaryBuffer.h"
#include "Code/Game/app/XContinuePointManager.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemHandler.h"
#include "Code/Game/items/XItemHandler_Script.h"
#include "tests/support/DeviceLevel.h"
#include "tests/support/RecordingTrigger.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace TestSupport;

// Every kind's block has one exact size: that size reads back what was written and
// consumes exactly it; any other size is refused without reading.
TEST(XTriggerState, BlocksRoundTripAtTheirSizeOnly)
{
    XTrigger base;
    XTrigger_MessageRelay relay;
    XTrigger_Counter counter;
    XTrigger_Timer timer;
    XTrigger_Group group;
    struct Case {
        KWTrigger* trigger;
        int32_t size;
    } cases[] = {{&base, 24}, {&relay, 8}, {&counter, 28}, {&timer, 32}, {&group, 28}};
    for (const Case& c : cases) {
        const char* name = c.trigger->GetClass()->m_Name;
        c.trigger->m_State = 0x30000045;  // with the item-active and item-removed bits
        c.trigger->m_ScriptTime = 2.5f;
        c.trigger->m_CurrentPosition = {1, 2, 3, 1};
        counter.m_Count = 7;
        timer.m_Running = 1;
        timer.m_Elapsed = 0.25f;
        group.m_On = 1;
        XBinaryBuffer buffer;
        ASSERT_EQ(c.trigger->SaveState(buffer), c.size) << name;
        ASSERT_EQ(buffer.GetSize(), c.size) << name;
        // The words are little-endian: the state word at offset 4.
        EXPECT_EQ(buffer.GetData()[4], 0x45) << name;
        EXPECT_EQ(buffer.GetData()[7], 0x30) << name;
        buffer.Append("tail", 4);
        c.trigger->m_State = 0;
        c.trigger->m_ScriptTime = 0;
        c.trigger->m_CurrentPosition = {0, 0, 0, 1};
        counter.m_Count = 0;
        timer.m_Running = 0;
        timer.m_Elapsed = 0;
        group.m_On = 0;
        for (int32_t other : {c.size - 4, c.size + 4, 0, -1}) {
            buffer.SetReadPosition(0);
            EXPECT_FALSE(c.trigger->LoadState(buffer, other, 0)) << name << " " << other;
            EXPECT_EQ(buffer.GetReadPosition(), 0) << name << " " << other;
        }
        buffer.SetReadPosition(0);
        ASSERT_TRUE(c.trigger->LoadState(buffer, c.size, 0)) << name;
        EXPECT_EQ(buffer.GetReadPosition(), c.size) << name;
        EXPECT_EQ(c.trigger->m_State, 0x45u) << name;
        if (c.size >= 24) {
            EXPECT_EQ(c.trigger->m_ScriptTime, 2.5f) << name;
            EXPECT_EQ(c.trigger->m_CurrentPosition.x, 1.0f) << name;
            EXPECT_EQ(c.trigger->m_CurrentPosition.y, 2.0f) << name;
            EXPECT_EQ(c.trigger->m_CurrentPosition.z, 3.0f) << name;
            EXPECT_EQ(c.trigger->m_CurrentPosition.w, 0.0f) << name;
        }
        if (c.trigger == &counter) {
            EXPECT_EQ(counter.m_Count, 7);
        } else if (c.trigger == &timer) {
            EXPECT_EQ(timer.m_Running, 1);
            EXPECT_EQ(timer.m_Elapsed, 0.25f);
        } else if (c.trigger == &group) {
            EXPECT_EQ(group.m_On, 1);
        }
    }
    // A block cut short by the data fails on the read itself.
    XBinaryBuffer shortBuffer;
    shortBuffer.Append("0123456789", 10);
    shortBuffer.SetReadPosition(0);
    EXPECT_FALSE(base.LoadState(shortBuffer, 24, 0));
}

TEST(XTriggerItem, ActivateShowsAndRemoveKeepsAFadingItem)
{
    struct Case {
        uint32_t state;
        float targetFade;
        bool force;
        bool killed;
    } cases[] = {
        {KWTrigger::STATE_FADE_KEEPS_ITEM, 1.0f, false, false},
        {KWTrigger::STATE_FADE_KEEPS_ITEM, 1.0f, true, true},
        {KWTrigger::STATE_FADE_KEEPS_ITEM, 0.0f, false, true},
        {0, 1.0f, false, true},
    };
    for (const Case& c : cases) {
        XTrigger trigger;
        XItem item;
        trigger.m_pItem = &item;
        trigger.m_State = c.state | KWTrigger::STATE_FRESH | KWTrigger::STATE_ITEM_REMOVED;
        trigger.m_Fade = 0.5f;
        item.m_TargetFade = 0.0f;
        trigger.Activate();
        EXPECT_EQ(item.m_TargetFade, 1.0f);
        EXPECT_EQ(trigger.m_State & 0x31000000u, uint32_t(KWTrigger::STATE_ITEM_ACTIVE));
        item.m_TargetFade = c.targetFade;
        trigger.RemoveItem(c.force);
        EXPECT_EQ(item.IsKilled(), c.killed) << c.state << c.force;
        EXPECT_EQ((trigger.m_State & KWTrigger::STATE_ITEM_ACTIVE) == 0, c.killed) << c.state << c.force;
        EXPECT_EQ(trigger.m_pItem, &item);  // the reference stays
        trigger.m_pItem = nullptr;
    }
    // Far out (fade 0.75 and above) the item's fade is left alone.
    XTrigger trigger;
    XItem item;
    item.m_TargetFade = 0.0f;
    trigger.m_pItem = &item;
    trigger.m_Fade = 0.75f;
    trigger.Activate();
    EXPECT_EQ(item.m_TargetFade, 0.0f);
    trigger.m_pItem = nullptr;
    // Without an item there is nothing to create.
    EXPECT_EQ(trigger.CreateItem(nullptr, nullptr, 0, 0, 0), nullptr);
}

TEST(XTriggerState, OnlyTriggersWithStateAreGathered)
{
    TriggerTableBuilder table;
    table.Add(TriggerSpec().Row(kRowRelay));                             // HasState false
    table.Add(TriggerSpec().Row(kRowCounter));                           // 28 bytes
    table.Add(TriggerSpec().Row(kRowRecording));                         // the base: never gathered
    table.Add(TriggerSpec().Row(kRowRelay).Param(0, 0x100));  // 8 bytes
    int32_t count = 0;
    const XTriggerManager::TypeEntry* types = LogicKindTypes(count);
    ASSERT_TRUE(BuildTriggers(g_TriggerManager, table, types, count));
    XContinuePointManager& cp = g_ContinuePointManager;
    cp.ClearTriggerBlocks();
    cp.StartGather(0x01000001);
    EXPECT_TRUE(cp.GatherTriggerState(true));
    ASSERT_EQ(cp.GetTriggerBlockCount(), 1);
    const XBinaryBuffer& block = cp.GetTriggerBlock(0)->m_Buffer;
    ASSERT_EQ(block.GetSize(), 8 + 28 + 8 + 8);
    uint32_t head[2];
    std::memcpy(head, block.GetData(), 8);
    EXPECT_EQ(head[0], 28u);
    EXPECT_EQ(head[1], 1u);
    std::memcpy(head, block.GetData() + 36, 8);
    EXPECT_EQ(head[0], 8u);
    EXPECT_EQ(head[1], 3u);
    cp.ClearTriggerBlocks();
    g_TriggerManager.Clear();
}

// A trigger's item comes from its own file or the current level's, carries the row's
// category and type id, stands at the placement position while the trigger is fresh (else
// where the trigger last tracked it), and joins the item lists it was asked for.
class XTriggerLevel : public DeviceLevel {};

TEST_F(XTriggerLevel, CreateItemPlacesAndFilesTheItem)
{
    constexpr uint32_t kItem = KWTriggerRecord::kHasItem, kOwnFile = KWTriggerRecord::kHasFile;
    constexpr HashCode kOtherLevel = 0x01000077, kMissingFile = 0x01000099;
    struct Case {
        const char* name;
        uint32_t config;
        uint32_t state;
        HashCode fileCode;
        HashCode currentLevel;
        int32_t entity;
        bool made;
    } cases[] = {
        {"level file, fresh", kItem, KWTrigger::STATE_FRESH, kMissingFile, kLevel, int32_t(kDeviceScript), true},
        {"level file, tracked", kItem, 0, kMissingFile, kLevel, int32_t(kModel), true},
        {"own file", kItem | kOwnFile, 0, kLevel, kOtherLevel, int32_t(kDeviceScript), true},
        {"own file missing", kItem | kOwnFile, 0, kMissingFile, kLevel, int32_t(kDeviceScript), false},
        {"level not resident", kItem, 0, kLevel, kOtherLevel, int32_t(kDeviceScript), false},
        {"no item bit", kOwnFile, 0, kLevel, kLevel, int32_t(kDeviceScript), false},
        {"no animator", kItem, 0, kMissingFile, kLevel, -1, false},
        {"no animator, spawns itself", kItem, KWTrigger::STATE_SPAWNS_ITEM, kMissingFile, kLevel, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app.m_CurrentLevel = int32_t(c.currentLevel);
        XTrigger trigger;
        trigger.m_Config = c.config;
        trigger.m_State = c.state;
        trigger.m_FileCode = c.fileCode;
        trigger.m_Entity = c.entity;
        trigger.m_ClassRow = 10;  // type id 5: a monster, category 1
        trigger.m_Position = {1, 2, 3, 1};
        trigger.m_CurrentPosition = {7, 8, 9, 1};
        trigger.m_Rotation = {0.5f, 1.5f, 0, 0};
        XItem* item = trigger.CreateItem(nullptr, nullptr, 0x5, 0x10, 30);
        ASSERT_EQ(item != nullptr, c.made);
        if (!item) continue;
        EXPECT_EQ(item->m_GeoRef.m_pFile, GetGeoFile(kLevel));
        EXPECT_EQ(item->m_pHandler->GetClass(), &XItemHandler::s_Class);
        EXPECT_EQ(item->GetFirstAnimator() != nullptr, c.entity != -1);
        EXPECT_EQ(item->m_GameListMask, 0x14u);
        EXPECT_EQ(item->m_CategoryMask, 0x5u);
        EXPECT_EQ(item->m_Priority, 30);
        EXPECT_EQ(item->m_HandlerWords[0], 1);
        EXPECT_EQ(item->m_HandlerWords[1], 5);
        const bool fresh = c.state & KWTrigger::STATE_FRESH;
        EXPECT_EQ(item->m_Position.x, fresh ? 1.0f : 7.0f);
        EXPECT_EQ(item->m_Position.z, fresh ? 3.0f : 9.0f);
        EXPECT_EQ(item->m_Rotation.y, 1.5f);
        EXPECT_EQ(item->m_pOwnerTrigger, &trigger);
        g_GameItemEnv.ClearLevelItems();
    }
    // A given file and handler class are used as they are, whatever the own-file bit says.
    app.m_CurrentLevel = int32_t(kLevel);
    XTrigger trigger;
    trigger.m_Config = kItem | kOwnFile;
    trigger.m_FileCode = kMissingFile;
    trigger.m_Entity = int32_t(kDeviceScript);
    XItem* item = trigger.CreateItem(GetGeoFile(kLevel), &XItemHandler_Script::s_Class, 0, 0, 0);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->m_pHandler->GetClass(), &XItemHandler_Script::s_Class);
    g_GameItemEnv.ClearLevelItems();
}

// File codes 0 and -1 stand for the trigger's own file; the trigger declares its own file
// as a resource unless it is 0 or -1.
TEST_F(XTriggerLevel, OwnFileByCode)
{
    constexpr HashCode kMissingFile = 0x01000099;
    XTrigger trigger;
    trigger.m_FileCode = kLevel;
    for (HashCode code : {HashCode(0), HashCode(0xFFFFFFFFu), kLevel}) {
        EXPECT_TRUE(trigger.EnsureFileLoaded(code)) << code;
        EXPECT_EQ(trigger.GetOrLoadFile(code), GetGeoFile(kLevel)) << code;
    }
    EXPECT_FALSE(trigger.EnsureFileLoaded(kMissingFile));
    EXPECT_EQ(trigger.GetOrLoadFile(kMissingFile), nullptr);
    for (HashCode own : {HashCode(0), HashCode(0xFFFFFFFFu), kMissingFile}) {
        trigger.m_FileCode = own;
        GrowableArray<HashCode> files;
        files.Add(kLevel);  // appended after what the caller already holds
        trigger.AddResourceFiles(files);
        std::vector<HashCode> expected{kLevel};
        if (own == kMissingFile) expected.push_back(kMissingFile);
        EXPECT_EQ(std::vector<HashCode>(files.begin(), files.end()), expected) << own;
    }
}

}  // namespace
