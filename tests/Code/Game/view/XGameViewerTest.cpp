// The viewer layout's window: its menu bar items, the background colour the second
// controller cycles, and the "Game" and "Restart" commands.
#include "Code/Game/view/XGameViewer.h"
#include "Kordwell/app/KWApp.h"
#include "Kordwell/input/KWPadInput.h"
#include "Kordwell/render/KWMenu.h"
#include "Kordwell/tools/KWWatcher.h"
#include "Kordwell/input/KWKeyboard.h"
#include "Kordwell/pc/GeoViewerInfoWnd.h"
#include "Kordwell/world/KWGeoFile.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/GeoParticleSpec.h"
#include "tests/support/SettingsFileBuilder.h"
#include "tests/support/engine/GeoFileSet.h"
#include "tests/support/engine/ScopedScreen.h"
#include "tests/support/engine/StubDisplay.h"
#include "tests/support/engine/TestItemEnv.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Drives an XGameViewer by hand and checks what it shows and asks for. A test makes the viewer
// after the fixture has installed the pad and the item environment, puts raw pad or key state in
// place, calls OnUpdate and reads the viewer's members. Menu commands go through OnMenuCommand,
// and their effect is read from this application object: a quit request and a list of startup
// words. Its overrides do nothing, so a request is recorded and never acted on.
struct App : KWApp {
    bool InitPlatform() override { return true; }
    bool InitGame() override { return true; }
    void ShutdownGame() override {}
    bool ShutdownPlatform() override { return true; }
    bool Tick() override { return true; }
};

// Keyboard state is whatever the test puts in the two sets. Read leaves them alone, so a key stays
// until the test erases it.
struct Keys : KWKeyboard {
    std::set<uint32_t> pressed, down;
    bool Init() override { return true; }
    void Read() override {}
    bool IsPresent() override { return true; }
    bool IsKeyPressed(uint32_t key) const override { return pressed.count(key) != 0; }
    // A pressed key also counts as down, so a test need not enter it in both sets.
    bool IsKeyDown(uint32_t key) const override { return down.count(key) != 0 || pressed.count(key) != 0; }
};

class GameViewer : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_PadInput = &pad;
        env = new TestSupport::TestItemEnv;
    }
    void TearDown() override
    {
        // Runs before the fixture's members are destroyed, so the screen and display still exist
        // here. The viewer goes before the environment it was made in; a null viewer is fine to
        // delete.
        delete viewer;
        delete env;
        g_PadInput = nullptr;
    }
    TestSupport::ScopedSettingsFile settings;
    StubDisplay display;
    KWPadInput pad;
    TestSupport::TestItemEnv* env = nullptr;
    XGameViewer* viewer = nullptr;
    // Built from display, so it must stay declared below it; destruction in reverse order then
    // removes the screen first.
    TestSupport::ScopedScreen screen{display};
};

TEST_F(GameViewer, MenuBarEndsWithGameAndRestart)
{
    viewer = new XGameViewer;
    std::string tail;
    for (KWListNode* n = viewer->m_pMenu->m_Items.m_pFirst; n; n = n->m_pNext) {
        const KWMenuItem* item = KWMenuItem::FromNode(n);
        // Keeps items that carry data and open no submenu, joined as text:id; in list order. One
        // string then checks texts, ids and order together, and an extra item of this sort would
        // fail it too.
        if (item->m_pData && !item->m_pSubMenu) tail += std::string(item->m_Text.Text()) + ":" + std::to_string(item->m_Id) + ";";
    }
    EXPECT_EQ(tail, "---------:65537;Game:65538;Restart:65539;");
    EXPECT_EQ(viewer->m_Background, 0);
}

TEST_F(GameViewer, SecondControllerCyclesTheBackground)
{
    viewer = new XGameViewer;
    // Each row starts from the index the row before left, so their order matters. 0x400000 steps
    // forward and wraps (0, 1, 2, 3, 0), 0x100000 steps back and wraps (0, 3, 2), and no button
    // keeps index 2 and its colour.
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
    // The repeated word shows that the Game command drops one "viewer", not both: three words
    // become "x", "viewer".
    for (const char* w : {"x", "viewer", "viewer"}) app.m_StartupWords.Add(KWString(w));
    viewer = new XGameViewer;
    // The separator's command counts as handled but requests nothing.
    EXPECT_TRUE(viewer->OnMenuCommand(XGameViewer::kCmdSeparator));
    EXPECT_EQ(app.m_QuitRequest, 0);
    EXPECT_TRUE(viewer->OnMenuCommand(XGameViewer::kCmdRestart));
    EXPECT_EQ(app.m_QuitRequest, 2);
    EXPECT_EQ(app.m_StartupWords.GetCount(), 3);
    // Cleared so that the 2 expected below can only come from the Game command.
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

// The layout over files of every kind the viewer previews, a malformed file and a
// sound-effect stream: "]" walks them all, each with the asset shortcuts and both
// report windows; the malformed one shows its line.
TEST_F(GameViewer, WalksEveryFileAndKind)
{
    using TestSupport::GeoFileBuilder;
    using TestSupport::GeoFileSet;
    TestSupport::GeoFileBuilder b(0x01000001);
    b.AddEntityEntry(0x02000001, b.AddEntity(0));
    GeoFileBuilder::Texture t;
    t.images = {std::vector<uint8_t>(GeoFileBuilder::Texture::LevelBytes(6, 4, 4), 0x80)};
    b.AddTexture(0x06000001, t);
    b.AddEntry(TestSupport::kGeoMaps, 0x05000001, b.AddMap(0, TestSupport::MapSpec::Row(2)));
    TestSupport::ScriptSpec script;
    script.channelStates = {0};
    script.curves = {{0, {}}};
    script.events = {TestSupport::ScriptSpec::Short(12, 2), TestSupport::ScriptSpec::Short(18, 10)};
    b.AddScript(0x04000001, script);
    b.AddParticle(0x11000001, {});
    const std::vector<uint8_t> good = GeoFileSet::Bytes(b);
    std::vector<uint8_t> bad = good;
    // Changing the length of this copy is all that makes the second file malformed; the good bytes
    // are mounted unchanged beside it.
    bad.resize(150);
    GeoFileSet set;
    set.Mount({{0x01000001, good, -1, "ALL.GEO", 248, 0},
               {0x01000002, bad, -1, "BAD.GEO", 248, 0},
               {0x2100e003, {}, 10, "FX.STR", 5, 0}});
    Keys keys;
    g_Keyboard = &keys;
    App app;
    app.m_StartupWords.Add(KWString("viewer"));
    viewer = new XGameViewer;
    // Position, then size: the window starts 16 down and is 464 high, so it ends at 480.
    viewer->SetRectValues(0, 16, 640, 464);
    display.AddWindow(viewer);
    viewer->UpdateScreenRects();
    viewer->Update();
    // One frame: update, then draw over cleared text. Presses are cleared at the end and so last a
    // single frame, while held keys stay until the caller clears them.
    auto frame = [&] {
        viewer->OnUpdate();
        viewer->ClearText();
        viewer->OnDraw();
        keys.pressed.clear();
    };
    // The third step returns to the first file, so the walk wraps after the malformed one and
    // never stops on the stream.
    for (HashCode expected : {0x01000001u, 0x01000002u, 0x01000001u}) {
        keys.pressed = {0x30};  // "]"
        frame();
        ASSERT_EQ(viewer->m_FileHash, expected);
        for (uint32_t key : {0x08u, 0x04u, 0x16u, 0x13u, 0x17u, 0x10u, 0x1au}) {  // Alt + E A S P T M W
            // Alt is held only for the frame of the press. The two frames after it run without
            // keys, so the chosen asset is also updated and drawn on its own.
            keys.down = {0xe2};
            keys.pressed = {key};
            frame();
            keys.down.clear();
            frame();
            frame();
        }
        keys.down = {0xe0};
        keys.pressed = {0x09, 0x0c};  // Ctrl + F, Ctrl + I
        frame();
        keys.down.clear();
        frame();
        // Only the file name and separator are compared, 7 + 3 = 10 characters; the message after
        // them is printed if the check fails.
        if (expected == 0x01000002u) {
            char row[256];
            viewer->RowText(1, row, sizeof row);
            EXPECT_EQ(std::string(row).substr(0, 10), "BAD.GEO : ") << row;
        }
    }
    // Alt + W found no swoosh: the map stays selected.
    EXPECT_EQ(viewer->m_AssetKind, uint32_t(GeoViewer::kMap));
    // Choosing the stream by its hash leaves the current file as it was.
    viewer->OnMenuCommand(0x2100e003);
    EXPECT_EQ(viewer->m_FileHash, 0x01000001u);
    viewer->OnMenuCommand(XGameViewer::kCmdGame);
    EXPECT_EQ(app.m_StartupWords.GetCount(), 0);
    EXPECT_EQ(app.m_QuitRequest, 2);
    // The report windows close with the display's other windows; the viewer first.
    display.m_Windows.Remove(&viewer->m_ListNode);
    // Already unlinked from the display's list, so the loop below can't reach it and delete it
    // twice. The null that follows does the same for TearDown.
    delete viewer;
    viewer = nullptr;
    // Each window is unlinked before it is deleted, so the list never holds a freed node; the loop
    // ends when the list is empty.
    while (KWListNode* n = display.m_Windows.m_pLast) {
        display.m_Windows.Remove(n);
        delete KWWnd::FromListNode(n);
    }
    g_Keyboard = nullptr;
}

}  // namespace
