// The game application: mode stack and world-run decision, the frame update, pause and
// controller screens, input device, texts, video codes, movies, quitting, continue-point
// inventory and start-up.
#include "Code/Game/app/XContinuePointManager.h"
#include "Code/Game/app/XSaveGameManager.h"
#include "Code/Game/app/XGameControls.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Code/Game/app/XGameDisplay.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/view/XGameView.h"
#include "Code/Game/app/XGamePadInput.h"
#include "Code/Game/view/XGameViewer.h"
#include "Kordwell/world/KWPlacementItem.h"
#include "Code/Game/app/XGeoFileHandle.h"
#include "Code/Game/hud/XHudScriptView.h"
#include "Code/Game/hud/XHudScriptWnd.h"
#include "Code/Game/player/XCameraMode.h"
#include "Code/Game/player/XItemHandler_Camera.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Code/Game/app/XKeyboardDevice.h"
#include "Code/Game/app/XLevelTable.h"
#include "Code/Game/hud/XMenuScreen.h"
#include "Code/Game/hud/XHudMissionDisplay.h"
#include "tests/support/ScriptedControls.h"
#include "tests/support/CallLog.h"
#include "Code/Game/items/XTrigger.h"
#include "Code/Game/items/XTriggerManager.h"
#include "Code/Game/items/XTrigger_Mission.h"
#include "tests/support/engine/ScopedShopScreen.h"
#include "tests/support/PlayerRig.h"
#include "tests/support/RecordingTrigger.h"
#include "Code/Pc/XTovrelApp.h"
#include "Kordwell/anim/KWAnimCache.h"
#include "Kordwell/app/KWSettingsFile.h"
#include "Kordwell/files/KWLoadQueue.h"
#include "Kordwell/files/KWPackedFileIndex.h"
#include "Code/Game/app/XTovrelMemcardDialog.h"
#include "Kordwell/pc/PCKeyboard.h"
#include "Kordwell/pc/PCMemCard.h"
#include "Kordwell/pc/PCPadInput.h"
#include "Kordwell/render/KWParticleSysManager.h"
#include "tests/support/InventoryDefinitions.h"
#include "tests/support/MovieClipBuilder.h"
#include "tests/support/TempDir.h"
#include "tests/support/PackedIndexBuilder.h"
#include "tests/support/GameDataSet.h"
#include "tests/support/engine/AppTestKit.h"
#include "tests/support/engine/MovieDisplay.h"
#include "tests/support/engine/RegisteredGeoFile.h"
#include "tests/support/engine/RecordingSoundClient.h"

#include "Kordwell/pc/PCMoviePlayer.h"
#include "Kordwell/pc/PCStateCache.h"
#include "Kordwell/world/KWGeoFile.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using apptest::Log;

bool Called(const char* op)
{
    for (int i = 0; i < TestSupport::CallLog::Count(); ++i)
        if (std::strcmp(TestSupport::CallLog::At(i).m_Op, op) == 0) return true;
    return false;
}

using TestSupport::RecordingSoundClient;

// The depth the game's window order list holds for a window (-1: not listed).
int32_t DepthOf(const KWWnd* window)
{
    const XWindowOrderList& list = XGameApp::Get()->m_WindowOrder;
    for (int i = 0; i < list.m_Entries.GetCount(); ++i)
        if (list.m_Entries[i].m_pWindow == window) return list.m_Entries[i].m_Depth;
    return -1;
}

class GameApp : public apptest::AppTestPlatform, public XTovrelApp {
public:
    GameApp() { Attach(*this); }
    // The loading-screen hold stays holdFrames frames, leaving step-busy as holdBusy.
    int holdFrames = 0;
    uint8_t holdBusy = 0;
    bool HoldLoadingScreen() override
    {
        if (holdFrames > 0) {
            --holdFrames;
            m_StepBusy = holdBusy;
            return false;
        }
        m_StepBusy = 0;
        return true;
    }
};

// A view whose movie plays for a set number of frames (-1: never ends by itself).
class ScriptedMovieView : public KWViewWnd {
public:
    int framesLeft = 3;
    int advances = 0;
    bool closed = false;
    int openResult = -1;  // what opening answers (-1: 1 unless the movie ends at once)
    std::string path;
    std::vector<int32_t> rect;
    int32_t OpenMovie(const char* name, int32_t x, int32_t y, int32_t w, int32_t h, int32_t) override
    {
        path = name;
        rect = {x, y, w, h};
        if (openResult == 0) return 0;  // nothing opened: the done flag stays as it was
        m_MovieDone = framesLeft == 0;
        return openResult > 0 ? openResult : m_MovieDone ? 0 : 1;
    }
    void AdvanceMovie() override
    {
        ++advances;
        if (framesLeft > 0 && --framesLeft == 0) m_MovieDone = 1;
    }
    void CloseMovie() override { closed = true; }
};

class GameAppTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::CallLog::Clear();
        g_ContinuePointManager.Clear(false);
        g_ContinuePointManager.m_GatherIndex = -1;
        g_GameItemEnv.m_MusicLock = 0;
        MountHudFile();
        app = std::make_unique<GameApp>();
        app->m_Options.RegisterOptions();
        KWDisplay::SetInstance(new StubDisplay());
        sound = new RecordingSoundClient();
        SetSoundClient(sound);
        SetLoadQueue(new KWLoadQueue());
        MountMusic();
        auto* keyboard = new XKeyboardDevice(&app->input.keyboard);
        SetKeyboard(keyboard);
        keyboard->Init();
        auto* pads = new XGamePadInput(&app->input.pads);
        SetPadInput(pads);
    }
    void TearDown() override
    {
        DestroyPadInput();
        DestroyKeyboard();
        // The display deletes the screens' windows, which clear their pointers in the app.
        KWDisplay::DeleteInstance();
        app.reset();
        hudFile.reset();
        DestroyLoadQueue();
        sound->batches.clear();
        DestroySoundClient();
    }

    // The HUD file with the pause and controller screens' scripts, in place.
    void MountHudFile()
    {
        TestSupport::GeoFileBuilder b(kHudFile);
        b.AddEntityEntry(0x02000001, b.AddEntity(0));
        TestSupport::GameDataSet::AddHudScripts(b, {{kPauseScript, 1}, {kPadScript, 1}});
        hudFile = std::make_unique<TestSupport::RegisteredGeoFile>(b);
        ASSERT_TRUE(hudFile->linked);
    }
    void MountMusic()
    {
        TestSupport::PackedIndexBuilder b;
        b.AddFile("PAUSE.STR", 0x2100f01d, 0, std::vector<uint8_t>(16, 1))
            .AddFile("QUIET.STR", 0x2100f025, 0, std::vector<uint8_t>(16, 2))
            .AddFile("LEVEL.STR", 0x2100f007, 0, std::vector<uint8_t>(16, 3));
        std::vector<uint8_t> bytes = b.Build();
        auto* index = new KWPackedFileIndex();
        ASSERT_TRUE(index->Parse(bytes.data(), uint32_t(bytes.size()), "FILELIST.BIN"));
        g_LoadQueue->m_Indexes.Add(index);
        sound->CollectSoundFiles();
    }

    // One frame of what the engine runs around the game update.
    void Frame(int n = 1)
    {
        for (int i = 0; i < n; ++i) {
            g_Keyboard->Read();
            app->UpdateGame();
            g_Display->UpdateWindows();
        }
    }
    void InLevel()
    {
        app->m_CurrentState = XGameApp::kStateLevel;
        app->m_Modes.ClearGrowableArray(true);
    }

    static constexpr HashCode kHudFile = 0x01000006;
    static constexpr uint32_t kPauseScript = 0x0400027c, kPadScript = 0x04000292;
    std::unique_ptr<GameApp> app;
    std::unique_ptr<TestSupport::RegisteredGeoFile> hudFile;
    RecordingSoundClient* sound = nullptr;
};

// ---- Mode stack and the world-run decision ----------------------------------------

TEST_F(GameAppTest, ModeStackOperations)
{
    EXPECT_EQ(app->GetTopMode(), 0);
    EXPECT_TRUE(app->IsModeOnStack(0));
    EXPECT_EQ(app->PushMode(4), 0);
    EXPECT_EQ(app->PushMode(4), 4);  // already on top: unchanged, the mode returned
    EXPECT_EQ(app->m_Modes.GetCount(), 1);
    EXPECT_EQ(app->PushMode(7), 1);  // the index it went to
    EXPECT_EQ(app->PushMode(4), 2);
    app->PopMode(7, false);  // not on top, not anywhere: nothing
    EXPECT_EQ(app->m_Modes.GetCount(), 3);
    app->PopMode(7, true);  // anywhere
    ASSERT_EQ(app->m_Modes.GetCount(), 2);
    EXPECT_EQ(app->m_Modes[0], 4);
    EXPECT_EQ(app->m_Modes[1], 4);
    app->ReplaceTopMode(9);
    EXPECT_EQ(app->GetTopMode(), 9);
    EXPECT_EQ(app->m_Modes.GetCount(), 2);
    app->ReplaceTopMode(4);  // the mode below is the same: nothing is pushed again
    EXPECT_EQ(app->m_Modes.GetCount(), 1);
    app->RemoveMode(4);
    EXPECT_EQ(app->GetTopMode(), 0);
    app->ReplaceTopMode(8);  // an empty stack
    EXPECT_EQ(app->GetTopMode(), 8);
}

TEST_F(GameAppTest, CanWorldRunTable)
{
    struct Case {
        int32_t state;
        std::vector<int32_t> modes;
        bool pauseOpen;
        int32_t shopState;
        uint32_t shopScript;
        bool runs;
        bool paused;
    } cases[] = {
        {2, {}, false, 0, 0, true, false},
        {1, {}, false, 0, 0, false, true},
        {0, {}, false, 0, 0, false, true},
        {3, {}, false, 0, 0, true, false},
        {3, {4, 1}, false, 0, 0, true, false},
        {3, {8}, false, 0, 0, true, false},
        {3, {15}, false, 0, 0, true, false},
        {3, {7}, false, 0, 0, true, false},
        {3, {7}, true, 0, 0, false, true},
        {3, {11}, false, 1, 0, true, false},
        {3, {11}, false, 2, 0, false, false},
        {3, {11}, false, 7, 0x0400006c, true, false},
        {3, {4}, false, 0, 0, false, true},
        {3, {5}, false, 0, 0, false, true},
        {3, {6}, false, 0, 0, false, true},
        {3, {14}, false, 0, 0, false, true},
        {3, {16}, false, 0, 0, false, true},
    };
    for (const Case& c : cases) {
        app->m_CurrentState = c.state;
        app->m_Modes.ClearGrowableArray(true);
        for (int32_t m : c.modes) app->PushMode(m);
        XHudScriptWnd pause(nullptr);
        app->m_pPauseWnd = c.pauseOpen ? &pause : nullptr;
        TestSupport::ScopedShopScreen shop(c.shopState, c.shopScript);
        uint8_t paused = 9;
        EXPECT_EQ(app->CanWorldRun(paused), c.runs) << c.state << " top " << app->GetTopMode();
        EXPECT_EQ(paused != 0, c.paused) << c.state << " top " << app->GetTopMode();
        app->m_pPauseWnd = nullptr;
    }
}

// ---- The frame update --------------------------------------------------------------

TEST_F(GameAppTest, LeftAltF4QuitsInEveryStateEscapeNever)
{
    for (int32_t state : {0, 1, 2, 3}) {
        app->m_QuitRequest = 0;
        app->m_CurrentState = state;
        app->m_Loading = state == 1;  // mid-load too
        app->input.keyboard.ReleaseAll();
        app->input.keyboard.Hold(0x29);
        Frame();
        EXPECT_EQ(app->m_QuitRequest, 0) << state;
        app->input.keyboard.Hold(226);
        app->input.keyboard.Hold(61);
        Frame();
        EXPECT_EQ(app->m_QuitRequest, 1) << state;
        EXPECT_EQ(app->m_WorldRuns, 0);
    }
    EXPECT_EQ(app->m_EscQuits, 0);
}

TEST_F(GameAppTest, LoadStatesDecideWorldAndGather)
{
    auto* view = new XGameView();
    g_Display->AddWindow(view);
    struct Case {
        int32_t state, requested;
        int32_t step;
        int holdFrames;
        uint8_t stepBusy;
        bool worldRuns;
    } cases[] = {
        {1, 1, 16, 3, 0, false},  // boot: neither world nor gather
        {2, 3, 16, 3, 0, false},  // a plain load step: return
        {2, 3, 16, 3, 1, true},   // a step running a screen animation lets the world run
        {2, 3, 34, 0, 0, true},   // the completing frame
    };
    // A table of 20 entries, one always-live recording trigger and 19 absent: one
    // gather step visits 10.
    static const auto kTypes = TestSupport::RecordingTrigger::Types(59);
    TestSupport::TriggerTableBuilder table;
    table.Add(TestSupport::TriggerSpec().Row(6).State(KWTrigger::STATE_ALWAYS_LIVE));
    for (int i = 1; i < 20; ++i) table.Add(TestSupport::TriggerSpec().Absent());
    ASSERT_TRUE(TestSupport::BuildTriggers(g_TriggerManager, table, kTypes.data(), 1));
    for (const Case& c : cases) {
        app->m_CurrentState = c.state;
        app->m_RequestedState = c.requested;
        app->m_Loading = 1;
        app->m_LoadStep = c.step;
        app->holdFrames = c.holdFrames;
        app->holdBusy = c.stepBusy;
        g_ContinuePointManager.m_GatherIndex = -1;
        g_ContinuePointManager.StartGather(0x01000001);
        TestSupport::CallLog::Clear();
        Frame();
        EXPECT_EQ(app->m_WorldRuns != 0, c.worldRuns) << c.state << c.step;
        EXPECT_EQ(g_ContinuePointManager.m_GatherIndex, c.worldRuns ? 10 : 0) << c.state << c.step;
        EXPECT_EQ(Called("TriggerUpdate"), c.worldRuns) << c.state << c.step;
    }
    g_ContinuePointManager.m_GatherIndex = -1;
    g_TriggerManager.Clear();
}

TEST_F(GameAppTest, WindowOrderSortsStablyAndDropsClosedWindows)
{
    KWWnd a, b, c, d;
    for (KWWnd* w : {&a, &b, &c}) g_Display->AddWindow(w);
    XWindowOrderList& list = app->m_WindowOrder;
    EXPECT_EQ(list.SetWindowDepth(nullptr, 3), -1);
    list.SetWindowDepth(&a, 9);
    list.SetWindowDepth(&b, 2);
    list.SetWindowDepth(&c, 9);
    list.SetWindowDepth(&d, 0);  // not on the display
    list.Sort();
    ASSERT_EQ(list.m_Entries.GetCount(), 3);
    EXPECT_EQ(list.m_Entries[0].m_pWindow, &b);
    EXPECT_EQ(list.m_Entries[1].m_pWindow, &a);  // equal depths keep their order
    EXPECT_EQ(list.m_Entries[2].m_pWindow, &c);
    EXPECT_EQ(list.m_Dirty, 0);
    // Brought to the front in list order: the display holds them in that order, the
    // deepest (last brought) in front, at the end of its list.
    std::vector<KWWnd*> shown;
    for (KWListNode* n = g_Display->m_Windows.m_pFirst; n; n = n->m_pNext) shown.push_back(KWWnd::FromListNode(n));
    EXPECT_EQ(shown, (std::vector<KWWnd*>{&b, &a, &c}));
    for (KWWnd* w : {&a, &b, &c}) EXPECT_EQ(w->m_Flags & KWWnd::kOnTop, 0u);
    list.SetWindowDepth(&b, 2);  // unchanged: stays clean
    EXPECT_EQ(list.m_Dirty, 0);
    for (KWWnd* w : {&a, &b, &c}) g_Display->m_Windows.Remove(&w->m_ListNode);
}

TEST_F(GameAppTest, WindowOrderKeepsTheBottomLayerWindowBehindWindowsWithoutDepth)
{
    // The game view (bottom layer, depth 0), a HUD window without a depth of its own
    // (the timer) and one with a depth (the message box), added in that order.
    KWWnd view, timer, box;
    view.m_Flags = KWWnd::kBottom;
    for (KWWnd* w : {&view, &timer, &box}) g_Display->AddWindow(w);
    XWindowOrderList& list = app->m_WindowOrder;
    list.SetWindowDepth(&view, 0);
    list.SetWindowDepth(&box, 6);
    list.Sort();
    // Drawn from the front: the view first, then the timer, then the box.
    std::vector<KWWnd*> shown;
    for (KWListNode* n = g_Display->m_Windows.m_pFirst; n; n = n->m_pNext) shown.push_back(KWWnd::FromListNode(n));
    EXPECT_EQ(shown, (std::vector<KWWnd*>{&view, &timer, &box}));
    EXPECT_EQ(view.m_Flags, uint32_t(KWWnd::kBottom));
    for (KWWnd* w : {&view, &timer, &box}) g_Display->m_Windows.Remove(&w->m_ListNode);
    list.m_Entries.ClearGrowableArray(false);
}

// ---- Pause and controller screens ------------------------------------------------------

TEST_F(GameAppTest, WorldMusicRequestsFollowTheLock)
{
    constexpr HashCode kLevelMusic = 0x1b00a007, kQuiet = 0x1b000025;
    struct Case {
        uint8_t lock;
        HashCode playing, request;
        uint32_t flags;
        bool plays;
        uint8_t lockAfter;
    } cases[] = {
        {0, kQuiet, kQuiet, 0, false, 0},        // already playing: not restarted
        {0, kQuiet, kLevelMusic, 0, true, 0},
        {1, kQuiet, kLevelMusic, 0, false, 1},   // locked
        {1, kQuiet, kLevelMusic, 0x8, true, 1},  // the lock bit plays through it
        {1, kQuiet, kLevelMusic, 0x10, true, 0}, // the unlock bit clears it first
        {0, kQuiet, kQuiet, 0x8, false, 1},      // locks even when nothing starts
    };
    for (const Case& c : cases) {
        sound->PlayMusic(c.playing, 1, 1, 0, 0);
        sound->Take();
        g_GameItemEnv.m_MusicLock = c.lock;
        g_GameItemEnv.PlayMapMusic(c.request, c.flags, 10, 20);
        EXPECT_EQ(sound->m_MusicId, int32_t(c.plays ? c.request : c.playing)) << c.flags << " " << int(c.lock);
        EXPECT_EQ(sound->Take().empty(), !c.plays);
        EXPECT_EQ(g_GameItemEnv.m_MusicLock, c.lockAfter);
    }
    g_GameItemEnv.m_MusicLock = 0;
}

TEST_F(GameAppTest, PauseScreenRemembersMusicOnceAndRestoresIt)
{
    InLevel();
    sound->PlayMusic(0x1b00a007, 1, 1, 0, 0);
    sound->Take();
    g_GameItemEnv.m_MusicLock = 0;
    app->OpenPauseScreen(0, -1);
    EXPECT_EQ(app->GetTopMode(), 4);
    ASSERT_NE(app->m_pPauseWnd, nullptr);
    EXPECT_EQ(app->m_pPauseWnd->m_EntityId, 0x0400027c);
    EXPECT_EQ(DepthOf(app->m_pPauseWnd->GetWindow()), 8);
    EXPECT_EQ(app->m_RememberedMusic, 0x1b00a007);
    EXPECT_EQ(g_GameItemEnv.m_MusicLock, 1);
    const auto sent = sound->Take();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], std::make_pair(uint32_t(CMD_SFX_FADESFX_DOWN), 15u));
    EXPECT_EQ(sent[1], std::make_pair(uint32_t(CMD_START_MUSICXFADE), 0xf01du));

    // Open again after a close began: the music is not taken again.
    app->ClosePauseScreen(false);
    app->m_Modes.ClearGrowableArray(true);
    app->OpenPauseScreen(0, -1);
    EXPECT_EQ(app->m_RememberedMusic, 0x1b00a007);

    // The window finishes closing and tells the application, which leaves the pause.
    sound->Take();
    Frame(3);
    EXPECT_EQ(app->m_pPauseWnd, nullptr);
    EXPECT_EQ(app->GetTopMode(), 0);
    const auto restored = sound->Take();
    ASSERT_GE(restored.size(), 2u);
    EXPECT_EQ(restored[restored.size() - 2], std::make_pair(uint32_t(CMD_SFX_FADESFX_UP), 15u));
    EXPECT_EQ(restored.back(), std::make_pair(uint32_t(CMD_START_MUSICXFADE), 0xf007u));
    EXPECT_TRUE(app->ClosePauseScreen(false));
    EXPECT_EQ(app->m_RememberedMusic, -1);
    EXPECT_EQ(g_GameItemEnv.m_MusicLock, 0);
}

// A pause opened over the inventory: closing it leaves the effects faded, since the inventory
// they were faded for is still open.
TEST_F(GameAppTest, PauseClosedOverTheInventoryKeepsTheEffectsDown)
{
    InLevel();
    app->PushMode(XGameApp::kModeInventory);
    app->OpenPauseScreen(0, -1);
    ASSERT_EQ(app->GetTopMode(), XGameApp::kModePause);
    sound->Take();
    // The window finishes closing and tells the application, which leaves the pause.
    app->ClosePauseScreen(false);
    Frame(3);
    EXPECT_EQ(app->m_pPauseWnd, nullptr);
    EXPECT_EQ(app->GetTopMode(), XGameApp::kModeInventory);
    for (const auto& command : sound->Take()) EXPECT_NE(command.first, uint32_t(CMD_SFX_FADESFX_UP));
}

TEST_F(GameAppTest, PadScreenWaitsForPauseCloseAndReturnsToPause)
{
    InLevel();
    app->OpenPauseScreen(0, 0x0400027c);
    app->OpenPadScreen(1);  // the pause window is still closing: nothing this frame
    EXPECT_EQ(app->GetTopMode(), 4);
    EXPECT_EQ(app->m_pPadWnd, nullptr);
    EXPECT_EQ(app->m_RememberedPauseText, 0x0400027c);
    Frame(3);
    app->OpenPadScreen(1);
    EXPECT_EQ(app->GetTopMode(), 5);
    ASSERT_NE(app->m_pPadWnd, nullptr);
    EXPECT_EQ(app->m_pPadWnd->m_EntityId, 0x04000292);
    EXPECT_EQ(DepthOf(app->m_pPadWnd->GetWindow()), 9);
    EXPECT_EQ(app->m_AttentionPad, 1);
    EXPECT_EQ(app->m_RememberedMusic, 0x1b000025);  // no music played: the quiet one

    // The problem clears: the controller screen closes and the pause screen comes back.
    EXPECT_FALSE(app->ClosePadScreen(app->m_RememberedPauseText));
    Frame(3);
    EXPECT_TRUE(app->ClosePadScreen(app->m_RememberedPauseText));
    EXPECT_EQ(app->GetTopMode(), 4);
    EXPECT_NE(app->m_pPauseWnd, nullptr);
}

TEST_F(GameAppTest, PadScreenOverShopFadesNothingAndRestoresMusic)
{
    InLevel();
    app->PushMode(11);
    TestSupport::ScopedShopScreen shop(2, 0x04000018);
    sound->Take();
    app->OpenPadScreen(0);
    EXPECT_EQ(app->GetTopMode(), 5);
    auto sent = sound->Take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, uint32_t(CMD_START_MUSICXFADE));
    Frame();  // still the frame update: with the shop no pause screen comes back
    app->ClosePadScreen(-1);
    Frame(3);
    EXPECT_TRUE(app->ClosePadScreen(-1));
    EXPECT_EQ(app->GetTopMode(), 11);
    EXPECT_EQ(app->m_pPauseWnd, nullptr);
    sent = sound->Take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], std::make_pair(uint32_t(CMD_START_MUSICXFADE), 0xf025u));
}

TEST_F(GameAppTest, FailingScriptClosesItsWindowAndLeavesTheMode)
{
    InLevel();
    app->OpenPauseScreen(0, 0x0400abcd);  // a script the HUD file lacks
    ASSERT_NE(app->m_pPauseWnd, nullptr);
    EXPECT_TRUE(app->m_pPauseWnd->IsClosing());
    EXPECT_EQ(app->GetTopMode(), 4);
    Frame();  // the screen goes at its first tick and tells the application
    EXPECT_EQ(app->m_pPauseWnd, nullptr);
    EXPECT_EQ(app->GetTopMode(), 0);
}

// Which screens may open over the mode on top: the pause screen over plain play, the
// inventory and the mission display, and over a cutscene only while the mission display
// shows entries; the controller screen also over the pause and controller screens, any
// cutscene and a shop waiting for its player.
TEST_F(GameAppTest, PauseAndControllerScreensOpenOverTheirModes)
{
    XHudMissionDisplay missions;
    app->m_Hud.m_pMissionDisplay = &missions;
    struct Case {
        int32_t state;
        std::vector<int32_t> modes;
        int missionEntries;
        int32_t shopState;
        bool pause, pad;
    } cases[] = {
        {3, {}, 0, 0, true, true},
        {3, {0}, 0, 0, true, true},
        {3, {14}, 0, 0, true, true},
        {3, {15}, 0, 0, true, true},
        {3, {1}, 0, 0, false, true},
        {3, {1}, 1, 0, true, true},
        {3, {2}, 0, 0, false, true},
        {3, {3}, 1, 0, true, true},
        {3, {4}, 1, 0, false, true},
        {3, {5}, 0, 0, false, true},
        {3, {6}, 1, 0, false, false},
        {3, {8}, 0, 0, false, false},
        {3, {9}, 0, 0, false, false},
        {3, {15, 16}, 1, 0, false, false},
        {3, {11}, 0, 2, false, true},
        {3, {11}, 0, 7, false, true},
        {3, {11}, 0, 1, false, false},
        {2, {}, 1, 0, false, false},
        {1, {}, 0, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "state " << c.state << " top " << (c.modes.empty() ? 0 : c.modes.back())
                                        << " entries " << c.missionEntries << " shop " << c.shopState);
        app->m_CurrentState = c.state;
        app->m_Modes.ClearGrowableArray(true);
        for (int32_t m : c.modes) app->m_Modes.Add(m);
        missions.m_MissionIds.SetCount(0);
        for (int i = 0; i < c.missionEntries; ++i) missions.m_MissionIds.Add(0x54000001 + i);
        TestSupport::ScopedShopScreen shop(c.shopState, 0x04000018);
        EXPECT_EQ(app->CanOpenPauseScreen(), c.pause);
        EXPECT_EQ(app->CanOpenPadScreen(), c.pad);
    }
    app->m_Hud.m_pMissionDisplay = nullptr;
    // While the save manager is busy (its storage saving) the pause screen waits; the
    // controller screen does not.
    app->m_CurrentState = 3;
    app->m_Modes.ClearGrowableArray(true);
    ASSERT_NE(g_SaveGameManager, nullptr);
    g_MemCard.m_Operation = KW_MEMCARD_SAVING;
    EXPECT_FALSE(app->CanOpenPauseScreen());
    EXPECT_TRUE(app->CanOpenPadScreen());
    g_MemCard.m_Operation = KW_MEMCARD_IDLE;
    EXPECT_TRUE(app->CanOpenPauseScreen());
}

// The controller that needs attention: none during a cutscene that blocks pausing (the
// flag set), else the device's own report.
TEST_F(GameAppTest, PadNeedingAttentionComesFromTheInputDevice)
{
    struct AttentionControls : TestSupport::ScriptedControls {
        int32_t GetIndex() const override { return index; }
        bool IsDisconnected() override { return disconnected; }
        bool IsSettled() override { return settled; }
        int32_t index = 3;
        bool disconnected = true, settled = true;
    };
    InLevel();
    XHudMissionDisplay missions;
    app->m_Hud.m_pMissionDisplay = &missions;
    struct Case {
        int32_t top;
        bool allowPause, device, disconnected, settled;
        int32_t pad;
        uint8_t flag;
    } cases[] = {
        {0, false, true, true, true, 3, 1},
        {0, false, true, true, false, 3, 0},
        {0, false, true, false, true, -1, 1},
        {0, false, false, true, true, -1, 0},
        {1, false, true, true, true, -1, 1},
        {3, false, true, true, false, -1, 1},
        {2, true, true, true, false, 3, 0},
        {4, false, true, true, true, 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "top " << c.top << " allow " << c.allowPause << " device " << c.device
                                        << " disconnected " << c.disconnected << " settled " << c.settled);
        app->m_Modes.ClearGrowableArray(true);
        app->m_Modes.Add(c.top);
        missions.m_MissionIds.SetCount(0);
        if (c.allowPause) missions.m_MissionIds.Add(0x54000001);
        AttentionControls controls;
        controls.disconnected = c.disconnected;
        controls.settled = c.settled;
        app->m_pInputDevice = c.device ? &controls : nullptr;
        uint8_t flag = 9;
        EXPECT_EQ(app->GetPadNeedingAttention(flag), c.pad);
        EXPECT_EQ(flag, c.flag);
        app->m_pInputDevice = nullptr;
    }
    app->m_Hud.m_pMissionDisplay = nullptr;
}

// ---- Input device ------------------------------------------------------------------

TEST_F(GameAppTest, InputDeviceChoice)
{
    app->input.pads.Add("Pad", Platform::kPadTypeGamepad);
    ASSERT_TRUE(g_PadInput->Init());
    struct Case {
        int32_t state;
        uint32_t option;
        uint32_t kind;
        int32_t hint;
        bool rewritten;
    } cases[] = {
        {1, 0x20000, 1, 0, false},
        {2, 0x20000, 1, 0, false},
        {3, 0x20000, 2, 0, false},
        {3, 0x10000, 1, 0, false},
        {3, 0x20003, 1, 3, true},   // pad 3 is not there
        {3, 0x50000, 1, 0, true},   // unknown kind
        {0, 0x20000, 1, 0, true},
    };
    for (const Case& c : cases) {
        app->m_CurrentState = c.state;
        app->m_SaveSlotHint = 0;
        g_ContinuePointManager.SetVariable(XGameOptions::kControlDevice, c.option);
        app->CreateInputDevice();
        ASSERT_NE(app->GetInputDevice(), nullptr);
        EXPECT_EQ(app->GetInputDevice()->GetKind(), c.kind) << c.state << " " << c.option;
        EXPECT_EQ(app->m_SaveSlotHint, c.hint) << c.state << " " << c.option;
        EXPECT_EQ(app->m_Options.GetValue(XGameOptions::kControlDevice), c.rewritten ? 0x10000u : c.option);
    }
    KWSettingsSection options("TovrelOptions");
    KWString control;
    options.GetString(control, "Control", "");
    EXPECT_STREQ(control.Text(), "01234567-89ab-cdef-0102-030405060708");

    XInputDeviceRef ref{};
    EXPECT_TRUE(app->GetDeviceIdentity(XGameApp::kKeyboardIdentity, ref));
    EXPECT_EQ(ref.m_Kind, 1u);
    EXPECT_EQ(ref.m_Index, 0u);
    uint8_t guid[16] = {};
    EXPECT_TRUE(app->GetDeviceGuid(guid, ref));
    const uint32_t words[4] = {0x01234567, 0xcdef89ab, 0x04030201, 0x08070605};
    EXPECT_EQ(std::memcmp(guid, words, 16), 0);
    guid[0] ^= 1;
    EXPECT_FALSE(app->GetDeviceIdentity(guid, ref));
}

// The input device starts from its device's default table; the option rows replace
// the bindable actions only on the device the control option names, and a row of 0
// keeps the default.
TEST_F(GameAppTest, OptionBindingRowsOverTheDefaultTables)
{
    app->input.pads.Add("Pad", Platform::kPadTypeGamepad);
    ASSERT_TRUE(g_PadInput->Init());
    EXPECT_EQ(XGameApp::GetBindingTable({1, 0}), g_KeyboardDefaultBindings.m_Bindings);
    EXPECT_EQ(XGameApp::GetBindingTable({2, 5}), g_PadDefaultBindings.m_Bindings);
    EXPECT_EQ(XGameApp::GetBindingTable({3, 0}), g_PadDefaultBindings.m_Bindings);
    EXPECT_EQ(XGameApp::GetBindingTable({0, 0}), nullptr);
    EXPECT_EQ(XGameApp::GetBindingTable({4, 0}), nullptr);

    constexpr HashCode kJumpOption = 0x5800001a, kPunchOption = 0x58000019;
    app->m_CurrentState = 3;
    struct Case {
        uint32_t option;
        int32_t jump;
        const XBindingTable& defaults;
        int32_t wantJump;
    } cases[] = {
        {0x10000, 0x1d, g_KeyboardDefaultBindings, 0x1d},
        {0x20000, 0x4000, g_PadDefaultBindings, 0x4000},
        {0x10000, 0, g_KeyboardDefaultBindings, g_KeyboardDefaultBindings.m_Bindings[kActionJump]},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        g_ContinuePointManager.SetVariable(XGameOptions::kControlDevice, c.option);
        g_ContinuePointManager.SetVariable(kJumpOption, uint32_t(c.jump));
        g_ContinuePointManager.SetVariable(kPunchOption, 0);
        app->CreateInputDevice();
        XGameControls* device = app->GetInputDevice();
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->GetKind(), c.option >> 16);
        for (int action = 0; action < XGameControls::kActions; ++action)
            EXPECT_EQ(device->m_Bindings[action], action == kActionJump ? c.wantJump : c.defaults.m_Bindings[action])
                << action;
    }
    // The boot and front-end keyboard ignores rows stored for a pad.
    app->m_CurrentState = 2;
    g_ContinuePointManager.SetVariable(XGameOptions::kControlDevice, 0x20000);
    g_ContinuePointManager.SetVariable(kJumpOption, 0x4000);
    app->CreateInputDevice();
    EXPECT_EQ(app->GetInputDevice()->m_Bindings[kActionJump], g_KeyboardDefaultBindings.m_Bindings[kActionJump]);
}

// Names and kinds of the devices the options offer: the keyboard, pads by their slot
// (with and without force feedback), a slot without a pad and an unknown kind.
TEST_F(GameAppTest, DeviceNamesAndKinds)
{
    app->input.pads.Add("Stick One", Platform::kPadTypeGamepad, true);
    app->input.pads.Add("Stick Two", Platform::kPadTypeGamepad, false);
    ASSERT_TRUE(g_PadInput->Init());
    struct Case {
        XInputDeviceRef ref;
        int32_t kind;
        const char* name;
    } cases[] = {
        {{1, 0}, 2, "!KEYBOARD!"}, {{2, 0}, 1, "Stick One"}, {{2, 1}, 2, "Stick Two"},
        {{2, 5}, 0, "???"},        {{2, 9}, 0, "???"},       {{3, 0}, 0, "???"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ref.m_Kind << " " << c.ref.m_Index);
        EXPECT_EQ(app->GetDeviceKind(c.ref), c.kind);
        KWWideString name;
        name.AppendText("> ");
        app->GetDeviceName(c.ref, name);
        KWWideString want;
        want.AppendText("> ");
        want.AppendText(c.name);
        EXPECT_TRUE(name == want);
    }
    // A pad's identity is its controller's identifier (here its first byte is the pad's
    // place + 1) and leads back to its slot; a slot without a pad and another kind have
    // none.
    for (uint16_t pad : {0, 1}) {
        SCOPED_TRACE(pad);
        uint8_t guid[16] = {};
        ASSERT_TRUE(app->GetDeviceGuid(guid, {2, pad}));
        uint8_t want[16] = {uint8_t(pad + 1)};
        EXPECT_EQ(std::memcmp(guid, want, 16), 0);
        XInputDeviceRef ref{};
        ASSERT_TRUE(app->GetDeviceIdentity(want, ref));
        EXPECT_EQ(ref.m_Kind, 2u);
        EXPECT_EQ(ref.m_Index, pad);
    }
    for (const XInputDeviceRef ref : {XInputDeviceRef{2, 5}, XInputDeviceRef{3, 0}, XInputDeviceRef{0, 0}}) {
        uint8_t guid[16] = {};
        EXPECT_FALSE(app->GetDeviceGuid(guid, ref)) << ref.m_Kind << " " << ref.m_Index;
    }
    const uint8_t unknown[16] = {7};
    XInputDeviceRef ref{9, 9};
    EXPECT_FALSE(app->GetDeviceIdentity(unknown, ref));
    // Without pad input no pad slot has a kind or an identity.
    KWPadInput* const pads = g_PadInput;
    g_PadInput = nullptr;
    uint8_t guid[16] = {};
    EXPECT_FALSE(app->GetDeviceGuid(guid, {2, 0}));
    EXPECT_FALSE(app->GetDeviceIdentity(unknown, ref));
    EXPECT_EQ(app->GetDeviceKind({2, 0}), 0);
    g_PadInput = pads;
}

// ---- Language and texts --------------------------------------------------------

TEST_F(GameAppTest, LanguageWithoutFilesTakesEntryZeroAndMountsOnce)
{
    app->SelectLanguage();
    EXPECT_EQ(app->m_LanguageIndex, 0);
    EXPECT_EQ(app->m_LanguageTextId, 0x040002c3);
    EXPECT_EQ(app->m_LanguageSubFile, 0x08000004u);
    app->SelectLanguage();
    int mounts = 0;
    for (int i = 0; i < g_LoadQueue->m_Indexes.GetCount(); ++i)
        mounts += g_LoadQueue->m_Indexes[i]->m_Descriptor.m_Path == KWString("FListEng.bin");
    EXPECT_EQ(mounts, 1);

    // Applying a language takes the entry of that index, wherever it stands in the list;
    // an index the list lacks takes its first entry.
    GrowableArray<XGameLanguage> list;
    list.Add(XGameLanguage::Make(0, "A", "TA.bin", nullptr, 0, 0x04000100, 0x08000100));
    list.Add(XGameLanguage::Make(6, "B", "TB.bin", nullptr, 0, 0x04000106, 0x08000106));
    const std::pair<uint32_t, uint32_t> picks[] = {{6, 0x04000106}, {0, 0x04000100}, {9, 0x04000100}};
    for (const auto& [index, textId] : picks) {
        app->ApplyLanguage(list, index);
        EXPECT_EQ(app->m_LanguageTextId, int32_t(textId)) << index;
        EXPECT_EQ(app->m_LanguageIndex, index == 6 ? 6 : 0) << index;
    }
    // An entry without an index file mounts none; without a load queue the language is
    // still taken, with nothing mounted.
    const int indexes = g_LoadQueue->m_Indexes.GetCount();
    app->ApplyLanguage(list, 6);
    EXPECT_EQ(g_LoadQueue->m_Indexes.GetCount(), indexes);
    list.Add(XGameLanguage::Make(7, "C", "TC.bin", "FListC.bin", 0, 0x04000107, 0x08000107));
    KWLoadQueue* const queue = g_LoadQueue;
    g_LoadQueue = nullptr;
    app->ApplyLanguage(list, 7);
    g_LoadQueue = queue;
    EXPECT_EQ(app->m_LanguageTextId, 0x04000107);
    EXPECT_EQ(g_LoadQueue->m_Indexes.GetCount(), indexes);
}

TEST_F(GameAppTest, TextHandlesAndFallbacks)
{
    // Texts found through a bound handle are the handle tests' part; here the routing
    // by id type and the fallback text.
    XGeoFileHandle main, h22, h49;
    app->m_pTextHandle = &main;
    app->m_pTextHandle22 = &h22;
    app->m_pTextHandle49 = &h49;
    EXPECT_EQ(app->GetTextHandle(0), nullptr);
    EXPECT_EQ(app->GetTextHandle(-1), nullptr);
    EXPECT_EQ(app->GetTextHandle(0x49000005), &h49);
    EXPECT_EQ(app->GetTextHandle(0x22000005), &h22);
    EXPECT_EQ(app->GetTextHandle(0x45000005), &main);

    KWWideString s;
    s.AssignText(">");
    EXPECT_FALSE(app->GetText(0x45000002, s, "!X"));  // an unbound handle has no text
    EXPECT_EQ(std::u16string(s.Data()), u">!X");
    app->m_pTextHandle = nullptr;
    EXPECT_FALSE(app->GetText(0x45000001, s, nullptr));
    EXPECT_EQ(std::u16string(s.Data()), u">!X");
    app->m_pTextHandle22 = app->m_pTextHandle49 = nullptr;
}

// ---- Video codes -----------------------------------------------------------------

TEST(XGameDisplay, VideoModeCodes)
{
    struct Case {
        int32_t code;
        uint16_t width, height;
        int32_t depth;
        bool fullScreen;
        float scale;
    } cases[] = {
        {0, 640, 480, 32, false, 1.0f},  {1, 800, 600, 32, false, 1.25f}, {2, 1024, 768, 32, false, 1.6f},
        {3, 640, 480, 16, false, 1.0f},  {5, 1024, 768, 16, false, 1.6f}, {6, 640, 480, 32, true, 1.0f},
        {7, 800, 600, 32, true, 1.25f},  {10, 800, 600, 16, true, 1.25f}, {11, 1024, 768, 16, true, 1.6f},
        {13, 800, 600, 32, false, 1.0f},
        // A negative code (from outside input) reads as the default mode.
        {-1, 640, 480, 32, false, 1.0f}, {-5, 640, 480, 32, false, 1.0f},
    };
    for (const Case& c : cases) {
        KWVideoMode mode;
        int32_t refresh = 0;
        bool full = false;
        XGameDisplay::GetVideoModeParams(c.code, mode, refresh, full);
        EXPECT_EQ(mode.screenWidth, c.width) << c.code;
        EXPECT_EQ(mode.screenHeight, c.height) << c.code;
        EXPECT_EQ(mode.screenBits, 32) << c.code;  // both depths open a 32-bit context
        EXPECT_EQ(XGameDisplay::GetVideoModeDepth(c.code), c.depth) << c.code;
        EXPECT_EQ(full, c.fullScreen) << c.code;
        EXPECT_EQ(refresh, 60);
        EXPECT_FLOAT_EQ(XGameDisplay::GetScreenScale(c.code), c.scale) << c.code;
        if (c.code >= 0 && c.code <= 11) {
            EXPECT_EQ(XGameDisplay::GetVideoModeCode(c.code % 3, c.depth, c.fullScreen), c.code);
        }
    }
    EXPECT_EQ(XGameDisplay::GetVideoModeCode(2, 24, true), 0);
}

// The frame update applies a pending video mode on the real display (offscreen GL):
// the new size and scale, the game view and the extra windows over the whole screen.
TEST_F(GameAppTest, PendingVideoModeIsAppliedOffscreen)
{
    KWDisplay::DeleteInstance();
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    ClearRenderStateCache();
    auto* display = new XGameDisplay();
    KWDisplay::SetInstance(display);
    ASSERT_TRUE(display->Init());
    EXPECT_EQ(display->m_CurrentMode, int32_t(app->m_Options.GetValue(XGameOptions::kVideoMode)));
    EXPECT_EQ(display->m_Mode.screenWidth, 640);
    EXPECT_FLOAT_EQ(display->m_ScreenScale, 1.0f);
    auto* view = new XGameView();
    view->SetRectValues(0, 0, 640, 480);
    display->AddWindow(view);
    // A HUD element's view joins the HUD views (and the display) when it is made.
    auto* element = new XHudScriptWnd();
    XHudScriptView* extra = element->GetWindow();
    ASSERT_NE(extra, nullptr);
    ASSERT_EQ(app->m_ExtraWindows.GetCount(), 1);
    EXPECT_EQ(app->m_ExtraWindows[0], extra);
    extra->SetRectValues(10, 10, 100, 100);
    extra->m_Camera.m_Position = {0, 0, 0, 0};
    app->m_RefreshRate = 0;
    InLevel();

    Frame();  // nothing pending: nothing changes
    EXPECT_EQ(display->m_Mode.screenWidth, 640);
    EXPECT_EQ(app->m_RefreshRate, 0);

    // The scene camera is refreshed for the new size: it hands the display its target.
    view->m_Camera.m_Position = {0, 0, -10, 1};
    view->m_Camera.m_Target = {1, 2, 3, 1};
    display->SetEyeTarget({0, 0, 0, 0});
    display->m_PendingMode = 1;
    Frame();
    EXPECT_EQ(display->m_EyeTarget.y, 2.0f);
    EXPECT_EQ(display->m_CurrentMode, 1);
    EXPECT_EQ(display->m_PendingMode, 1);
    EXPECT_EQ(display->m_Mode.screenWidth, 800);
    EXPECT_EQ(display->m_Mode.screenHeight, 600);
    EXPECT_FLOAT_EQ(display->m_ScreenScale, 1.25f);
    EXPECT_EQ(app->m_RefreshRate, 60);
    for (KWWnd* wnd : {static_cast<KWWnd*>(view), static_cast<KWWnd*>(extra)}) {
        EXPECT_EQ(wnd->m_Rect[0], 0);
        EXPECT_EQ(wnd->m_Rect[1], 0);
        EXPECT_EQ(wnd->m_Rect[2], 800);
        EXPECT_EQ(wnd->m_Rect[3], 600);
    }

    KWDisplay::DeleteInstance();  // the view goes, and its element with it
    EXPECT_EQ(app->m_ExtraWindows.GetCount(), 0);
    ClearRenderStateCache();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    KWDisplay::SetInstance(new StubDisplay());
}

// ---- Movies ----------------------------------------------------------------------

TEST_F(GameAppTest, MoviesEndAtOnceOrPlayOutAndSkip)
{
    TestSupport::TempDir root;
    TestSupport::WriteFile(root / "data/Mov/Intro.avi", "clip");
    app->SetDataRoot(root.Path().string().c_str());
    InLevel();
    ScriptedMovieView view;
    view.framesLeft = 0;  // ends at once (a missing file)
    EXPECT_FALSE(app->PlayMovie("Intro", &view, true));
    EXPECT_TRUE(view.closed);
    EXPECT_EQ(app->GetTopMode(), 0);
    KWViewWnd plain;  // a view without a player
    EXPECT_FALSE(app->PlayMovie("Intro", &plain, true));
    // A window that opens the movie but reports it finished at once, and one that cannot
    // open it while its done flag is still clear: neither plays.
    for (const auto& [framesLeft, openResult] : {std::pair{0, 1}, std::pair{3, 0}}) {
        SCOPED_TRACE(openResult);
        ScriptedMovieView failing;
        failing.framesLeft = framesLeft;
        failing.openResult = openResult;
        EXPECT_FALSE(app->PlayMovie("Intro", &failing, true));
        EXPECT_TRUE(failing.closed);
        EXPECT_EQ(app->GetTopMode(), 0);
        EXPECT_EQ(app->m_pMovieWindow, nullptr);
    }

    // Not skippable: the skip action is ignored; the end pops mode 6.
    app->m_CurrentState = 2;
    app->CreateInputDevice();
    ScriptedMovieView clip;
    g_GameItemEnv.m_MusicLock = 1;
    ASSERT_TRUE(app->PlayMovie("Intro", &clip, false));
    EXPECT_EQ(clip.path, "data\\Mov\\Intro.avi");
    EXPECT_EQ(clip.rect, (std::vector<int32_t>{0, 0, 512, 448}));
    EXPECT_EQ(g_GameItemEnv.m_MusicLock, 0);
    EXPECT_EQ(app->GetTopMode(), 6);
    app->input.keyboard.Hold(0x28);
    Frame();
    EXPECT_EQ(app->GetTopMode(), 6);
    app->input.keyboard.ReleaseAll();
    Frame(2);
    EXPECT_EQ(app->GetTopMode(), 0);
    EXPECT_TRUE(clip.closed);
    EXPECT_EQ(app->m_pMovieWindow, nullptr);

    ScriptedMovieView skippable;
    skippable.framesLeft = -1;
    ASSERT_TRUE(app->PlayMovie("Intro", &skippable, true));
    Frame(2);
    EXPECT_EQ(app->GetTopMode(), 6);
    app->input.keyboard.Hold(0x28);
    Frame();
    EXPECT_EQ(app->GetTopMode(), 0);
}

using TestSupport::MovieDisplay;

// Real clips from the data root's "Mov" folder: a missing one or a name leaving the root
// ends at once; a clip plays through mode 6 to its end; skipping needs a skippable clip.
TEST_F(GameAppTest, MovieClipsPlayFromTheDataFolder)
{
    TestSupport::TempDir root;
    std::string error;
    TestSupport::MovieClipSpec spec;  // 10 pictures at 25 a second
    ASSERT_TRUE(TestSupport::WriteMovieClip(root / "game/data/Mov/Intro.avi", spec, &error)) << error;
    ASSERT_TRUE(TestSupport::WriteMovieClip(root / "Outside.avi", spec, &error)) << error;
    app->SetDataRoot((root / "game").c_str());  // the clip beside it is outside the root
    Platform::FakeClock clock{1000000};
    KWDisplay::DeleteInstance();
    KWDisplay::SetInstance(new MovieDisplay(&clock));
    app->m_CurrentState = 2;
    app->CreateInputDevice();
    KWViewWnd window;

    for (const char* name : {"Missing", "..\\..\\..\\Outside", ""}) {
        SCOPED_TRACE(name);
        g_GameItemEnv.m_MusicLock = 1;
        EXPECT_FALSE(app->PlayMovie(name, &window, true));
        EXPECT_EQ(app->GetTopMode(), 0);
        EXPECT_EQ(window.m_pMovie, nullptr);
        EXPECT_EQ(g_GameItemEnv.m_MusicLock, 1);  // nothing was opened
    }

    // Not skippable: plays to its end whatever the skip key does, then mode 6 goes.
    ASSERT_TRUE(app->PlayMovie("Intro", &window, false));
    EXPECT_EQ(app->GetTopMode(), 6);
    EXPECT_NE(window.m_pMovie, nullptr);
    app->input.keyboard.Hold(0x28);
    int frames = 0;
    for (; frames < 2000 && app->GetTopMode() == 6; ++frames) {
        Frame();
        clock.Advance(clock.Frequency() / 50);
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    app->input.keyboard.ReleaseAll();
    EXPECT_EQ(app->GetTopMode(), 0);
    EXPECT_GE(frames, 20);  // 0.4 s of pictures at 1/50 s a frame
    EXPECT_EQ(window.m_pMovie, nullptr);
    EXPECT_EQ(app->m_pMovieWindow, nullptr);

    // Skippable: the skip key ends it in the frame it is pressed.
    ASSERT_TRUE(app->PlayMovie("Intro", &window, true));
    Frame(3);
    EXPECT_EQ(app->GetTopMode(), 6);
    app->input.keyboard.Hold(0x28);
    Frame();
    EXPECT_EQ(app->GetTopMode(), 0);
    EXPECT_EQ(window.m_pMovie, nullptr);
}

// ---- Quitting, restarting, demo end ------------------------------------------------

TEST_F(GameAppTest, QuitKinds)
{
    struct Case {
        int32_t kind, quit, reason, frontEndReason;
    } cases[] = {
        {0, 1, 0, -1}, {1, 1, 0, -1}, {2, 1, 3, -1}, {3, 1, 2, -1},        {4, 1, 5, -1},
        {5, 1, 5, -1}, {6, 0, 0, 0x04000286}, {7, 0, 0, 0x040002a8}, {8, 0, 0, -1},
    };
    for (const Case& c : cases) {
        app->m_QuitRequest = app->m_ExitReason = 0;
        app->m_FrontEndReason = -1;
        app->m_Loading = 0;
        g_ContinuePointManager.Clear(false);
        g_ContinuePointManager.SetVariable(0x58000001, 3);
        // An element of the HUD, suspended: the return to the front end closes it.
        XHudScriptWnd timer;
        app->m_Hud.m_pTimer = &timer;
        app->m_Hud.m_SuspendedMask = 0x20;
        app->Quit(c.kind);
        EXPECT_EQ(timer.IsClosing(), c.frontEndReason != -1) << c.kind;
        app->m_Hud.m_pTimer = nullptr;
        EXPECT_EQ(app->m_QuitRequest, c.quit) << c.kind;
        EXPECT_EQ(app->m_ExitReason, c.reason) << c.kind;
        EXPECT_EQ(app->m_FrontEndReason, c.frontEndReason) << c.kind;
        if (c.kind == 6) {
            EXPECT_EQ(app->m_Hud.m_SuspendedMask, 0u);
            EXPECT_EQ(app->m_RequestedState, 2);
            EXPECT_EQ(app->m_Loading, 1);
            // A new game: the first level, nothing reached, the entry gone.
            EXPECT_EQ(g_ContinuePointManager.GetVariable(0x58000006, 0), 0x01000012u);
            EXPECT_EQ(g_ContinuePointManager.GetVariable(0x58000001, 0), 0u);
            EXPECT_EQ(app->GetTopMode(), 7);
        }
    }
}

TEST_F(GameAppTest, EndDemoAndRestartFromContinuePoint)
{
    InLevel();
    // The demo end stops the selection sounds of the pause and front-end screens, closes
    // the pause screen and drops the marker element's request.
    app->OpenPauseScreen(0, -1);
    ASSERT_NE(app->m_pPauseWnd, nullptr);
    XMenuScreen frontEnd(&app->m_pFrontEndWnd);
    frontEnd.m_EntityId = 0x04000017;
    app->m_pFrontEndWnd = &frontEnd;
    app->m_Hud.m_MarkerRequested = 1;
    auto* pause = dynamic_cast<XMenuScreen*>(app->m_pPauseWnd);
    ASSERT_NE(pause, nullptr);
    for (XMenuScreen* screen : {pause, &frontEnd}) {
        screen->PlayMenuSound(XMenuScreen::kSelectionSound);
        ASSERT_NE(screen->m_Sound.FindVoice(XMenuScreen::kSelectionSound), nullptr);
    }
    app->EndDemo(true);
    for (XMenuScreen* screen : {pause, &frontEnd})
        EXPECT_EQ(screen->m_Sound.FindVoice(XMenuScreen::kSelectionSound), nullptr);
    EXPECT_TRUE(app->m_pPauseWnd->IsClosing());
    EXPECT_FALSE(frontEnd.IsClosing());
    EXPECT_EQ(app->m_Hud.m_MarkerRequested, 0);
    EXPECT_EQ(app->GetTopMode(), 9);
    EXPECT_EQ(app->m_DemoEndQuits, 1);
    EXPECT_EQ(app->m_Loading, 1);
    EXPECT_EQ(app->m_LoadStep, 35);

    // With a mission trigger the trigger is switched off instead: the running mission
    // ends by time-out and is no longer the current one.
    XTrigger_Mission mission;
    mission.m_Started = mission.m_BriefingShown = mission.m_BriefingDone = 1;
    app->m_pMissionTrigger = &mission;
    app->m_Loading = 0;
    app->RestartFromContinuePoint();
    EXPECT_EQ(mission.m_Started, 0);
    EXPECT_EQ(app->m_pMissionTrigger, nullptr);

    TestSupport::BarePlayer bare;
    XItemHandler_Player& player = *bare.player;
    player.m_CurrentWeaponId = 42;
    g_PlayerHandler = &player;
    app->m_CurrentLevel = 0x01000001;
    g_ContinuePointManager.SetVariable(0x58000001, 2);
    app->RestartFromContinuePoint();
    g_PlayerHandler = nullptr;
    EXPECT_EQ(g_ContinuePointManager.GetVariable(0x58000027, 0), 0x3f800000u);
    EXPECT_EQ(g_ContinuePointManager.GetVariable(0x58000029, 0), 42u);
    EXPECT_EQ(app->m_RequestedLevel, 0x01000001);
    EXPECT_EQ(app->m_RequestedState, 3);
    EXPECT_EQ(app->m_RequestedEntry, 2);
    EXPECT_EQ(app->m_FullLoad, 0);
}

// ---- Continue-point inventory --------------------------------------------------------

TEST_F(GameAppTest, ContinuePointInventoryOnRealTables)
{
    using namespace TestSupport;
    AddPickupDefinition(app->m_DataTable28, 0x47000001, 0x4, 500);  // persistent scrap
    AddPickupDefinition(app->m_DataTable28, 0x47000002, 0x0, 0);
    for (HashCode id : {0x48000001u, 0x48000002u, 0x48000005u, 0x48000007u, 0x48000008u, 0x48000026u})
        AddUpgradeDefinition(app->m_DataTable12, id, id == 0x48000001u ? 0x1 : 0x0);
    AddMissionDefinition(app->m_DataTable16, 0x54000001, 0x47000002);
    AddMissionDefinition(app->m_DataTable16, 0x54000002, 0x47000002);
    TestSupport::BarePlayer bare;
    XItemHandler_Player& player = *bare.player;

    // Stored: scrap and a plain pickup, a kept and a reset upgrade, one active and one
    // completed mission.
    player.m_Pickups.Set(0x47000001, 40);
    player.m_Pickups.Set(0x47000002, 3);
    player.m_Upgrades.Set(0x48000007, 1);
    player.m_Upgrades.Set(0x48000005, 1);
    player.m_Missions.Set(0x54000001, 1);
    player.m_Missions.Set(0x54000002, 2);
    g_PlayerHandler = &player;
    app->SaveInventoryToContinuePoint();
    player.m_Pickups.Clear();
    player.m_Upgrades.Clear();
    player.m_Missions.Clear();

    // A full load at entry 0 of row 2 (upgrades 0x26, 5, 1 and 8): the reset ids go,
    // the row's and 0x48000002 come, and the active mission completes.
    app->m_CurrentLevel = 0x01000071;
    app->m_FullLoad = 1;
    app->m_RequestedEntry = 0;
    app->ApplyContinuePointInventory(&player);
    auto ids = [](const XInventoryTable& t) {
        std::vector<HashCode> out;
        for (int i = 0; i < t.GetRecordCount(); ++i) out.push_back(t.GetRecord(i).m_Id);
        return out;
    };
    EXPECT_EQ(ids(player.m_Upgrades),
              (std::vector<HashCode>{0x48000007, 0x48000026, 0x48000005, 0x48000001, 0x48000008, 0x48000002}));
    EXPECT_EQ(player.m_Pickups.GetCount(0x47000001), 40);
    EXPECT_EQ(player.m_Missions.GetCount(0x54000001), 2);
    ASSERT_NE(g_ContinuePointManager.FindInventoryBlock(2), nullptr);
    EXPECT_EQ(g_ContinuePointManager.FindInventoryBlock(2)->m_Buffer.GetData()[4], 2);  // completed

    // A replayed full load keeps only persistent records; the missions stay as they are.
    app->m_Replay = 1;
    app->m_RequestedEntry = 4;
    player.m_Missions.Set(0x54000002, 3);
    app->ApplyContinuePointInventory(&player);
    g_PlayerHandler = nullptr;
    EXPECT_EQ(ids(player.m_Pickups), std::vector<HashCode>{0x47000001});
    EXPECT_EQ(ids(player.m_Upgrades), std::vector<HashCode>{0x48000001});
    EXPECT_EQ(player.m_Missions.GetCount(0x54000002), 3);
}

// The player's scrap follows the application's keep-scrap developer toggle.
TEST_F(GameAppTest, KeepScrapToggleHoldsThePlayersScrap)
{
    TestSupport::AddPickupDefinition(app->m_DataTable28, 0x47000001, 0x0, 500);
    TestSupport::BarePlayer bare;
    XItemHandler_Player& player = *bare.player;
    ASSERT_EQ(player.m_Pickups.Set(0x47000001, 5), 1);
    app->m_DeveloperToggles[XGameApp::kToggleKeepScrap] = 1;
    player.m_Pickups.Remove(0x47000001, 2);
    EXPECT_EQ(player.m_Pickups.GetCount(0x47000001), 5);
    app->m_DeveloperToggles[XGameApp::kToggleKeepScrap] = 0;
    player.m_Pickups.Remove(0x47000001, 2);
    EXPECT_EQ(player.m_Pickups.GetCount(0x47000001), 3);
}

TEST_F(GameAppTest, MergeFromTakesPersistentInventoryAndKeptOptionsFromTheLiveManager)
{
    using namespace TestSupport;
    AddPickupDefinition(app->m_DataTable28, 0x47000001, 0x4, 500);  // persistent
    AddPickupDefinition(app->m_DataTable28, 0x47000002, 0x0, 0);
    AddUpgradeDefinition(app->m_DataTable12, 0x48000001, 0x1);  // persistent
    AddUpgradeDefinition(app->m_DataTable12, 0x48000007, 0x0);
    TestSupport::BarePlayer bare;
    XItemHandler_Player& player = *bare.player;

    XContinuePointManager live;
    player.m_Pickups.Set(0x47000001, 300);
    player.m_Pickups.Set(0x47000002, 9);
    player.m_Upgrades.Set(0x48000001, 1);
    player.m_Upgrades.Set(0x48000007, 1);
    live.StoreInventoryTable(player.m_Pickups, 0);
    live.StoreInventoryTable(player.m_Upgrades, 1);
    live.SetVariable(0x58000016, 0x20000);  // a kept option
    live.SetVariable(0x58000006, 0x01000071);

    XContinuePointManager stored;
    player.m_Pickups.Clear();
    player.m_Pickups.Set(0x47000001, 50);
    player.m_Pickups.Set(0x47000002, 1);
    stored.StoreInventoryTable(player.m_Pickups, 0);
    XContinuePointBlock upgrades12;  // an upgrade block of another record size
    upgrades12.m_Header[XContinuePointBlock::kTableKey] = 1;
    upgrades12.m_Header[XContinuePointBlock::kRecordSize] = 12;
    upgrades12.m_Header[XContinuePointBlock::kRecordCount] = 1;
    const uint32_t odd[3] = {0x48000007, 1, 0};
    upgrades12.m_Buffer.Append(odd, 12);
    stored.AddInventoryBlock(upgrades12);
    XContinuePointBlock trigger;
    trigger.m_Header[XContinuePointBlock::kKey] = 0x01000012;
    trigger.m_Header[XContinuePointBlock::kType] = 1;
    stored.AddTriggerBlock(trigger);
    stored.SetVariable(0x58000016, 0x10000);
    stored.SetVariable(0x58000006, 0x01000012);

    stored.MergeFrom(live);
    XInventoryItemTable pickups;
    XUpgradeTable upgrades;
    stored.RestoreInventoryTable(pickups, 0);
    stored.RestoreInventoryTable(upgrades, 1);
    EXPECT_EQ(pickups.GetCount(0x47000001), 300);
    EXPECT_EQ(pickups.GetCount(0x47000002), 1);
    ASSERT_EQ(upgrades.GetRecordCount(), 1);
    EXPECT_EQ(upgrades.GetRecord(0).m_Id, 0x48000001u);
    EXPECT_EQ(stored.GetVariable(0x58000016, 0), 0x20000u);
    EXPECT_EQ(stored.GetVariable(0x58000006, 0), 0x01000012u);
    EXPECT_EQ(stored.GetTriggerBlockCount(), 1);
    // The live manager is unchanged.
    XUpgradeTable liveUpgrades;
    live.RestoreInventoryTable(liveUpgrades, 1);
    EXPECT_EQ(liveUpgrades.GetRecordCount(), 2);
}

// ---- HUD style and shake ---------------------------------------------------------

TEST_F(GameAppTest, HealthBarStyleAndShakeNoOps)
{
    // Restyling rebuilds an existing health bar (this one is not the bar's script, so a
    // new one comes; without the HUD file it closes at once) and shows the second bar only
    // for the styles that have one; a suspended bar is closed instead.
    EXPECT_TRUE(app->SetHealthBarStyle(0));
    XHudScriptWnd oldBar;
    app->m_Hud.m_pHealthBar = &oldBar;
    app->m_Hud.m_ExistingMask = 0x1;
    XHudScriptWnd oldSecond;  // style 1 has no second bar: the shown one is let go
    app->m_Hud.m_pSecondHealthBar = &oldSecond;
    EXPECT_TRUE(app->SetHealthBarStyle(1));
    EXPECT_TRUE(oldSecond.IsClosing());
    EXPECT_TRUE(oldBar.IsClosing());
    EXPECT_EQ(oldBar.m_ppOwner, nullptr);
    ASSERT_NE(app->m_Hud.m_pHealthBar, nullptr);
    EXPECT_NE(app->m_Hud.m_pHealthBar, &oldBar);
    EXPECT_TRUE(app->m_Hud.m_pHealthBar->IsClosing());
    EXPECT_EQ(app->m_Hud.m_pSecondHealthBar, nullptr);
    XHudScriptWnd second;
    app->m_Hud.m_pSecondHealthBar = &second;
    app->m_SuspendedHudMask = 0x1001;
    EXPECT_TRUE(app->SetHealthBarStyle(5));
    EXPECT_TRUE(second.IsClosing());
    EXPECT_EQ(second.m_ppOwner, &app->m_Hud.m_pSecondHealthBar);
    app->m_Hud.m_pSecondHealthBar = nullptr;
    g_Display->DeletePendingWindows();

    XItemHandler_Camera camera;
    g_CameraHandler = &camera;
    const XCameraMode* mode = camera.GetCurrentMode();
    app->ShakeCameraAndPad(0, 10, true, true);
    app->ShakeCameraAndPad(4, 0, true, true);
    EXPECT_FALSE(camera.IsShaking());
    app->ShakeCameraAndPad(4, 30, false, true);  // the pad only
    EXPECT_FALSE(camera.IsShaking());
    // Strength s and n frames: n x F / 60 seconds, amplitudes 0.005 s, 0.005 s, 0.1 s.
    for (const float factor : {1.0f, 2.0f}) {
        g_FrameRate.frameFactor = factor;
        app->ShakeCameraAndPad(4, 30, true, false);
        EXPECT_TRUE(camera.IsShaking());
        EXPECT_FLOAT_EQ(mode->m_ShakeDuration, 0.5f * factor);
        EXPECT_FLOAT_EQ(mode->m_ShakeAmplitude[0], 0.02f);
        EXPECT_FLOAT_EQ(mode->m_ShakeAmplitude[1], 0.02f);
        EXPECT_FLOAT_EQ(mode->m_ShakeAmplitude[2], 0.4f);
        EXPECT_EQ(mode->m_ShakeAmplitude[3], 0.0f);
    }
    g_FrameRate.frameFactor = 1.0f;
    g_CameraHandler = nullptr;
}

// ---- Start-up ----------------------------------------------------------------------

// The game application through the shell's Run, on a device-less display.
class RunApp : public apptest::AppTestPlatform, public XTovrelApp {
public:
    RunApp() { Attach(*this); }
    bool CreateDisplay() override
    {
        displayModeAtCreation = int32_t(m_Options.GetValue(XGameOptions::kVideoMode));
        optionsBeforeDisplay = m_Options.m_Nodes.GetCount() > 0;
        KWDisplay::SetInstance(new StubDisplay());
        g_Display->m_Mode = KWDisplay::DefaultMode();
        return true;
    }
    void UpdateGame() override
    {
        XTovrelApp::UpdateGame();
        if (onFrame) onFrame();
    }
    int32_t displayModeAtCreation = -1;
    uint8_t optionsBeforeDisplay = 0;
    std::function<void()> onFrame;
};

TEST(XTovrelAppStartup, InitGameStepsAndBootRequest)
{
    g_AnimCache.Shutdown();  // start-up sizes the cache only when none exists
    g_RenderPassFlags = 0;   // no drawing pass under way, as at program start
    RunApp app;
    app.m_Args = {"Tovrel"};
    app.events.Idle(2, app.clock.Frequency() / 30);
    bool checked = false;
    app.onFrame = [&] {
        if (checked) return;
        checked = true;
        ASSERT_NE(XGameView::GetCurrent(), nullptr);
        ASSERT_NE(XGameView::GetCurrent()->m_pParticles, nullptr);
        EXPECT_NE(XGameView::GetCurrent()->m_pParticles->FindFactory(0x17000001), nullptr);
        EXPECT_EQ(XGameView::GetCurrent()->m_ClearColour, 0x80000000u);
        EXPECT_EQ(XGameView::GetCurrent()->m_Flags, 0x0014201fu);
        EXPECT_EQ(XGameView::GetCurrent()->m_Rect[2], 640);
        bool onDisplay = false;  // the view is one of the display's windows
        for (KWListNode* n = g_Display->m_Windows.m_pFirst; n; n = n->m_pNext)
            onDisplay = onDisplay || KWWnd::FromListNode(n) == XGameView::GetCurrent();
        EXPECT_TRUE(onDisplay);
        // The animation cache start-up sized (the engine's shutdown frees it).
        EXPECT_EQ(g_AnimCache.SlotCount(), 1024u);
        EXPECT_EQ(g_AnimCache.DataSize(), 0xA00000u);
        EXPECT_EQ(g_AnimCache.SubcacheSize(), 0x200000u);
    };
    g_GameItemEnv.m_PathManager.Destroy();
    EXPECT_EQ(app.Run(), 0);
    EXPECT_TRUE(checked);
    EXPECT_EQ(g_RenderPassFlags, 0u);  // the frames' window draws gave the pass word back
    EXPECT_EQ(app.optionsBeforeDisplay, 1);
    // The shutdown left no HUD element.
    EXPECT_EQ(app.m_Hud.UpdateElementMask(), 0u);
    // The world's global data made the path manager's six lists.
    for (int i = 0; i < XPathManager::kListCount; ++i) EXPECT_NE(g_GameItemEnv.m_PathManager.GetList(i), nullptr);
    // The save manager gave the storage its dialog, configuration and path.
    EXPECT_EQ(g_MemCard.m_pDialogClass, &XTovrelMemcardDialog::s_Class);
    EXPECT_EQ(g_MemCard.m_Config.m_SlotCount, 3u);
    EXPECT_EQ(g_MemCard.m_Config.m_SlotSizes[2], 51204u);
    EXPECT_EQ(g_MemCard.m_Config.m_SlotSizes[3], 0u);
    EXPECT_STREQ(g_MemCard.m_Config.m_FolderName, "TovrelDemo");
    EXPECT_STREQ(g_MemCard.m_Config.m_SecondName, "TovrelDemo");
    EXPECT_EQ(g_MemCard.FolderPath(), app.m_UserDataPath + "/TovrelDemo");
    EXPECT_EQ(app.m_StepGateEnabled, 1);
    EXPECT_EQ(app.m_CurrentState, 1);  // the boot request (1, -1, 0, forced)
    EXPECT_EQ(app.m_RequestedState, 1);
    EXPECT_EQ(app.m_RequestedLevel, -1);
    EXPECT_EQ(app.m_RequestedEntry, 0);
    EXPECT_EQ(app.m_FullLoad, 1);
    EXPECT_EQ(app.m_EscQuits, 0);
}

TEST(XTovrelAppStartup, ViewerWordAndRestartWords)
{
    g_RenderPassFlags = 0;  // no drawing pass under way, as at program start
    RunApp app;
    app.m_Args = {"Tovrel", "viewer", "x"};
    app.events.Idle(3, app.clock.Frequency() / 30);
    bool checked = false;
    app.onFrame = [&] {
        if (checked) return;
        checked = true;
        EXPECT_EQ(XGameView::GetCurrent(), nullptr);
        // The viewer's "Game" command drops the word and restarts.
        XGameViewer* viewer = nullptr;
        KWViewWnd* backdrop = nullptr;
        for (KWListNode* n = g_Display->m_Windows.m_pFirst; n; n = n->m_pNext) {
            KWWnd* w = KWWnd::FromListNode(n);
            if (auto* v = dynamic_cast<XGameViewer*>(w))
                viewer = v;
            else if (auto* b = dynamic_cast<KWViewWnd*>(w); b && !backdrop)
                backdrop = b;
        }
        ASSERT_NE(viewer, nullptr);
        // The layout: a grey backdrop over the 640 x 480 screen, the viewer below its
        // top 16 lines, each with its origin at its centre.
        ASSERT_NE(backdrop, nullptr);
        EXPECT_EQ(backdrop->m_Flags & 0x2002u, 0x2002u);
        EXPECT_EQ(backdrop->m_ClearColour, 0x80404040u);
        EXPECT_EQ(std::vector<int32_t>(backdrop->m_Rect, backdrop->m_Rect + 4), (std::vector<int32_t>{0, 0, 640, 480}));
        EXPECT_EQ(backdrop->m_Origin[0], 320.0f);
        EXPECT_EQ(backdrop->m_Origin[1], 240.0f);
        EXPECT_EQ(viewer->m_ClearColour, 0x80404040u);
        EXPECT_EQ(std::vector<int32_t>(viewer->m_Rect, viewer->m_Rect + 4), (std::vector<int32_t>{0, 16, 640, 464}));
        EXPECT_EQ(viewer->m_Origin[0], 320.0f);
        EXPECT_EQ(viewer->m_Origin[1], 232.0f);
        viewer->OnMenuCommand(XGameViewer::kCmdGame);
        EXPECT_EQ(app.m_QuitRequest, 2);
    };
    app.Run();
    EXPECT_TRUE(checked);
    EXPECT_EQ(g_RenderPassFlags, 0u);
    EXPECT_EQ(app.m_RequestedState, 0);
    ASSERT_EQ(app.services.relaunches.size(), 1u);
    EXPECT_EQ(app.services.relaunches[0], (std::vector<std::string>{"Tovrel", "x"}));
}

// The load lists never release the boot, loading and demo exit screens' files, nor the
// HUD fonts' file that the loading screen draws its text in; any other file may go.
TEST(XTovrelAppFiles, ScreenAndFontFilesAreNeverReleased)
{
    XTovrelApp app;
    for (auto [code, releasable] :
         {std::pair{HashCode(0x010000d9), false}, {HashCode(0x010000d8), false}, {HashCode(0x010000d7), false},
          {HashCode(0x01000042), false}, {HashCode(0x010000d6), true}, {HashCode(0x010000da), true},
          {HashCode(0x01000006), true}, {HashCode(0x01000001), true}, {HashCode(0x01000043), true}})
        EXPECT_EQ(app.CanUnloadGeoFile(code), releasable) << std::hex << code;
}

TEST(XTovrelAppStartup, StartupErrorBoxes)
{
    apptest::Log log;
    apptest::FakeServices services(&log);
    XTovrelApp app;
    app.m_Services = &services;
    for (int code : {0, 1, 2}) app.ShowStartupError(code);
    EXPECT_EQ(log, (Log{"Message[Tovrel]:Tovrel requires DirectX ", "Message[Tovrel]:Tovrel must be run in 16"}));
    EXPECT_STREQ(XTovrelApp::StartupErrorText(1, 1036), "Tovrel nécessite une profondeur de couleurs 16 ou 32 bits.");
    EXPECT_EQ(XTovrelApp::StartupErrorText(0, 9999), XTovrelApp::StartupErrorText(0, 1033));

    // Each language's pair of texts; an unknown language gets the English ones and an
    // unknown code none.
    struct Row {
        uint32_t language;
        const char* graphics;
        const char* colour;
    };
    const char* const english[2] = {
        "Tovrel requires DirectX 9.0c or greater to run.\n\n"
        "Please install the version of DirectX from the Tovrel install disc and try again.",
        "Tovrel must be run in 16bit or 32bit colour mode."};
    const Row rows[] = {
        {1033, english[0], english[1]},
        {1036,
         "Tovrel nécessite DirectX 9.0c ou plus récent pour fonctionner.\n\n"
         "Installez la version de DirectX fournie sur le disque d'installation de Tovrel et réessayez.",
         "Tovrel nécessite une profondeur de couleurs 16 ou 32 bits."},
        {1034,
         "Para ejecutar Tovrel necesita DirectX 9.0c o una versión superior.\n\n"
         "Instale la versión de DirectX que aparece en el disco de instalación de Tovrel e inténtelo de nuevo.",
         "Tovrel debe ejecutarse con un modo de color de 16 bit o 32 bit."},
        {1031,
         "Tovrel benötigt DirectX 9.0c oder neuer.\n\n"
         "Bitte die DirectX-Version von der Tovrel-Installations-CD installieren und erneut versuchen.",
         "Tovrel muss im 16-Bit- oder 32-Bit-Farbmodus ausgeführt werden."},
        {1040,
         "Per giocare a Tovrel è necessario DirectX9c o successivo.\n\n"
         "Installare la versione di DirectX contenuta nel disco di installazione di Tovrel e riprovare.",
         "Tovrel deve essere avviato in modalità colore a 16bit o 32 bit."},
        {1041, english[0], english[1]},
        {0, english[0], english[1]},
    };
    for (const Row& row : rows) {
        EXPECT_STREQ(XTovrelApp::StartupErrorText(0, row.language), row.graphics) << row.language;
        EXPECT_STREQ(XTovrelApp::StartupErrorText(1, row.language), row.colour) << row.language;
        EXPECT_EQ(XTovrelApp::StartupErrorText(2, row.language), nullptr) << row.language;
        EXPECT_EQ(XTovrelApp::StartupErrorText(-1, row.language), nullptr) << row.language;
    }
}

}  // namespace
