// The whole program from boot to quit on the generated data, driven by keys of the
// default bindings: the front end's boot wait and logos to the title, the main menu to a
// new game, the first level with the player and both health bars, the pause screen (its
// options and back, resuming), the developer save into slot A, quitting to the title
// through the demo exit, the load screen showing slot A, loading it through the level
// select into the level again, quitting to the title once more, and quitting the program
// from the title's quit screen with exit code 0.
#include "Code/Game/app/XLevelTable.h"
#include "Code/Game/app/XMemcardGameSave.h"
#include "Code/Game/app/XSaveGameManager.h"
#include "Code/Game/app/XSaveLoadScreen.h"
#include "Code/Game/hud/XFrontEnd.h"
#include "Code/Game/hud/XHud.h"
#include "Code/Game/hud/XPauseScreen.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Code/Game/view/XGameView.h"
#include "Kordwell/pc/PCMemCard.h"
#include "tests/support/BuiltFiles.h"
#include "tests/support/GameDataSet.h"
#include "tests/support/engine/FlowHarness.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

using namespace TestSupport;

namespace {

constexpr int kEndToEndReturn = 0x28, kEndToEndEscape = 0x29, kEndToEndDown = 0x51, kEndToEndUp = 0x52;

// Whether the audio library the sound client opened holds the bank (its 24-bit id)
// loaded, asked while the frames run, for up to five seconds: the library loads banks
// on its own thread.
bool EndToEndBankLoads(FlowHarness& h, uint32_t bank)
{
    void* lib = dlopen(SONVALE_LIB_PATH, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (!lib) return false;
    auto isLoaded = reinterpret_cast<void (*)(uint32_t, uint32_t*)>(dlsym(lib, "IsSoundBankLoaded"));
    uint32_t loaded = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (isLoaded && !loaded && std::chrono::steady_clock::now() < until) {
        h.Frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        isLoaded(bank, &loaded);
    }
    dlclose(lib);
    return loaded != 0;
}

class EndToEndRun {
public:
    explicit EndToEndRun(FlowHarness& harness) : h(harness) {}
    bool Until(const std::function<bool()>& done, int frames = 3000) { return h.RunUntil(done, frames); }
    void Press(int key) { h.PressKey(key); }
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
    // One frame; on the save's slot question the player goes up to slot A and presses
    // Return (each key held one frame and let go the next).
    void FrameAnsweringSlotA()
    {
        h.Frame();
        XSaveLoadScreen* s = XSaveLoadScreen::s_pCurrent;
        h.HoldKey(kEndToEndReturn, false);
        h.HoldKey(kEndToEndUp, false);
        m_SlotKeyHeld = !m_SlotKeyHeld && s && s->m_Message.m_Kind == 2 && s->m_Chosen == 0 && s->m_Ready &&
                        s->m_MenuState == 0;
        if (m_SlotKeyHeld) h.HoldKey(s->m_Selected == 0 ? kEndToEndReturn : kEndToEndUp);
    }
    // Down until the front end's menu rests on the item (at most eight presses).
    bool FrontEndDownTo(int32_t script, int32_t item)
    {
        for (int i = 0; i < 8; ++i) {
            const bool idle = Until([&] {
                auto* menu = dynamic_cast<XHudInteractiveWnd*>(h.app.m_pFrontEndWnd);
                const XHudMenuItem* selected = menu ? menu->GetSelectedItem() : nullptr;
                return selected && RestsOn(menu, script, selected->id);
            });
            if (!idle) return false;
            if (RestsOn(h.app.m_pFrontEndWnd, script, item)) return true;
            Press(kEndToEndDown);
        }
        return FrontEndRestsOn(script, item);
    }
    // Pause, quit, confirm, and the demo exit's change to the front end run out (its
    // wait for the boot clock ended by a local time `minute` minutes past seven).
    bool QuitToTitle(int minute)
    {
        Press(kEndToEndEscape);
        if (!PauseRestsOn(XPauseScreen::kMainScript, XPauseScreen::kItemResume)) return false;
        Press(kEndToEndDown);
        Press(kEndToEndDown);
        if (!PauseRestsOn(XPauseScreen::kMainScript, XPauseScreen::kItemQuit)) return false;
        Press(kEndToEndReturn);
        if (!PauseRestsOn(XPauseScreen::kQuitScript, XPauseScreen::kItemQuitNo)) return false;
        Press(kEndToEndDown);
        if (!PauseRestsOn(XPauseScreen::kQuitScript, XPauseScreen::kItemQuitYes)) return false;
        Press(kEndToEndReturn);
        if (h.app.m_DemoEndQuits != 0) return false;
        return h.RunChange(4000, [&] {
            if (h.app.m_LoadStep == 32) h.SetLocalTime(7, minute, 10);
            h.Frame();
        });
    }
    FlowHarness& h;
    bool m_SlotKeyHeld = false;
};

}  // namespace

TEST(LevelFlowEndToEnd, BootNewGamePauseQuitToTheTitleAndQuit)
{
    FlowHarness h;
    ASSERT_TRUE(h.Start());
    EndToEndRun run(h);
    XSaveGameManager* saves = g_SaveGameManager;
    ASSERT_NE(saves, nullptr);
    FlowHarness::ForgetSaves();
    h.BootToFrontEnd();
    ASSERT_EQ(h.app.m_CurrentState, XGameApp::kStateFrontEnd);
    // The boot wait and the logos lead to the title.
    ASSERT_TRUE(run.FrontEndRestsOn(XFrontEnd::kTitleAfterLogosScript, XFrontEnd::kItemPressStart));
    run.Press(kEndToEndReturn);
    ASSERT_TRUE(run.FrontEndRestsOn(XFrontEnd::kMainMenuScript, XFrontEnd::kItemNewGame));
    run.Press(kEndToEndDown);
    ASSERT_TRUE(run.FrontEndRestsOn(XFrontEnd::kMainMenuScript, XFrontEnd::kItemLoadGame));
    run.Press(kEndToEndUp);
    ASSERT_TRUE(run.FrontEndRestsOn(XFrontEnd::kMainMenuScript, XFrontEnd::kItemNewGame));

    // New game: the first level with the player and both health bars. Its sound banks
    // (its own and the common one) are all in the data: no bank request fails.
    h.HoldKey(kEndToEndReturn);
    h.Frame();
    h.HoldKey(kEndToEndReturn, false);
    EXPECT_EQ(h.app.m_RequestedState, XGameApp::kStateLevel);
    EXPECT_EQ(h.app.m_RequestedLevel, int32_t(GameDataSet::kFirstLevel));
    EXPECT_EQ(h.app.m_RequestedEntry, 0);
    testing::internal::CaptureStderr();
    const bool changed = h.RunChange();
    const std::string entryLog = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(changed) << entryLog;
    EXPECT_EQ(entryLog.find("LoadSoundBank"), std::string::npos) << entryLog;
    EXPECT_EQ(h.app.m_CurrentLevel, int32_t(GameDataSet::kFirstLevel));
    for (HashCode bank : {GameDataSet::kFirstLevelBank, GameDataSet::kCommonBank})
        EXPECT_TRUE(EndToEndBankLoads(h, bank & 0xFFFFFFu)) << std::hex << bank;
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

    // The developer save (command 15): slot A answered with Return writes the slot.
    ASSERT_NE(XGameView::GetCurrent(), nullptr);
    XGameView::GetCurrent()->OnDeveloperMenuCommand(15);
    ASSERT_EQ(h.app.m_SavePending, 1);
    for (int i = 0; i < 2000 && h.app.m_SavePending != 0; ++i) run.FrameAnsweringSlotA();
    h.HoldKey(kEndToEndReturn, false);
    h.HoldKey(kEndToEndUp, false);
    ASSERT_EQ(h.app.m_SavePending, 0);
    EXPECT_EQ(saves->m_LastUsedSlot, 0);
    EXPECT_TRUE(std::filesystem::exists(g_MemCard.SlotPath(0)));
    ASSERT_TRUE(run.Until([&] { return XSaveLoadScreen::s_pCurrent == nullptr && h.app.GetTopMode() == 0; }));

    // Pause, quit, confirm: the demo exit returns to the title.
    ASSERT_TRUE(run.QuitToTitle(30));
    EXPECT_EQ(h.app.m_CurrentState, XGameApp::kStateFrontEnd);
    ASSERT_TRUE(run.Until([&] {
        return h.app.m_pFrontEndWnd && h.app.m_pFrontEndWnd->m_EntityId == XFrontEnd::kTitleScript;
    }));
    EXPECT_EQ(h.app.m_pPauseWnd, nullptr);

    // From the title: the main menu, the load screen reads the slots ("READING...") and
    // shows slot A valid; back to the main menu.
    ASSERT_TRUE(run.FrontEndRestsOn(XFrontEnd::kTitleScript, XFrontEnd::kItemPressStart));
    run.Press(kEndToEndReturn);
    ASSERT_TRUE(run.FrontEndRestsOn(XFrontEnd::kMainMenuScript, XFrontEnd::kItemNewGame));
    run.Press(kEndToEndDown);
    ASSERT_TRUE(run.FrontEndRestsOn(XFrontEnd::kMainMenuScript, XFrontEnd::kItemLoadGame));
    run.Press(kEndToEndReturn);
    ASSERT_TRUE(run.FrontEndRestsOn(XFrontEnd::kLoadGameScript, XFrontEnd::kItemLoadSlot0));
    EXPECT_EQ(saves->m_SlotStatus[0], XMemcardGameSave::kStatusValid);
    EXPECT_EQ(saves->m_SlotStatus[1], XMemcardGameSave::kStatusEmpty);
    // Slot A shows the picture of the level it holds (the level table's first row); an
    // empty slot shows none.
    {
        XHudScriptWnd* load = h.app.m_pFrontEndWnd;
        const XLevelTableRow* first = GetLevelTableRow(0);
        ASSERT_NE(first, nullptr);
        const XHudModelBinding* slotA = load->FindModelBinding(0x150000c9);
        const XHudModelBinding* slotB = load->FindModelBinding(0x150000cb);
        ASSERT_NE(slotA, nullptr);
        ASSERT_NE(slotB, nullptr);
        EXPECT_TRUE(slotA->flags & XHudBinding::kShown);
        EXPECT_EQ(slotA->requestedModel, first->m_SlotPicture);
        EXPECT_FALSE(slotB->flags & XHudBinding::kShown);
    }
    // Slot A loads: the level select offers the first level, where the save was made, and
    // Return there enters it again.
    run.Press(kEndToEndReturn);
    ASSERT_TRUE(run.FrontEndRestsOn(XFrontEnd::kLevelSelectScript, int32_t(GameDataSet::kLevelSelectItem)));
    run.Press(kEndToEndReturn);
    ASSERT_EQ(h.app.m_RequestedLevel, int32_t(GameDataSet::kFirstLevel));
    h.RunChange(4000, [&] { h.Frame(); });
    EXPECT_EQ(h.app.m_CurrentState, XGameApp::kStateLevel);
    EXPECT_EQ(h.app.m_CurrentLevel, int32_t(GameDataSet::kFirstLevel));
    EXPECT_EQ(h.app.m_Replay, 0);
    h.Frame(30);
    EXPECT_NE(g_PlayerHandler, nullptr);

    // Pause, quit, confirm: the title again, and its main menu.
    ASSERT_TRUE(run.QuitToTitle(45));
    ASSERT_TRUE(run.FrontEndRestsOn(XFrontEnd::kTitleScript, XFrontEnd::kItemPressStart));
    run.Press(kEndToEndReturn);
    ASSERT_TRUE(run.FrontEndRestsOn(XFrontEnd::kMainMenuScript, XFrontEnd::kItemNewGame));
    // Quit, confirm.
    ASSERT_TRUE(run.FrontEndDownTo(XFrontEnd::kMainMenuScript, XFrontEnd::kItemQuit));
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
    saves->ReleaseSlotImages();
    EXPECT_EQ(h.Finish(), 0);
}
