// The level change state machine on a small data set served through the load queue:
// the boot flow and its screen clock, a level change with the map added once its file
// has loaded, requests during a change, reloads, and the fatal data error; what the
// steps ask of the save manager, the world's ambient audio, the camera, the controls
// and the level-start trigger.
#include "Code/Game/app/XContinuePointManager.h"
#include "Code/Game/app/XCurrentLevel.h"
#include "Code/Game/app/XExplosionTables.h"
#include "Code/Game/app/XGameControls.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XPath.h"
#include "Code/Game/player/XItemHandler_Camera.h"
#include "Code/Game/app/XLoadingScreen.h"
#include "Code/Game/hud/XHudFontRef.h"
#include "Code/Game/hud/XHudConfigInput.h"
#include "Code/Game/hud/XHudScriptView.h"
#include "Code/Game/app/XRandomSoundSequence.h"
#include "Code/Game/items/XTrigger.h"
#include "Code/Game/items/XTriggerManager.h"
#include "Code/Game/items/XTrigger_Timer.h"
#include "Code/Game/items/XTriggerManager.h"
#include "Code/Game/app/XSaveGameManager.h"
#include "Code/Pc/XTovrelApp.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/app/KWMemCardDlg.h"
#include "Kordwell/pc/PCMemCard.h"
#include "Kordwell/files/KWLoadQueue.h"
#include "Kordwell/math/KWRandom.h"
#include "Kordwell/render/KWCameraBase.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWItemAnimator_Map.h"
#include "tests/support/engine/ScopedShopScreen.h"
#include "tests/support/engine/AnimCacheScope.h"
#include "tests/support/engine/AppTestKit.h"
#include "tests/support/GameDataSet.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/GeoFileSet.h"
#include "tests/support/engine/TestItemEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace TestSupport;

namespace {

constexpr HashCode kFrontEnd = GameDataSet::kFrontEndLevel, kTestLevel = GameDataSet::kTestLevel,
                   kMissingLevel = 0x01000007, kNoMapLevel = 0x01000004, kBrokenLevel = 0x01000005;
// The front end's HUD file.
constexpr HashCode kFrontEndHudFile = 0x0100000a;
// The ambient sound ids of a level: items 0 and 1 of the ambient entity.
constexpr HashCode kAmbientFile = 0x010000ca, kAmbientEntity = 0x14000011;
const std::vector<HashCode> kAmbientIds[2] = {{0x1a000001, 0x1a000002, 0x1a000003, 0x1a000004}, {0x1a000010, 0x1a000011}};

std::vector<uint8_t> AmbientFile()
{
    GeoFileBuilder b(kAmbientFile);
    std::vector<GeoFileBuilder::DataItem> items;
    for (const std::vector<HashCode>& ids : kAmbientIds) {
        GeoFileBuilder::DataItem item{true, uint32_t(ids.size()), {}};
        item.bytes.resize(4 * ids.size());
        std::memcpy(item.bytes.data(), ids.data(), item.bytes.size());
        items.push_back(std::move(item));
    }
    b.AddEntry(kGeoType20, kAmbientEntity, b.AddItemList(0, items));
    return GeoFileSet::Bytes(b);
}

// Item-list records of n words each, from their words.
GeoFileBuilder::DataItem Records(uint32_t n, const std::vector<uint32_t>& words)
{
    GeoFileBuilder::DataItem item{true, uint32_t(words.size() / n), {}};
    item.bytes.resize(4 * words.size());
    std::memcpy(item.bytes.data(), words.data(), item.bytes.size());
    return item;
}

// A data file whose entities hold item lists.
std::vector<uint8_t> DataFile(HashCode code,
                              const std::vector<std::pair<HashCode, std::vector<GeoFileBuilder::DataItem>>>& entities)
{
    GeoFileBuilder b(code);
    for (const auto& [entity, items] : entities) b.AddEntry(kGeoType20, entity, b.AddItemList(0, items));
    return GeoFileSet::Bytes(b);
}

constexpr uint32_t kNo = 0xFFFFFFFFu;  // a record's first word that drops it

// The level data tables: pickup (7 words) and upgrade (3) definitions, mission
// definitions (4), explosion kinds (17) and drops (8), and the two data handles'
// entities. Each table has one record that is dropped.
std::vector<GeoFileSet::File> DataTableFiles()
{
    std::vector<uint32_t> kinds(34, 0);
    kinds[0] = 0x52000001;
    kinds[17] = kNo;
    return {
        {0x01000003, DataFile(0x01000003, {{0x14000002, {Records(7, {0x47000001, 0, 0, 0, 0, 4, 500, kNo, 0, 0, 0, 0, 0, 0})}},
                                           {0x14000003, {Records(3, {0x48000001, 0, 1, kNo, 0, 0})}}})},
        {0x0100007d, DataFile(0x0100007d, {{0x1400000d, {Records(4, {0x54000001, 0x47000002, 0, 0, kNo, 0, 0, 0})}}})},
        {0x01000038, DataFile(0x01000038, {{0x1400000a, {Records(17, kinds),
                                                         Records(8, {0x53000001, 0, 0, 0, 0, 0x47000001, 5, 4,
                                                                     kNo, 0, 0, 0, 0, 0, 0, 0,
                                                                     0x53000002, 0, 0, 0, 0, 0, 0, 0})}}})},
        {0x01000023, DataFile(0x01000023, {{0x14000005, {Records(2, {0x01000020, 0})}}})},
        {0x010000aa, DataFile(0x010000aa, {{0x1400000f, {Records(2, {0x55000001, 0})}}})},
    };
}

// A trigger a level registers as its level-start trigger.
// An engine camera whose command log the test reads.
struct LevelFlowTraceCamera : KWCameraBase {
    void UpdateDisplay(int32_t) override {}
};

struct StartTrigger : XTrigger {
    uint32_t ReceiveMessage(uint32_t message, KWTrigger* sender) override
    {
        (void)sender;
        received.push_back(message);
        return kNothing;
    }
    std::vector<uint32_t> received;
};

class FlowApp : public apptest::AppTestPlatform, public XTovrelApp {
public:
    FlowApp() { Attach(*this); }
    // Records the movie asked for and whether the player may skip it; a playable
    // movie pushes the movie mode.
    bool PlayMovie(const char* name, KWViewWnd* window, bool skippable) override
    {
        (void)window;
        movies.push_back(name ? name : "");
        movieSkippable.push_back(skippable);
        if (!moviePlays) return false;
        PushMode(kModeMovie);
        return true;
    }
    std::vector<std::string> movies;
    std::vector<bool> movieSkippable;
    bool moviePlays = false;
    // A movie running in the given window, with the movie mode on top.
    void RunMovieIn(KWViewWnd* window)
    {
        m_pMovieWindow = window;
        PushMode(kModeMovie);
    }
};

// A movie window that notes whether the level's teardown had closed the shop when it
// closed (-1: no shop screen).
struct ClosingMovieView : KWViewWnd {
    int shopClosesAtClose = -1;
    void CloseMovie() override { shopClosesAtClose = g_pHudShop ? int(g_pHudShop->IsClosing()) : -1; }
};

class LevelFlowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::vector<GeoFileSet::File> files;
        // The test's own data tables replace the data set's files of the same codes.
        std::vector<GeoFileSet::File> tables = DataTableFiles();
        const auto ownTable = [&tables](HashCode code) {
            return std::any_of(tables.begin(), tables.end(), [code](const GeoFileSet::File& t) { return t.code == code; });
        };
        // The test's ambient lists replace the data set's sound data file as well.
        for (GameDataSet::File& f : GameDataSet::Files(Variant()))
            if (!ownTable(f.code) && f.code != kAmbientFile) files.push_back({f.code, std::move(f.bytes)});
        // With the screens, the front end's HUD file holds the front-end window's script.
        if (Variant() == GameDataSet::kWithScreens)
            files.push_back({kFrontEndHudFile, GameDataSet::HudScriptFile(kFrontEndHudFile, {{0x04000017, 1}})});
        files.push_back({kNoMapLevel, GameDataSet::LevelFile(kNoMapLevel, false)});
        files.push_back({kBrokenLevel, std::vector<uint8_t>(256, 0xEE)});  // in the index, fails to link
        files.push_back({kAmbientFile, AmbientFile()});
        for (GeoFileSet::File& f : tables) files.push_back(std::move(f));
        files.push_back({0x2100f025, std::vector<uint8_t>(16, 2), -1, "QUIET.STR"});  // the quiet music's stream
        set.Mount(files);
        g_ContinuePointManager.Clear(false);
        g_ContinuePointManager.m_GatherIndex = -1;
        g_GameItemEnv.m_PathManager.CreateLists();  // as the world's global data makes them
    }
    void TearDown() override
    {
        app.UnloadLevel();
        for (XHudScriptWnd** p : Screens()) delete *p;
        delete XHudConfigInput::s_pCurrent;
        g_Random.Seed(randomState);  // a level's ambient sequences reseed the shared generator
        g_GameItemEnv.m_MusicLock = 0;  // a full load locks the shared environment's music
    }
    virtual GameDataSet::Variant Variant() const { return GameDataSet::kBase; }
    std::vector<XHudScriptWnd**> Screens()
    {
        XHud& h = app.m_Hud;
        return {&XLoadingScreen::s_pBootScreen, &XLoadingScreen::s_pLoadingScreen, &app.m_pFrontEndWnd,
                &h.m_pHealthBar, &h.m_pGadgetProgress, &h.m_pInventory, &h.m_pMessageBox, &h.m_pMissionDisplay,
                &h.m_pTimer, &h.m_pCountdown, &h.m_pHighlightOverlay, &h.m_pMarkerOverlay, &h.m_pBossBar,
                &h.m_pRaceTrackMap, &h.m_pRaceTrackMap2, &h.m_pSecondHealthBar,
                reinterpret_cast<XHudScriptWnd**>(&g_pHudShop)};
    }
    // What the screens' and HUD elements' views do each frame: they tick their elements,
    // which play their timelines and go once closed (no display runs here).
    void UpdateScreens()
    {
        for (XHudScriptWnd** p : Screens())
            if (*p) (*p)->Tick(false);
        if (XHudConfigInput::s_pCurrent) XHudConfigInput::s_pCurrent->Tick(false);
    }
    // Frames until the change reaches the step (at most n); false when it did not.
    bool RunTo(int32_t step, int n = 400)
    {
        for (int i = 0; i < n && app.m_Loading && app.m_LoadStep != step; ++i) Frame();
        return app.m_Loading && app.m_LoadStep == step;
    }

    // One frame: the load queue, then the game update. Records the step
    // that ran.
    void Frame()
    {
        int32_t step = app.m_Loading ? app.m_LoadStep : 0;
        if (app.m_Loading && step == 0) step = app.m_RequestedState == 1 ? 1 : 8;
        g_LoadQueue->Pump();
        app.UpdateGame();
        UpdateScreens();
        if (steps.empty() || steps.back() != step) steps.push_back(step);
    }
    // Frames until the change completes (at most n); false when it did not.
    bool RunChange(int n = 400)
    {
        for (int i = 0; i < n && app.m_Loading && !app.m_QuitRequest; ++i) Frame();
        return !app.m_Loading;
    }
    // Steps that ran, idle frames dropped.
    std::vector<int32_t> Ran() const
    {
        std::vector<int32_t> out;
        for (int32_t s : steps)
            if (s > 0) out.push_back(s);
        return out;
    }
    static std::vector<int32_t> Range(int32_t a, int32_t b)
    {
        std::vector<int32_t> out;
        for (int32_t s = a; s <= b; ++s) out.push_back(s);
        return out;
    }
    void Boot()
    {
        app.RequestLevelChange(1, 0xFFFFFFFF, 0, true);
        // The ten-second screen hold passes on the clock once step 32 is reached.
        for (int i = 0; i < 400 && app.m_Loading; ++i) {
            if (app.m_LoadStep == 32) app.services.localDate.second = 30;
            Frame();
        }
        ASSERT_EQ(app.m_Loading, 0);
        steps.clear();
    }

    const uint32_t randomState = g_Random.GetState();
    // The animation cache that the program's start-up makes before any file loads (the
    // test level's anims register with it); it goes after the files.
    AnimCacheScope animCache;
    GeoFileSet set;
    XGameItemEnv& env = g_GameItemEnv;
    FlowApp app;
    std::vector<int32_t> steps;
};

}  // namespace

TEST_F(LevelFlowTest, BootReachesTheFrontEndAfterTheScreenClock)
{
    app.RequestLevelChange(1, 0xFFFFFFFF, 0, true);
    int heldAt32 = 0;
    for (int i = 0; i < 400 && app.m_Loading; ++i) {
        if (app.m_LoadStep == 32) {
            ++heldAt32;
            // Nine seconds after step 6 it still holds; at ten it goes on.
            app.services.localDate.second = heldAt32 < 5 ? 9 : 10;
        }
        Frame();
    }
    EXPECT_EQ(app.m_Loading, 0);
    std::vector<int32_t> want = {1, 2, 6, 7};
    for (int32_t s : Range(11, 34)) want.push_back(s);
    EXPECT_EQ(Ran(), want);
    EXPECT_EQ(heldAt32, 5);
    EXPECT_EQ(app.m_CurrentState, 2);
    EXPECT_EQ(app.m_CurrentLevel, int32_t(kFrontEnd));
    EXPECT_EQ(GetCurrentLevelCode(), kFrontEnd);
    EXPECT_EQ(env.GetMapCount(), 1);
    EXPECT_EQ(app.m_StartClock, -1);
    EXPECT_FALSE(app.IsModeOnStack(7));
    EXPECT_FALSE(app.IsModeOnStack(8));
}

TEST_F(LevelFlowTest, ScreenClockEndsAtOnceAcrossMidnight)
{
    app.services.localDate = {2026, 12, 14, 23, 59, 55};
    app.RequestLevelChange(1, 0xFFFFFFFF, 0, true);
    int framesAt32 = 0;
    for (int i = 0; i < 400 && app.m_Loading; ++i) {
        if (app.m_LoadStep == 32) {
            ++framesAt32;
            app.services.localDate = {2026, 12, 15, 0, 0, 2};
        }
        Frame();
    }
    EXPECT_EQ(app.m_Loading, 0);
    EXPECT_EQ(framesAt32, 1);
}

TEST_F(LevelFlowTest, LevelChangeAddsTheMapOnceItsFileHasLoaded)
{
    Boot();
    for (HashCode target : {kTestLevel, kFrontEnd}) {
        SCOPED_TRACE(target);
        app.RequestLevelChange(target == kFrontEnd ? 2 : 3, target, 0, true);
        // A request during a change is ignored.
        app.RequestLevelChange(3, kNoMapLevel, 0, true);
        EXPECT_EQ(app.m_RequestedLevel, int32_t(target));
        ASSERT_TRUE(RunChange());
        EXPECT_EQ(Ran(), Range(8, 34));
        EXPECT_EQ(app.m_CurrentLevel, int32_t(target));
        EXPECT_EQ(app.m_CurrentState, target == kFrontEnd ? 2 : 3);
        ASSERT_EQ(env.GetMapCount(), 1);
        EXPECT_EQ(env.GetMapAt(0)->m_GeoRef.m_pFile, GetGeoFile(target));
        EXPECT_EQ(g_FrameRate.maxRate, 60u);
        EXPECT_EQ(g_FrameRate.minRate, 30u);
        steps.clear();
    }
}

TEST_F(LevelFlowTest, BuildLevelWorldWaitsForTheLevelFileImage)
{
    Boot();
    env.ReleaseMaps();
    ReleaseGeoFileByHash(kTestLevel, true);
    app.m_CurrentLevel = int32_t(kTestLevel);
    app.m_Loading = 1;
    LoadGeoFile(kTestLevel, true, 0);  // requested, the queue not pumped
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(app.BuildLevelWorld());
        EXPECT_EQ(env.GetMapCount(), 0);
    }
    EXPECT_EQ(app.m_LevelLoadFailed, 0);
    GeoFileSet::PumpAll();
    EXPECT_TRUE(app.BuildLevelWorld());
    EXPECT_EQ(env.GetMapCount(), 1);
    app.m_Loading = 0;
}

TEST_F(LevelFlowTest, ReloadKeepsTheMapForceLoadsAgain)
{
    Boot();
    app.RequestLevelChange(3, kTestLevel, 0, true);
    ASSERT_TRUE(RunChange());
    KWItemAnimator_Map* map = env.GetMapAt(0);
    g_SoundClient->CollectSoundFiles();
    for (bool force : {false, true}) {
        SCOPED_TRACE(force);
        g_SoundClient->m_MusicId = 0x1b000005;  // the level's music plays
        // Placement reads the colour word; a re-placement reads position and state only.
        KWTrigger* counter = g_TriggerManager.GetTrigger(GameDataSet::kCounter);
        ASSERT_NE(counter, nullptr);
        counter->m_Colour = 0x12345678;
        counter->m_Position.x = 99.0f;
        const XPath* loop = env.m_PathManager.FindPath(GameDataSet::kLoopPath);
        ASSERT_NE(loop, nullptr);
        app.RequestLevelChange(3, kTestLevel, 0, force);
        EXPECT_EQ(app.m_FullLoad, force ? 1 : 0);
        ASSERT_TRUE(RunChange());
        // A reload starts the quiet music as it fades the sound down; a full load fades
        // the music down and forgets it.
        EXPECT_EQ(g_SoundClient->m_MusicId, force ? -1 : int32_t(XGameApp::kQuietMusic));
        ASSERT_EQ(env.GetMapCount(), 1);
        if (!force) {
            EXPECT_EQ(env.GetMapAt(0), map);  // kept, not added again
        }
        // A reload re-places the triggers and keeps the paths; a full load clears and
        // builds both again.
        counter = g_TriggerManager.GetTrigger(GameDataSet::kCounter);
        ASSERT_NE(counter, nullptr);
        EXPECT_EQ(counter->m_Colour == 0x12345678, !force);
        EXPECT_EQ(counter->m_Position.x, 0.0f);
        EXPECT_EQ(g_TriggerManager.GetTriggerCount(), int32_t(GameDataSet::kTriggerCount));
        // The manager holds the map's ten paths once (a full load empties it first).
        EXPECT_EQ(env.m_PathManager.GetPathCount(), 10);
        for (HashCode id : {GameDataSet::kLoopPath, GameDataSet::kDataPath, GameDataSet::kNetworkPath,
                            GameDataSet::kPlatformPath, GameDataSet::kRailPath})
            EXPECT_NE(env.m_PathManager.FindPath(id), nullptr) << std::hex << id;
        if (!force) { EXPECT_EQ(env.m_PathManager.FindPath(GameDataSet::kLoopPath), loop); }
        EXPECT_EQ(app.m_CurrentLevel, int32_t(kTestLevel));
    }
}

// A level start resets every trigger (the group binds its member timer), except at a
// first start of a level that differs from the stored one.
TEST_F(LevelFlowTest, LevelStartResetsTheTriggersUnlessTheLevelDiffers)
{
    Boot();
    for (uint8_t replay : {0, 1}) {
        SCOPED_TRACE(int(replay));
        app.m_Replay = replay;
        app.RequestLevelChange(3, kTestLevel, 0, true);
        ASSERT_TRUE(RunChange());
        auto* timer = static_cast<XTrigger_Timer*>(g_TriggerManager.GetTrigger(GameDataSet::kTimer));
        ASSERT_NE(timer, nullptr);
        EXPECT_EQ(timer->m_pDelegate != nullptr, replay == 0);
    }
    app.m_Replay = 0;
}

TEST_F(LevelFlowTest, LevelsFillTheAmbientSequencesOnceTheFrontEndClearsThem)
{
    Boot();
    XAudioManager& audio = env.m_AudioManager;
    EXPECT_EQ(audio.m_Sequences.GetCount(), 0);
    // A full load, a reload of the same level, a full load again: two sequences each time,
    // never added twice, their ids those of the data, shuffled.
    for (bool force : {true, false, true}) {
        SCOPED_TRACE(force);
        app.RequestLevelChange(3, kTestLevel, 0, force);
        ASSERT_TRUE(RunChange());
        ASSERT_EQ(audio.m_Sequences.GetCount(), 2);
        for (int i = 0; i < 2; ++i) {
            const XRandomSoundSequence& s = app.m_AmbientSequences[i];
            EXPECT_EQ(audio.m_Sequences[i], &s);
            EXPECT_EQ(s.m_pManager, &audio);
            EXPECT_EQ(s.m_Interval, i == 0 ? 25 : 10);
            std::vector<HashCode> ids(s.m_Ids.begin(), s.m_Ids.end());
            std::sort(ids.begin(), ids.end());
            EXPECT_EQ(ids, kAmbientIds[i]);
        }
    }
    app.RequestLevelChange(2, kFrontEnd, 0, true);
    ASSERT_TRUE(RunChange());
    EXPECT_EQ(audio.m_Sequences.GetCount(), 0);
    for (const XRandomSoundSequence& s : app.m_AmbientSequences) {
        EXPECT_EQ(s.m_pManager, nullptr);
        EXPECT_EQ(s.m_Ids.GetCount(), 0);
    }
}

TEST_F(LevelFlowTest, LevelDataFillsTheTablesAndOpensTheDataHandles)
{
    Boot();
    // The front end: the mission definitions and the character table's handle only.
    EXPECT_EQ(app.m_DataTable16.GetCount(), 1);
    EXPECT_EQ(app.m_DataTable28.GetCount(), 0);
    EXPECT_NE(app.m_DataHandles[XTovrelApp::kCharacterTable].GetEntityRecord(), nullptr);
    EXPECT_FALSE(app.m_DataHandles[XTovrelApp::kProjectileKinds].IsBound());
    // A level, then a reload of it: every table once, without its dropped record.
    for (bool force : {true, false}) {
        SCOPED_TRACE(force);
        app.RequestLevelChange(3, kTestLevel, 0, force);
        ASSERT_TRUE(RunChange());
        ASSERT_EQ(app.m_DataTable28.GetCount(), 1);
        EXPECT_EQ(app.m_DataTable28[0].m_Id, 0x47000001u);
        EXPECT_EQ(app.m_DataTable28[0].m_Maximum, 500);
        ASSERT_EQ(app.m_DataTable12.GetCount(), 1);
        EXPECT_EQ(app.m_DataTable12[0].m_Flags, 1u);
        ASSERT_EQ(app.m_DataTable16.GetCount(), 1);
        EXPECT_EQ(app.m_DataTable16[0].m_CounterItem, 0x47000002u);
        ASSERT_EQ(g_ExplosionKinds.GetCount(), 1);
        EXPECT_EQ(g_ExplosionKinds[0].m_Kind, 0x52000001u);
        ASSERT_EQ(g_ExplosionDrops.GetCount(), 2);
        EXPECT_EQ(g_ExplosionDrops[1].m_Drop, 0x53000002u);
        for (const XGeoFileHandle& h : app.m_DataHandles) EXPECT_NE(h.GetEntityRecord(), nullptr);
    }
    // Back in the front end the level's tables are gone.
    app.RequestLevelChange(2, kFrontEnd, 0, true);
    ASSERT_TRUE(RunChange());
    EXPECT_EQ(app.m_DataTable28.GetCount(), 0);
    EXPECT_EQ(app.m_DataTable12.GetCount(), 0);
    EXPECT_EQ(g_ExplosionKinds.GetCount(), 0);
    EXPECT_EQ(g_ExplosionDrops.GetCount(), 0);
    EXPECT_EQ(app.m_DataTable16.GetCount(), 1);
}

TEST_F(LevelFlowTest, FreeingTheLevelClosesTheShopInALevelAndTheControlWindowAlways)
{
    // The HUD elements are closing by the time the shop closes.
    Boot();
    app.RequestLevelChange(3, kTestLevel, 0, true);
    ASSERT_TRUE(RunChange());
    // The level shows both health bars.
    EXPECT_EQ(app.m_Hud.UpdateElementMask(), 0x1001u);
    // Leaving the level with the shop open: the shop closes after the HUD elements.
    XHudShop* shop = OpenBareShopScreen(7);
    app.RequestLevelChange(2, kFrontEnd, 0, true);
    while (app.m_Loading && app.m_Hud.IsShopOpen() && !shop->IsClosing()) Frame();
    const uint32_t closingAtShop = app.m_Hud.GetClosingMask();
    const uint32_t existingAtShop = app.m_Hud.UpdateElementMask();
    ASSERT_TRUE(RunChange());
    EXPECT_EQ(closingAtShop, existingAtShop);
    EXPECT_FALSE(app.m_Hud.IsShopOpen());
    // The bars fade out in the front end and leave no element.
    for (int i = 0; i < 12; ++i) Frame();
    EXPECT_EQ(app.m_Hud.UpdateElementMask(), 0u);
    // Leaving the front end with a binding capture open: the popup goes before the level.
    int32_t code = -1;
    XHudConfigInput::ShowConfigInput(0x10000, 3, code, nullptr, -1);
    ASSERT_NE(XHudConfigInput::s_pCurrent, nullptr);
    app.RequestLevelChange(3, kTestLevel, 0, true);
    ASSERT_TRUE(RunChange());
    EXPECT_EQ(XHudConfigInput::s_pCurrent, nullptr);
}

// Freeing a level first closes a running movie and empties the mode stack, and only then
// tears the level down.
TEST_F(LevelFlowTest, FreeingTheLevelClosesARunningMovieBeforeTheLevelsTeardown)
{
    Boot();
    app.RequestLevelChange(3, kTestLevel, 0, true);
    ASSERT_TRUE(RunChange());
    app.RequestLevelChange(2, kFrontEnd, 0, true);
    ASSERT_TRUE(RunTo(12));
    ClosingMovieView view;
    app.RunMovieIn(&view);
    OpenBareShopScreen(7);
    Frame();
    EXPECT_EQ(view.shopClosesAtClose, 0);
    EXPECT_FALSE(app.IsModeOnStack(XGameApp::kModeMovie));
    EXPECT_EQ(app.m_pMovieWindow, nullptr);
    ASSERT_TRUE(RunChange());
}

// Leaving a level with the pause screen open: the level is freed only once the pause
// window has finished closing.
TEST_F(LevelFlowTest, FreeingTheLevelWaitsForThePauseScreenToClose)
{
    Boot();
    app.RequestLevelChange(3, kTestLevel, 0, true);
    ASSERT_TRUE(RunChange());
    app.OpenPauseScreen(0, -1);
    ASSERT_NE(app.m_pPauseWnd, nullptr);
    app.RequestLevelChange(2, kFrontEnd, 0, true);
    ASSERT_TRUE(RunTo(12));
    for (int i = 0; i < 5; ++i) Frame();
    EXPECT_EQ(app.m_LoadStep, 12);
    ASSERT_NE(app.m_pPauseWnd, nullptr);
    EXPECT_TRUE(app.m_pPauseWnd->IsClosing());
    // The window goes once its close has played.
    for (int i = 0; i < 60 && app.m_pPauseWnd; ++i) app.m_pPauseWnd->Tick(false);
    ASSERT_EQ(app.m_pPauseWnd, nullptr);
    ASSERT_TRUE(RunChange());
    EXPECT_EQ(app.m_CurrentState, 2);
}

// A trigger-state gather still running when the old world is to be cleared: the step
// finishes the gather first and then clears the world, so the new level gets its own map.
TEST_F(LevelFlowTest, ClearingTheOldWorldWaitsForARunningGather)
{
    Boot();
    app.RequestLevelChange(3, kTestLevel, 0, true);
    ASSERT_TRUE(RunTo(13));
    g_TriggerManager.StartStateGather(1);
    ASSERT_TRUE(g_ContinuePointManager.IsGathering());
    ASSERT_TRUE(RunChange());
    ASSERT_EQ(env.GetMapCount(), 1);
    EXPECT_EQ(env.GetMapAt(0)->m_GeoRef.m_pFile, GetGeoFile(kTestLevel));
    EXPECT_EQ(g_TriggerManager.GetTriggerCount(), int32_t(GameDataSet::kTriggerCount));

    // Unloading the level outright (as the demo exit does) finishes a running gather over
    // all of the level's triggers at once, before the triggers go.
    ASSERT_GT(GameDataSet::kTriggerCount, XContinuePointManager::kGatherStep);
    g_ContinuePointManager.GatherTriggerState(true);  // the entry's own gather ends
    g_TriggerManager.StartStateGather(1);
    ASSERT_TRUE(g_ContinuePointManager.IsGathering());
    app.UnloadLevel();
    EXPECT_FALSE(g_ContinuePointManager.IsGathering());
}

// Boot applies every option's current value at step 2, before its screens.
TEST_F(LevelFlowTest, BootAppliesTheOptionsAtStepTwo)
{
    app.m_Options.RegisterOptions();
    app.m_Options.SetValue(XGameOptions::kInvertCameraX, 1, true);
    g_CameraSign[0] = 1;
    app.RequestLevelChange(1, 0xFFFFFFFF, 0, true);
    ASSERT_TRUE(RunTo(6));
    EXPECT_EQ(g_CameraSign[0], -1);
    app.m_Options.SetValue(XGameOptions::kInvertCameraX, 0, true);
    g_CameraSign[0] = 1;
    for (int i = 0; i < 400 && app.m_Loading; ++i) {
        if (app.m_LoadStep == 32) app.services.localDate.second = 30;
        Frame();
    }
    EXPECT_EQ(app.m_Loading, 0);
}

TEST_F(LevelFlowTest, EnteringMessagesTheLevelStartTriggerMovesTheCameraAndRebuildsTheControls)
{
    Boot();
    StartTrigger old;
    app.m_pLevelStartTrigger = &old;
    for (HashCode target : {kTestLevel, kFrontEnd}) {
        SCOPED_TRACE(target);
        StartTrigger registered;
        // A cut-scene's flags in the world's state byte (AI held, cut-scene playing).
        g_GameItemEnv.m_StateFlags = XGameItemEnv::kStateAiSuppressed | XGameItemEnv::kStateCutscenePlaying;
        app.RequestLevelChange(target == kFrontEnd ? 2 : 3, target, 0, true);
        // The old level's trigger is forgotten with the old level, and the state byte
        // cleared; the new level's script trigger registers its own while the world is
        // built.
        ASSERT_TRUE(RunTo(23));
        EXPECT_EQ(app.m_pLevelStartTrigger, nullptr);
        EXPECT_EQ(g_GameItemEnv.m_StateFlags, 0);
        app.m_pLevelStartTrigger = &registered;
        ASSERT_TRUE(RunTo(29));
        EXPECT_TRUE(registered.received.empty());
        // Entering applies the control device option again: the controls are made anew.
        delete app.m_pInputDevice;
        app.m_pInputDevice = nullptr;
        Frame();
        EXPECT_NE(app.m_pInputDevice, nullptr);
        EXPECT_EQ(registered.received, std::vector<uint32_t>{0x101});
        EXPECT_TRUE(old.received.empty());
        // The new level's camera builds its view once, as the loading screen is hidden.
        if (!g_CameraHandler) XItemHandler_Camera::CreateCameraItem(3, 1, 100);
        ASSERT_NE(g_CameraHandler, nullptr);
        LevelFlowTraceCamera render;
        render.m_TraceFlags = XItemHandler_Camera::kLogPosition;
        g_CameraHandler->SetRenderCamera(&render);
        ASSERT_TRUE(RunChange());
        const std::string trace = render.m_pTrace ? render.m_pTrace->Text() : "";
        EXPECT_EQ(trace.find("SetPosition("), 0u) << trace;
        EXPECT_EQ(trace.find("SetPosition(", 1), std::string::npos) << trace;
        g_CameraHandler->SetRenderCamera(nullptr);
        app.m_pLevelStartTrigger = nullptr;
    }
    XItemHandler_Camera::DestroyCameraItem();
}

TEST_F(LevelFlowTest, FreeingTheLevelClosesTheSaveMessageWaitsForTheStorageAndALevelDropsTheSlots)
{
    Boot();
    XSaveGameManager* mgr = g_SaveGameManager;
    mgr->CreateSlotImages();
    mgr->m_pDialog = static_cast<KWMemCardDlg*>(mgr->GetDialogClass()->Create());
    ASSERT_NE(mgr->m_pDialog, nullptr);
    g_MemCard.m_Operation = KW_MEMCARD_SAVING;
    app.RequestLevelChange(3, kTestLevel, 0, true);
    for (int i = 0; i < 30; ++i) Frame();
    EXPECT_EQ(app.m_LoadStep, 12);     // the storage is busy: the level is not freed
    EXPECT_EQ(mgr->m_pDialog, nullptr);  // told to close; without a screen it goes at once
    EXPECT_NE(mgr->m_pSlotImages[0], nullptr);
    g_MemCard.m_Operation = KW_MEMCARD_IDLE;
    Frame();
    EXPECT_EQ(app.m_LoadStep, 13);
    ASSERT_TRUE(RunChange());
    // Committed into a level: the slot images are read again when next needed.
    for (XMemcardGameSave* image : mgr->m_pSlotImages) EXPECT_EQ(image, nullptr);
    // Into the front end they stay.
    mgr->CreateSlotImages();
    app.RequestLevelChange(2, kFrontEnd, 0, true);
    ASSERT_TRUE(RunChange());
    for (XMemcardGameSave* image : mgr->m_pSlotImages) EXPECT_NE(image, nullptr);
    mgr->ReleaseSlotImages();
}

// Once the loading screen is shown the level-change mode (7) is popped, but only from
// the top of the mode stack: under another mode it stays.
TEST_F(LevelFlowTest, TheLevelChangeModeIsPoppedOnlyFromTheTop)
{
    Boot();
    for (const bool covered : {false, true}) {
        SCOPED_TRACE(covered);
        app.RequestLevelChange(3, kTestLevel, 0, true);
        ASSERT_TRUE(RunTo(9));
        ASSERT_EQ(app.GetTopMode(), 7);
        if (covered) app.PushMode(4);
        for (int i = 0; i < 100 && app.m_Loading && app.m_LoadStep == 9; ++i) Frame();
        ASSERT_NE(app.m_LoadStep, 9);
        EXPECT_EQ(app.IsModeOnStack(7), covered);
        ASSERT_TRUE(RunChange());
    }
}

TEST_F(LevelFlowTest, MissingLevelFileOrMapIsOneFatalReport)
{
    struct Case {
        HashCode level;
        int32_t subFileStep;  // > 0: a sub-file of a missing file is wanted from this step on
        int32_t stuckAt;
    } cases[] = {
        {kMissingLevel, 0, 20},  // not in the index: it cannot be requested
        {kNoMapLevel, 0, 23},
        {kBrokenLevel, 0, 23},  // requested, but its load fails
        {kTestLevel, 21, 21},
        {kTestLevel, 27, 27},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.level << " " << std::dec << c.subFileStep);
        app.log.clear();
        app.m_QuitRequest = 0;
        app.m_FatalDataError = 0;
        app.m_LevelLoadFailed = 0;
        env.ReleaseMaps();
        app.m_Loading = 0;
        app.RequestLevelChange(3, c.level, 0, true);
        if (c.subFileStep > 0) {
            ASSERT_TRUE(RunTo(c.subFileStep));
            app.AddWantedSubFile(kMissingLevel, 0x08000001);
        }
        for (int i = 0; i < 200 && !app.m_QuitRequest; ++i) Frame();
        const int32_t stuckAt = app.m_LoadStep;
        // Further frames: no second report, no step, and the half-loaded world stays still.
        int worldFrames = 0;
        for (int i = 0; i < 5; ++i) {
            Frame();
            worldFrames += app.m_WorldRuns;
        }
        EXPECT_EQ(worldFrames, 0);
        EXPECT_EQ(app.m_LoadStep, stuckAt);
        EXPECT_EQ(stuckAt, c.stuckAt);
        EXPECT_EQ(app.m_QuitRequest, 1);
        EXPECT_EQ(app.m_FatalDataError, 1);
        EXPECT_EQ(std::count_if(app.log.begin(), app.log.end(),
                                [](const std::string& l) { return l.rfind("Message[Tovrel]", 0) == 0; }),
                  1);
        EXPECT_EQ(env.GetMapCount(), c.stuckAt == 27 ? 1 : 0);  // the map comes at step 23
        steps.clear();
    }
}

TEST_F(LevelFlowTest, StepOutsideTheTableResetsAndDemoExitReturnsToTheFrontEnd)
{
    Boot();
    app.m_Loading = 1;
    app.m_LoadStep = 40;
    EXPECT_FALSE(app.StepLevelLoad());
    EXPECT_EQ(app.m_LoadStep, 0);
    app.m_Loading = 0;

    // Demo exit without quitting: 35, 36, 37, then a new change at step 8.
    app.m_DemoEndQuits = 0;
    app.XGameApp::EndDemo(false);
    for (int i = 0; i < 4; ++i) Frame();
    EXPECT_EQ(Ran(), (std::vector<int32_t>{35, 36, 37, 8}));
    EXPECT_EQ(app.m_RequestedState, 2);
    EXPECT_EQ(app.m_FrontEndReason, 0x04000035);
    // The demo exit screen's clock holds step 32 for ten seconds.
    const int32_t held = app.m_StartClock;
    EXPECT_NE(held, -1);
    ASSERT_FALSE(RunChange(200));
    EXPECT_EQ(app.m_LoadStep, 32);
    app.services.localDate.second += 10;
    ASSERT_TRUE(RunChange());

    // Quitting after the demo exit.
    app.m_DemoEndQuits = 1;
    app.XGameApp::EndDemo(true);
    for (int i = 0; i < 3; ++i) Frame();
    EXPECT_EQ(app.m_QuitRequest, 1);
    EXPECT_EQ(app.m_ExitReason, 5);
}

TEST_F(LevelFlowTest, ExitClipByTheLevelsLeftAndEntered)
{
    XLoadingScreen screen(&XLoadingScreen::s_pLoadingScreen);
    XLoadingScreen::s_pLoadingScreen = &screen;
    struct Case {
        int32_t state;
        HashCode current, requested;
        int32_t requestedState;
        uint32_t entry;
        int32_t reason;
        const char* clip;
    } cases[] = {
        {2, kFrontEnd, 0x01000012, 3, 0, -1, "EnterM01"},  // the front end into row 0
        {2, kFrontEnd, 0x01000012, 3, 1, -1, nullptr},      // ... at another entry
        {2, kFrontEnd, 0x0100001d, 3, 0, -1, "ExitM01"},    // into row 1: row 0's clip
        {2, kFrontEnd, 0x01000099, 3, 0, -1, nullptr},      // a level without a row
        {3, 0x01000012, 0x0100001d, 3, 0, -1, "ExitM01"},   // on to the next row: its own clip
        {3, 0x01000012, 0x01000071, 3, 0, -1, nullptr},     // not the next row
        {3, 0x0100001a, 0x010000bb, 3, 0, -1, nullptr},     // the next row, the left row has no clip
        {3, 0x010000bb, kFrontEnd, 2, 0, 0x04000286, "ExitM12"},
        {3, 0x010000bb, kFrontEnd, 2, 0, 0x04000035, nullptr},
        {3, 0x01000012, kFrontEnd, 2, 0, 0x04000286, nullptr},
        // Either the front end's state or its level makes the change one into the front end.
        {3, 0x010000bb, kFrontEnd, 3, 0, 0x04000286, "ExitM12"},
        {3, 0x01000012, 0x0100001d, 2, 0, -1, nullptr},
        {1, kFrontEnd, 0x01000012, 3, 0, -1, nullptr},      // boot
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clip ? c.clip : "none");
        for (bool plays : {false, true}) {
            app.movies.clear();
            app.movieSkippable.clear();
            app.moviePlays = plays;
            const uint8_t fresh[4] = {0, 0, 0, 1};  // recovery pending, as at start
            std::copy(fresh, fresh + 4, app.m_ExitClip);
            app.m_CurrentState = c.state;
            app.m_CurrentLevel = int32_t(c.current);
            app.m_RequestedLevel = int32_t(c.requested);
            app.m_RequestedState = c.requestedState;
            app.m_FrontEndReason = c.reason;
            g_ContinuePointManager.SetVariable(0x58000001, c.entry);
            int frames = 1;
            bool done = app.PlayExitClip();
            for (; !done && frames < 20; ++frames) {
                if (plays && app.GetTopMode() == XGameApp::kModeMovie && frames == 5) app.PopMode(XGameApp::kModeMovie, false);
                done = app.PlayExitClip();
            }
            EXPECT_TRUE(done);
            if (!c.clip) {
                EXPECT_TRUE(app.movies.empty());
                EXPECT_EQ(frames, 1);
                continue;
            }
            ASSERT_EQ(app.movies, std::vector<std::string>{c.clip});
            EXPECT_EQ(app.movieSkippable, std::vector<bool>{true});  // the player may skip it
            // Recovery, preparation and the start take a frame each; a missing movie
            // ends the step on its start frame, a playing one when it has ended.
            EXPECT_EQ(frames, plays ? 6 : 3) << plays;
        }
    }
    g_ContinuePointManager.SetVariable(0x58000001, 0);
    app.m_Modes.ClearGrowableArray(false);
}

TEST_F(LevelFlowTest, ExitClipWaitsForTheWindowAndClearsTheOldLevelFirst)
{
    // The loading screen's view is not ready for a movie until told.
    struct NotReadyView : XHudScriptView {
        bool ReservedQuery() override { return ready; }
        bool ready = false;
    };
    XLoadingScreen loading(&XLoadingScreen::s_pLoadingScreen);
    auto* view = new NotReadyView();
    view->SetElement(&loading);
    loading.m_pView = view;
    NotReadyView& screen = *view;
    XLoadingScreen::s_pLoadingScreen = &loading;
    app.m_CurrentState = 2;
    app.m_CurrentLevel = int32_t(kFrontEnd);
    app.m_RequestedLevel = 0x01000012;
    app.m_RequestedState = 3;
    XRandomSoundSequence ambient;
    ambient.m_Ids.Add(0x1a000001);
    env.m_AudioManager.AddSequence(&ambient);
    EXPECT_FALSE(app.PlayExitClip());  // heap recovery
    EXPECT_FALSE(app.PlayExitClip());  // not ready: waits
    EXPECT_EQ(app.m_ExitClip[2], 1);
    EXPECT_FALSE(app.PlayExitClip());  // the old level goes; the idle queue has nothing to free
    EXPECT_EQ(env.m_AudioManager.m_Sequences.GetCount(), 0);
    EXPECT_EQ(ambient.m_pManager, nullptr);
    EXPECT_EQ(ambient.m_Ids.GetCount(), 0);
    screen.ready = true;
    EXPECT_FALSE(app.PlayExitClip());  // prepared
    EXPECT_EQ(app.m_ExitClip[1], 1);
    EXPECT_TRUE(app.PlayExitClip());   // the movie is missing: done
    EXPECT_EQ(app.movies, std::vector<std::string>{"EnterM01"});
    // A clip that plays: it holds the step until its mode goes, and the next clip starts
    // with a heap recovery again before it is prepared.
    app.moviePlays = true;
    EXPECT_FALSE(app.PlayExitClip());  // prepared
    EXPECT_FALSE(app.PlayExitClip());  // playing
    EXPECT_EQ(app.GetTopMode(), XGameApp::kModeMovie);
    EXPECT_FALSE(app.PlayExitClip());
    app.PopMode(XGameApp::kModeMovie, false);
    EXPECT_TRUE(app.PlayExitClip());
    EXPECT_FALSE(app.PlayExitClip());  // heap recovery
    EXPECT_EQ(app.m_ExitClip[1], 0);
    EXPECT_FALSE(app.PlayExitClip());  // prepared
    EXPECT_EQ(app.m_ExitClip[1], 1);
    EXPECT_EQ(app.movies, (std::vector<std::string>{"EnterM01", "EnterM01"}));
}

namespace {

class ScreenFlowTest : public LevelFlowTest {
protected:
    GameDataSet::Variant Variant() const override { return GameDataSet::kWithScreens; }
    void SetUp() override
    {
        LevelFlowTest::SetUp();
        app.m_LanguageTextId = int32_t(GameDataSet::kLanguageScreenScript);  // the first language's
    }
    // The distinct screen elements seen in the global, each as {entity, file}.
    void Note(XHudScriptWnd* screen, std::vector<std::pair<int32_t, int32_t>>& seen, std::vector<const void*>& ids)
    {
        if (!screen || std::find(ids.begin(), ids.end(), screen) != ids.end()) return;
        ids.push_back(screen);
        seen.push_back({screen->m_EntityId, screen->m_GeoFileId});
    }
};

}  // namespace

// The boot loads the HUD's two fonts with its screen, so that the boot screen's texts
// are drawn in them from its first frames, long before the front end's file lists
// (step 19) want them.
TEST_F(ScreenFlowTest, TheBootLoadsTheFontsWithItsScreen)
{
    app.RequestLevelChange(1, 0xFFFFFFFF, 0, true);
    for (int i = 0; i < 5 && app.m_Loading; ++i) Frame();
    ASSERT_TRUE(app.m_Loading);
    ASSERT_LT(app.m_LoadStep, 19);
    ASSERT_NE(XLoadingScreen::s_pBootScreen, nullptr);
    for (const XHudFontIds& font : {GetTextFontIds(), GetButtonFontIds()}) {
        XHudFontRef ref;
        EXPECT_TRUE(ref.Bind(font.m_Font, font.m_File)) << std::hex << font.m_Font;
    }
    for (int i = 0; i < 400 && app.m_Loading; ++i) {
        if (app.m_LoadStep == 32) app.services.localDate.second = 30;  // ten seconds on
        Frame();
    }
    EXPECT_EQ(app.m_Loading, 0);
}

TEST_F(ScreenFlowTest, BootScreenShowsUntilTheFrontEnd)
{
    app.RequestLevelChange(1, 0xFFFFFFFF, 0, true);
    int bootScreenFrames = 0, hideFrames = 0;
    std::vector<std::pair<int32_t, int32_t>> seen;
    std::vector<const void*> ids;
    for (int i = 0; i < 400 && app.m_Loading; ++i) {
        if (app.m_LoadStep == 32) app.services.localDate.second = 30;
        hideFrames += app.m_LoadStep == 32;
        Frame();
        Note(XLoadingScreen::s_pBootScreen, seen, ids);
        bootScreenFrames += XLoadingScreen::s_pBootScreen != nullptr;
    }
    ASSERT_EQ(app.m_Loading, 0);
    std::vector<int32_t> want = {1, 2, 6, 7};
    for (int32_t s : Range(11, 34)) want.push_back(s);
    EXPECT_EQ(Ran(), want);
    EXPECT_EQ(seen, (std::vector<std::pair<int32_t, int32_t>>{{0x040002c3, 0x010000d9}}));
    EXPECT_GT(bootScreenFrames, 20);
    // Once the clock has run, the screen plays from key 2 to its end (one key's frames)
    // rather than jumping there.
    EXPECT_GE(hideFrames, GameDataSet::kKeyFrames);
    EXPECT_EQ(XLoadingScreen::s_pBootScreen, nullptr);  // closed at step 33
    EXPECT_EQ(GetGeoFile(0x010000d9)->GetState(), KWFile::DeLoading);
    ASSERT_NE(app.m_pFrontEndWnd, nullptr);
    EXPECT_EQ(app.m_pFrontEndWnd->m_EntityId, 0x04000017);
    EXPECT_EQ(app.m_pFrontEndWnd->m_GeoFileId, int32_t(kFrontEndHudFile));
}

TEST_F(ScreenFlowTest, LoadingScreenHoldsThreeSecondsAfterKeyOne)
{
    Boot();
    app.RequestLevelChange(3, kTestLevel, 0, true);
    int heldAfterKey1 = 0, playingToKey1 = 0;
    std::vector<int32_t> worldRanAt;
    int hideFramesWithWorld = 0;
    bool sawScreen = false;
    std::vector<std::pair<int32_t, int32_t>> seen;
    std::vector<const void*> ids;
    for (int i = 0; i < 1000 && app.m_Loading; ++i) {
        Note(XLoadingScreen::s_pLoadingScreen, seen, ids);
        const bool atKey1 = XLoadingScreen::s_pLoadingScreen && XLoadingScreen::s_pLoadingScreen->GetCurrentKey() == 1;
        if (app.m_LoadStep == 16 && atKey1) ++heldAfterKey1;
        if (app.m_LoadStep == 16 && !atKey1) ++playingToKey1;
        sawScreen = sawScreen || XLoadingScreen::s_pLoadingScreen;
        const int32_t step = app.m_LoadStep == 0 ? 8 : app.m_LoadStep;
        Frame();
        // The world runs only while a step animates a screen: not from the loading
        // screen's arrival through its hold to the level's entry, but while it is hidden.
        if (step >= 10 && step <= 29 && app.m_WorldRuns) worldRanAt.push_back(step);
        if (step == 30) hideFramesWithWorld += app.m_WorldRuns;
    }
    ASSERT_EQ(app.m_Loading, 0);
    EXPECT_TRUE(sawScreen);
    EXPECT_EQ(worldRanAt, std::vector<int32_t>{});
    EXPECT_GT(hideFramesWithWorld, 0);
    EXPECT_EQ(seen, (std::vector<std::pair<int32_t, int32_t>>{{0x040002f3, 0x010000d8}}));
    EXPECT_EQ(heldAfterKey1, 180);  // three seconds at frame factor 1
    // The screen plays from key 0 to key 1 (one key's frames) before the hold starts.
    EXPECT_GE(playingToKey1, GameDataSet::kKeyFrames);
    EXPECT_EQ(Ran(), Range(8, 34));
    EXPECT_EQ(XLoadingScreen::s_pLoadingScreen, nullptr);
    EXPECT_FLOAT_EQ(app.m_LoadingHoldSeconds, 3.0f);
}

TEST_F(ScreenFlowTest, DemoExitCountsDownThenQuitsOrReturnsToTheFrontEnd)
{
    Boot();
    for (bool quits : {false, true}) {
        SCOPED_TRACE(quits);
        steps.clear();
        app.m_DemoEndQuits = quits;
        app.XGameApp::EndDemo(quits);
        int at37 = 0, closing = 0;
        for (int i = 0; i < 800 && std::count(steps.begin(), steps.end(), 8) == 0 && !app.m_QuitRequest; ++i) {
            at37 += app.m_LoadStep == 37;
            closing += app.m_LoadStep == 37 && app.m_DemoExitCountdown <= 0.0f;
            Frame();
        }
        const std::vector<int32_t> want =
            quits ? std::vector<int32_t>{35, 36, 37} : std::vector<int32_t>{35, 36, 37, 8};
        EXPECT_EQ(Ran(), want);
        EXPECT_GE(at37, 600);  // ten seconds of countdown
        // After the countdown the screen plays to its end (at least one key's frames)
        // rather than jumping there.
        EXPECT_GE(closing, GameDataSet::kKeyFrames);
        EXPECT_FLOAT_EQ(app.m_DemoExitCountdown, 10.0f);
        if (quits) {
            EXPECT_EQ(app.m_QuitRequest, 1);
        } else {
            EXPECT_EQ(app.m_RequestedState, 2);
            app.services.localDate.second += 10;
            ASSERT_TRUE(RunChange(2000));
        }
    }
}
