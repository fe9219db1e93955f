// The script trigger: its script notification, its 24-byte state record and the script
// time it hands a newly made item.
#include "Code/Game/items/XTrigger_Script.h"

#include "Code/Game/app/XBinaryBuffer.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemHandler_Script.h"
#include "tests/support/RecordingTrigger.h"

#include <gtest/gtest.h>

namespace {

using namespace TestSupport;

// Each test builds a one-trigger table through the fixture and works on trigger 0 directly.
// Teardown clears the triggers first, then the level's items, so neither reaches the next test.
class ScriptTriggerTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        manager.Clear();
        g_GameItemEnv.ClearLevelItems();
    }
    XTrigger_Script* Build(uint32_t word0)
    {
        TriggerTableBuilder table;
        table.Add(TriggerSpec().Row(kRowScript).At(1, 2, 3).Param(0, word0));
        EXPECT_TRUE(BuildGameTriggers(manager, table));
        return static_cast<XTrigger_Script*>(manager.GetTrigger(0));
    }
    XTriggerManager manager;
};

TEST_F(ScriptTriggerTest, NotificationMarksOutputsOnlyWithItsOption)
{
    for (uint32_t word0 : {0u, 0x2u}) {
        // With word 0 at 0 the notification leaves the pending bit clear; with 0x2 it sets it.
        XTrigger_Script* t = Build(word0);
        ASSERT_EQ(t->GetClass(), &XTrigger_Script::s_Class);
        t->OnScriptNotify();
        EXPECT_EQ((t->m_State & KWTrigger::STATE_OUTPUTS_PENDING) != 0, word0 == 0x2);
        manager.Clear();
    }
}

TEST_F(ScriptTriggerTest, StateRecordAndScriptTime)
{
    XTrigger_Script* t = Build(0);
    EXPECT_TRUE(t->HasState());
    // A new item's handler starts at the trigger's script time; the trigger follows it.
    auto* item = static_cast<XItem*>(XItem::Create());
    auto* handler = new XItemHandler_Script;
    item->SetHandler(handler);
    g_GameItemEnv.AddItemLast(item, 0);
    t->m_ScriptTime = 1.5f;
    t->OnItemCreated(item);
    EXPECT_EQ(handler->m_Labels.m_ScriptTime, 1.5f);
    // Moves the handler to 3.0 while the trigger's own field was last set to 1.5, so the value
    // read back shows which of the two was saved.
    handler->SetScriptTime(3.0f);
    item->m_Position = {4, 5, 6, 1};
    t->m_pItem = item;

    XBinaryBuffer buffer;
    ASSERT_EQ(t->SaveState(buffer), 24);
    // Unlinked and zeroed, the trigger can regain 3.0 and x = 4 only from the record.
    t->m_pItem = nullptr;
    t->m_ScriptTime = 0.0f;
    t->m_CurrentPosition = {0, 0, 0, 0};
    buffer.SetReadPosition(0);
    // A size other than 24 is refused and leaves the script time at 0.
    EXPECT_FALSE(t->LoadState(buffer, 28, 0));
    EXPECT_EQ(t->m_ScriptTime, 0.0f);
    buffer.SetReadPosition(0);
    ASSERT_TRUE(t->LoadState(buffer, 24, 0));
    EXPECT_EQ(t->m_ScriptTime, 3.0f);
    EXPECT_EQ(t->m_CurrentPosition.x, 4.0f);
    // The item's w was 1, so copying its whole position back would fail here.
    EXPECT_EQ(t->m_CurrentPosition.w, 0.0f);
}

}  // namespace
