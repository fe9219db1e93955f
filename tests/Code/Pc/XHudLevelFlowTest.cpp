// The HUD in the running program on the generated data set: the test level's health
// bars, a queued message, the timer, the mission's time-out message, pausing and
// resuming, and the way back to the front end.
#include "Code/Game/hud/XHud.h"
#include "Code/Game/hud/XHudHealthBar.h"
#include "Code/Game/hud/XHudInventory.h"
#include "Code/Game/hud/XHudMessageBox.h"
#include "Code/Game/hud/XHudScriptView.h"
#include "Code/Game/hud/XHudTextChannel.h"
#include "Code/Game/hud/XHudTimer.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XTriggerManager.h"
#include "Code/Game/items/XTrigger_Mission.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Code/Game/view/XGameView.h"
#include "tests/support/GameDataSet.h"
#include "tests/support/engine/FlowHarness.h"
#include "tests/support/engine/FramePixels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace TestSupport;

namespace {

void BootHud(FlowHarness& h)
{
    h.BootToFrontEnd();
}

float KeyTarget(const XHudScriptWnd& e)
{
    return float(e.m_Timeline.m_TargetKey) + e.m_Timeline.m_TargetFraction;
}

}  // namespace

TEST(HudLevelFlow, BarsMessagesTimerPauseAndTheWayBack)
{
    FlowHarness h;
    ASSERT_TRUE(h.Start());
    BootHud(h);
    // Into the test level through the developer "Level" command.
    XGameView* view = XGameView::GetCurrent();
    ASSERT_NE(view, nullptr);
    view->OnDeveloperMenuCommand(int32_t(GameDataSet::kTestLevel));
    ASSERT_TRUE(h.RunChange());
    ASSERT_EQ(h.app.m_CurrentLevel, int32_t(GameDataSet::kTestLevel));
    XHud& hud = h.app.m_Hud;
    // The level's player trigger made the player.
    ASSERT_NE(g_PlayerHandler, nullptr);
    XItemHandler_Player& player = *g_PlayerHandler;

    // Both health bars, in layer 3; they follow the hit points (keys) and the gadget
    // energy (the meter, while the player holds the meter weapon or the meter is forced).
    EXPECT_EQ(hud.UpdateElementMask(), 0x1001u);
    XHudHealthBar* bar = hud.GetHealthBar();
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(hud.GetSecondHealthBar(), nullptr);
    player.m_Health = 3;
    player.m_MaxHealth = 5;
    player.m_Energy = 50;
    hud.m_HealthMeterForced = 1;
    h.Frame(12);
    EXPECT_FLOAT_EQ(bar->m_Alpha, 1.0f);
    EXPECT_FLOAT_EQ(KeyTarget(*bar), 3.0f);
    XHudScriptWnd* meter = bar->FindChild(XHudHealthBar::kMeter);
    ASSERT_NE(meter, nullptr);
    EXPECT_EQ(meter->m_Timeline.m_TargetKey, 1);  // 1 + 50 / 100 (the keys are single frames)
    EXPECT_FLOAT_EQ(meter->m_Timeline.m_Rate, 2.0f);
    hud.m_HealthMeterForced = 0;
    h.Frame();
    EXPECT_EQ(meter->m_Timeline.m_TargetKey, 0);
    EXPECT_FLOAT_EQ(meter->m_Timeline.m_Rate, 4.0f);

    // The data set's spoken message: its text record names the chime as its speech,
    // which times it (1 s + 0.5, raised to 2.4 s: 144 ticks). It types out, and the box
    // closes after it.
    const float queuedAt = g_GameItemEnv.m_WorldTime;
    ASSERT_TRUE(hud.ShowMessage(GameDataSet::kHudMessageText, 0, 0, -1, -1, false));
    XHudMessageBox* box = hud.GetMessageBox();
    ASSERT_NE(box, nullptr);
    const XHudMessage message = g_HudMessageQueue.GetCount() ? g_HudMessageQueue[0] : box->m_Current;
    EXPECT_EQ(message.speechId, int32_t(GameDataSet::kChimeSound));
    EXPECT_EQ(message.textFlags, GameDataSet::kHudMessageFlags);
    EXPECT_FLOAT_EQ(message.endTime, queuedAt + 144);
    bool shown = false, closed = false;
    int32_t typed = 0;
    std::u16string shownText;
    for (int i = 0; i < 600 && !closed; ++i) {
        h.Frame();
        closed = hud.m_pMessageBox == nullptr;
        if (!closed && box->m_HasMessage) {
            shown = true;
            const XHudTextChannel* t = box->FindText(XHudMessageBox::kMessageText);
            typed = std::max(typed, t->m_VisibleChars);
            shownText = t->m_Text.Data();
        }
    }
    EXPECT_TRUE(shown);
    EXPECT_EQ(shownText, GameDataSet::kHudMessageString);
    EXPECT_EQ(typed, int32_t(shownText.size()));
    EXPECT_TRUE(closed);

    // The timer shows its text (the test level's timed mission, which writes the timer
    // every frame, is stopped first; its ending would close the timer).
    if (h.app.m_pMissionTrigger) h.app.m_pMissionTrigger->m_Started = 0;
    ASSERT_TRUE(hud.ShowTimer(75.5f));
    h.Frame();
    XHudTextChannel* text = hud.GetTimer()->FindText(XHudTimer::kText);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text->m_Text.Data()), u"01:15:50");

    // Pausing suspends every element (they fade to 0); resuming brings them back.
    h.app.OpenPauseScreen(0, -1);
    h.Frame(12);
    EXPECT_EQ(hud.m_SuspendedMask & 0x1021u, 0x1021u);
    EXPECT_FLOAT_EQ(bar->m_Alpha, 0.0f);
    for (int i = 0; i < 60 && !h.app.ClosePauseScreen(false); ++i) h.Frame();
    h.Frame(12);
    EXPECT_EQ(hud.m_SuspendedMask, 0u);
    EXPECT_FLOAT_EQ(bar->m_Alpha, 1.0f);

    // Back in the front end no element is left.
    h.app.RequestLevelChange(2, GameDataSet::kFrontEndLevel, 0, true);
    ASSERT_TRUE(h.RunChange());
    h.Frame(12);
    EXPECT_EQ(hud.UpdateElementMask(), 0u);
    EXPECT_EQ(h.Finish(), 0);
}

// When the test level's timed mission runs out of time, its ending closes the timer and
// the display-message trigger on its time-out link has the message box say so.
TEST(HudLevelFlow, TheMissionsTimeOutIsSaidInTheMessageBox)
{
    FlowHarness h;
    ASSERT_TRUE(h.Start());
    ASSERT_TRUE(h.EnterLevel(GameDataSet::kTestLevel));
    h.Frame(10);
    XHud& hud = h.app.m_Hud;
    auto* mission = static_cast<XTrigger_Mission*>(g_TriggerManager.GetTrigger(GameDataSet::kTimedMission));
    ASSERT_NE(mission, nullptr);
    ASSERT_EQ(mission->m_Started, 1);
    ASSERT_NE(hud.GetTimer(), nullptr);
    EXPECT_EQ(hud.GetMessageBox(), nullptr);
    // The last three frames of the mission's time.
    mission->m_Remaining = 2.5f / 60.0f;
    int frames = 0;
    for (; mission->m_Started && frames < 60; ++frames) h.Frame();
    EXPECT_EQ(mission->m_Started, 0);
    EXPECT_EQ(frames, 3);
    EXPECT_EQ(h.app.m_pMissionTrigger, nullptr);
    // The message box types the time-out text out and closes after it; the timer is gone.
    XHudMessageBox* box = hud.GetMessageBox();
    ASSERT_NE(box, nullptr);
    std::u16string shownText;
    int32_t typed = 0;
    bool closed = false;
    for (int i = 0; i < 900 && !closed; ++i) {
        h.Frame();
        closed = hud.m_pMessageBox == nullptr;
        if (!closed && box->m_HasMessage) {
            const XHudTextChannel* t = box->FindText(XHudMessageBox::kMessageText);
            ASSERT_NE(t, nullptr);
            typed = std::max(typed, t->m_VisibleChars);
            shownText = t->m_Text.Data();
        }
    }
    EXPECT_EQ(shownText, GameDataSet::kTimeOutString);
    EXPECT_EQ(typed, int32_t(shownText.size()));
    EXPECT_TRUE(closed);
    EXPECT_EQ(hud.GetTimer(), nullptr);
    EXPECT_EQ(h.Finish(), 0);
}

// On the program's own display the timer's digits are drawn over the level, and drawn
// again once the inventory (held on its key, then released; it names its page and the
// level's mission) and a message box have come and gone: the windows those two put in
// their display layers leave the game view behind the HUD elements that have no layer
// of their own.
TEST(HudLevelFlow, TheTimerIsDrawnAgainAfterTheInventoryAndAMessageBox)
{
    constexpr int kTab = 0x2b;  // the Inventory action's key (SDL scancode)
    FlowHarness h;
    h.app.realDisplay = true;
    ASSERT_TRUE(h.Start());
    ASSERT_TRUE(h.EnterLevel(GameDataSet::kFirstLevel));
    h.render = true;
    h.Frame(30);
    XHud& hud = h.app.m_Hud;
    // The level's timed mission is stopped, so that the timer keeps its value.
    if (h.app.m_pMissionTrigger) h.app.m_pMissionTrigger->m_Started = 0;
    ASSERT_TRUE(hud.ShowTimer(75.5f));
    h.Frame(15);
    XHudTimer* timer = hud.GetTimer();
    ASSERT_NE(timer, nullptr);
    int32_t rect[4];
    timer->GetScreenRect(rect);
    EXPECT_GT(TestSupport::LitPixelsIn(rect), 0);

    h.HoldKey(kTab);
    ASSERT_TRUE(h.RunUntil([&] { return hud.GetInventory() != nullptr; }, 30));
    h.Frame(15);
    EXPECT_EQ(hud.m_SuspendedMask & XHud::kTimer, uint32_t(XHud::kTimer));
    // The inventory names its page and lists the level's mission by its name (the
    // progress tag that the name carries for the pause screen is dropped here).
    XHudInventory* inventory = hud.GetInventory();
    const auto shown = [&](int32_t id) {
        const XHudTextChannel* t = inventory->FindText(id);
        return t ? std::u16string(t->m_Text.Data(), size_t(t->m_Text.Length())) : std::u16string(u"(none)");
    };
    EXPECT_EQ(shown(XHudInventory::kNameText), u"BARE HANDS");
    EXPECT_EQ(shown(XHudInventory::kMissionRowTexts[0]).rfind(u"BEAT THE CLOCK", 0), 0u);
    EXPECT_EQ(shown(XHudInventory::kMissionRowTexts[0]).find(u"(MISSIONSTATUS)"), std::u16string::npos);
    h.HoldKey(kTab, false);
    ASSERT_TRUE(h.RunUntil([&] { return hud.GetInventory() == nullptr; }, 60));
    h.Frame(15);
    ASSERT_EQ(hud.GetTimer(), timer);
    EXPECT_FLOAT_EQ(timer->m_Alpha, 1.0f);
    EXPECT_EQ(hud.m_SuspendedMask & XHud::kTimer, 0u);
    EXPECT_GT(TestSupport::LitPixelsIn(rect), 0);

    ASSERT_TRUE(hud.ShowMessage(GameDataSet::kHudMessageText, 0, 0, -1, -1, false));
    ASSERT_TRUE(h.RunUntil([&] { return hud.m_pMessageBox == nullptr; }, 600));
    h.Frame(2);
    EXPECT_GT(TestSupport::LitPixelsIn(rect), 0);
    EXPECT_EQ(h.Finish(), 0);
}
