// The kinds that act outside the trigger system on message 0x100: change level, display
// message and switch path; and the object-audio kind that only answers sound ids.
#include "Code/Game/items/XTrigger_ChangeLevel.h"

#include "Code/Game/app/XBinaryBuffer.h"
#include "Code/Game/app/XContinuePointManager.h"
#include "Code/Game/app/XGameApp.h"
#include "Code/Game/hud/XHud.h"
#include "Code/Game/items/XTrigger_DisplayMessage.h"
#include "Code/Game/items/XTrigger_ObjectAudio.h"
#include "Code/Game/items/XTrigger_SwitchPath.h"
#include "tests/support/RecordingTrigger.h"
#include "tests/support/CallLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace TestSupport;

// SetUp makes kLevel the running level, so a trigger whose word 0 is kLevel restarts it, while one
// naming kOther leaves it.
constexpr HashCode kLevel = 0x01000010, kOther = 0x01000020;

// An application that notes the calls the level triggers make of it.
struct LevelApp : XGameApp {
    // Does nothing, so the tests need no input device.
    void CreateInputDevice() override {}
    // Neither noting override calls the base: the call is recorded and the application's own
    // fields stay as they were, which the tests of m_Loading rely on. Both write to one list, so
    // the order of the calls can be checked too.
    void EndDemo(bool quit) override { calls.push_back(quit ? "EndDemo:quit" : "EndDemo"); }
    void SaveInventoryToContinuePoint() override { calls.push_back("SaveInventory"); }
    std::vector<std::string> calls;
};

// A trigger that records the path ids it is given.
struct PathTrigger : XTrigger {
    const KWClassRecord* GetClass() const override { return &s_Class; }
    void SetNextPath(HashCode path) override { paths.push_back(path); }
    // The class record below points here, which lets BuildTriggers make this recorder from a type
    // table like a real kind.
    static void* Create() { return CreateOf<PathTrigger>(); }
    static const KWClassRecord s_Class;
    std::vector<HashCode> paths;
};
// Defined outside the struct because sizeof needs the complete type.
const KWClassRecord PathTrigger::s_Class = {&XTrigger::s_Class, "PathTrigger", int32_t(sizeof(PathTrigger)),
                                            &PathTrigger::Create, nullptr};

class LevelTriggerTest : public ::testing::Test {
protected:
    // The continue points, the call log and g_Hud are globals shared between tests, so each test
    // starts by clearing them and pointing g_Hud at its own hud.
    void SetUp() override
    {
        app.m_CurrentState = XGameApp::kStateLevel;
        app.m_CurrentLevel = int32_t(kLevel);
        g_ContinuePointManager.Clear(false);
        CallLog::Clear();
        g_Hud = &hud;
    }
    // The triggers go first, while the application and hud still exist, and g_Hud is reset before
    // the hud it points to is destroyed. The restart test ends with the continue points still
    // gathering, so GatherTriggerState is called before they are cleared for the next test.
    void TearDown() override
    {
        manager.Clear();
        g_Hud = nullptr;
        g_ContinuePointManager.GatherTriggerState(true);
        g_ContinuePointManager.Clear(false);
        CallLog::Clear();
    }
    // Returns void because ASSERT_TRUE needs a void function; a failure leaves only this helper,
    // not the test that called it.
    void Build(const TriggerTableBuilder& table) { ASSERT_TRUE(BuildGameTriggers(manager, table)); }
    static std::vector<std::string> Notes() { return CallNotes(); }

    // Members are destroyed in reverse order, so the manager goes before the hud and the
    // application.
    LevelApp app;
    XHud hud;
    XTriggerManager manager;
};

// Word 0 equals m_CurrentLevel here, which selects the restart: the load is only requested, and
// EndDemo is not called.
TEST_F(LevelTriggerTest, ChangeLevelToTheRunningLevelRestartsAtTheEntry)
{
    TriggerTableBuilder table;
    table.Add(TriggerSpec().Row(kRowChangeLevel).At(1, 2, 3).Param(0, kLevel).Param(1, 4));
    Build(table);
    KWTrigger* change = manager.GetTrigger(0);
    ASSERT_EQ(change->GetClass(), &XTrigger_ChangeLevel::s_Class);
    // Other bits do nothing.
    manager.SendMessage(change, 0x200);
    EXPECT_EQ(app.m_Loading, 0);
    EXPECT_TRUE(app.calls.empty());
    manager.SendMessage(change, 0x100);
    // The continue point at the trigger, the inventory, a gather and a reload at entry 4.
    EXPECT_EQ(g_ContinuePointManager.GetVariable(0x58000001, 0), 4u);
    EXPECT_EQ(g_ContinuePointManager.GetVariable(0x58000006, 0), kLevel);
    // One coordinate stands for the stored position: 2.0 is the y of At(1, 2, 3). The next test
    // reads x under 0x58000003.
    EXPECT_EQ(g_ContinuePointManager.GetVariableFloat(0x58000004, 0.0f), 2.0f);
    EXPECT_EQ(app.calls, (std::vector<std::string>{"SaveInventory"}));
    EXPECT_TRUE(g_ContinuePointManager.IsGathering());
    EXPECT_EQ(app.m_Loading, 1);
    EXPECT_EQ(app.m_RequestedLevel, int32_t(kLevel));
    EXPECT_EQ(app.m_RequestedEntry, 4);
    EXPECT_EQ(app.m_RequestedState, XGameApp::kStateLevel);
    EXPECT_EQ(app.m_FullLoad, 0);
    // It is no exit unless word 2 says so.
    EXPECT_EQ(manager.FindExitTrigger(), nullptr);
    // Word 2 is changed after the build, and the next FindExitTrigger call already sees it.
    change->m_Parameters[2] = 0x1;
    EXPECT_EQ(manager.FindExitTrigger(), change);
}

TEST_F(LevelTriggerTest, ChangeLevelToAnotherLevelDropsTheStoredBlocksAndEndsTheDemo)
{
    TriggerTableBuilder table;
    table.Add(TriggerSpec().Row(kRowChangeLevel).Param(0, 0x01000000));  // no level
    table.Add(TriggerSpec().Row(kRowChangeLevel).Param(0, 0xFFFFFFFFu));  // no level
    table.Add(TriggerSpec().Row(kRowChangeLevel).At(5, 0, 0).Param(0, kOther).Param(1, 2));
    Build(table);
    // A trigger block and a sub-file entry, both of the running level, are stored so that their
    // removal can be seen.
    XContinuePointBlock block;
    block.m_Header[XContinuePointBlock::kKey] = kLevel;
    g_ContinuePointManager.AddTriggerBlock(block);
    g_ContinuePointManager.m_SubFiles.Add({kLevel, 0x08000001});
    // The two triggers that name no level must leave the block in place, so its later loss can
    // only come from the third.
    for (int i = 0; i < 2; ++i) manager.SendMessage(manager.GetTrigger(i), 0x100);
    EXPECT_TRUE(app.calls.empty());
    EXPECT_EQ(g_ContinuePointManager.GetTriggerBlockCount(), 1);
    manager.SendMessage(manager.GetTrigger(2), 0x100);
    EXPECT_EQ(g_ContinuePointManager.GetVariable(0x58000006, 0), kOther);
    EXPECT_EQ(g_ContinuePointManager.GetVariableFloat(0x58000003, 0.0f), 5.0f);
    EXPECT_EQ(g_ContinuePointManager.GetTriggerBlockCount(), 0);
    EXPECT_EQ(g_ContinuePointManager.m_SubFiles.GetCount(), 0);
    // The inventory is saved before the demo ends, and EndDemo is called without quit.
    EXPECT_EQ(app.calls, (std::vector<std::string>{"SaveInventory", "EndDemo"}));
    // Unlike the restart, this path starts no gather and requests no load itself.
    EXPECT_FALSE(g_ContinuePointManager.IsGathering());
    EXPECT_EQ(app.m_Loading, 0);
}

// The flags block goes into continue points only with word 2 bit 0x100; a block of
// another size is refused.
TEST_F(LevelTriggerTest, ChangeLevelKeepsItsFlagsBlockWhenAsked)
{
    TriggerTableBuilder table;
    table.Add(TriggerSpec().Row(kRowChangeLevel).Param(0, kOther));
    table.Add(TriggerSpec().Row(kRowChangeLevel).Param(0, kOther).Param(2, 0x100));
    Build(table);
    KWTrigger* plain = manager.GetTrigger(0);
    KWTrigger* kept = manager.GetTrigger(1);
    EXPECT_FALSE(plain->HasState());
    EXPECT_TRUE(kept->HasState());
    kept->m_State = KWTrigger::STATE_DISABLED | KWTrigger::STATE_ITEM_ACTIVE;
    XBinaryBuffer buffer;
    EXPECT_EQ(kept->SaveState(buffer), 8);
    // Cleared so that the disabled bit seen at the end can only come from the buffer.
    kept->m_State = 0;
    buffer.SetReadPosition(0);
    EXPECT_FALSE(kept->LoadState(buffer, 24, 0));
    // The refused load consumes nothing, so the second load reads the same block without another
    // rewind.
    EXPECT_EQ(buffer.GetReadPosition(), 0);
    EXPECT_TRUE(kept->LoadState(buffer, 8, 0));
    // Only the disabled bit comes back: the state had STATE_ITEM_ACTIVE set as well when it was
    // saved, and loading does not restore it.
    EXPECT_EQ(kept->m_State, KWTrigger::STATE_DISABLED);
}

TEST_F(LevelTriggerTest, DisplayMessageIsSilentUnderMenusAndWithoutAText)
{
    TriggerTableBuilder table;
    table.Add(TriggerSpec().Row(kRowDisplayMessage).Param(0, 0x45000012).Param(1, 90));
    // Three values of word 0 that count as no text: zero, 0x45000000 and all ones.
    for (uint32_t none : {0u, 0x45000000u, 0xFFFFFFFFu})
        table.Add(TriggerSpec().Row(kRowDisplayMessage).Param(0, none).Param(1, 90));
    Build(table);
    KWTrigger* message = manager.GetTrigger(0);
    // A message shown to the HUD lifts the message box's suspension (its first step, even
    // where no box can be made, as here without the HUD's file).
    hud.m_SuspendedMask = 0x8;
    // Each mode is popped before the next is pushed, so every one is tested alone on top.
    for (int32_t mode : {1, 2, 3}) {
        app.PushMode(mode);
        manager.SendMessage(message, 0x100);
        app.PopMode(mode, true);
    }
    // No menu is on top now, so the silence comes from the missing text alone; the 0x200 that
    // follows has a text but the wrong message bit.
    for (int i = 1; i <= 3; ++i) manager.SendMessage(manager.GetTrigger(i), 0x100);
    manager.SendMessage(message, 0x200);
    EXPECT_EQ(hud.m_SuspendedMask, 0x8u);
    // Nothing was shown while the menus were on top; under a level mode it is.
    app.PushMode(4);
    manager.SendMessage(message, 0x100);
    EXPECT_EQ(hud.m_SuspendedMask, 0u);
    app.PopMode(4, true);
}

TEST_F(LevelTriggerTest, SwitchPathGivesLinkZeroThePath)
{
    // The table holds just the two types the rows need: the real switch-path kind and type 0 as
    // the path recorder.
    static const XTriggerManager::TypeEntry types[] = {{67, &XTrigger_SwitchPath::s_Class},
                                                       {0, &PathTrigger::s_Class}};
    TriggerTableBuilder table;
    // Two links are set, but only link 0 gets the path, so the recorder at index 4 stays empty.
    table.Add(TriggerSpec().Row(kRowSwitchPath).Param(0, 0x0B000005).Target(0, 3).Target(1, 4));
    // Shares its target with the first row: if 0x0B000000 were passed on as a path, the recorder
    // at index 3 would hold two entries instead of one.
    table.Add(TriggerSpec().Row(kRowSwitchPath).Param(0, 0x0B000000).Target(0, 3));
    table.Add(TriggerSpec().Row(kRowSwitchPath).Param(0, 0x0B000006));  // no link
    table.Add(TriggerSpec().Row(kRowRecording));
    table.Add(TriggerSpec().Row(kRowRecording));
    ASSERT_TRUE(BuildTriggers(manager, table, types, 2));
    for (int i = 0; i < 3; ++i) {
        // Message 0x200 goes first and must add nothing; an answer to both messages would record
        // 0x0B000005 twice.
        manager.SendMessage(manager.GetTrigger(i), 0x200);
        manager.SendMessage(manager.GetTrigger(i), 0x100);
    }
    EXPECT_EQ(static_cast<PathTrigger*>(manager.GetTrigger(3))->paths, (std::vector<HashCode>{0x0B000005}));
    EXPECT_TRUE(static_cast<PathTrigger*>(manager.GetTrigger(4))->paths.empty());
    // Neither it nor the change-level kind takes part in the bands.
    manager.Update({0, 0, 0, 1});
    EXPECT_FALSE(manager.GetTrigger(0)->m_State & KWTrigger::STATE_ITEM_ACTIVE);
}

TEST_F(LevelTriggerTest, ObjectAudioAnswersItsSoundIds)
{
    TriggerTableBuilder table;
    table.Add(TriggerSpec()
                  .Row(kRowObjectAudio)
                  .Param(0, 0x1A000010)
                  .Param(1, 0x1A000011)
                  .Param(2, 0xFFFFFFFFu)
                  .Param(3, XTrigger_ObjectAudio::kNoSound)
                  .Param(7, 0x1A000017));
    Build(table);
    auto* audio = static_cast<XTrigger*>(manager.GetTrigger(0));
    ASSERT_EQ(audio->GetClass(), &XTrigger_ObjectAudio::s_Class);
    // Words 2 and 3 both answer all ones, one set to that value and the other to kNoSound. Index
    // 8, past word 7, answers with the id of word 0.
    struct Case { int32_t index; HashCode id; } cases[] = {
        {0, 0x1A000010}, {1, 0x1A000011}, {2, 0xFFFFFFFFu}, {3, 0xFFFFFFFFu}, {7, 0x1A000017}, {8, 0x1A000010},
    };
    for (const Case& c : cases) EXPECT_EQ(audio->GetSoundId(c.index), c.id) << c.index;
}

}  // namespace
