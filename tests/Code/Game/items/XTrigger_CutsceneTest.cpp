// The cut-scene trigger: the entry decision and link flags, the refusals while another
// cut-scene plays or the shop is in the way, enabling and the end of its item.
#include "Code/Game/items/XTrigger_Cutscene.h"

#include "Code/Game/app/XBinaryBuffer.h"
#include "Code/Game/app/XContinuePointManager.h"
#include "Code/Game/app/XGameApp.h"
#include "Code/Game/hud/XHud.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemHandler_Cutscene.h"
#include "tests/support/DeviceLevel.h"
#include "tests/support/InventoryDefinitions.h"
#include "tests/support/RecordingTrigger.h"
#include "tests/support/engine/ScopedShopScreen.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace TestSupport;

class CutsceneTriggerTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        manager.Clear();
        g_GameItemEnv.m_StateFlags = 0;
        g_ContinuePointManager.SetVariable(XTrigger_Cutscene::kEntryVariable, 0);
    }
    // Trigger 0 the cut-scene (word 3), linked to a player trigger of entry 2 (1), a level
    // change (2) and another cut-scene (3).
    XTrigger_Cutscene* Build(uint32_t word3)
    {
        TriggerTableBuilder table;
        table.Add(TriggerSpec().Row(kRowCutscene).Param(3, word3).Target(0, 1).Target(1, 2).Target(2, 3));
        table.Add(TriggerSpec().Row(kRowPlayer).Param(0, 2));
        table.Add(TriggerSpec().Row(kRowChangeLevel));
        table.Add(TriggerSpec().Row(kRowCutscene));
        EXPECT_TRUE(BuildGameTriggers(manager, table));
        return static_cast<XTrigger_Cutscene*>(manager.GetTrigger(0));
    }
    InventoryApp app;
    XTriggerManager manager;
};

// The cut-scene linked to the running entry's player trigger (or any in the front end)
// is the level's start trigger; the link flags follow the linked kinds.
TEST_F(CutsceneTriggerTest, EntryDecision)
{
    struct Case { int32_t runningEntry; int32_t state; uint32_t word3; uint8_t links; };
    const Case cases[] = {
        {2, XGameApp::kStateLevel, 0, 0x7},
        {0, XGameApp::kStateLevel, 0, 0x6},
        {0, XGameApp::kStateFrontEnd, 0, 0x7},
        {2, XGameApp::kStateLevel, XTrigger_Cutscene::END_NO_FOLLOWER, 0x3},
    };
    for (const Case& c : cases) {
        g_ContinuePointManager.SetVariable(XTrigger_Cutscene::kEntryVariable, uint32_t(c.runningEntry));
        app.m_CurrentState = c.state;
        app.m_pLevelStartTrigger = nullptr;
        XTrigger_Cutscene* t = Build(c.word3);
        ASSERT_EQ(t->GetClass(), &XTrigger_Cutscene::s_Class);
        EXPECT_EQ(t->m_LinkFlags, c.links) << c.runningEntry << " " << c.state;
        // In the front end every cut-scene is an entry one: the last decides.
        const KWTrigger* start = c.state == XGameApp::kStateFrontEnd ? manager.GetTrigger(3)
                                 : (c.links & XTrigger_Cutscene::LINK_ENTRY) ? t
                                                                            : nullptr;
        EXPECT_EQ(app.m_pLevelStartTrigger, start) << c.runningEntry << " " << c.state;
        EXPECT_EQ(t->m_State & 0x3u, 0x3u);
        EXPECT_EQ(t->m_OverrideScript, -1);
        manager.Clear();
    }
    app.m_pLevelStartTrigger = nullptr;
}

// Nothing starts while a cut-scene plays, while the shop is on top or its window is busy.
TEST_F(CutsceneTriggerTest, StartRefusals)
{
    XHud hud;
    XHud* savedHud = g_Hud;
    g_Hud = &hud;
    XTrigger_Cutscene* t = Build(0);
    struct Case { uint8_t flags; int32_t top; uint8_t shopOpen; int32_t shopState; uint32_t shopScript; };
    const Case cases[] = {
        {XGameItemEnv::kStateCutscenePlaying, XGameApp::kModePlay, 0, 0, 0},
        {0, XGameApp::kModeShop, 0, 0, 0},
        {0, XGameApp::kModePlay, 1, 3, 0},
        {0, XGameApp::kModePlay, 1, 2, XTrigger_Cutscene::kBlockingShopScript},
    };
    for (const Case& c : cases) {
        g_GameItemEnv.m_StateFlags = c.flags;
        app.m_Modes.ClearGrowableArray(false);
        app.PushMode(c.top);
        std::unique_ptr<ScopedShopScreen> shop;
        if (c.shopOpen) shop = std::make_unique<ScopedShopScreen>(c.shopState, c.shopScript);
        t->Activate();
        EXPECT_EQ(t->m_pItem, nullptr);
        EXPECT_FALSE(t->m_State & KWTrigger::STATE_ITEM_ACTIVE);
        EXPECT_EQ(g_GameItemEnv.m_StateFlags, c.flags);
    }
    g_Hud = savedHud;
}

// Enabled only while its item is not active; the end of the item disables it again and
// drops the override script.
TEST_F(CutsceneTriggerTest, EnableAndEnd)
{
    XTrigger_Cutscene* t = Build(0);
    t->m_State |= KWTrigger::STATE_ITEM_ACTIVE;
    t->Enable();
    EXPECT_FALSE(t->IsEnabled());
    t->m_State &= ~KWTrigger::STATE_ITEM_ACTIVE;
    t->Enable();
    EXPECT_TRUE(t->IsEnabled());
    // A continue point's gather (saving the 24-byte record) leaves it enabled.
    XBinaryBuffer buffer;
    EXPECT_EQ(t->SaveState(buffer), 24);
    EXPECT_TRUE(t->IsEnabled());
    t->SetOverrideScript(0x04000044);
    t->OnItemRemovedByScript();
    EXPECT_EQ(t->TakeOverrideScript(), -1);
    t->UpdatePosition();
    EXPECT_FALSE(t->IsEnabled());
}

}  // namespace

namespace {

class CutsceneStartTest : public TestSupport::DeviceLevel {};

// Starting hands the handler the trigger's override script (once: the trigger forgets it)
// and, with word 0 bit 0x1, takes away the handler's skip.
TEST_F(CutsceneStartTest, StartGivesTheHandlerItsScriptAndSkip)
{
    constexpr HashCode kOverride = 0x04000044;
    struct Case {
        uint32_t word0;
        int32_t script;
        uint8_t skippable;
        HashCode pending;
    } cases[] = {{0, -1, 1, 0xFFFFFFFFu}, {XTrigger_Cutscene::OPT_NO_SKIP, int32_t(kOverride), 0, kOverride}};
    for (const Case& c : cases) {
        auto* t = Build<XTrigger_Cutscene>(
            TestSupport::TriggerSpec().Row(TestSupport::kRowCutscene).Entity(int32_t(kPlainScript)).Param(0, c.word0));
        ASSERT_EQ(t->GetClass(), &XTrigger_Cutscene::s_Class);
        t->SetOverrideScript(c.script);
        g_GameItemEnv.m_StateFlags = 0;
        t->Activate();
        ASSERT_NE(t->m_pItem, nullptr) << c.word0;
        ASSERT_EQ(t->m_pItem->m_pHandler->GetClass(), &XItemHandler_Cutscene::s_Class);
        const auto* h = static_cast<XItemHandler_Cutscene*>(t->m_pItem->m_pHandler);
        EXPECT_EQ(h->m_Skippable, c.skippable) << c.word0;
        EXPECT_EQ(h->m_PendingScript, c.pending) << c.word0;
        EXPECT_EQ(t->TakeOverrideScript(), -1);
        g_GameItemEnv.ClearLevelItems();
        g_GameItemEnv.m_StateFlags = 0;
    }
}

}  // namespace
