// The watch-bot in the whole program on the generated data: the player given the
// watch-bot upgrade gets its companion, which takes the companion mode behind its fade
// and keeps near the player as the player walks (S); the remote control flies it on W
// and E hands it back to the companion through a fade out and in.
#include "Code/Game/ai/XItemHandler_WatchBot.h"
#include "Code/Game/app/XGameApp.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Code/Game/view/XGameView.h"
#include "tests/support/engine/FlowHarness.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace TestSupport;

namespace {

constexpr int kWatchBotFlowKeyW = 0x1a, kWatchBotFlowKeyS = 0x16, kWatchBotFlowKeyE = 0x08;

float WatchBotFlowGap(const XItem* a, const XItem* b) { return std::hypot(a->m_Position.x - b->m_Position.x, a->m_Position.z - b->m_Position.z); }

}  // namespace

TEST(LevelFlowWatchBot, TheCompanionFollowsAndTheRemoteControlFliesItAndReturns)
{
    FlowHarness h;
    ASSERT_TRUE(h.Start());
    ASSERT_TRUE(h.EnterLevel());
    h.Frame();
    XItemHandler_Player* player = g_PlayerHandler;
    ASSERT_NE(player, nullptr);
    // The test level's row does not give the watch-bot: the test gives it.
    player->m_Upgrades.Add(XItemHandler_Player::kWatchBotUpgrade, 1);
    player->CreateWatchBot();
    XItemHandler_WatchBot* bot = player->GetWatchBotHandler();
    ASSERT_NE(bot, nullptr);
    XItem* botItem = player->m_pWatchBotItem;
    for (int f = 0; f < 120 && bot->m_Mode != XItemHandler_WatchBot::MODE_COMPANION; ++f) h.Frame();
    ASSERT_EQ(bot->m_Mode, XItemHandler_WatchBot::MODE_COMPANION);
    h.Frame(240);
    EXPECT_LT(WatchBotFlowGap(botItem, g_PlayerItem), 3.0f) << "settled beside the player";

    // The player walks back (S: forward would take it over the floor's far edge); the
    // companion keeps up.
    const KWVector walkStart = g_PlayerItem->m_Position;
    h.HoldKey(kWatchBotFlowKeyS);
    h.Frame(90);
    h.HoldKey(kWatchBotFlowKeyS, false);
    EXPECT_GT(std::hypot(g_PlayerItem->m_Position.x - walkStart.x, g_PlayerItem->m_Position.z - walkStart.z), 2.0f);
    h.Frame(120);
    EXPECT_LT(WatchBotFlowGap(botItem, g_PlayerItem), 3.0f) << "followed the player";
    EXPECT_NEAR(g_PlayerItem->m_Position.y, walkStart.y, 0.1f) << "still on the floor";

    // The remote control: W flies the bot; the player stays at its stand point.
    bot->m_RequestedMode = 0;
    player->StartWatchBotControl(nullptr, false);
    ASSERT_EQ(bot->m_Mode, XItemHandler_WatchBot::MODE_REMOTE);
    h.Frame(30);
    const KWVector standPoint = g_PlayerItem->m_Position;
    const KWVector flyStart = botItem->m_Position;
    h.HoldKey(kWatchBotFlowKeyW);
    h.Frame(60);
    h.HoldKey(kWatchBotFlowKeyW, false);
    EXPECT_GT(std::hypot(botItem->m_Position.x - flyStart.x, botItem->m_Position.z - flyStart.z), 1.0f);
    EXPECT_LT(std::hypot(g_PlayerItem->m_Position.x - standPoint.x, g_PlayerItem->m_Position.z - standPoint.z), 0.1f);
    EXPECT_EQ(player->m_MoveState, 42);

    // E: back to the companion through a fade out and in; the control style ends.
    h.HoldKey(kWatchBotFlowKeyE);
    h.Frame(2);
    h.HoldKey(kWatchBotFlowKeyE, false);
    bool fadedOut = false;
    int frames = 0;
    for (; frames < 120 && bot->m_Mode != XItemHandler_WatchBot::MODE_COMPANION; ++frames) {
        h.Frame();
        if (XGameView* view = XGameView::GetCurrent()) fadedOut |= view->m_FadeMode == XGameView::kFadeOut;
    }
    EXPECT_TRUE(fadedOut);
    EXPECT_EQ(bot->m_Mode, XItemHandler_WatchBot::MODE_COMPANION);
    EXPECT_GE(frames, 25) << "the switch waits for the dark screen";
    EXPECT_EQ(XGameApp::Get()->m_HealthBarStyle, 0);
    EXPECT_EQ(player->m_MoveState, 2);
    h.Frame(120);
}
