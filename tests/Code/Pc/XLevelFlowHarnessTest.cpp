// The whole program on the headless flow harness: the boot reaching the front end on
// a written data set, a level change whose file arrives late, the fatal data error with
// its exit code, a start in a folder without data, the game view's fades around the
// demo exit, a developer save in a level loaded back from the front end, the data
// set's music and effects coming out of the audio library, the screens' timelines
// and the loading screen's text, and the front end's menus driven by keys.
#include "Code/Game/app/XBinaryBuffer.h"
#include "Code/Game/app/XContinuePointManager.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XPath.h"
#include "Code/Game/items/XPath_Network.h"
#include "Code/Game/items/XItemHandler.h"
#include "Code/Game/items/XItemHandler_Character.h"
#include "Code/Game/items/XItemHandler_Script.h"
#include "Kordwell/anim/KWBonePose.h"
#include "Kordwell/anim/KWItemAnimator_Anim.h"
#include "Kordwell/anim/KWItemCtrl.h"
#include "Code/Game/items/XItemPhysics_Character.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Code/Game/player/XCameraState.h"
#include "Code/Game/player/XCameraSubject.h"
#include "Code/Game/player/XCameraMode_Follow.h"
#include "Code/Game/player/XItemHandler_Camera.h"
#include "Code/Game/view/XGameView.h"
#include "Kordwell/anim/KWItemAnimator_Script.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Code/Game/items/XItemHandler_Platform.h"
#include "Code/Game/items/XItemPhysics_Platform.h"
#include "Code/Game/items/XPathController_Platform.h"
#include "Code/Game/items/XTriggerManager.h"
#include "Code/Game/items/XTrigger_Counter.h"
#include "Code/Game/items/XTrigger_Cutscene.h"
#include "Code/Game/items/XTrigger_DisplayMessage.h"
#include "Code/Game/items/XTrigger_Pickup.h"
#include "Code/Game/hud/XHud.h"
#include "Code/Game/hud/XHudTimer.h"
#include "Code/Game/hud/XHudMessageBox.h"
#include "Code/Game/items/XTrigger_Group.h"
#include "Code/Game/items/XTrigger_MessageRelay.h"
#include "Code/Game/items/XTrigger_Pattern.h"
#include "Code/Game/items/XTrigger_Player.h"
#include "Code/Game/items/XTrigger_Distance.h"
#include "Code/Game/items/XTrigger_BallTrack.h"
#include "Code/Game/items/XTrigger_AvoidRadius.h"
#include "Code/Game/items/XItemHandler_TBall.h"
#include "Code/Game/items/XItemHandler_Track.h"
#include "Code/Game/items/XTrackLane.h"
#include "Code/Game/items/XTrigger_Load.h"
#include "Code/Game/items/XTrigger_Mission.h"
#include "Code/Game/items/XTrigger_Monster.h"
#include "Code/Game/items/XTrigger_Monster_Fish.h"
#include "Code/Game/items/XTrigger_Monster_Transporter.h"
#include "Code/Game/items/XTrigger_NPC.h"
#include "Code/Game/ai/XAIManager.h"
#include "Code/Game/ai/XItemHandler_AI_Character.h"
#include "Code/Game/items/XTrigger_Sequence.h"
#include "Code/Game/items/XTrigger_Timer.h"
#include "Code/Game/items/XItemHandler_Clock.h"
#include "Code/Game/items/XItemHandler_Door.h"
#include "Code/Game/items/XItemHandler_Fan.h"
#include "Code/Game/items/XItemHandler_Fluid.h"
#include "Code/Game/items/XItemHandler_Light.h"
#include "Code/Game/items/XItemHandler_Switch.h"
#include "Code/Game/items/XTrigger_Clock.h"
#include "Code/Game/items/XTrigger_Door.h"
#include "Code/Game/items/XTrigger_Fan.h"
#include "Code/Game/items/XTrigger_FanBooster.h"
#include "Code/Game/items/XTrigger_Fluid.h"
#include "Code/Game/items/XTrigger_Interact.h"
#include "Code/Game/items/XTrigger_Light.h"
#include "Code/Game/items/XTrigger_Platform.h"
#include "Code/Game/items/XTrigger_InventoryCheck.h"
#include "Code/Game/items/XTrigger_MagneticBox.h"
#include "Code/Game/items/XTrigger_MapHighlight.h"
#include "Kordwell/physics/KWPFluid.h"
#include "Code/Game/view/XGameView.h"
#include "Code/Game/app/XInventoryItemTable.h"
#include "Code/Game/app/XLevelTable.h"
#include "Code/Game/app/XLoadingScreen.h"
#include "Code/Game/hud/XFrontEnd.h"
#include "Code/Game/hud/XHudConfigInput.h"
#include "Code/Game/hud/XHudInventory.h"
#include "Code/Game/hud/XHudMap.h"
#include "Code/Game/hud/XHudMarkerOverlay.h"
#include "Code/Game/hud/XHudScriptView.h"
#include "Code/Game/app/XWindowOrderList.h"
#include "Kordwell/sound/KWSoundClient.h"
#include "Code/Game/hud/XHudTextChannel.h"
#include "Kordwell/render/KWDisplay.h"
#include "Code/Game/app/XMemcardTovrelSave.h"
#include "Code/Game/app/XSaveGameManager.h"
#include "Code/Game/app/XSaveLoadScreen.h"
#include "Code/Game/app/XUpgradeTable.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Code/Game/items/XTrigger_AlertIcon.h"
#include "Code/Game/items/XTrigger_Camera.h"
#include "Code/Game/items/XTrigger_Camera_Marker.h"
#include "Kordwell/core/KWCrc32.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/pc/PCMemCard.h"
#include "tests/support/TempDir.h"
#include "tests/support/engine/FlowHarness.h"
#include "tests/support/engine/HeapWalker.h"
#include "tests/support/engine/ViewCommandReader.h"
#include "Kordwell/world/KWGeoFileHeader.h"

#include "Code/Game/items/XTrigger_BossCorvax.h"
#include "Code/Game/items/XTrigger_BossExecController.h"
#include "Code/Game/items/XTrigger_BossExecutive.h"
#include "Code/Game/items/XTrigger_BossSewer.h"
#include "Code/Game/items/XTrigger_BossSewerCanon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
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

int MessageBoxCount(const FlowHarness& h)
{
    return int(std::count_if(h.app.log.begin(), h.app.log.end(),
                             [](const std::string& l) { return l.rfind("Message[Tovrel]", 0) == 0; }));
}

// The stream with the state word of each record of a leading trigger block {magic
// 0xBBBB0001, length, key, type, records {size, map index, data}} zeroed, and the test
// level door's open byte (a level start shuts every door: its item goes), the test
// level platform's position (it restarts from the path point it had passed), the
// magnetic box's height and the transporter's drops and spline position.
std::string WithoutTriggerStateWords(std::string s)
{
    uint32_t head[4] = {};
    if (s.size() < 16) return s;
    std::memcpy(head, s.data(), 16);
    if (head[0] != 0xBBBB0001u) return s;
    const size_t end = std::min(s.size(), size_t(16) + head[1]);
    for (size_t at = 16; at + 16 <= end;) {
        uint32_t record[2];
        std::memcpy(record, s.data() + at, 8);
        if (record[0] >= 8) std::memset(&s[at + 12], 0, 4);
        if (record[1] == GameDataSet::kDeviceDoor && record[0] >= 28 && at + 8 + 24 < end) s[at + 8 + 24] = 0;
        if (record[1] == GameDataSet::kPlatform && record[0] == 48 && at + 8 + 24 <= end) std::memset(&s[at + 8 + 12], 0, 12);
        // The magnetic box settles under its physics between the save and the load's
        // gather: its height is left out (the test checks the place it was moved to).
        if (record[1] == GameDataSet::kMagneticBox && record[0] >= 24 && at + 8 + 20 <= end)
            std::memset(&s[at + 8 + 16], 0, 4);
        // The transporter flies on between the save and the load's gather: its position,
        // drops and spline position are left out.
        if (record[1] == GameDataSet::kTransporter && record[0] >= 36 && at + 8 + 36 <= end) {
            std::memset(&s[at + 8 + 12], 0, 12);
            std::memset(&s[at + 8 + 28], 0, 8);
        }
        at += 8 + record[0];
    }
    return s;
}

// The level's view as the game view set it up with the camera at the level's origin,
// where it sees both zones of the test level (a harness frame draws nothing, so the
// zones seen stay those of the set-up): the camera placed there, the environment view
// updated from it.
void LookAcrossTheTestLevel() { FlowHarness::LookAcrossTheTestLevel(); }

// Boots to the front end; the boot screen's ten seconds pass on the clock at step 32.
// frame: one frame (default: the harness's).
void Boot(FlowHarness& h, const std::function<void()>& frame = {})
{
    h.BootToFrontEnd(frame);
}

// Power of one frequency in n samples from `from` of one captured 44,100 Hz channel
// (Goertzel).
double Power(const std::vector<int16_t>& channel, size_t from, size_t n, double hz)
{
    const double w = 2 * M_PI * hz / 44100.0, c = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (size_t i = from; i < from + n; ++i) {
        const double v = channel[i] + c * s1 - s2;
        s2 = s1;
        s1 = v;
    }
    return (s1 * s1 + s2 * s2 - c * s1 * s2) / (double(n) * double(n));
}

// Whether the last fifth of a second of the channel holds the chord, loud, at the pitch
// it was written at: each of its tones far above the other chord's tones and above the
// pitches it would have an octave off (played at half or twice the stream's rate).
bool HearsChord(const std::vector<int16_t>& channel, const double (&chord)[3], const double (&other)[3])
{
    constexpr size_t n = 8820;
    if (channel.size() < n) return false;
    const size_t from = channel.size() - n;
    double off = 0;
    for (int k = 0; k < 3; ++k)
        off = std::max({off, Power(channel, from, n, other[k]), Power(channel, from, n, chord[k] / 2),
                        Power(channel, from, n, chord[k] * 2)});
    // An amplitude of at least 200 for each tone.
    for (double hz : chord)
        if (Power(channel, from, n, hz) < std::max(20 * off, 1e4)) return false;
    return true;
}

// Whether the channel holds the chime's pitch, far above a pitch beside it, in some
// twentieth of a second from sample `from` on.
bool HearsChime(const std::vector<int16_t>& channel, size_t from)
{
    constexpr size_t n = 2205;
    for (size_t at = from; at + n <= channel.size(); at += n / 2) {
        const double chime = Power(channel, at, n, GameDataSet::kChimeHz);
        if (chime > 1e4 && chime > 100 * Power(channel, at, n, 1500.0)) return true;
    }
    return false;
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
    EXPECT_EQ(MessageBoxCount(h), 0);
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
        EXPECT_EQ(MessageBoxCount(h), 1);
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
        // Freeing the level switched both screen effects off; in the test level the player
        // starts in the heat-haze room, which switches the haze on again.
        const uint8_t haze = c.state == 3 ? XGameView::kEffectHeatHaze : 0;
        EXPECT_EQ(view->m_EffectFlags & (XGameView::kEffectHeatHaze | XGameView::kEffectRipple), haze);
    }
    EXPECT_EQ(h.Finish(), 0);
}

// Entering the test level fills the path manager's lists from the level's map; a reload
// keeps the path objects, a change to another level clears them.
TEST(LevelFlowHarness, TestLevelPathsLiveFromEnteringTheLevelUntilItsChange)
{
    using T = GameDataSet;
    FlowHarness h;
    ASSERT_TRUE(h.Start());
    Boot(h);
    XPathManager& paths = g_GameItemEnv.m_PathManager;
    EXPECT_EQ(paths.GetPathCount(), 0);  // the front end's map has none
    h.app.RequestLevelChange(3, T::kTestLevel, 0, true);
    ASSERT_TRUE(h.RunChange());
    XPath* loop = paths.FindPath(T::kLoopPath);
    ASSERT_NE(loop, nullptr);
    ASSERT_EQ(paths.GetList(2)->GetCount(), 1);  // list bit 0x4
    EXPECT_EQ((*paths.GetList(2))[0], loop);
    // The data path, the network, the platform's, the transporter's, the bosses' three, the
    // rolling monster's network.
    ASSERT_EQ(paths.GetList(0)->GetCount(), 8);
    EXPECT_TRUE(loop->IsLooped());
    EXPECT_EQ(loop->GetPointCount(), 4);
    // The loop crosses both zones of the map.
    EXPECT_EQ(g_GameItemEnv.GetZoneCode(loop->GetPositionAt(0.0f)) & 0xFF, 0);
    EXPECT_EQ(g_GameItemEnv.GetZoneCode(loop->GetPositionAt(1.0f)) & 0xFF, 1);
    uint8_t data[8] = {};
    ASSERT_NE(paths.FindPath(T::kDataPath), nullptr);
    EXPECT_TRUE(paths.FindPath(T::kDataPath)->GetPointData(1, data));
    EXPECT_EQ(data[0], 4);
    XPath* network = paths.FindPath(T::kNetworkPath);
    ASSERT_NE(network, nullptr);
    EXPECT_EQ(network->GetClass(), &XPath_Network::s_Class);
    EXPECT_EQ(network->GetSegments().GetCount(), 2);
    HashCode id = 0;
    int32_t index = 0;
    ASSERT_TRUE(paths.FindNearestPath({16, 1, 4, 1}, 4, &id, &index));
    EXPECT_EQ(id, T::kLoopPath);
    EXPECT_EQ(index, 2);

    h.app.RequestLevelChange(3, T::kTestLevel, 0, false);
    EXPECT_EQ(h.app.m_FullLoad, 0);
    ASSERT_TRUE(h.RunChange()) << h.app.m_CurrentState << " " << h.app.m_QuitRequest;
    EXPECT_EQ(paths.FindPath(T::kLoopPath), loop);
    EXPECT_EQ(paths.GetPathCount(), 10);

    h.app.RequestLevelChange(XGameApp::kStateFrontEnd, T::kFrontEndLevel, 0, true);
    ASSERT_TRUE(h.RunChange());
    EXPECT_EQ(paths.GetPathCount(), 0);
    EXPECT_EQ(paths.FindPath(T::kLoopPath), nullptr);
    EXPECT_EQ(h.Finish(), 0);
}

TEST(LevelFlowHarness, WithoutDataTheBootEndsWithTheDataError)
{
    FlowHarness h(GameDataSet::kBase, false);
    ASSERT_TRUE(h.Start());
    for (int i = 0; i < 20 && !h.app.m_QuitRequest; ++i) h.Frame();
    EXPECT_EQ(h.app.m_QuitRequest, 1);
    EXPECT_EQ(MessageBoxCount(h), 1);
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
    h.RunChange(2000, [&] {
        if (h.app.m_LoadStep == 32) h.SetLocalTime(7, 30, 0);
        h.Frame();
    });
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
        h.RunChange(3000, [&] {
            if (h.app.m_LoadStep == 32) h.SetLocalTime(8, 0, 0);
            h.Frame();
        });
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

// The test level's triggers are built with their classes in the data set's order and
// linked as listed; three timer periods count into the relay, whose sequence switches
// the pattern on.
TEST(LevelFlowHarness, TestLevelTriggersCountThreeTimerPeriodsIntoTheSequence)
{
    using T = GameDataSet;
    FlowHarness h;
    ASSERT_TRUE(h.Start());
    Boot(h);
    h.app.RequestLevelChange(3, GameDataSet::kTestLevel, 0, true);
    ASSERT_TRUE(h.RunChange());
    LookAcrossTheTestLevel();
    // The triggers' reference is the camera at the origin beside the level's logic
    // triggers, not the player at its start.
    if (g_CameraHandler) g_CameraHandler->SetTargetItem(nullptr);
    XTriggerManager& m = g_TriggerManager;
    ASSERT_EQ(m.GetTriggerCount(), int32_t(T::kTriggerCount));
    const KWClassRecord* kinds[T::kTriggerCount] = {
        &XTrigger_Group::s_Class,    &XTrigger_Timer::s_Class,   &XTrigger_Counter::s_Class,
        &XTrigger_MessageRelay::s_Class, &XTrigger_Sequence::s_Class, &XTrigger_Pattern::s_Class,
        &XTrigger_MessageRelay::s_Class, &XTrigger_MessageRelay::s_Class, &XTrigger_Player::s_Class,
        &XTrigger_Distance::s_Class,     &XTrigger_Load::s_Class,     &XTrigger_Pickup::s_Class,
        &XTrigger_Pickup::s_Class,       &XTrigger_Monster::s_Class,  &XTrigger_Mission::s_Class,
        &XTrigger_DisplayMessage::s_Class,
        &XTrigger_Interact::s_Class,     &XTrigger_Door::s_Class,     &XTrigger_Fan::s_Class,
        &XTrigger_FanBooster::s_Class,   &XTrigger_Fluid::s_Class,    &XTrigger_Clock::s_Class,
        &XTrigger_Light::s_Class,
        &XTrigger_Camera::s_Class,       &XTrigger_Camera_Marker::s_Class, &XTrigger_AlertIcon::s_Class,
        &XTrigger_MagneticBox::s_Class,  &XTrigger_MapHighlight::s_Class, &XTrigger_InventoryCheck::s_Class,
        &XTrigger_Platform::s_Class,
        &XTrigger_Distance::s_Class,     &XTrigger_BallTrack::s_Class,
        &XTrigger_AvoidRadius::s_Class,
        &XTrigger_Monster::s_Class,
        &XTrigger_Monster::s_Class,      &XTrigger_Monster::s_Class,  &XTrigger_Distance::s_Class,
        &XTrigger_Distance::s_Class,     &XTrigger_Monster_Fish::s_Class,
        &XTrigger_NPC::s_Class,          &XTrigger_Monster_Transporter::s_Class,
        &XTrigger_Monster::s_Class,      &XTrigger_Monster::s_Class,
        &XTrigger_BossSewer::s_Class,    &XTrigger_BossSewerCanon::s_Class, &XTrigger_BossSewerCanon::s_Class,
        &XTrigger_BossSewerCanon::s_Class, &XTrigger_BossSewerCanon::s_Class, &XTrigger_BossSewerCanon::s_Class,
        &XTrigger_MessageRelay::s_Class, &XTrigger_MessageRelay::s_Class,
        &XTrigger_BossExecController::s_Class, &XTrigger_BossExecutive::s_Class, &XTrigger_BossExecutive::s_Class,
        &XTrigger_BossCorvax::s_Class};
    for (int i = 0; i < T::kTriggerCount; ++i) {
        ASSERT_NE(m.GetTrigger(i), nullptr) << i;
        EXPECT_EQ(m.GetTrigger(i)->GetClass(), kinds[i]) << i;
    }
    auto* timer = static_cast<XTrigger_Timer*>(m.GetTrigger(T::kTimer));
    auto* counter = static_cast<XTrigger_Counter*>(m.GetTrigger(T::kCounter));
    auto* sequence = static_cast<XTrigger_Sequence*>(m.GetTrigger(T::kSequence));
    auto* pattern = static_cast<XTrigger_Pattern*>(m.GetTrigger(T::kPattern));
    EXPECT_EQ(timer->GetLink(0), timer);
    EXPECT_EQ(timer->GetLink(1), counter);
    EXPECT_EQ(counter->GetLink(0), m.GetTrigger(T::kRelay));
    EXPECT_EQ(sequence->GetLink(7), pattern);
    EXPECT_EQ(pattern->GetLink(1), m.GetTrigger(T::kMemberB));
    EXPECT_EQ(timer->m_pDelegate, m.GetTrigger(T::kGroup));
    ASSERT_NE(pattern->m_pPattern, nullptr);  // the record lists were loaded
    EXPECT_EQ(pattern->m_PatternByte, 0x01);
    // The group's pending outputs started its timer.
    EXPECT_EQ(timer->m_Running, 1);
    // Each timer period adds one to the counter; the third fires the relay into the
    // sequence, whose output switches the pattern on.
    counter->m_Count = 0;
    float seconds = 0.0f, atThree = 0.0f;
    for (int frame = 0; frame < 2000 && !pattern->m_On; ++frame) {
        const int32_t before = counter->m_Count;
        h.Frame();
        seconds += g_FrameRate.frameFactor / 60.0f;
        if (counter->m_Count == 3 && before == 2) atThree = seconds;
        if (counter->m_Count < 3) {
            EXPECT_EQ(sequence->m_Done, 0);
        }
    }
    EXPECT_EQ(counter->m_Count, 3);
    EXPECT_EQ(sequence->m_Done, 1);
    EXPECT_EQ(pattern->m_On, 1);
    EXPECT_GT(atThree, 2.0f);
    EXPECT_LT(atThree, 3.5f);
    EXPECT_LT(seconds - atThree, 0.2f);
    EXPECT_EQ(h.Finish(), 0);
}

// Entering the test level makes one player at the entry-0 player trigger (with the
// character physics); the distance trigger beside it fires once and the player trigger
// records the continue point there. Entering again keeps one player.
TEST(LevelFlowHarness, TestLevelEntryMakesOnePlayerAtItsStart)
{
    using T = GameDataSet;
    FlowHarness h;
    ASSERT_TRUE(h.Start());
    Boot(h);
    auto players = [] {
        int n = 0;
        for (KWListNode* node = g_GameItemEnv.GetMainList().m_pFirst; node; node = node->m_pNext)
            n += IsKindOf(KWItem::FromListNode(node)->m_pHandler, &XItemHandler_Player::s_Class);
        return n;
    };
    // A full load, then a reload of the same level (its triggers stay and restore).
    for (int entry = 0; entry < 2; ++entry) {
        SCOPED_TRACE(entry);
        h.app.RequestLevelChange(3, T::kTestLevel, 0, entry == 0);
        ASSERT_TRUE(h.RunChange());
        XTriggerManager& m = g_TriggerManager;
        KWTrigger* start = m.GetTrigger(T::kPlayerStart);
        auto* distance = static_cast<XTrigger_Distance*>(m.GetTrigger(T::kPlayerDistance));
        ASSERT_NE(start, nullptr);
        h.Frame(30);
        ASSERT_NE(g_PlayerItem, nullptr);
        EXPECT_EQ(players(), 1);
        EXPECT_EQ(g_PlayerItem->m_pOwnerTrigger, start);
        EXPECT_EQ(g_PlayerItem->m_GameListMask, 0x1801u);
        EXPECT_EQ(static_cast<KWItemHandler*>(g_PlayerHandler), g_PlayerItem->m_pHandler);
        EXPECT_TRUE(IsKindOf(g_PlayerItem->m_pPhysics, &XItemPhysics_Character::s_Class));
        EXPECT_NEAR(g_PlayerItem->m_Position.x, T::kPlayerStartAt[0], 1e-4f);
        EXPECT_NEAR(g_PlayerItem->m_Position.z, T::kPlayerStartAt[2], 1e-4f);
        EXPECT_EQ(distance->m_Triggered, 1);
        // The continue point at the player's start, gathered once.
        EXPECT_EQ(g_ContinuePointManager.GetVariable(0x58000001, 9), 0u);
        EXPECT_EQ(g_ContinuePointManager.GetVariable(0x58000006, 0), T::kTestLevel);
        EXPECT_EQ(g_ContinuePointManager.GetVariableFloat(0x58000003, 0.0f), T::kPlayerStartAt[0]);
        EXPECT_EQ(g_ContinuePointManager.GetVariableFloat(0x58000005, 0.0f), T::kPlayerStartAt[2]);
        EXPECT_FALSE(g_ContinuePointManager.IsGathering());
        EXPECT_EQ(g_ContinuePointManager.GetTriggerBlockCount(), 1);
    }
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
    XSaveGameManager* mgr = g_SaveGameManager;
    FlowHarness::ForgetSaves();
    // Frames until the level change or the pending save ends, the front end's screen
    // clock passing; the message screen takes slot A when asked.
    // On the slot menu the player goes up to slot A and presses Return (each key held one
    // frame and let go the next).
    bool keyHeld = false;
    auto answerSlotA = [&] {
        XSaveLoadScreen* s = XSaveLoadScreen::s_pCurrent;
        h.HoldKey(0x28, false);
        h.HoldKey(0x52, false);
        keyHeld = !keyHeld && s && s->m_Message.m_Kind == 2 && s->m_Chosen == 0 && s->m_Ready && s->m_MenuState == 0;
        if (keyHeld) h.HoldKey(s->m_Selected == 0 ? 0x28 : 0x52);
    };
    auto runFrames = [&](const std::function<bool()>& running) {
        for (int i = 0; i < 2000 && running() && !h.app.m_QuitRequest; ++i) {
            if (h.app.m_LoadStep == 32) h.SetLocalTime(7, 0, 10);
            h.Frame();
            answerSlotA();
        }
        return !running();
    };
    // A level change's frames: on a loaded machine they go on past the frame count while
    // files still arrive (the harness names the load step of a change that stalls).
    auto changeLevel = [&] {
        return h.RunChange(2000, [&] {
            if (h.app.m_LoadStep == 32) h.SetLocalTime(7, 0, 10);
            h.Frame();
            answerSlotA();
        });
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
    ASSERT_TRUE(changeLevel());
    LookAcrossTheTestLevel();
    ASSERT_EQ(h.app.m_CurrentState, XGameApp::kStateLevel);
    ASSERT_EQ(h.app.m_CurrentLevel, int32_t(GameDataSet::kTestLevel));
    // The player's start records its continue point as soon as the player stands there:
    // that gather ends first.
    auto* start = static_cast<XTrigger_Distance*>(g_TriggerManager.GetTrigger(GameDataSet::kPlayerDistance));
    ASSERT_TRUE(runFrames([&] {
        return !start->m_Triggered || (start->m_State & KWTrigger::STATE_OUTPUTS_PENDING) ||
               g_ContinuePointManager.IsGathering();
    }));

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
    // The level's counter has counted two timer periods.
    auto* counter = static_cast<XTrigger_Counter*>(g_TriggerManager.GetTrigger(GameDataSet::kCounter));
    ASSERT_NE(counter, nullptr);
    counter->m_Count = 2;
    // The switch turned on and the fan turned off by messages.
    g_TriggerManager.SendMessage(g_TriggerManager.GetTrigger(GameDataSet::kDeviceSwitch), 0x100);
    g_TriggerManager.SendMessage(g_TriggerManager.GetTrigger(GameDataSet::kDeviceFan), 0x200);
    ASSERT_EQ(*g_TriggerManager.GetTrigger(GameDataSet::kDeviceSwitch)->GetTimerFlag(), 1);
    ASSERT_EQ(*g_TriggerManager.GetTrigger(GameDataSet::kDeviceFan)->GetTimerFlag(), 0);
    // The alert icon at the player's start turned off.
    g_TriggerManager.SendMessage(g_TriggerManager.GetTrigger(GameDataSet::kAlertIcon), 0x200);
    ASSERT_EQ(*g_TriggerManager.GetTrigger(GameDataSet::kAlertIcon)->GetTimerFlag(), 0);
    // The magnetic box moved 2 units along x, and the map highlight hidden (0x2): the
    // saved records keep both, and the loaded level gathers them again.
    XItem* magneticBox = g_TriggerManager.GetTrigger(GameDataSet::kMagneticBox)->GetItem();
    ASSERT_NE(magneticBox, nullptr);
    magneticBox->m_Position.x += 2.0f;
    const float movedBoxX = magneticBox->m_Position.x;
    g_TriggerManager.SendMessage(g_TriggerManager.GetTrigger(GameDataSet::kMapHighlight), KWTrigger::MSG_DISABLE);

    // The test level's timed mission would count down between the save and the gather
    // after the load: it is ended first, so that its record stays as saved.
    ASSERT_NE(h.app.m_pMissionTrigger, nullptr);
    g_TriggerManager.SendMessage(h.app.m_pMissionTrigger, KWTrigger::MSG_OFF);
    // The developer save: the frame update steps it to the end.
    view->OnDeveloperMenuCommand(15);
    ASSERT_EQ(h.app.m_SavePending, 1);
    // The level's triggers are more than one frame's gather step (ten): the save's image
    // is made at its next step, so the gather is finished first.
    g_ContinuePointManager.GatherTriggerState(true);
    ASSERT_TRUE(runFrames([&] { return h.app.m_SavePending != 0; }));
    EXPECT_EQ(mgr->m_LastUsedSlot, 0);
    XBinaryBuffer saved;
    g_ContinuePointManager.WriteContinuePoint(saved);
    const std::string stream(reinterpret_cast<const char*>(saved.GetData()), size_t(saved.GetSize()));
    EXPECT_EQ(g_ContinuePointManager.GetTriggerBlockCount(), 1);  // the gathered level state
    // Among its records {size, map index, data} the counter's 28 bytes {reserved, state,
    // script time, position, count} carry the count.
    {
        const XBinaryBuffer& block = g_ContinuePointManager.GetTriggerBlock(0)->m_Buffer;
        bool found = false;
        for (int32_t at = 0; at + 8 <= block.GetSize();) {
            uint32_t head[2];
            std::memcpy(head, block.GetData() + at, 8);
            if (head[1] == GameDataSet::kCounter) {
                ASSERT_EQ(head[0], 28u);
                uint32_t count = 0;
                std::memcpy(&count, block.GetData() + at + 8 + 24, 4);
                EXPECT_EQ(count, 2u);
                found = true;
            }
            at += 8 + int32_t(head[0]);
        }
        EXPECT_TRUE(found);
    }
    // The platform's record: 48 bytes with the path point it last passed.
    uint16_t platformPoint = 0xFFFF;
    {
        const XBinaryBuffer& block = g_ContinuePointManager.GetTriggerBlock(0)->m_Buffer;
        for (int32_t at = 0; at + 8 <= block.GetSize();) {
            uint32_t head[2];
            std::memcpy(head, block.GetData() + at, 8);
            if (head[1] == GameDataSet::kPlatform) {
                ASSERT_EQ(head[0], 48u);
                std::memcpy(&platformPoint, block.GetData() + at + 8 + 44, 2);
            }
            at += 8 + int32_t(head[0]);
        }
        EXPECT_EQ(platformPoint, 0);
    }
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
    ASSERT_TRUE(changeLevel());
    ASSERT_EQ(h.app.m_CurrentState, XGameApp::kStateFrontEnd);
    // The front end's load menu checks the storage (scanning the slots) first.
    EXPECT_EQ(drive([&](uint8_t& b, bool r) { return mgr->RunCheckDevice(b, r); }), 1);
    ASSERT_EQ(mgr->m_SlotStatus[0], XMemcardGameSave::kStatusValid);
    EXPECT_EQ(drive([&](uint8_t& b, bool r) { return mgr->RunLoadGame(0, b, r); }), 1);
    ASSERT_TRUE(static_cast<XMemcardTovrelSave*>(mgr->m_pWorkImage)->ApplyLoad(true, -1));
    EXPECT_EQ(h.app.m_RequestedEntry, 2);
    ASSERT_TRUE(changeLevel());
    LookAcrossTheTestLevel();
    EXPECT_EQ(h.app.m_CurrentState, XGameApp::kStateLevel);
    EXPECT_EQ(h.app.m_CurrentLevel, int32_t(GameDataSet::kTestLevel));
    // The level start restored the counter from its record.
    counter = static_cast<XTrigger_Counter*>(g_TriggerManager.GetTrigger(GameDataSet::kCounter));
    ASSERT_NE(counter, nullptr);
    EXPECT_EQ(counter->m_Count, 2);
    // The switch and the fan came back from their records.
    EXPECT_EQ(*g_TriggerManager.GetTrigger(GameDataSet::kDeviceSwitch)->GetTimerFlag(), 1);
    EXPECT_EQ(*g_TriggerManager.GetTrigger(GameDataSet::kDeviceFan)->GetTimerFlag(), 0);
    EXPECT_EQ(*g_TriggerManager.GetTrigger(GameDataSet::kAlertIcon)->GetTimerFlag(), 0);
    // The platform resumes from the saved point.
    auto* platform = static_cast<XTrigger_Platform*>(g_TriggerManager.GetTrigger(GameDataSet::kPlatform));
    ASSERT_NE(platform, nullptr);
    EXPECT_EQ(platform->m_Path.m_PreviousPoint, platformPoint);
    // The continue point reads back whole. Its trigger block was gathered again at the
    // level start, so only the run-time bits of each record's state word may differ
    // (items active or removed, messages in flight): those words are left out, and so is
    // the open byte of the door the player stood by.
    XBinaryBuffer loaded;
    g_ContinuePointManager.WriteContinuePoint(loaded);
    EXPECT_EQ(WithoutTriggerStateWords(std::string(reinterpret_cast<const char*>(loaded.GetData()),
                                                   size_t(loaded.GetSize()))),
              WithoutTriggerStateWords(stream));
    ASSERT_NE(g_TriggerManager.GetTrigger(GameDataSet::kMagneticBox)->GetItem(), nullptr);
    EXPECT_EQ(g_TriggerManager.GetTrigger(GameDataSet::kMagneticBox)->GetItem()->m_Position.x, movedBoxX);
    EXPECT_FALSE(g_TriggerManager.GetTrigger(GameDataSet::kMapHighlight)->IsEnabled());
    mgr->ReleaseSlotImages();
    EXPECT_EQ(h.Finish(), 0);
}

// The boot into the front end and the change into the test level with the audio library
// on its capture output: every sound file the two levels ask for is in the index (no
// "not in the packed index" report), each level's chord comes out of the mixer (front
// left) at the pitch it was written at (so at the music stream's rate), the test
// level's replacing the front end's, and the chime that the front end's map asks for
// plays there (an unplaced effect: the centre channel of the capture's 5.1 layout).
TEST(LevelFlowHarness, GeneratedDataSetPlaysEachLevelsMusicAndTheFrontEndChime)
{
    FlowHarness h;
    ASSERT_TRUE(h.UseCaptureOutput());
    // The game view's pass over the map's zones, which plays their sounds, runs as the
    // windows are drawn.
    h.render = true;
    // One frame of the program, then 10 ms of the output.
    auto frame = [&] {
        h.Frame();
        h.PlayCapture(10);
    };
    // Frames until heard() holds for the captured channels, at most 15 s of output.
    auto listen = [&](const std::function<bool(uint32_t channels)>& heard) {
        for (int i = 0; i < 1500; ++i) {
            frame();
            if (i % 20 == 0 && heard(h.CapturedChannels())) return true;
        }
        return false;
    };

    testing::internal::CaptureStderr();
    const bool started = h.Start();
    if (started) Boot(h, frame);
    std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(started);
    ASSERT_EQ(h.app.m_CurrentState, XGameApp::kStateFrontEnd);
    EXPECT_EQ(log.find("not in the packed index"), std::string::npos) << log;

    const size_t entered = h.Captured().size();
    EXPECT_TRUE(listen([&](uint32_t) {
        return HearsChord(h.Captured(0), GameDataSet::kFrontEndChord, GameDataSet::kTestLevelChord);
    }));
    EXPECT_TRUE(listen([&](uint32_t channels) {
        for (uint32_t c = 0; c < channels; ++c)
            if (HearsChime(h.Captured(c), entered)) return true;
        return false;
    }));

    testing::internal::CaptureStderr();
    h.app.RequestLevelChange(XGameApp::kStateLevel, GameDataSet::kTestLevel, 0, true);
    h.RunChange(2000, frame);
    log = testing::internal::GetCapturedStderr();
    ASSERT_EQ(h.app.m_Loading, 0);
    EXPECT_EQ(log.find("not in the packed index"), std::string::npos) << log;
    EXPECT_TRUE(listen([&](uint32_t) {
        return HearsChord(h.Captured(0), GameDataSet::kTestLevelChord, GameDataSet::kFrontEndChord);
    }));
    EXPECT_EQ(h.Finish(), 0);
}

// In the test level, scripted items of the level's scripted model with the game's
// physics, made 3 units up, fall onto the generated floor and stand on it, pressed down at
// -3.0, while their scripts play past the first label; two of them 1 unit apart, whose
// scripts' collision volumes overlap, are pushed apart along x.
TEST(LevelFlowHarness, ScriptedItemsWithPhysicsFallOntoTheFloorAndArePushedApart)
{
    FlowHarness h;
    ASSERT_TRUE(h.Start());
    Boot(h);
    h.app.RequestLevelChange(3, GameDataSet::kTestLevel, 0, true);
    ASSERT_TRUE(h.RunChange());
    KWGeoFile* level = GetGeoFile(GameDataSet::kTestLevel);
    ASSERT_NE(level, nullptr);
    auto* spawner = static_cast<XItemHandler*>(XItemHandler::Create());
    XItemPhysics* physics[2];
    XItemHandler_Script* scripts[2];
    for (int i = 0; i < 2; ++i) {
        XItem* item = spawner->SpawnModelItem({5.0f + float(i), GameDataSet::kFloorHeight + 3.0f, 0.0f, 1.0f},
                                              {0, 0, 0, 0}, int32_t(GameDataSet::kScriptedModel), level);
        ASSERT_NE(item, nullptr);
        ASSERT_TRUE(IsKindOf(item->m_pHandler, &XItemHandler_Script::s_Class));
        scripts[i] = static_cast<XItemHandler_Script*>(item->m_pHandler);
        ASSERT_NE(scripts[i]->GetScriptAnimator(), nullptr);
        XItemHandler::InstallScriptCallbacks(scripts[i]->GetScriptAnimator());
        physics[i] = static_cast<XItemPhysics*>(XItemPhysics::Create());
        item->SetPhysics(physics[i]);
        physics[i]->SetSphereShape(0.5f);
        item->SetEnvListMembership(&g_GameItemEnv, 1u << XGameItemEnv::kPhysicsList);
    }
    h.Frame(120);
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(physics[i]->m_Flags2 & XItemPhysics::CONTACT_GROUND);
        EXPECT_EQ(physics[i]->m_FallSpeed, -3.0f);
        EXPECT_NEAR(physics[i]->m_pOwner->m_Position.y, GameDataSet::kFloorHeight + 0.5f, 0.01f);
        // Label A (frame 10) has been passed.
        EXPECT_GE(scripts[i]->m_Labels.m_ScriptTime, 10.0f / 30.0f);
    }
    const KWVector gap = physics[1]->m_pOwner->m_Position - physics[0]->m_pOwner->m_Position;
    // The collision spheres no longer overlap.
    EXPECT_GE(gap.x, 2.0f * GameDataSet::kModelShapeRadius - 0.01f);
    EXPECT_NEAR(gap.z, 0.0f, 1e-4f);
    delete spawner;
    EXPECT_EQ(h.Finish(), 0);
}

// The test level's character anims sit in the level's main part: their keys reach the
// animation cache after the level has loaded, and a character made on the level's model
// then walks by them (one unit a frame along +x).
TEST(LevelFlowHarness, TheLevelsCharacterWalksByItsStreamedKeys)
{
    FlowHarness h;
    ASSERT_TRUE(h.Start());
    Boot(h);
    h.app.RequestLevelChange(3, GameDataSet::kTestLevel, 0, true);
    ASSERT_TRUE(h.RunChange());
    h.Frame(10);
    KWGeoFile* level = GetGeoFile(GameDataSet::kTestLevel);
    ASSERT_NE(level, nullptr);
    auto* item = static_cast<XItem*>(XItem::Create());
    item->m_GeoRef.Set(level, GameDataSet::kCharacterWalk);
    auto* character = static_cast<XItemHandler_Character*>(XItemHandler_Character::Create());
    item->SetHandler(character);
    ASSERT_TRUE(character->SetUp());
    KWItemAnimator_Anim* anim = character->GetAnimAnimator();
    ASSERT_NE(anim, nullptr);
    KWItemCtrl* walk = anim->PlayAnim(0, GameDataSet::kCharacterWalk, 0);
    ASSERT_NE(walk, nullptr);
    walk->SetTime(0.05f);
    KWBonePose step;
    anim->GetMotion(&step, 3, 0x7);
    EXPECT_NEAR(step.m_Translation.x, 1.0f, 1e-5f);
    EXPECT_NEAR(step.m_Translation.z, 0.0f, 1e-5f);
    delete item;
    EXPECT_EQ(h.Finish(), 0);
}

// In the test level, a platform of the generated platform model (its deck a script
// channel's entity part) with platform physics: an item dropped onto the deck follows
// the deck's rise and turn; driven by its handler's path controller around the looped
// path, the platform carries the item through a whole lap: the rider stays on the deck,
// level with it, and ends where it started on it.
TEST(LevelFlowHarness, PlatformOnTheLoopedPathCarriesARiderThroughALap)
{
    using T = GameDataSet;
    FlowHarness h;
    ASSERT_TRUE(h.Start());
    Boot(h);
    h.app.RequestLevelChange(3, T::kTestLevel, 0, true);
    ASSERT_TRUE(h.RunChange());
    const XPath* loop = g_GameItemEnv.m_PathManager.FindPath(T::kLoopPath);
    ASSERT_NE(loop, nullptr);
    const KWVector start = loop->GetPositionAt(0.0f);

    auto* spawner = static_cast<XItemHandler*>(XItemHandler::Create());
    XItem* platform = spawner->SpawnListedItem(T::kTestLevel, int32_t(T::kPlatformModel), 0, start, {0, 0, 0, 0},
                                               &XItemHandler_Platform::s_Class, 1u << KWItemEnv::COLLIDABLE_LIST, 0);
    ASSERT_NE(platform, nullptr);
    ASSERT_TRUE(IsKindOf(platform->m_pHandler, &XItemHandler_Platform::s_Class));
    auto* handler = static_cast<XItemHandler_Platform*>(platform->m_pHandler);
    platform->m_Flags |= KWPlacementItem::FLAG_POST_UPDATE;  // the parts are registered after the script
    auto* physics = static_cast<XItemPhysics_Platform*>(XItemPhysics_Platform::Create());
    platform->SetPhysics(physics);
    physics->m_Flags |= XItemPhysics::PHYS_NO_GRAVITY | XItemPhysics::PHYS_UNCLAMPED;
    physics->m_Gravity = 0.0f;
    physics->m_PlatformFlags = XItemPhysics_Platform::PLATFORM_PARTS;
    auto* controller = static_cast<XPathController_Platform*>(XPathController_Platform::Create());
    handler->SetPathController(controller);
    controller->m_PathId = T::kLoopPath;
    ASSERT_TRUE(controller->AttachPath());
    controller->PlaceAtPoint(0);
    controller->ComputeHeading();
    controller->m_Speed = controller->m_TargetSpeed = 4.0f;
    handler->m_Mode = XItemHandler_Platform::MODE_PATH;

    // The rider is dropped onto the deck's middle while the platform stands.
    auto* rider = static_cast<XItem*>(XItem::Create());
    rider->m_Position = start + KWVector{0.5f, 1.5f, 0.5f, 0.0f};
    g_GameItemEnv.AddItemLast(rider, 1u << XGameItemEnv::kPhysicsList);
    auto* body = static_cast<XItemPhysics*>(XItemPhysics::Create());
    rider->SetPhysics(body);
    body->SetSphereShape(0.5f);
    // While the deck rises and turns, the rider standing on it is carried up and round
    // by the follow step.
    float lifted = 0.0f, turned = 0.0f;
    for (int i = 0; i < 60; ++i) {
        h.Frame();
        lifted = std::fmax(lifted, body->m_CarriedMove.y);
        turned = std::fmax(turned, body->m_CarriedTurn.y);
    }
    EXPECT_GT(lifted, 0.0f);
    EXPECT_GT(turned, 0.0f);
    EXPECT_EQ(physics->GetPartCount(false), 1);
    const float deckTop = start.y + T::kPlatformRise + 0.5f;
    EXPECT_NEAR(rider->m_Position.y, deckTop, 0.02f);
    const KWVector offset = rider->m_Position - platform->m_Position;
    handler->m_Running = 1;

    // Round the loop: points 1, 2, 3 and back to 0.
    std::vector<int32_t> reached;
    int frames = 0;
    while (frames < 1200 && !(reached.size() >= 4 && reached.back() == 0)) {
        h.Frame();
        ++frames;
        if (reached.empty() || reached.back() != controller->m_PreviousPoint) reached.push_back(controller->m_PreviousPoint);
        const KWVector d = rider->m_Position - platform->m_Position;
        ASSERT_LT(std::fabs(d.x), T::kPlatformDeckSize / 2.0f) << frames;
        ASSERT_LT(std::fabs(d.z), T::kPlatformDeckSize / 2.0f) << frames;
        ASSERT_NEAR(rider->m_Position.y, deckTop, 0.05f) << frames;
    }
    EXPECT_EQ(reached, (std::vector<int32_t>{0, 1, 2, 3, 0}));
    EXPECT_NEAR(platform->m_Position.x, start.x, 0.3f);
    EXPECT_NEAR(platform->m_Position.z, start.z, 0.3f);
    const KWVector d = rider->m_Position - platform->m_Position;
    EXPECT_NEAR(d.x, offset.x, 0.1f);
    EXPECT_NEAR(d.z, offset.z, 0.1f);
    delete spawner;
    EXPECT_EQ(h.Finish(), 0);
}

namespace {

// The keys a screen global's element rested at, each once per stay, and whether its
// view was always on the display at depth 13 of the window order.
struct ScreenWatch {
    explicit ScreenWatch(XHudScriptWnd*& global) : screen(global) {}
    void Look(const FlowHarness& h)
    {
        if (!screen) return;
        const int32_t key = screen->GetCurrentKey();
        if (keys.empty() || keys.back() != key) keys.push_back(key);
        if (key == 1) ++framesAtKey1;
        const XHudScriptView* view = screen->m_pView;
        bool ordered = false;
        for (const XWindowOrderList::Entry& e : h.app.m_WindowOrder.m_Entries)
            ordered = ordered || (e.m_pWindow == view && e.m_Depth == 13);
        placed = placed && view && g_Display->IsWindowOpen(view) && ordered;
    }
    XHudScriptWnd*& screen;
    std::vector<int32_t> keys;
    int framesAtKey1 = 0;
    bool placed = true;
};

}  // namespace

TEST(LevelFlowHarness, ScreensPlayTheirTimelinesInTheWindowOrder)
{
    FlowHarness h(GameDataSet::kWithScreens);
    ASSERT_TRUE(h.Start());
    ScreenWatch boot(XLoadingScreen::s_pBootScreen);
    Boot(h, [&] {
        h.Frame();
        boot.Look(h);
    });
    ASSERT_EQ(h.app.m_Loading, 0);
    EXPECT_EQ(boot.keys, (std::vector<int32_t>{0, 2, 999}));
    EXPECT_TRUE(boot.placed);
    EXPECT_EQ(XLoadingScreen::s_pBootScreen, nullptr);

    // A load into the front end: the loading screen holds at key 1 for its three
    // seconds, then at key 4 until the front end takes over.
    // Once the screen has closed, its file is released with the usual unload countdown
    // (still in memory for a few frames) rather than dropped at once.
    ScreenWatch loading(XLoadingScreen::s_pLoadingScreen);
    h.app.RequestLevelChange(2, GameDataSet::kFrontEndLevel, 0, true);
    bool heldAtFourForTheEnd = false;
    int framesCountingDown = 0;
    h.RunChange(3000, [&] {
        h.Frame();
        loading.Look(h);
        if (h.app.m_LoadStep == 31 && XLoadingScreen::s_pLoadingScreen)
            heldAtFourForTheEnd = XLoadingScreen::s_pLoadingScreen->GetCurrentKey() == 4;
        const KWGeoFile* file = GetGeoFile(GameDataSet::kLoadingScreenFile);
        if (file && file->GetState() == KWFile::DeLoading) ++framesCountingDown;
    });
    ASSERT_EQ(h.app.m_Loading, 0);
    EXPECT_EQ(loading.keys, (std::vector<int32_t>{-999, 0, 1, 4}));
    EXPECT_GE(loading.framesAtKey1, 180);
    EXPECT_TRUE(heldAtFourForTheEnd);
    EXPECT_GT(framesCountingDown, 0);
    EXPECT_TRUE(loading.placed);
    EXPECT_EQ(XLoadingScreen::s_pLoadingScreen, nullptr);
    EXPECT_EQ(h.Finish(), 0);
}

// While a level loads, the loading screen's text is the text file's string for its id
// (not the id's hash-code name) and is laid out in the data set's font whenever the font
// file is in memory: one line, and one glyph sprite per character in the view's command
// block.
TEST(LevelFlowHarness, LoadingScreenShowsItsTextInTheDataSetsFont)
{
    FlowHarness h(GameDataSet::kWithScreens);
    ASSERT_TRUE(h.Start());
    Boot(h);
    ASSERT_EQ(h.app.m_Loading, 0);
    h.render = true;
    h.app.RequestLevelChange(3, GameDataSet::kTestLevel, 0, true);
    const std::u16string expected = GameDataSet::kLoadingString;
    // The screen shows its text at scale 2.
    const float width = float(expected.size() * 2 * GameDataSet::kGlyphWidth);
    auto fontLoaded = [] {
        const KWGeoFile* file = GetGeoFile(GameDataSet::kFontFile);
        const KWGeoFileHeader* header = file ? file->GetImage() : nullptr;
        return header && header->GetSubFileState(0x08000005u, true) == KWFile::Loaded &&
               header->GetSubFileState(0x08000001u, true) == KWFile::Loaded;
    };
    int drawnFrames = 0, rightFrames = 0;
    std::u16string shown;
    h.RunChange(3000, [&] {
        h.Frame();
        // Under the exit clip (a movie mode) the views draw nothing.
        XHudScriptWnd* screen = XLoadingScreen::s_pLoadingScreen;
        if (!screen || !screen->m_pView || !screen->m_pView->m_Drawn || h.app.GetTopMode() == XGameApp::kModeMovie)
            return;
        const XHudTextChannel* text = screen->FindText(GameDataSet::kLoadingText);
        if (!text || !text->m_Text.Data()) return;
        shown = text->m_Text.Data();
        if (!fontLoaded()) return;
        ++drawnFrames;
        const std::vector<KWSpriteRect> sprites = TestSupport::ReadViewSprites(*screen->m_pView);
        bool glyphs = sprites.size() == expected.size();
        for (const KWSpriteRect& s : sprites)
            glyphs = glyphs && s.w == 2 * GameDataSet::kGlyphWidth && s.h == 2 * GameDataSet::kGlyphHeight;
        if (shown == expected && text->m_Layout.LineCount() == 1 && text->m_Layout.Line(0).m_Width == width && glyphs)
            ++rightFrames;
    });
    ASSERT_EQ(h.app.m_Loading, 0);
    EXPECT_EQ(std::string(shown.begin(), shown.end()), std::string(expected.begin(), expected.end()));
    EXPECT_GT(drawnFrames, 60);
    EXPECT_EQ(rightFrames, drawnFrames);
    EXPECT_EQ(h.Finish(), 0);
}

// Through the loading screen's hold (step 16, after the old level's files were released)
// its text is drawn in the data set's font, on a new game from the front end (level table
// row 0 with the entry variable 0: the load passes the front end's exit clip, for which
// the data set has no movie) as on a load of the saved level at its entry.
TEST(LevelFlowHarness, TheLoadingScreenShowsItsTextThroughTheHold)
{
    const struct {
        const char* name;
        HashCode level;
        int32_t entry;
    } cases[] = {{"new game", GetLevelTableRow(0)->m_Level, 0}, {"saved level", GameDataSet::kTestLevel, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FlowHarness h(GameDataSet::kWithScreens);
        ASSERT_TRUE(h.Start());
        Boot(h);
        ASSERT_EQ(h.app.m_Loading, 0);
        h.render = true;
        g_ContinuePointManager.StartNewGame(false);
        g_ContinuePointManager.SetVariable(0x58000001, uint32_t(c.entry));
        h.app.RequestLevelChange(XGameApp::kStateLevel, c.level, c.entry, false);
        int holdFrames = 0, shownFrames = 0;
        h.RunChange(3000, [&] {
            h.Frame();
            if (h.app.m_LoadStep != 16) return;
            ++holdFrames;
            XHudScriptWnd* screen = XLoadingScreen::s_pLoadingScreen;
            const XHudTextChannel* text = screen ? screen->FindText(GameDataSet::kLoadingText) : nullptr;
            if (text && screen->m_pView && screen->m_pView->m_Drawn && text->m_Layout.LineCount() == 1 &&
                TestSupport::ReadViewSprites(*screen->m_pView).size() == std::u16string(GameDataSet::kLoadingString).size())
                ++shownFrames;
        });
        ASSERT_EQ(h.app.m_Loading, 0);
        EXPECT_EQ(h.app.m_CurrentLevel, int32_t(c.level));
        EXPECT_GE(holdFrames, 180);
        EXPECT_EQ(shownFrames, holdFrames);
        EXPECT_EQ(h.Finish(), 0);
    }
}

// The test level's player is the spawned player handler, standing at its trigger with
// its hand model made; a continue point takes its health, energy and weapon from it;
// leaving the level frees it and leaves the heap whole.
TEST(LevelFlowHarness, TheTestLevelsPlayerHandlerStandsRecordsItsValuesAndGoesWithTheLevel)
{
    using T = GameDataSet;
    FlowHarness h;
    ASSERT_TRUE(h.Start());
    Boot(h);
    h.app.RequestLevelChange(3, T::kTestLevel, 0, true);
    ASSERT_TRUE(h.RunChange());
    h.Frame(30);
    XItemHandler_Player* player = g_PlayerHandler;
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->GetClass(), &XItemHandler_Player::s_Class);
    EXPECT_EQ(player->GetItem(), g_PlayerItem);
    EXPECT_EQ(player->m_MoveState, 2);
    EXPECT_NEAR(g_PlayerItem->m_Position.x, T::kPlayerStartAt[0], 0.01f);
    EXPECT_NEAR(g_PlayerItem->m_Position.z, T::kPlayerStartAt[2], 0.01f);
    ASSERT_NE(player->GetAnimAnimator(), nullptr);
    ASSERT_NE(player->m_pHandModel, nullptr);
    EXPECT_EQ(player->m_pHandModel->m_pParent, g_PlayerItem);

    g_ContinuePointManager.RecordContinuePoint(0, g_PlayerItem->m_Position, T::kTestLevel, false);
    EXPECT_EQ(g_ContinuePointManager.GetVariableFloat(0x58000027, 0.0f), 1.0f);
    EXPECT_EQ(g_ContinuePointManager.GetVariableFloat(0x58000028, 0.0f), 100.0f);
    EXPECT_EQ(g_ContinuePointManager.GetVariable(0x58000029, 0), 0x48000000u);

    h.app.RequestLevelChange(XGameApp::kStateFrontEnd, T::kFrontEndLevel, 0, true);
    ASSERT_TRUE(h.RunChange());
    EXPECT_EQ(g_PlayerHandler, nullptr);
    EXPECT_EQ(g_PlayerItem, nullptr);
    EXPECT_TRUE(HeapIsConsistent(*g_CurrentHeap));
    EXPECT_EQ(h.Finish(), 0);
}

// Row 0's level entered through the developer "Level" command: holding Tab opens the
// inventory (mode 14, layer 4) with its map window and the shared file's map item and
// ducks the music; D turns the page; letting go pops mode 14, chooses the page and
// brings back what the inventory suspended. The marker overlay, once asked for, marks
// the level's items of the held weapon's list within reach.
TEST(LevelFlowHarness, InventoryOnTabWithTheLevelsMapAndMarkersOnRequest)
{
    constexpr int kTab = 0x2b, kD = 0x07;
    FlowHarness h;
    ASSERT_TRUE(h.Start());
    Boot(h);
    XGameView* view = XGameView::GetCurrent();
    ASSERT_NE(view, nullptr);
    view->OnDeveloperMenuCommand(int32_t(GameDataSet::kFirstLevel));
    ASSERT_TRUE(h.RunChange());
    ASSERT_EQ(h.app.m_CurrentLevel, int32_t(GameDataSet::kFirstLevel));
    h.Frame(30);
    ASSERT_NE(g_PlayerItem, nullptr);
    ASSERT_NE(g_PlayerHandler, nullptr);
    XHud& hud = h.app.m_Hud;
    hud.ShowGadgetProgress();
    h.Frame(5);
    ASSERT_NE(hud.m_pGadgetProgress, nullptr);
    const int32_t music = g_SoundClient->GetMusicVolume();

    h.HoldKey(kTab);
    h.Frame(3);
    EXPECT_EQ(h.app.GetTopMode(), XGameApp::kModeInventory);
    XHudInventory* inventory = hud.GetInventory();
    ASSERT_NE(inventory, nullptr);
    int32_t layer = -1;
    for (const XWindowOrderList::Entry& e : h.app.m_WindowOrder.m_Entries)
        if (e.m_pWindow == inventory->GetOwningWindow()) layer = e.m_Depth;
    EXPECT_EQ(layer, XHud::kInventoryLayer);
    ASSERT_NE(g_HudMap, nullptr);
    EXPECT_EQ(g_HudMap->m_pParent, inventory->GetOwningWindow());
    ASSERT_NE(g_HudMap->m_pMapItem, nullptr);
    EXPECT_EQ(g_HudMap->m_pMapItem->m_GeoRef.m_pFile, GetGeoFile(GameDataSet::kMapFile));
    EXPECT_EQ(g_SoundClient->GetMusicVolume(), music * 75 / 100);
    h.Frame(20);
    EXPECT_NE(hud.m_SuspendedMask & XHud::kGadgetProgress, 0u);  // the inventory suspended it
    const int32_t page = inventory->m_Page;
    h.HoldKey(kD);
    h.Frame();
    h.HoldKey(kD, false);
    h.Frame(30);
    EXPECT_EQ(inventory->m_Page, page + 1);
    EXPECT_EQ(inventory->m_PageChanged, 1);

    h.HoldKey(kTab, false);
    h.Frame();
    EXPECT_FALSE(h.app.IsModeOnStack(XGameApp::kModeInventory));
    EXPECT_EQ(hud.m_SuspendedMask & XHud::kGadgetProgress, 0u);
    h.Frame(30);
    EXPECT_EQ(hud.m_pInventory, nullptr);
    EXPECT_EQ(g_HudMap, nullptr);
    EXPECT_EQ(g_SoundClient->GetMusicVolume(), music);

    // The marker overlay with the gadget of list 10 held: of two of the level's scripted
    // models in list 10, the one within 75 units gets a marker.
    auto* spawner = static_cast<XItemHandler*>(XItemHandler::Create());
    const KWVector at = g_PlayerItem->m_Position;
    XItem* near = spawner->SpawnListedItem(GameDataSet::kFirstLevel, int32_t(GameDataSet::kScriptedModel), 0,
                                           at + KWVector{10, 0, 0, 0}, {0, 0, 0, 0}, &XItemHandler::s_Class, 0,
                                           1u << 10);
    XItem* far = spawner->SpawnListedItem(GameDataSet::kFirstLevel, int32_t(GameDataSet::kScriptedModel), 0,
                                          at + KWVector{0, 0, 90, 0}, {0, 0, 0, 0}, &XItemHandler::s_Class, 0,
                                          1u << 10);
    ASSERT_TRUE(near && far);
    g_PlayerHandler->m_CurrentWeaponId = 0x48000003;
    hud.m_MarkerRequested = 1;
    h.Frame(3);
    XHudMarkerOverlay* markers = hud.GetMarkerOverlay();
    ASSERT_NE(markers, nullptr);
    // The level's magnetic box is in list 10 too (the magnet's targets).
    ASSERT_EQ(markers->m_Markers.GetCount(), 2);
    EXPECT_GE(markers->FindMarker(near), 0);
    EXPECT_EQ(markers->FindMarker(far), -1);
    EXPECT_GE(markers->FindMarker(g_TriggerManager.GetTrigger(GameDataSet::kMagneticBox)->GetItem()), 0);
    delete spawner;
    hud.m_MarkerRequested = 0;
    h.Frame(20);
    EXPECT_EQ(hud.m_pMarkerOverlay, nullptr);
    EXPECT_EQ(h.Finish(), 0);
}

// The front end on the generated data, driven by the keyboard's default bindings: the
// boot wait passes its logo items (no movie files) to the title, Return opens the main
// menu, the options step the music volume while the right arrow is held (their sliders
// at the volumes) and Escape goes back, the controls rebind Jump through the capture
// popup, and a new game enters the level table's first level.
TEST(LevelFlowHarness, FrontEndMenusRunOnTheGeneratedData)
{
    FlowHarness h;
    ASSERT_TRUE(h.Start());
    Boot(h);
    ASSERT_EQ(h.app.m_CurrentState, XGameApp::kStateFrontEnd);
    auto* fe = dynamic_cast<XFrontEnd*>(h.app.m_pFrontEndWnd);
    ASSERT_NE(fe, nullptr);
    EXPECT_EQ(fe->m_EntityId, XFrontEnd::kBootWaitScript);
    auto until = [&](const std::function<bool()>& done) { return h.RunUntil(done); };
    auto restsOn = [&](int32_t script, int32_t item) {
        return until([&] {
            const XHudMenuItem* selected = fe->GetSelectedItem();
            return fe->m_EntityId == script && fe->m_Ready && fe->m_MenuState == XHudInteractiveWnd::kMenuIdle &&
                   !fe->m_pBusyItem && selected && selected->id == item;
        });
    };
    auto press = [&](int key) { h.PressKey(key); };
    constexpr int kReturn = 0x28, kEscape = 0x29, kRight = 0x4f, kDown = 0x51, kKeyJ = 0x0d;

    std::vector<int32_t> items;
    ASSERT_TRUE(until([&] {
        if (const XHudMenuItem* item = fe->GetSelectedItem(); item && fe->m_EntityId == XFrontEnd::kBootWaitScript)
            if (items.empty() || items.back() != item->id) items.push_back(item->id);
        return fe->m_EntityId == XFrontEnd::kTitleAfterLogosScript;
    }));
    EXPECT_EQ(items, (std::vector<int32_t>{XFrontEnd::kItemBootWait, XFrontEnd::kItemPellmor, XFrontEnd::kItemCorvine}));
    EXPECT_NE(h.app.GetTopMode(), XGameApp::kModeMovie);
    ASSERT_TRUE(restsOn(XFrontEnd::kTitleAfterLogosScript, XFrontEnd::kItemPressStart));
    press(kReturn);
    ASSERT_TRUE(restsOn(XFrontEnd::kMainMenuScript, XFrontEnd::kItemNewGame));

    // Options: the music row.
    XGameOptions& options = h.app.m_Options;
    options.SetValue(XGameOptions::kMusicVolume, 40, true);
    options.SetValue(XGameOptions::kSoundVolume, 70, true);
    press(kDown);
    press(kDown);
    ASSERT_TRUE(restsOn(XFrontEnd::kMainMenuScript, XFrontEnd::kItemOptions));
    press(kReturn);
    ASSERT_TRUE(restsOn(XMenuScreen::kSoundOptionsScript, 0x46000022));
    const int32_t music = options.GetValue(XGameOptions::kMusicVolume);
    for (HashCode slider : {GameDataSet::kFrontEndMusicSlider, GameDataSet::kFrontEndSoundSlider}) {
        const XHudChildLink* link = fe->FindChildLink(int32_t(slider));
        ASSERT_TRUE(link && link->element);
        const uint32_t option = slider == GameDataSet::kFrontEndMusicSlider ? XGameOptions::kMusicVolume
                                                                             : XGameOptions::kSoundVolume;
        // The slider's key spans frames 10 to 110: the volume's place is 10 + volume.
        EXPECT_EQ(link->element->m_Timeline.m_TargetKey, 0);
        EXPECT_NEAR(link->element->GetTime(), 10.0f + float(options.GetValue(option)), 0.01f);
    }
    for (int row = 0; row < XMenuScreen::kMusicRow; ++row) {
        press(kDown);
        ASSERT_TRUE(restsOn(XMenuScreen::kSoundOptionsScript, XMenuScreen::kOptionRowTable[row + 1].m_Event));
    }
    h.HoldKey(kRight);
    h.Frame(40);
    h.HoldKey(kRight, false);
    h.Frame();
    // One step at the press, then one a tick from the half second on.
    EXPECT_EQ(options.GetValue(XGameOptions::kMusicVolume), std::min(100, music + 1 + 40 - 29));
    press(kEscape);
    ASSERT_TRUE(restsOn(XFrontEnd::kMainMenuScript, XFrontEnd::kItemNewGame));

    // Controls: Jump (the fourth row after the device row) takes the key pressed in the popup.
    press(kDown);
    press(kDown);
    ASSERT_TRUE(restsOn(XFrontEnd::kMainMenuScript, XFrontEnd::kItemOptions));
    press(kReturn);
    ASSERT_TRUE(restsOn(XMenuScreen::kSoundOptionsScript, 0x46000022));
    press(kReturn);
    ASSERT_TRUE(restsOn(XMenuScreen::kFrontEndControlsScript, XMenuScreen::kDeviceRow));
    for (int row = 0; row < 3; ++row) press(kDown);
    ASSERT_TRUE(restsOn(XMenuScreen::kFrontEndControlsScript, 0x4600003f));
    press(kReturn);
    ASSERT_TRUE(until([] { return XHudConfigInput::s_pCurrent != nullptr; }));
    h.Frame(5);
    press(kKeyJ);
    ASSERT_TRUE(until([&] { return !fe->m_pBusyItem && !XHudConfigInput::s_pCurrent; }));
    EXPECT_EQ(options.GetValue(g_ControlBindingTable[2].m_OptionKey), kKeyJ);
    press(kEscape);
    ASSERT_TRUE(restsOn(XMenuScreen::kSoundOptionsScript, 0x46000022));
    press(kEscape);
    ASSERT_TRUE(restsOn(XFrontEnd::kMainMenuScript, XFrontEnd::kItemNewGame));

    // New game: the first level of the level table is asked for and entered; the front
    // end goes with the front-end state.
    h.HoldKey(kReturn);
    h.Frame();
    h.HoldKey(kReturn, false);
    EXPECT_EQ(h.app.m_RequestedState, XGameApp::kStateLevel);
    EXPECT_EQ(h.app.m_RequestedLevel, int32_t(GetLevelTableRow(0)->m_Level));
    EXPECT_EQ(h.app.m_RequestedLevel, int32_t(GameDataSet::kFirstLevel));
    EXPECT_EQ(h.app.m_RequestedEntry, 0);
    ASSERT_TRUE(h.RunChange());
    EXPECT_EQ(h.app.m_CurrentState, XGameApp::kStateLevel);
    EXPECT_EQ(h.app.m_CurrentLevel, int32_t(GameDataSet::kFirstLevel));
    h.Frame(20);
    EXPECT_EQ(h.app.m_pFrontEndWnd, nullptr);
    EXPECT_EQ(h.Finish(), 0);
}

// Entering the test level makes its monster once (with the monster's lists and the spawn
// hook); the player's arrival at the distance trigger
// starts the timed mission, which becomes the current one and shows its time falling
// frame by frame; a change to the front end leaves no current mission behind.
TEST(LevelFlowHarness, TestLevelMonsterAndTimedMission)
{
    using T = GameDataSet;
    FlowHarness h;
    ASSERT_TRUE(h.Start());
    Boot(h);
    h.app.RequestLevelChange(3, T::kTestLevel, 0, true);
    ASSERT_TRUE(h.RunChange());
    LookAcrossTheTestLevel();
    // The time the HUD's timer display shows, each frame.
    std::vector<float> timer;
    for (int i = 0; i < 30; ++i) {
        h.Frame();
        const XHudTimer* display = g_Hud ? g_Hud->GetTimer() : nullptr;
        if (display && (timer.empty() || display->m_Value != timer.back())) timer.push_back(display->m_Value);
    }
    auto* monster = static_cast<XTrigger_Monster*>(g_TriggerManager.GetTrigger(T::kMonster));
    auto* mission = static_cast<XTrigger_Mission*>(g_TriggerManager.GetTrigger(T::kTimedMission));
    ASSERT_NE(monster, nullptr);
    ASSERT_NE(mission, nullptr);
    XItem* item = monster->m_pItem;
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->m_GameListMask, 0x9C02u);
    EXPECT_STREQ(item->m_pHandler->GetClass()->m_Name, "XItemHandler_Monster_Dogbot");
    int spawned = 0;
    for (int i = 0; i < g_AIManager.GetCharacterCount(); ++i) spawned += g_AIManager.GetCharacter(i)->GetItem() == item;
    EXPECT_EQ(spawned, 1);
    EXPECT_EQ(h.app.m_pMissionTrigger, mission);
    EXPECT_EQ(mission->m_Started, 1);
    ASSERT_GE(timer.size(), 2u);
    for (size_t i = 1; i < timer.size(); ++i) EXPECT_LT(timer[i], timer[i - 1]);
    EXPECT_LT(timer.back(), T::kMissionSeconds);

    h.app.RequestLevelChange(2, T::kFrontEndLevel, 0, true);
    ASSERT_TRUE(h.RunChange());
    EXPECT_EQ(h.app.m_pMissionTrigger, nullptr);
    // The level's exit stored the player's tables in the (program-wide) continue point;
    // the next program run starts without them.
    g_ContinuePointManager.Clear(false);
    EXPECT_EQ(h.Finish(), 0);
}

// ----- Pickups and the entry cut-scene -----

// After entering the test level the scrap beside the player's start is collected (its
// trigger marked, the amount in the player's table); the one 15 units away stays.
TEST(LevelFlowHarness, NearScrapIsCollectedAndTheFarOneStays)
{
    using T = GameDataSet;
    FlowHarness h;
    ASSERT_TRUE(h.Start());
    Boot(h);
    // No inventory kept from an earlier continue point: the player starts without scrap.
    g_ContinuePointManager.Clear(false);
    h.app.RequestLevelChange(3, T::kTestLevel, 0, true);
    ASSERT_TRUE(h.RunChange());
    auto* nearScrap = static_cast<XTrigger_Pickup*>(g_TriggerManager.GetTrigger(T::kNearScrap));
    auto* farScrap = static_cast<XTrigger_Pickup*>(g_TriggerManager.GetTrigger(T::kFarScrap));
    ASSERT_TRUE(IsKindOf(nearScrap, &XTrigger_Pickup::s_Class));
    ASSERT_TRUE(IsKindOf(farScrap, &XTrigger_Pickup::s_Class));
    int frames = 0;
    for (; frames < 30 && !nearScrap->m_Collected; ++frames) h.Frame();
    EXPECT_EQ(nearScrap->m_Collected, 1) << frames;
    ASSERT_NE(g_PlayerHandler, nullptr);
    EXPECT_EQ(g_PlayerHandler->m_Pickups.GetCount(T::kScrap), T::kScrapAmount);
    h.Frame(60);
    EXPECT_EQ(farScrap->m_Collected, 0);
    EXPECT_EQ(g_PlayerHandler->m_Pickups.GetCount(T::kScrap), T::kScrapAmount);
    EXPECT_EQ(h.Finish(), 0);
}

// The entry cut-scene plays on entering the level with mode 2 on top and shows its
// subtitle; once it has ended no cut-scene mode is left and the world's state byte is
// clear.
TEST(LevelFlowHarness, EntryCutscenePlaysOnEntryAndLeavesNothingBehind)
{
    using T = GameDataSet;
    FlowHarness h(GameDataSet::kWithCutscene);
    ASSERT_TRUE(h.Start());
    Boot(h);
    h.app.RequestLevelChange(3, T::kTestLevel, 0, true);
    ASSERT_TRUE(h.RunChange());
    auto* cutscene = static_cast<XTrigger_Cutscene*>(g_TriggerManager.GetTrigger(T::kCutscene));
    ASSERT_TRUE(IsKindOf(cutscene, &XTrigger_Cutscene::s_Class));
    EXPECT_TRUE(cutscene->IsEntryCutscene());
    bool played = false, subtitled = false, ended = false;
    for (int i = 0; i < 600 && !ended; ++i) {
        h.Frame();
        const bool playing = (g_GameItemEnv.m_StateFlags & XGameItemEnv::kStateCutscenePlaying) != 0;
        if (playing && h.app.GetTopMode() == 2) played = true;
        for (int m = 0; m < g_HudMessageQueue.GetCount(); ++m)
            subtitled |= g_HudMessageQueue[m].textId == T::kCutsceneSubtitle;
        if (const XHudMessageBox* box = g_Hud ? g_Hud->GetMessageBox() : nullptr)
            subtitled |= box->m_HasMessage && box->m_Current.textId == T::kCutsceneSubtitle;
        ended = played && !playing;
    }
    EXPECT_TRUE(played);
    EXPECT_TRUE(subtitled);
    ASSERT_TRUE(ended);
    h.Frame(2);
    for (int mode : {1, 2, 3}) EXPECT_FALSE(h.app.IsModeOnStack(mode)) << mode;
    EXPECT_EQ(g_GameItemEnv.m_StateFlags, 0);
    EXPECT_EQ(h.Finish(), 0);
}

// The test level's devices: each kind is built with its class; once the level runs the
// near ones own items with their handlers, the fluid's surface moves, the clock's
// script has made its three hands, and the door beside the player's start opens.
TEST(LevelFlowHarness, TestLevelDevicesMakeTheirItems)
{
    using T = GameDataSet;
    FlowHarness h;
    ASSERT_TRUE(h.Start());
    Boot(h);
    h.app.RequestLevelChange(3, T::kTestLevel, 0, true);
    ASSERT_TRUE(h.RunChange());
    XTriggerManager& m = g_TriggerManager;
    const struct {
        int32_t type;
        int index;
        const KWClassRecord* trigger;
        const KWClassRecord* handler;  // null: no item
    } kinds[] = {
        {32, T::kDeviceSwitch, &XTrigger_Interact::s_Class, &XItemHandler_Switch::s_Class},
        {29, T::kDeviceDoor, &XTrigger_Door::s_Class, &XItemHandler_Door::s_Class},
        {25, T::kDeviceFan, &XTrigger_Fan::s_Class, &XItemHandler_Fan::s_Class},
        {26, T::kDeviceBooster, &XTrigger_FanBooster::s_Class, nullptr},
        {36, T::kDeviceFluid, &XTrigger_Fluid::s_Class, &XItemHandler_Fluid::s_Class},
        {37, T::kDeviceClock, &XTrigger_Clock::s_Class, &XItemHandler_Clock::s_Class},
        {38, T::kDeviceLight, &XTrigger_Light::s_Class, &XItemHandler_Light::s_Class},
    };
    for (const auto& k : kinds) {
        KWTrigger* t = m.FindTriggerOfType(k.type, nullptr);
        ASSERT_NE(t, nullptr) << k.type;
        EXPECT_EQ(t, m.GetTrigger(k.index)) << k.type;
        EXPECT_EQ(t->GetClass(), k.trigger) << k.type;
    }
    auto* fluid = static_cast<XTrigger_Fluid*>(m.GetTrigger(T::kDeviceFluid));
    std::vector<float> before;
    h.Frame(5);
    ASSERT_NE(fluid->m_pItem, nullptr);
    const KWPFluid* surface = static_cast<XItemHandler_Fluid*>(fluid->m_pItem->m_pHandler)->GetFluid();
    ASSERT_NE(surface, nullptr);
    before.assign(surface->CurrentHeights(), surface->CurrentHeights() + 16);
    h.Frame(30);
    for (const auto& k : kinds) {
        if (!k.handler) continue;
        XItem* item = m.GetTrigger(k.index)->GetItem();
        ASSERT_NE(item, nullptr) << k.type;
        ASSERT_NE(item->m_pHandler, nullptr) << k.type;
        EXPECT_EQ(item->m_pHandler->GetClass(), k.handler) << k.type;
    }
    const std::vector<float> after(surface->CurrentHeights(), surface->CurrentHeights() + 16);
    EXPECT_NE(after, before);
    auto* clock = static_cast<XItemHandler_Clock*>(m.GetTrigger(T::kDeviceClock)->GetItem()->m_pHandler);
    EXPECT_NE(clock->m_pHourHand, nullptr);
    EXPECT_NE(clock->m_pMinuteHand, nullptr);
    EXPECT_NE(clock->m_pSecondHand, nullptr);
    EXPECT_EQ(static_cast<XTrigger_Door*>(m.GetTrigger(T::kDeviceDoor))->m_Open, 1);
    EXPECT_EQ(h.Finish(), 0);
}

// ----- Player movement -----

// On the test level the player runs along +z while W is held and stands once it is let
// go; Space jumps and the jump comes back down on the floor to stand again; standing
// still, the first idle fidget starts on the frame after the idle counter passed 200.
TEST(LevelFlowHarness, ThePlayerRunsJumpsAndLandsOnTheTestLevelsFloor)
{
    constexpr int kMoveKeyW = 0x1a;
    using T = GameDataSet;
    FlowHarness h;
    ASSERT_TRUE(h.Start());
    Boot(h);
    h.app.RequestLevelChange(3, T::kTestLevel, 0, true);
    ASSERT_TRUE(h.RunChange());
    h.Frame(30);
    XItemHandler_Player* player = g_PlayerHandler;
    ASSERT_NE(player, nullptr);
    ASSERT_EQ(player->m_MoveState, 2);

    const KWVector start = g_PlayerItem->m_Position;
    h.HoldKey(kMoveKeyW);
    h.Frame(60);
    EXPECT_EQ(player->m_MoveState, 4);
    EXPECT_GT(player->m_StickMagnitude, 0.999f);
    // Along +z (the stand-in camera's yaw is 0), by the run's root motion.
    EXPECT_GT(g_PlayerItem->m_Position.z - start.z, 0.4f);
    EXPECT_NEAR(g_PlayerItem->m_Position.x, start.x, 0.05f);
    h.HoldKey(kMoveKeyW, false);
    h.Frame(2);
    EXPECT_EQ(player->m_MoveState, 2);

    // Space, or the key Jump is bound to now (the stored bindings outlive a run).
    const int jumpKey = h.app.m_Options.GetValue(g_ControlBindingTable[2].m_OptionKey);
    const float floorY = g_PlayerItem->m_Position.y;
    h.HoldKey(jumpKey);
    h.Frame();
    h.HoldKey(jumpKey, false);
    EXPECT_TRUE(player->m_MoveState == 5 || player->m_MoveState == 6) << int(player->m_MoveState);
    std::vector<uint8_t> states;
    float peak = floorY;
    for (int f = 0; f < 90; ++f) {
        h.Frame();
        states.push_back(player->m_MoveState);
        peak = std::max(peak, g_PlayerItem->m_Position.y);
    }
    EXPECT_GT(peak - floorY, 0.8f);
    const bool landed = std::find_if(states.begin(), states.end(), [](uint8_t s) { return s == 10 || s == 4; }) !=
                        states.end();
    EXPECT_TRUE(landed);
    EXPECT_EQ(states.back(), 2);
    EXPECT_NEAR(g_PlayerItem->m_Position.y, floorY, 0.05f);

    // Still frames: the fidget waits for the idle counter to pass 200.
    int previous = -1;
    for (int f = 0; f < 400 && player->m_MoveState == 2; ++f) {
        previous = player->m_Counters[0];
        h.Frame();
    }
    EXPECT_EQ(player->m_MoveState, 3);
    EXPECT_EQ(previous, 201);
    EXPECT_EQ(h.Finish(), 0);
}

// In the test level the camera trigger at the player's start takes the camera: mode 1
// with the start heading from its marker (6 units toward -z: heading 2 pi), the trigger
// the camera's owner, until the player is 7.0 away; the alert icon there makes its item
// but leaves the interaction target to the switch beside the start. The player is held
// at the distances the test chooses.
TEST(LevelFlowHarness, CameraTriggerAndAlertIconAtThePlayersStart)
{
    using T = GameDataSet;
    FlowHarness h;
    ASSERT_TRUE(h.Start());
    Boot(h);
    h.app.RequestLevelChange(3, T::kTestLevel, 0, true);
    ASSERT_TRUE(h.RunChange());
    XTriggerManager& m = g_TriggerManager;
    auto* trigger = static_cast<XTrigger_Camera*>(m.GetTrigger(T::kCameraStart));
    auto* icon = static_cast<XTrigger_AlertIcon*>(m.GetTrigger(T::kAlertIcon));
    ASSERT_NE(trigger, nullptr);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(trigger->GetLink(0), m.GetTrigger(T::kCameraStartMarker));
    h.Frame(30);
    ASSERT_NE(g_PlayerItem, nullptr);
    ASSERT_NE(g_CameraHandler, nullptr);
    // The camera item's subject is the player.
    EXPECT_EQ(g_CameraSubject.m_pItem, g_PlayerItem);
    const auto heldAt = [&](float dx) {
        for (int i = 0; i < 3; ++i) {
            g_PlayerItem->m_Position = {T::kPlayerStartAt[0] + dx, T::kPlayerStartAt[1], T::kPlayerStartAt[2], 1.0f};
            h.Frame();
        }
    };
    heldAt(0.0f);
    EXPECT_EQ(trigger->m_Forced, 1);
    EXPECT_EQ(g_CameraHandler->m_Mode, 1);
    EXPECT_EQ(g_CameraHandler->m_pOwnerTrigger, trigger);
    EXPECT_EQ(g_CameraHandler->m_ControlCounter, 1);
    auto* follow = static_cast<XCameraMode_Follow*>(g_CameraHandler->GetMode(XItemHandler_Camera::MODE_FOLLOW));
    ASSERT_NE(follow, nullptr);
    EXPECT_FLOAT_EQ(follow->m_StartHeading, 2.0f * std::numbers::pi_v<float>);
    ASSERT_NE(icon->GetItem(), nullptr);
    EXPECT_EQ(icon->GetItem()->m_HandlerWords[1], 89);
    // The icon's item stands at the start, nearer the player's front than the switch 2
    // units away, whose offer therefore leaves the icon the interaction target.
    EXPECT_EQ(g_PlayerHandler->m_pInteractTarget, icon->GetItem());
    // 6.9 away the camera stays held (the icon withdraws); beyond 7.0 it is released.
    heldAt(6.9f);
    EXPECT_EQ(g_CameraHandler->m_pOwnerTrigger, trigger);
    EXPECT_EQ(g_PlayerHandler->m_pInteractTarget, nullptr);
    heldAt(7.1f);
    EXPECT_EQ(trigger->m_Forced, 0);
    EXPECT_EQ(g_CameraHandler->m_Mode, 1);
    EXPECT_EQ(g_CameraHandler->m_pOwnerTrigger, nullptr);
    EXPECT_EQ(g_CameraHandler->m_ControlCounter, 0);
    EXPECT_EQ(h.Finish(), 0);
}

// ----- Magnets and gameplay triggers -----

// The test level's physical magnetic box falls under its platform physics and comes to
// rest on the floor; the inventory check beside the player's start stays unfired with
// less than 10 scrap; the map highlight is listed as kind 1 and hides on 0x2.
TEST(LevelFlowHarness, TestLevelMagneticBoxRestsAndTheInventoryCheckWaits)
{
    using T = GameDataSet;
    FlowHarness h;
    ASSERT_TRUE(h.Start());
    Boot(h);
    h.app.RequestLevelChange(3, T::kTestLevel, 0, true);
    ASSERT_TRUE(h.RunChange());
    XTriggerManager& m = g_TriggerManager;
    KWTrigger* box = m.GetTrigger(T::kMagneticBox);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->GetClass(), &XTrigger_MagneticBox::s_Class);
    auto* check = static_cast<XTrigger_InventoryCheck*>(m.GetTrigger(T::kInventoryCheck));
    ASSERT_EQ(check->GetClass(), &XTrigger_InventoryCheck::s_Class);
    auto* highlight = static_cast<XTrigger_MapHighlight*>(m.GetTrigger(T::kMapHighlight));
    ASSERT_EQ(highlight->GetClass(), &XTrigger_MapHighlight::s_Class);
    EXPECT_EQ(highlight->GetMapIcon(), 3);
    XInventoryItemTable& pickups = g_PlayerHandler->m_Pickups;

    h.Frame(5);
    XItem* item = box->GetItem();
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(IsKindOf(item->m_pPhysics, &XItemPhysics_Platform::s_Class));
    const float start = item->m_Position.y;
    h.Frame(180);
    ASSERT_EQ(box->GetItem(), item);
    const float rest = item->m_Position.y;
    EXPECT_LT(rest, start - 1.0f);
    EXPECT_GT(rest, T::kFloorHeight);
    h.Frame(10);
    EXPECT_NEAR(item->m_Position.y, rest, 1e-4f);

    // Unfired: the player stands by it with less than 10 scrap (the near pickup's 5).
    EXPECT_LT(pickups.GetCount(T::kScrap), 10);
    EXPECT_EQ(check->m_Passed, 0);
    EXPECT_EQ(check->m_State & KWTrigger::STATE_OUTPUTS_PENDING, 0u);

    m.SendMessage(highlight, KWTrigger::MSG_DISABLE);
    EXPECT_FALSE(highlight->IsEnabled());
    EXPECT_EQ(h.Finish(), 0);
}

// The test level's platform trigger makes its item on entering the level and runs it
// along its two-point path: the item moves from frame to frame along x, on the path's
// line, and the trigger keeps the point it last passed.
TEST(LevelFlowHarness, TestLevelPlatformRunsAlongItsPath)
{
    using T = GameDataSet;
    FlowHarness h;
    ASSERT_TRUE(h.Start());
    Boot(h);
    h.app.RequestLevelChange(3, T::kTestLevel, 0, true);
    ASSERT_TRUE(h.RunChange());
    auto* platform = static_cast<XTrigger_Platform*>(g_TriggerManager.GetTrigger(T::kPlatform));
    ASSERT_NE(platform, nullptr);
    for (int i = 0; i < 60 && !platform->m_pItem; ++i) h.Frame();
    ASSERT_NE(platform->m_pItem, nullptr);
    ASSERT_NE(platform->GetHandler(), nullptr);
    EXPECT_EQ(platform->GetHandler()->m_Running, 1);
    float x = platform->m_pItem->m_Position.x;
    int moved = 0;
    for (int i = 0; i < 30; ++i) {
        h.Frame();
        const KWVector& at = platform->m_pItem->m_Position;
        EXPECT_NEAR(at.z, T::kPlatformPathFrom[2], 1e-3f);
        if (at.x > x) ++moved;
        x = at.x;
    }
    EXPECT_GE(moved, 25);
    EXPECT_GT(x, T::kPlatformPathFrom[0]);
    EXPECT_LT(x, T::kPlatformPathTo[0]);
    platform->TrackItemPosition();
    EXPECT_EQ(platform->m_Path.m_PreviousPoint, 0);
}

// The distance trigger at the player's start switches the test level's ball track on:
// its four balls are made in its first update and spread over the looped lane; those on
// segments of visible zones roll along it frame by frame, those of unseen zones wait at
// y = -10000.
TEST(LevelFlowHarness, TestLevelBallTrackRollsItsBallsWhereTheyAreSeen)
{
    using T = GameDataSet;
    FlowHarness h;
    ASSERT_TRUE(h.Start());
    Boot(h);
    h.app.RequestLevelChange(3, T::kTestLevel, 0, true);
    ASSERT_TRUE(h.RunChange());
    auto* trigger = static_cast<XTrigger_BallTrack*>(g_TriggerManager.GetTrigger(T::kBallTrack));
    ASSERT_EQ(trigger->GetClass(), &XTrigger_BallTrack::s_Class);
    XItemHandler_Track* track = nullptr;
    int frames = 0;
    while (frames < 120 && !(track && track->m_Distributed)) {
        h.Frame();
        ++frames;
        track = trigger->GetTrack();
        // Made in one update: no frame sees part of the balls.
        if (track) { ASSERT_TRUE(track->m_Balls.GetCount() == 0 || track->m_Balls.GetCount() == T::kTrackBalls) << frames; }
    }
    ASSERT_NE(track, nullptr);
    ASSERT_EQ(track->m_Balls.GetCount(), T::kTrackBalls);
    ASSERT_EQ(track->m_Lanes.GetCount(), 1);
    const XTrackLane* lane = track->m_Lanes[0];
    int seen = 0, unseen = 0;
    for (int i = 0; i < 30; ++i) {
        std::vector<float> before;
        for (const XTrackBallRecord& b : track->m_Balls) before.push_back(b.handler->m_LaneParameter);
        h.Frame();
        for (size_t k = 0; k < before.size(); ++k) {
            const XItemHandler_TBall* ball = track->m_Balls[int(k)].handler;
            const XItem* item = track->m_Balls[int(k)].item;
            ASSERT_TRUE(ball->IsRunning()) << k;
            EXPECT_NE(ball->m_LaneParameter, before[k]) << k;  // every ball moves along its lane
            if (lane->IsSegmentVisible(ball->m_LaneParameter)) {
                ++seen;
                EXPECT_GT(item->m_Position.y, 0.0f) << k;
                EXPECT_NE(item->m_Flags & XItem::FLAG_VISIBLE, 0) << k;
            } else {
                ++unseen;
                EXPECT_EQ(item->m_Position.y, XItemHandler_TBall::kHiddenY) << k;
            }
        }
    }
    // The follow camera behind the player sees the loop's zone: seen balls roll on it (the
    // hidden ones' place is shown by the track's own tests).
    EXPECT_GT(seen, 0);
    EXPECT_EQ(h.Finish(), 0);
}

// The test level's camera item follows the player in mode 1 with preset 1 and builds the
// view's camera; a shake moves the view and stops; the player's zone sets the distance
// factor (zone 1's record: 1.5); leaving the level removes the camera and its proxy.
TEST(LevelFlowHarness, TheTestLevelsCameraFollowsThePlayerShakesAndGoesWithTheLevel)
{
    using T = GameDataSet;
    FlowHarness h;
    ASSERT_TRUE(h.Start());
    Boot(h);
    h.app.RequestLevelChange(3, T::kTestLevel, 0, true);
    ASSERT_TRUE(h.RunChange());
    h.Frame(30);
    XItemHandler_Camera* camera = g_CameraHandler;
    ASSERT_NE(camera, nullptr);
    ASSERT_NE(g_PlayerItem, nullptr);
    EXPECT_EQ(camera->GetItem(), g_CameraItem);
    EXPECT_EQ(g_CameraSubject.m_pItem, g_PlayerItem);
    EXPECT_EQ(g_CameraSubject.m_Kind, XCameraSubject::KIND_PLAYER);
    EXPECT_EQ(camera->m_Mode, XItemHandler_Camera::MODE_FOLLOW);
    EXPECT_EQ(camera->GetModePreset(XItemHandler_Camera::MODE_FOLLOW), 1);
    XGameView* view = XGameView::GetCurrent();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(camera->m_pRenderCamera, &view->m_Camera);
    const KWVector at = view->m_Camera.m_Position, target = view->m_Camera.m_Target;
    EXPECT_LE(Length3(at - g_CameraState.m_Position), 0.05f + 1e-5f);
    EXPECT_EQ(target.x, g_CameraState.m_Target.x);
    EXPECT_EQ(target.z, g_CameraState.m_Target.z);

    h.app.ShakeCameraAndPad(50, 15, true, false);
    EXPECT_TRUE(camera->IsShaking());
    float moved = 0.0f;
    for (int i = 0; i < 40 && camera->IsShaking(); ++i) {
        h.Frame(1);
        moved = std::max(moved, Length3(view->m_Camera.m_Target - target));
    }
    EXPECT_FALSE(camera->IsShaking());
    EXPECT_GT(moved, 0.01f);
    h.Frame(200);
    // The follow camera keeps its target on the player: after the shake the view looks
    // at the camera's own target again.
    EXPECT_EQ(view->m_Camera.m_Target.x, g_CameraState.m_Target.x);
    EXPECT_EQ(view->m_Camera.m_Target.z, g_CameraState.m_Target.z);

    for (const float x : {5.0f, 16.0f}) {
        g_PlayerItem->m_Position.x = x;
        g_PlayerItem->m_WorldValid = 0;
        h.Frame(1);
        EXPECT_FLOAT_EQ(g_CameraState.m_DistanceFactor, x > 10.0f ? 1.5f : 1.0f) << x;
    }

    h.app.RequestLevelChange(XGameApp::kStateFrontEnd, T::kFrontEndLevel, 0, true);
    ASSERT_TRUE(h.RunChange());
    int cameras = 0;
    for (KWListNode* node = g_GameItemEnv.GetMainList().m_pFirst; node; node = node->m_pNext) {
        const KWItem* item = KWItem::FromListNode(node);
        cameras += IsKindOf(item->m_pHandler, &XItemHandler_Camera::s_Class) ? 1 : 0;
    }
    EXPECT_EQ(cameras, g_CameraItem ? 1 : 0);
    EXPECT_EQ(g_CameraSubject.m_pItem, nullptr);
    EXPECT_TRUE(HeapIsConsistent(*g_CurrentHeap));
    EXPECT_EQ(h.Finish(), 0);
}
