// The viewer layout's window: its menu bar items, the background colour the second
// controller cycles, and the "Game" and "Restart" commands.
#include "Code/Game/XGameViewer.h"
#include "Kordwell/app/KWApp.h"
#include "Kordwell/input/KWPadInput.h"
#include "Kordwell/render/KWMenu.h"
#include "Kordwell/tools/KWWatcher.h"
#include "tests/support/SettingsFileBuilder.h"
#include "tests/support/engine/StubDisplay.h"
#include "tests/support/engine/TestItemEnv.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs the viewer against stubs: the fixture installs the display, pad and item environment, each
// test then builds its own viewer, and TearDown removes everything. Menu commands are called
// directly, and their effect is read from the quit request and start-up words of an application
// whose hooks do nothing but report success.
struct App : KWApp {
    bool InitPlatform() override { return true; }
    bool InitGame() override { return true; }
    void ShutdownGame() override {}
    bool ShutdownPlatform() override { return true; }
    bool Tick() override { return true; }
};

class GameViewer : public ::testing::Test {
protected:
    void SetUp() override
    {
        display.m_Mode.screenWidth = 640;
        display.m_Mode.screenHeight = 480;
        g_Display = &display;
        g_PadInput = &pad;
        env = new TestSupport::TestItemEnv;
    }
    // The viewer goes first, while the environment and both globals it was built under still
    // exist.
    void TearDown() override
    {
        delete viewer;
        delete env;
        g_PadInput = nullptr;
        g_Display = nullptr;
    }
    TestSupport::ScopedSettingsFile settings;
    StubDisplay display;
    KWPadInput pad;
    TestSupport::TestItemEnv* env = nullptr;
    // Stays null until a test creates it, after SetUp has set the globals; the fixture owns it,
    // and deleting null is harmless if a test never got that far.
    XGameViewer* viewer = nullptr;
};

TEST_F(GameViewer, MenuBarEndsWithGameAndRestart)
{
    viewer = new XGameViewer;
    std::string tail;
    for (KWListNode* n = viewer->m_pMenu->m_Items.m_pFirst; n; n = n->m_pNext) {
        const KWMenuItem* item = KWMenuItem::FromNode(n);
        // Entries without data and those that open a submenu are skipped, so the string holds only
        // plain commands, in list order.
        if (item->m_pData && !item->m_pSubMenu) tail += std::string(item->m_Text.Text()) + ":" + std::to_string(item->m_Id) + ";";
    }
    EXPECT_EQ(tail, "---------:65537;Game:65538;Restart:65539;");
    EXPECT_EQ(viewer->m_Background, 0);
}

TEST_F(GameViewer, SecondControllerCyclesTheBackground)
{
    viewer = new XGameViewer;
    // Each row builds on the one before, starting from index 0: 0x400000 steps forward and wraps
    // from 3 to 0, 0x100000 steps back and wraps from 0 to 3, and no press keeps index 2.
    struct Step {
        uint32_t pressed;
        uint8_t index;
        uint32_t colour;
    } const steps[] = {{0x400000, 1, 0x80000000u}, {0x400000, 2, 0x80ffffffu}, {0x400000, 3, 0x80000080u},
                       {0x400000, 0, 0x80404040u}, {0x100000, 3, 0x80000080u}, {0x100000, 2, 0x80ffffffu},
                       {0, 2, 0x80ffffffu}};
    for (const Step& s : steps) {
        pad.m_RawPressed[1] = s.pressed;
        pad.m_RawPressed[0] = 0x400000;  // the first controller changes nothing
        viewer->OnUpdate();
        EXPECT_EQ(viewer->m_Background, s.index);
        EXPECT_EQ(viewer->m_ClearColour, s.colour);
    }
}

TEST_F(GameViewer, GameDropsTheWordAndRestarts)
{
    App app;
    // "viewer" is there twice to show that the Game command removes one occurrence, not both:
    // three words become "x", "viewer".
    for (const char* w : {"x", "viewer", "viewer"}) app.m_StartupWords.Add(KWString(w));
    viewer = new XGameViewer;
    EXPECT_TRUE(viewer->OnMenuCommand(XGameViewer::kCmdSeparator));
    EXPECT_EQ(app.m_QuitRequest, 0);
    EXPECT_TRUE(viewer->OnMenuCommand(XGameViewer::kCmdRestart));
    EXPECT_EQ(app.m_QuitRequest, 2);
    EXPECT_EQ(app.m_StartupWords.GetCount(), 3);
    // Cleared so that the 2 expected next can only come from the Game command.
    app.m_QuitRequest = 0;
    EXPECT_TRUE(viewer->OnMenuCommand(XGameViewer::kCmdGame));
    EXPECT_EQ(app.m_QuitRequest, 2);
    ASSERT_EQ(app.m_StartupWords.GetCount(), 2);
    EXPECT_STREQ(app.m_StartupWords[0].Text(), "x");
    EXPECT_STREQ(app.m_StartupWords[1].Text(), "viewer");
    // Other commands reach the viewer.
    viewer->OnMenuCommand(0x1003);
    EXPECT_EQ(viewer->m_AssetIndex, 3);
}

}  // namespace
