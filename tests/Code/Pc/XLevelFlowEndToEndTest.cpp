// The whole program from boot to quit on the generated data, driven by keys of the
// default bindings: the front end's boot wait and logos to the title, the main menu to a
// new game, the first level with the player and both health bars, the pause screen (its
// options and back, resuming), quitting to the title through the demo exit, and quitting
// the program from the title's quit screen with exit code 0.
#include "Code/Game/hud/XFrontEnd.h"
#include "Code/Game/hud/XHud.h"
#include "Code/Game/hud/XPauseScreen.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "tests/support/engine/FlowHarness.h"

#include <gtest/gtest.h>

#include <functional>

using namespace TestSupport;

namespace {

constexpr int kEndToEndReturn = 0x28, kEndToEndEscape = 0x29, kEndToEndDown = 0x51, kEndToEndUp = 0x52;

class EndToEndRun {
public:
    explicit EndToEndRun(FlowHarness& harness) : h(harness) {}
    bool Until(const std::function<bool()>& done, int frames = 3000)
    {
        for (int i = 0; i < frames && !done(); ++i) h.Frame();
        return done();
    }
    // A key held for one frame and let go in the next.
    void Press(int key)
    {
        h.HoldKey(key);
        h.Frame();
        h.HoldKey(key, false);
        h.Frame();
    }
    static bool RestsOn(XHudScriptWnd* wnd, int32_t script, int32_t item)
    {
        auto* menu = dynamic_cast<XHudInteractiveWnd*>(wnd);
        if (!menu) return false;
        const XHudMenuItem* selected = menu->GetSelectedItem();
        return menu->m_EntityId == script && menu->m_Ready && menu->m_MenuState == XHudInteractiveWnd::kMenuIdle &&
               !menu->m_pBusyItem && selected && selected->id == item;
    }
    bool FrontEndRestsOn(int32_t script, int32_t item)
    {
        return Until([&] { return RestsOn(h.app.m_pFrontEndWnd, script, item); });
    }
    bool PauseRestsOn(int32_t script, int32_t item)
    {
        return Until([&] { return RestsOn(h.app.m_pPauseWnd, script, item); });
    }
    FlowHarness& h;
};

}  // namespace

TEST(LevelFlowEndToEnd, BootNewGamePauseQuitToTheTitleAndQuit)
{
    FlowHarness h;
    ASSERT_TRUE(h.Start());
    EndToEndRun run(h);
    h.SetLocalTime(7, 0, 0);
    h.RunChange(2000, [&] {
        if (h.app.m_LoadStep == 32) h.SetLocalTime(7, 0, 10);
        h.Frame();
    });
    ASSERT_EQ(h.app.m_CurrentState, XGameApp::kStateFrontEnd);
    // The boot wait and the logos lead to the title.
    ASSERT_TRUE(run.FrontEndRestsOn(XFrontEnd::kTitleAfterLogosScript, XFrontEnd::kItemPressStart));
    run.Press(kEndToEndReturn);
    ASSERT_TRUE(run.FrontEndRestsOn(XFrontEnd::kMainMenuScript, XFrontEnd::kItemNewGame));
    run.Press(kEndToEndDown);
    ASSERT_TRUE(run.FrontEndRestsOn(XFrontEnd::kMainMenuScript, XFrontEnd::kItemLoadGame));
    run.Press(kEndToEndUp);
    ASSERT_TRUE(run.FrontEndRestsOn(XFrontEnd::kMainMenuScript, XFrontEnd::kItemNewGame));

    // New game: the first level with the player and both health bars.
    h.HoldKey(kEndToEndReturn);
    h.Frame();
    h.HoldKey(kEndToEndReturn, false);
    EXPECT_EQ(h.app.m_RequestedState, XGameApp::kStateLevel);
    EXPECT_EQ(h.app.m_RequestedLevel, int32_t(GameDataSet::kFirstLevel));
    EXPECT_EQ(h.app.m_RequestedEntry, 0);
    ASSERT_TRUE(h.RunChange());
    EXPECT_EQ(h.app.m_CurrentLevel, int32_t(GameDataSet::kFirstLevel));
    h.Frame(30);
    EXPECT_NE(g_PlayerHandler, nullptr);
    EXPECT_EQ(h.app.m_Hud.UpdateElementMask() & 0x1001u, 0x1001u);
    EXPECT_EQ(h.records.back().worldRuns, 1);
    const float worldTime = g_GameItemEnv.m_WorldTime;
    h.Frame(10);
    EXPECT_GT(g_GameItemEnv.m_WorldTime, worldTime);

    // Escape pauses: mode 4, the bars suspended, the world held.
    run.Press(kEndToEndEscape);
    ASSERT_NE(h.app.m_pPauseWnd, nullptr);
    EXPECT_EQ(h.app.GetTopMode(), XGameApp::kModePause);
    EXPECT_EQ(h.app.m_Hud.m_SuspendedMask & 0x1001u, 0x1001u);
    ASSERT_TRUE(run.PauseRestsOn(XPauseScreen::kMainScript, XPauseScreen::kItemResume));
    // Options and back.
    run.Press(kEndToEndDown);
    ASSERT_TRUE(run.PauseRestsOn(XPauseScreen::kMainScript, XPauseScreen::kItemOptions));
    run.Press(kEndToEndReturn);
    ASSERT_TRUE(run.PauseRestsOn(XPauseScreen::kOptionsScript, 0x46000022));
    run.Press(kEndToEndEscape);
    ASSERT_TRUE(run.PauseRestsOn(XPauseScreen::kMainScript, XPauseScreen::kItemResume));
    // Resume: the screen plays back and goes; the bars come back.
    run.Press(kEndToEndEscape);
    ASSERT_TRUE(run.Until([&] { return h.app.m_pPauseWnd == nullptr; }));
    EXPECT_EQ(h.app.GetTopMode(), 0);
    EXPECT_EQ(h.app.m_Hud.m_SuspendedMask & 0x1001u, 0u);

    // Pause, quit, confirm: the demo exit returns to the title.
    run.Press(kEndToEndEscape);
    ASSERT_TRUE(run.PauseRestsOn(XPauseScreen::kMainScript, XPauseScreen::kItemResume));
    run.Press(kEndToEndDown);
    run.Press(kEndToEndDown);
    ASSERT_TRUE(run.PauseRestsOn(XPauseScreen::kMainScript, XPauseScreen::kItemQuit));
    run.Press(kEndToEndReturn);
    ASSERT_TRUE(run.PauseRestsOn(XPauseScreen::kQuitScript, XPauseScreen::kItemQuitNo));
    run.Press(kEndToEndDown);
    ASSERT_TRUE(run.PauseRestsOn(XPauseScreen::kQuitScript, XPauseScreen::kItemQuitYes));
    run.Press(kEndToEndReturn);
    EXPECT_EQ(h.app.m_DemoEndQuits, 0);
    h.RunChange(4000, [&] {
        if (h.app.m_LoadStep == 32) h.SetLocalTime(7, 30, 10);
        h.Frame();
    });
    EXPECT_EQ(h.app.m_CurrentState, XGameApp::kStateFrontEnd);
    ASSERT_TRUE(run.Until([&] {
        return h.app.m_pFrontEndWnd && h.app.m_pFrontEndWnd->m_EntityId == XFrontEnd::kTitleScript;
    }));
    EXPECT_EQ(h.app.m_pPauseWnd, nullptr);

    // From the title: the main menu, quit, confirm.
    ASSERT_TRUE(run.FrontEndRestsOn(XFrontEnd::kTitleScript, XFrontEnd::kItemPressStart));
    run.Press(kEndToEndReturn);
    ASSERT_TRUE(run.FrontEndRestsOn(XFrontEnd::kMainMenuScript, XFrontEnd::kItemNewGame));
    for (int i = 0; i < 4; ++i) run.Press(kEndToEndDown);
    ASSERT_TRUE(run.FrontEndRestsOn(XFrontEnd::kMainMenuScript, XFrontEnd::kItemQuit));
    run.Press(kEndToEndReturn);
    ASSERT_TRUE(run.FrontEndRestsOn(XFrontEnd::kQuitScript, XFrontEnd::kItemQuitNo));
    run.Press(kEndToEndDown);
    ASSERT_TRUE(run.FrontEndRestsOn(XFrontEnd::kQuitScript, XFrontEnd::kItemQuitYes));
    run.Press(kEndToEndReturn);
    EXPECT_EQ(h.app.m_DemoEndQuits, 1);
    h.RunChange(4000, [&] {
        if (h.app.m_LoadStep == 32) h.SetLocalTime(8, 0, 10);
        h.Frame();
    });
    EXPECT_EQ(h.Finish(), 0);
}
