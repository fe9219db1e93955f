// The whole program on the headless flow harness: the boot reaching the front end on
// a written data set, a level change whose file arrives late, the fatal data error with
// its exit code, a start in a folder without data, the game view's fades around the
// demo exit, and a developer save in a level loaded back from the front end.
#include "Code/Game/app/XBinaryBuffer.h"
#include "Code/Game/app/XContinuePointManager.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/view/XGameView.h"
#include "Code/Game/app/XInventoryItemTable.h"
#include "Code/Game/app/XMemcardTovrelSave.h"
#include "Code/Game/app/XSaveGameManager.h"
#include "Code/Game/app/XSaveLoadScreen.h"
#include "Code/Game/app/XUpgradeTable.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/core/KWCrc32.h"
#include "Kordwell/pc/PCMemCard.h"
#include "tests/support/TempDir.h"
#include "tests/support/engine/FlowHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using TestSupport::FlowHarness;
using TestSupport::GameDataSet;

namespace {

std::vector<int32_t> Range(int32_t a, int32_t b)
{
    std::vector<int32_t> out;
    for (int32_t s = a; s <= b; ++s) out.push_back(s);
    return out;
}

int Messages(const FlowHarness& h)
{
    return int(std::count_if(h.app.log.begin(), h.app.log.end(),
                             [](const std::string& l) { return l.rfind("Message[Tovrel]", 0) == 0; }));
}

// Boots to the front end; the boot screen's ten seconds pass on the clock at step 32.
void Boot(FlowHarness& h)
{
    h.SetLocalTime(7, 0, 0);
    for (int i = 0; i < 2000 && h.app.m_Loading && !h.app.m_QuitRequest; ++i) {
        if (h.app.m_LoadStep == 32) h.SetLocalTime(7, 0, 10);
        h.Frame();
    }
}

}  // namespace

TEST(LevelFlowHarness, BootReachesTheFrontEnd)
{
    FlowHarness h;
    ASSERT_TRUE(h.Start());
    Boot(h);
    ASSERT_EQ(h.app.m_Loading, 0);
    std::vector<int32_t> want = {1, 2, 6, 7};
    for (int32_t s : Range(11, 34)) want.push_back(s);
    EXPECT_EQ(h.Steps(), want);
    EXPECT_EQ(h.app.m_CurrentState, 2);
    EXPECT_EQ(h.app.m_CurrentLevel, int32_t(GameDataSet::kFrontEndLevel));
    EXPECT_EQ(h.records.back().maps, 1);
    EXPECT_TRUE(h.records.back().mapFilesLoaded);
    EXPECT_TRUE(h.records.back().modes.empty());
    // The world runs once the front end is entered.
    h.Frame(2);
    EXPECT_EQ(h.records.back().worldRuns, 1);
    EXPECT_GT(g_GameItemEnv.m_WorldTime, 0.0f);
    EXPECT_EQ(h.Finish(), 0);
    EXPECT_EQ(Messages(h), 0);
}

TEST(LevelFlowHarness, LevelChangeAddsTheMapOnlyOnceItsFileHasArrived)
{
    FlowHarness h;
    ASSERT_TRUE(h.Start());
    Boot(h);
    h.records.clear();
    h.app.RequestLevelChange(3, GameDataSet::kTestLevel, 0, true);
    // The frame's pump is left out well past the world-building step (the steps' own
    // synchronous requests still move the queue).
    h.SkipPump(40);
    ASSERT_TRUE(h.RunChange());
    EXPECT_EQ(h.Steps(), Range(8, 34));
    std::vector<std::pair<HashCode, uint32_t>> added;
    for (const FlowHarness::FrameRecord& r : h.records) {
        EXPECT_TRUE(r.mapFilesLoaded);
        EXPECT_LE(r.maps, 1);
        added.insert(added.end(), r.mapsAdded.begin(), r.mapsAdded.end());
    }
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].first, GameDataSet::kTestLevel);
    EXPECT_EQ(h.app.m_CurrentState, 3);
    EXPECT_EQ(h.app.m_CurrentLevel, int32_t(GameDataSet::kTestLevel));
    EXPECT_EQ(h.records.back().maps, 1);
    EXPECT_EQ(g_FrameRate.maxRate, 60u);
    EXPECT_EQ(g_FrameRate.minRate, 30u);
    EXPECT_EQ(h.Finish(), 0);
}

TEST(LevelFlowHarness, MissingLevelFileOrMapIsOneFatalReportAndExitCodeOne)
{
    for (GameDataSet::Variant variant : {GameDataSet::kNoTestLevelFile, GameDataSet::kTestLevelWithoutMap}) {
        SCOPED_TRACE(int(variant));
        FlowHarness h(variant);
        ASSERT_TRUE(h.Start());
        Boot(h);
        ASSERT_EQ(h.app.m_Loading, 0) << h.app.m_LoadStep << " " << h.app.m_StepBusy << " " << h.records.size();
        const size_t booted = h.records.size();
        h.app.RequestLevelChange(3, GameDataSet::kTestLevel, 0, true);
        EXPECT_FALSE(h.RunChange());
        h.Frame(3);
        EXPECT_EQ(h.app.m_QuitRequest, 1);
        EXPECT_EQ(Messages(h), 1);
        for (const FlowHarness::FrameRecord& r : h.records) EXPECT_TRUE(r.mapFilesLoaded);
        for (size_t i = booted; i < h.records.size(); ++i) EXPECT_TRUE(h.records[i].mapsAdded.empty()) << i;
        EXPECT_EQ(h.Finish(), 1);
    }
}

TEST(LevelFlowHarness, FlagsEachChangeOfLevelStateSetsAndClears)
{
    FlowHarness h;
    ASSERT_TRUE(h.Start());
    Boot(h);
    XGameView* view = XGameView::GetCurrent();
    ASSERT_NE(view, nullptr);
    struct Case {
        const char* name;
        int32_t state;
        HashCode level;
        bool force;
        uint8_t fullLoad;
        uint8_t replayAfter;  // with the replay flag set before the change
        uint8_t snapAfter;    // the view's projector snap, cleared before the change
    } cases[] = {
        {"front end to a level", 3, GameDataSet::kTestLevel, false, 1, 1, 1},
        {"reload", 3, GameDataSet::kTestLevel, false, 0, 1, 1},
        {"forced reload", 3, GameDataSet::kTestLevel, true, 1, 1, 1},
        {"same level, other state", 2, GameDataSet::kTestLevel, false, 1, 0, 0},
        {"front end again", 2, GameDataSet::kFrontEndLevel, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        h.app.m_Replay = 1;
        view->m_ProjectorSnap = 0;
        view->m_EffectFlags = XGameView::kEffectHeatHaze | XGameView::kEffectRipple;
        h.app.RequestLevelChange(c.state, c.level, 0, c.force);
        EXPECT_EQ(h.app.m_FullLoad, c.fullLoad);
        ASSERT_TRUE(h.RunChange());
        EXPECT_EQ(h.app.m_Replay, c.replayAfter);  // cleared on entering the front end
        EXPECT_EQ(view->m_ProjectorSnap, c.snapAfter);
        // Freeing the level switched both screen effects off.
        EXPECT_EQ(view->m_EffectFlags & (XGameView::kEffectHeatHaze | XGameView::kEffectRipple), 0);
    }
    EXPECT_EQ(h.Finish(), 0);
}

TEST(LevelFlowHarness, WithoutDataTheBootEndsWithTheDataError)
{
    FlowHarness h(GameDataSet::kBase, false);
    ASSERT_TRUE(h.Start());
    for (int i = 0; i < 20 && !h.app.m_QuitRequest; ++i) h.Frame();
    EXPECT_EQ(h.app.m_QuitRequest, 1);
    EXPECT_EQ(Messages(h), 1);
    EXPECT_EQ(h.Finish(), 1);
}

TEST(LevelFlowHarness, DemoExitFadesTheViewOutFirstAndFreeingTheLevelClearsTheFade)
{
    FlowHarness h;
    ASSERT_TRUE(h.Start());
    Boot(h);
    h.app.RequestLevelChange(3, GameDataSet::kTestLevel, 0, true);
    ASSERT_TRUE(h.RunChange());
    XGameView* view = XGameView::GetCurrent();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->m_FadeMode, XGameView::kFadeNone);
    h.app.EndDemo(false);
    int at35 = 0;
    for (int i = 0; i < 200 && h.app.m_Loading && h.app.m_LoadStep <= 35; ++i) {
        at35 += h.app.m_LoadStep == 35;
        h.Frame();
    }
    // Thirty frames of fade-out before the demo exit screen's step is done.
    EXPECT_GE(at35, 30);
    EXPECT_LT(at35, 40);
    EXPECT_EQ(view->m_FadeMode, XGameView::kFadeOut);
    EXPECT_EQ(view->m_FadeValue, 0.0f);
    // Back to the front end: freeing the level clears the fade.
    for (int i = 0; i < 2000 && h.app.m_Loading && !h.app.m_QuitRequest; ++i) {
        if (h.app.m_LoadStep == 32) h.SetLocalTime(7, 30, 0);
        h.Frame();
    }
    ASSERT_EQ(h.app.m_Loading, 0);
    EXPECT_EQ(h.app.m_CurrentState, 2);
    EXPECT_EQ(view->m_FadeMode, XGameView::kFadeNone);
    EXPECT_EQ(view->m_FadeValue, 1.0f);
    EXPECT_EQ(h.Finish(), 0);
}

TEST(LevelFlowHarness, DemoExitFromTheFrontEndOverAHeldFadeEndsClear)
{
    // A view held black (4), holding before a fade-in (7) or idle (8) no longer keeps
    // the demo exit's first step waiting, and the front end it returns to is clear.
    for (uint8_t mode : {XGameView::kFadeBlack, XGameView::kFadeHoldBlack, XGameView::kFadeIdle}) {
        SCOPED_TRACE(int(mode));
        FlowHarness h;
        ASSERT_TRUE(h.Start());
        Boot(h);
        XGameView* view = XGameView::GetCurrent();
        ASSERT_NE(view, nullptr);
        view->StartFade(mode, 30, false);
        h.Frame();
        h.records.clear();
        h.app.EndDemo(false);
        for (int i = 0; i < 3000 && !h.app.m_QuitRequest; ++i) {
            if (h.app.m_LoadStep == 32) h.SetLocalTime(8, 0, 0);
            h.Frame();
            if (!h.app.m_Loading) break;
        }
        ASSERT_EQ(h.app.m_Loading, 0) << h.app.m_LoadStep;
        std::vector<int32_t> want = {35, 36, 37};
        for (int32_t s : Range(8, 34)) want.push_back(s);
        EXPECT_EQ(h.Steps(), want);
        EXPECT_EQ(h.app.m_CurrentState, 2);
        EXPECT_EQ(view->m_FadeMode, XGameView::kFadeNone);
        EXPECT_EQ(view->m_FadeValue, 1.0f);
        EXPECT_EQ(h.Finish(), 0);
    }
}

TEST(LevelFlowHarness, AltF4EndsTheProgramNormally)
{
    FlowHarness h;
    ASSERT_TRUE(h.Start());
    Boot(h);
    h.HoldKey(226);
    h.HoldKey(61);
    h.Frame(2);
    EXPECT_EQ(h.app.m_QuitRequest, 1);
    EXPECT_EQ(h.Finish(), 0);
}

// The developer "Level" command into a level, a continue point set there, the developer
// save (command 15, slot A chosen on the message screen) stepped by the frame update,
// then a cleared live game, the front end's storage check and the slot's load: the
// level is entered at the saved entry with the saved continue point, variables and
// blocks alike.
TEST(LevelFlowHarness, DeveloperSaveInALevelLoadsBackFromTheFrontEnd)
{
    FlowHarness h;
    ASSERT_TRUE(h.Start());
    // The save manager is a static: flows and slots left by earlier tests go.
    XSaveGameManager* mgr = g_SaveGameManager;
    mgr->ReleaseSlotImages();
    for (int32_t& c : mgr->m_Counters) c = 0;
    mgr->m_LastUsedSlot = -1;
    std::filesystem::remove_all(g_MemCard.FolderPath());
    // Frames until the level change or the pending save ends, the front end's screen
    // clock passing; the message screen takes slot A when asked.
    auto answerSlotA = [] {
        if (XSaveLoadScreen* s = XSaveLoadScreen::s_pCurrent; s && s->m_Chosen == 0) s->OnMenuEvent(0x4600001a, 37);
    };
    auto runFrames = [&](const std::function<bool()>& running) {
        for (int i = 0; i < 2000 && running() && !h.app.m_QuitRequest; ++i) {
            if (h.app.m_LoadStep == 32) h.SetLocalTime(7, 0, 10);
            h.Frame();
            answerSlotA();
        }
        return !running();
    };
    auto drive = [&](const std::function<int32_t(uint8_t&, bool)>& flow) {
        uint8_t busy = 0;
        flow(busy, true);
        for (int i = 0; i < 400; ++i) {
            h.Frame();
            if (const int32_t r = flow(busy, false)) return r;
            answerSlotA();
        }
        return -1;
    };

    Boot(h);
    ASSERT_EQ(h.app.m_CurrentState, XGameApp::kStateFrontEnd);
    EXPECT_EQ(drive([&](uint8_t& b, bool r) { return mgr->RunCheckDevice(b, r); }), 1);
    XGameView* view = XGameView::GetCurrent();
    ASSERT_NE(view, nullptr);
    view->OnDeveloperMenuCommand(int32_t(GameDataSet::kTestLevel));
    ASSERT_TRUE(runFrames([&] { return h.app.m_Loading != 0; }));
    ASSERT_EQ(h.app.m_CurrentState, XGameApp::kStateLevel);
    ASSERT_EQ(h.app.m_CurrentLevel, int32_t(GameDataSet::kTestLevel));

    // The level's continue point: its level and entry, a variable and two inventory blocks.
    g_ContinuePointManager.SetVariable(0x58000006, GameDataSet::kTestLevel);
    g_ContinuePointManager.SetVariable(0x58000001, 2);
    g_ContinuePointManager.SetVariable(0x58000050, 1234);
    XInventoryItemTable pickups;
    XUpgradeTable upgrades;
    const XInventoryStatus held[2] = {{0x47000001, 321}, {0x48000007, 1}};
    XBinaryBuffer records;
    records.Append(&held[0], 8);
    records.SetReadPosition(0);
    pickups.ReadRecords(records, 1);
    records.Reset(true);
    records.Append(&held[1], 8);
    records.SetReadPosition(0);
    upgrades.ReadRecords(records, 1);
    g_ContinuePointManager.StoreInventoryTable(pickups, 0);
    g_ContinuePointManager.StoreInventoryTable(upgrades, 1);

    // The developer save: the frame update steps it to the end.
    view->OnDeveloperMenuCommand(15);
    ASSERT_EQ(h.app.m_SavePending, 1);
    ASSERT_TRUE(runFrames([&] { return h.app.m_SavePending != 0; }));
    EXPECT_EQ(mgr->m_LastUsedSlot, 0);
    XBinaryBuffer saved;
    g_ContinuePointManager.WriteContinuePoint(saved);
    const std::string stream(reinterpret_cast<const char*>(saved.GetData()), size_t(saved.GetSize()));
    EXPECT_EQ(g_ContinuePointManager.GetTriggerBlockCount(), 1);  // the gathered level state
    // DATA0: the tag, the stream, and the CRC-32 of the image.
    const std::string file = TestSupport::ReadFile(g_MemCard.SlotPath(0));
    ASSERT_EQ(file.size(), 51208u);
    uint32_t word = 0;
    std::memcpy(&word, file.data(), 4);
    EXPECT_EQ(word, XMemcardTovrelSave::kTag);
    EXPECT_EQ(file.compare(4, stream.size(), stream), 0);
    std::memcpy(&word, file.data() + 51204, 4);
    EXPECT_EQ(word, Crc32(file.data(), 51204));

    // A cleared live game, the front end, then the slot's load.
    g_ContinuePointManager.Clear(false);
    h.app.RequestLevelChange(XGameApp::kStateFrontEnd, GameDataSet::kFrontEndLevel, 0, true);
    ASSERT_TRUE(runFrames([&] { return h.app.m_Loading != 0; }));
    ASSERT_EQ(h.app.m_CurrentState, XGameApp::kStateFrontEnd);
    // The front end's load menu checks the storage (scanning the slots) first.
    EXPECT_EQ(drive([&](uint8_t& b, bool r) { return mgr->RunCheckDevice(b, r); }), 1);
    ASSERT_EQ(mgr->m_SlotStatus[0], XMemcardGameSave::kStatusValid);
    EXPECT_EQ(drive([&](uint8_t& b, bool r) { return mgr->RunLoadGame(0, b, r); }), 1);
    ASSERT_TRUE(static_cast<XMemcardTovrelSave*>(mgr->m_pWorkImage)->ApplyLoad(true, -1));
    EXPECT_EQ(h.app.m_RequestedEntry, 2);
    ASSERT_TRUE(runFrames([&] { return h.app.m_Loading != 0; }));
    EXPECT_EQ(h.app.m_CurrentState, XGameApp::kStateLevel);
    EXPECT_EQ(h.app.m_CurrentLevel, int32_t(GameDataSet::kTestLevel));
    XBinaryBuffer loaded;
    g_ContinuePointManager.WriteContinuePoint(loaded);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(loaded.GetData()), size_t(loaded.GetSize())), stream);
    mgr->ReleaseSlotImages();
    EXPECT_EQ(h.Finish(), 0);
}
