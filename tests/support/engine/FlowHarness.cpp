#include "tests/support/BuiltFiles.h"
#include "tests/support/engine/FlowHarness.h"

#include "Code/Game/ai/XNavMeshList.h"
#include "Code/Game/app/XContinuePointManager.h"
#include "Code/Game/app/XSaveGameManager.h"
#include "Code/Game/app/XExplosionTables.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItemHandler_Pickup.h"
#include "Code/Game/player/XItemHandler_Camera.h"
#include "Code/Game/view/XGameView.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/files/KWLoadQueue.h"
#include "Kordwell/math/KWRandom.h"
#include "Kordwell/pc/PCMemCard.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWItemAnimator_Map.h"
#include "tests/support/engine/StubDisplay.h"

#include <SDL.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <string>
#include <thread>

namespace TestSupport {

bool FlowHarnessApp::CreateDisplay()
{
    if (realDisplay) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
        videoStarted = true;
        if (startMode) m_Options.SetValue(XGameOptions::kVideoMode, startMode, true);
        return XTovrelApp::CreateDisplay();
    }
    KWDisplay::SetInstance(new StubDisplay());
    g_Display->m_Mode = KWDisplay::DefaultMode();
    return true;
}

void FlowHarnessApp::UpdateFileSystem()
{
    if (skipPump > 0) {
        --skipPump;
        return;
    }
    XTovrelApp::UpdateFileSystem();
}

FlowHarness::FlowHarness(GameDataSet::Variant variant, bool withData)
{
    static int s_Count = 0;
    folder = std::filesystem::temp_directory_path() /
             ("tovrel_flow_" + std::to_string(::getpid()) + "_" + std::to_string(++s_Count));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    if (withData) GameDataSet::Write(folder, variant);
    m_PreviousFolder = std::filesystem::current_path();
    m_RandomState = g_Random.GetState();
    // The pickups' first check delays come from one byte shared by all pickups made in the
    // process: the run starts it where a new process has it, so that when a level's pickups
    // first check does not depend on the tests that ran before.
    m_PickupRoundRobin = XItemHandler_Pickup::s_RoundRobin;
    XItemHandler_Pickup::s_RoundRobin = 0;
    m_AIClock = g_AIManager.m_Clock;
    m_AILastAttackStart = g_AIManager.m_LastAttackStart;
    for (const XAIManager::Cooldown& c : g_AIManager.m_Cooldowns) m_AICooldowns.push_back(c);
    std::filesystem::current_path(folder);
    app.m_Args = {"Tovrel"};
    Platform::SetClock(&clock);
    app.m_CounterFrequency = clock.Frequency();
}

FlowHarness::~FlowHarness()
{
    if (m_Started && !m_Finished) Finish();
    if (m_Library) {
        // The program has let go of the library; it stops here, and the next start-up
        // in this process opens the usual output.
        if (auto exitSound = reinterpret_cast<void (*)()>(dlsym(m_Library, "ExitSound"))) exitSound();
        if (auto reset = reinterpret_cast<void (*)()>(dlsym(m_Library, "TEST_SonvaleUseDefaultOutput"))) reset();
        dlclose(m_Library);
    }
    Platform::SetClock(&app.clock);
    std::filesystem::current_path(m_PreviousFolder);
    // A level's ambient sequences reseed the shared generator; other tests draw from it.
    g_Random.Seed(m_RandomState);
    XItemHandler_Pickup::s_RoundRobin = m_PickupRoundRobin;
    g_AIManager.m_Clock = m_AIClock;
    g_AIManager.m_LastAttackStart = m_AILastAttackStart;
    g_AIManager.m_Cooldowns.ClearGrowableArray(false);
    for (const XAIManager::Cooldown& c : m_AICooldowns) g_AIManager.m_Cooldowns.Add(c);
    // The continue point (trigger records, inventories, variables) belongs to this run: a
    // later run starts a new game as the program would.
    g_ContinuePointManager.Clear(false);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

bool FlowHarness::Start()
{
    m_Started = true;
    app.InitIniPath();
    if (!app.InitPlatform()) return false;
    if (!app.InitEngine()) return false;
    app.m_StepMode = 0;
    SetFrameRate(60);
    return app.InitGame();
}

void FlowHarness::Frame(int n)
{
    for (int i = 0; i < n; ++i) {
        int32_t step = app.m_Loading ? app.m_LoadStep : 0;
        if (app.m_Loading && step == 0) step = app.m_RequestedState == XGameApp::kStateBoot ? 1 : 8;
        app.Update();
        if (render) {
            // On the real display the frame runs as the program's does: the previous
            // frame is presented (and kept for the screen effects) before this one draws.
            if (app.realDisplay && g_Display) g_Display->Present();
            app.Render();
        }
        FrameRecord r{};
        r.step = step;
        r.currentState = app.m_CurrentState;
        r.requestedState = app.m_RequestedState;
        r.currentLevel = app.m_CurrentLevel;
        r.loading = app.m_Loading;
        r.stepBusy = app.m_StepBusy;
        r.worldRuns = app.m_WorldRuns;
        for (int m = 0; m < app.m_Modes.GetCount(); ++m) r.modes.push_back(app.m_Modes[m]);
        r.queuedFiles = g_LoadQueue ? g_LoadQueue->m_Pending.Count() : 0;
        r.maps = g_GameItemEnv.GetMapCount();
        r.mapFilesLoaded = true;
        std::vector<const void*> maps;
        for (int m = 0; m < r.maps; ++m) {
            const KWItemAnimator_Map* map = g_GameItemEnv.GetMapAt(m);
            KWGeoFile* file = map->m_GeoRef.m_pFile;
            r.mapFilesLoaded = r.mapFilesLoaded && file && file->GetImage();
            maps.push_back(map);
            if (std::find(m_Maps.begin(), m_Maps.end(), map) == m_Maps.end())
                r.mapsAdded.emplace_back(file ? file->m_Code : 0, map->m_GeoRef.m_Code);
        }
        m_Maps = std::move(maps);
        records.push_back(std::move(r));
    }
}

void FlowHarness::LookAcrossTheTestLevel()
{
    XGameView* view = XGameView::GetCurrent();
    if (!g_CameraHandler || !view) return;
    g_CameraHandler->SetPosition({0, 0, 0, 0}, false);
    g_CameraHandler->SetTarget({0, 0, 0, 0}, false);
    KWMatrix listener;
    view->BuildListenerMatrix(listener);
    view->UpdateEnvView(&view->m_Camera, listener);
}

bool FlowHarness::RunChange(int n, const std::function<void()>& step)
{
    // Frames run as fast as the machine allows while the load queue's thread reads files
    // at its own pace: on a loaded machine n frames can pass before a file arrives (queued
    // or already taken by the reader), so frames go on past n for up to a minute of wall
    // time while the change is still loading.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int i = 0; app.m_Loading && !app.m_QuitRequest; ++i) {
        if (i >= n && std::chrono::steady_clock::now() >= deadline) {
            // Says where the change stopped, so that a stall can be told from slowness.
            std::fprintf(stderr, "FlowHarness: the level change is still loading after %d frames, at load step %d\n",
                         i, int(app.m_LoadStep));
            if (g_LoadQueue) {
                std::fprintf(stderr, "FlowHarness: load queue state %d, %d slots in use, pending %s\n",
                             int(g_LoadQueue->m_State), int(g_LoadQueue->m_SlotsInUse),
                             g_LoadQueue->m_Pending.IsEmpty() ? "none" : "some");
                for (const KWFile* f : g_LoadQueue->m_Slots)
                    if (f) std::fprintf(stderr, "FlowHarness: slot holds %s in state %s\n", f->GetName(), KWFile::StateName(f->m_State));
            }
            break;
        }
        if (step) step();
        else Frame();
    }
    return !app.m_Loading;
}

int FlowHarness::Finish()
{
    m_Finished = true;
    app.ShutdownGame();
    const int code = app.ShutdownEngine();
    app.ShutdownPlatform();
    if (app.videoStarted) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    app.videoStarted = false;
    // The process goes on: the file objects the run made go with it, and first the
    // program-wide level tables that point into them (a run may end inside a level).
    g_NavMeshList.Release();
    g_ExplosionKinds.SetCount(0);
    g_ExplosionDrops.SetCount(0);
    DestroyGeoFiles();
    return code;
}

bool FlowHarness::UseCaptureOutput()
{
    // The sound client's own dlopen of the same file finds this handle's library.
    if (!m_Library) m_Library = dlopen(SONVALE_LIB_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!m_Library) return false;
    auto useCapture = reinterpret_cast<void (*)()>(dlsym(m_Library, "TEST_SonvaleUseCaptureOutput"));
    m_CaptureStep = reinterpret_cast<uint32_t (*)(uint32_t)>(dlsym(m_Library, "TEST_SonvaleCaptureStep"));
    m_Captured = reinterpret_cast<uint32_t (*)(int16_t*, uint32_t)>(dlsym(m_Library, "TEST_SonvaleCaptured"));
    m_CapturedChannels = reinterpret_cast<uint32_t (*)()>(dlsym(m_Library, "TEST_SonvaleCapturedChannels"));
    if (!useCapture || !m_CaptureStep || !m_Captured || !m_CapturedChannels) return false;
    useCapture();
    return true;
}

void FlowHarness::PlayCapture(int ms)
{
    if (!m_CaptureStep) return;
    for (int t = 0; t < ms; t += 10) {
        m_CaptureStep(441);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::vector<int16_t> FlowHarness::Captured(uint32_t channel) const
{
    if (!m_Captured) return {};
    // The channel count is read first: the frames copied after it have that many.
    const uint32_t channels = m_CapturedChannels();
    std::vector<int16_t> all(m_Captured(nullptr, 0));
    m_Captured(all.data(), uint32_t(all.size()));
    std::vector<int16_t> out;
    if (channel >= channels) return out;
    out.reserve(all.size() / channels);
    for (size_t i = channel; i < all.size(); i += channels) out.push_back(all[i]);
    return out;
}

void FlowHarness::SetLocalTime(int hour, int minute, int second)
{
    app.services.localDate.hour = uint8_t(hour);
    app.services.localDate.minute = uint8_t(minute);
    app.services.localDate.second = uint8_t(second);
}

std::vector<int32_t> FlowHarness::Steps() const
{
    std::vector<int32_t> out;
    for (const FrameRecord& r : records)
        if (r.step > 0 && (out.empty() || out.back() != r.step)) out.push_back(r.step);
    return out;
}

bool FlowHarness::BootToFrontEnd(const std::function<void()>& frame)
{
    SetLocalTime(7, 0, 0);
    return RunChange(2000, [&] {
        if (app.m_LoadStep == 32) SetLocalTime(7, 0, 10);
        if (frame)
            frame();
        else
            Frame();
    });
}

void FlowHarness::ForgetSaves()
{
    XSaveGameManager* saves = g_SaveGameManager;
    if (!saves) return;
    saves->ReleaseSlotImages();
    for (int32_t& c : saves->m_Counters) c = 0;
    saves->m_LastUsedSlot = -1;
    std::filesystem::remove_all(g_MemCard.FolderPath());
}

bool FlowHarness::EnterLevel(HashCode level)
{
    if (!BootToFrontEnd()) return false;
    g_ContinuePointManager.Clear(false);  // a new game: no continue point of an earlier run
    app.RequestLevelChange(3, level, 0, true);
    return RunChange() && app.m_CurrentLevel == int32_t(level);
}

}  // namespace TestSupport
