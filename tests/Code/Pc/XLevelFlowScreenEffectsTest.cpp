// Screen effects in the running program on the generated data set: the test level's
// heat-haze room turns the game view's screen haze on while the player stands in it.
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Code/Game/view/XGameView.h"
#include "Code/Game/view/XScreenEffectWnd_ScreenHeatHaze.h"
#include "tests/support/GameDataSet.h"
#include "tests/support/engine/FlowHarness.h"

#include <gtest/gtest.h>

using namespace TestSupport;

TEST(ScreenEffectsLevelFlow, TheHeatHazeRoomBringsTheScreenHazeAndItGoesAfterwards)
{
    FlowHarness h;
    ASSERT_TRUE(h.Start());
    ASSERT_TRUE(h.EnterLevel(GameDataSet::kTestLevel));
    h.Frame(5);
    XGameView* view = XGameView::GetCurrent();
    ASSERT_NE(view, nullptr);
    ASSERT_NE(g_PlayerItem, nullptr);
    // The player starts in zone 1: out of it first, until the haze has gone.
    g_PlayerItem->m_Position.x = 5.0f;
    g_PlayerItem->m_WorldValid = 0;
    h.Frame(120);
    EXPECT_EQ(view->m_pHeatHazeWnd, nullptr);

    // Into zone 1 (beyond x = 10): the haze window grows to full strength in 100 frames.
    g_PlayerItem->m_Position.x = 16.0f;
    g_PlayerItem->m_WorldValid = 0;
    h.Frame(1);
    EXPECT_TRUE(view->m_EffectFlags & XGameView::kEffectHeatHaze);
    h.Frame(101);
    XScreenEffectWnd_ScreenHeatHaze* haze = view->m_pHeatHazeWnd;
    ASSERT_NE(haze, nullptr);
    EXPECT_EQ(haze->m_GridColumns, 11);
    EXPECT_EQ(haze->m_GridRows, 7);
    EXPECT_FLOAT_EQ(haze->m_Strength, 1.0f);

    // Back in zone 0 it fades out over about 100 frames and goes.
    g_PlayerItem->m_Position.x = 5.0f;
    g_PlayerItem->m_WorldValid = 0;
    int frames = 0;
    while (view->m_pHeatHazeWnd && frames < 200) h.Frame(1), ++frames;
    EXPECT_EQ(view->m_pHeatHazeWnd, nullptr);
    EXPECT_NEAR(frames, 101, 3);
    EXPECT_EQ(h.Finish(), 0);
}
