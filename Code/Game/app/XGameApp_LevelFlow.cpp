// The level change state machine: a request records the target, then the frame update
// runs one step a frame until the change completes. Fixed steps live here; the steps an
// application replaces are virtual (the base has no screens).
#include "Code/Game/ai/XAIManager.h"
#include "Code/Game/app/XContinuePointManager.h"
#include "Code/Game/app/XGameApp.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/app/XGameLog.h"
#include "Code/Game/view/XGameView.h"
#include "Code/Game/view/XPeakMeterWnd.h"
#include "Code/Game/app/XGeoFileHandle.h"
#include "Code/Game/app/XLevelTable.h"
#include "Code/Game/ai/XNavMeshList.h"
#include "Code/Game/app/XSaveGameManager.h"
#include "Code/Game/items/XTriggerManager.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/app/KWMemCardDlg.h"
#include "Kordwell/core/KWMemory.h"
#include "Kordwell/sound/KWSoundClient.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWItemEnv.h"

#include <cstdio>
#include <new>

namespace {

constexpr HashCode kMapReference = 0x85000000;
constexpr int32_t kBootScreenSeconds = 10;

}  // namespace

void XGameApp::RequestLevelChange(int32_t state, HashCode level, int32_t entry, bool force)
{
    if (m_Loading) return;
    if (m_CurrentState == kStateNone) m_CurrentState = kStateBoot;
    m_RequestedLevel = int32_t(level);
    m_RequestedEntry = entry;
    m_RequestedState = state;
    m_Loading = 1;
    m_LoadStep = 0;
    m_FullLoad = (int32_t(level) != m_CurrentLevel || state != m_CurrentState || force) ? 1 : 0;
    m_WantedFiles.ClearGrowableArray(true);
    m_WantedSubFiles.ClearGrowableArray(true);
    m_UnwantedFiles.ClearGrowableArray(true);
    m_UnwantedSubFiles.ClearGrowableArray(true);
    m_PreloadFiles.ClearGrowableArray(true);
    m_PreloadSubFiles.ClearGrowableArray(true);
    XLogInfo("Level change requested: state %d level 0x%08x entry %d%s", state, uint32_t(level), entry,
             m_FullLoad ? "" : " (reload)");
    OnLevelChangeRequested();
}

int32_t XGameApp::ReadStartClock()
{
    Platform::LocalDate now{};
    if (!GetLocalDate(now)) return -1;
    return int32_t(now.hour) * 3600 + int32_t(now.minute) * 60 + int32_t(now.second);
}

bool XGameApp::StepLevelLoad()
{
    if (!m_Loading) return true;
    if (m_LoadStep == 0) m_LoadStep = m_RequestedState == kStateBoot ? 1 : 8;
    if (m_LoadStep < 1 || m_LoadStep > 37) {
        m_LoadStep = 0;
        return false;
    }
    // A level whose own file or map cannot be loaded ends the program: the step that
    // found it stays put and nothing after it runs.
    if (m_LevelLoadFailed) {
        if (!m_FatalDataError) {
            m_FatalDataError = 1;
            const char* root = GetDataRoot();
            char folder[160];
            std::snprintf(folder, sizeof folder, "%s%sDATA", root ? root : "", root && *root ? "/" : "");
            char text[384];
            std::snprintf(text, sizeof text,
                          "Level 0x%08x cannot be loaded: %s 0x%08x is missing or damaged (data folder \"%s\")",
                          uint32_t(m_CurrentLevel), m_pFailedWhat ? m_pFailedWhat : "file", uint32_t(m_FailedLevelFile), folder);
            XLogFatal("%s", text);
            if (m_Services) m_Services->ShowMessage("Tovrel", text);
            m_QuitRequest = 1;
        }
        return false;
    }

    bool done = false;
    int32_t next = m_LoadStep + 1;
    switch (m_LoadStep) {
    case 1: done = ShowBootScreen(); break;
    case 2:
        // The options take effect at once at boot, not only when a level is prepared.
        m_Options.ApplyAll();
        done = true;
        next = 6;
        break;
    case 3:
    case 4:
    case 5: done = true; break;
    case 6:
        done = WaitScreenShown();
        if (done) m_StartClock = ReadStartClock();
        break;
    case 7:
        done = FinishBoot();
        next = 11;
        break;
    case 8:
        done = ShowLoadingScreen();
        if (done) FadeOutForLoad();
        break;
    case 9:
        done = WaitLoadingScreenShown();
        if (done) PopMode(kModeLevelChange, false);
        break;
    case 10: done = LoadStepNothing(); break;
    case 11: done = PrepareForLoad(); break;
    case 12: done = FreeLevel(); break;
    case 13: done = UnloadForReload(); break;
    case 14: done = ReleasePreloadUnwanted(); break;
    case 15:
        done = PlayExitClip();
        if (done) SetLevelFrameRate(HashCode(m_RequestedLevel));
        break;
    case 16: done = m_CurrentState == kStateBoot ? true : HoldLoadingScreen(); break;
    case 17: done = CommitLevel(); break;
    case 18: done = LoadLevelSoundBanks(); break;
    case 19:
        done = BuildLevelFileList();
        if (done) PruneLoadLists();
        break;
    case 20: done = LoadWantedFiles(); break;
    case 21: done = LoadWantedSubFiles(); break;
    case 22: done = LoadLevelData(); break;
    case 23: done = BuildLevelWorld(); break;
    case 24: done = WaitForLoads(); break;
    case 25:
        done = AddUpgradeResources();
        if (done) PruneLoadLists();
        break;
    case 26: done = LoadWantedFiles(); break;
    case 27: done = LoadWantedSubFiles(); break;
    case 28: done = ReleaseUnwanted(); break;
    case 29: done = EnterLevel(); break;
    case 30: done = HideLoadingScreen(); break;
    case 31: done = CloseLoadingScreen(); break;
    case 32: {
        if (m_StartClock != -1) {
            const int32_t now = ReadStartClock();
            // Across midnight now - start is negative: the wait ends at once.
            if (now != -1 && now - m_StartClock >= 0 && now - m_StartClock < kBootScreenSeconds) return false;
        }
        m_StartClock = -1;
        done = HideBootScreen();
        break;
    }
    case 33: done = CloseBootScreen(); break;
    case 34:
        done = EnterLevelScripts();
        if (done && !m_LevelLoadFailed) {
            m_Loading = 0;
            m_LoadStep = 0;
            XLogInfo("Level change complete: state %d level 0x%08x", m_CurrentState, uint32_t(m_CurrentLevel));
            return true;
        }
        break;
    case 35: done = ShowDemoExitScreen(); break;
    case 36:
        done = WaitDemoExitScreenShown();
        if (done) m_StartClock = ReadStartClock();
        break;
    case 37:
        done = RunDemoExitCountdown();
        if (done) {
            if (m_DemoEndQuits) {
                Quit(4);
            } else {
                m_Loading = 0;
                m_FullLoad = 0;
                ReturnToFrontEnd(0x04000035);
                return false;
            }
        }
        break;
    default: break;
    }
    if (done && !m_LevelLoadFailed) m_LoadStep = next;
    return false;
}

// ---- Base steps ----------------------------------------------------------------

bool XGameApp::FinishBoot()
{
    m_PreviousState = kStateBoot;
    m_RequestedState = kStateLevel;
    m_RequestedLevel = int32_t(kFrontEndLevel);
    return true;
}

bool XGameApp::FadeOutForLoad()
{
    if (g_SoundClient) {
        if (!m_FullLoad) {
            g_SoundClient->PlayMusic(kQuietMusic, 10, 0, 1, 0);
            g_SoundClient->FadeMusicDown(10, 1);
        } else {
            g_SoundClient->FadeMusicDown(10, 0);
        }
        g_SoundClient->FadeSfxDown(10, 1);
    }
    g_GameItemEnv.m_MusicLock = 1;
    return true;
}

bool XGameApp::PrepareForLoad()
{
    m_Options.ApplyAll();
    if (XGameView* view = XGameView::GetCurrent()) view->m_Effects = 0;
    return true;
}

bool XGameApp::CloseModesForFree()
{
    CloseMovie();
    if (GetTopMode() == kModeMovie) return false;
    m_Modes.ClearGrowableArray(false);
    return true;
}

bool XGameApp::FreeLevel()
{
    if (!CloseModesForFree()) return false;
    if (m_CurrentState == kStateLevel && (!ClosePauseScreen(false) || !ClosePadScreen(-1))) return false;
    // The fade is cleared in every state: a demo exit leaves the view black, in the
    // front end as in a level.
    if (XGameView* view = XGameView::GetCurrent()) view->StartFade(XGameView::kFadeClear, 30, false);
    if (m_CurrentState == kStateLevel && g_ContinuePointManager.IsGathering() &&
        !g_ContinuePointManager.GatherTriggerState(true))
        return false;
    // An open save message is told to close; the step waits until it has gone and the
    // save manager is no longer busy.
    if (XSaveGameManager* saves = g_SaveGameManager) {
        if (saves->m_pDialog) saves->m_pDialog->Close();
        if (saves->m_pDialog || saves->IsBusy()) return false;
    }
    ReleaseTextHandles();
    // The view lets go of its render target and its two screen effects.
    if (XGameView* view = XGameView::GetCurrent()) {
        view->m_EffectFlags |= XGameView::kEffectTargetRelease;
        view->ClearEffectFlags(XGameView::kEffectHeatHaze | XGameView::kEffectRipple);
    }
    m_HudDuringLoad1 = 0;
    m_HudDuringLoad2 = 0;
    return true;
}

bool XGameApp::UnloadForReload()
{
    if (g_ContinuePointManager.IsGathering()) {
        g_ContinuePointManager.GatherTriggerState(false);
        return false;
    }
    ClearLevelWorld(m_FullLoad != 0);
    return true;
}

void XGameApp::ClearLevelWorld(bool full)
{
    if (XGameView* view = XGameView::GetCurrent()) {
        view->ClearSwooshes();
        view->DestroyParticleSystems();
    }
    g_GameItemEnv.ClearLights();
    g_GameItemEnv.ClearLevelItems();
    g_GameItemEnv.ClearPaths(!full);
    g_GameItemEnv.ResetTriggers(!full);
    g_AIManager.ClearAvoidRadiusTriggers();
    g_GameItemEnv.ClearAmbientSequences();
    m_pLevelStartTrigger = nullptr;
    g_GameItemEnv.m_StateFlags = 0;
    if (full) g_GameItemEnv.ReleaseMaps();
}

void XGameApp::UnloadLevel()
{
    if (g_ContinuePointManager.IsGathering()) g_ContinuePointManager.GatherTriggerState(true);
    ClearLevelWorld(true);
}

bool XGameApp::CommitLevel()
{
    if (m_RequestedState == kStateFrontEnd) m_RequestedLevel = int32_t(kFrontEndLevel);
    if (m_RequestedLevel == int32_t(kFrontEndLevel)) m_RequestedState = kStateFrontEnd;
    m_PreviousLevel = m_CurrentLevel;
    m_PreviousState = m_CurrentState;
    m_CurrentLevel = m_RequestedLevel;
    m_CurrentState = m_RequestedState;
    if (m_CurrentState == kStateFrontEnd) m_Replay = 0;
    if (m_CurrentState == kStateLevel) {
        // The slots are read again when a save or load is next asked for.
        if (g_SaveGameManager) g_SaveGameManager->ReleaseSlotImages();
        // The shadow projector jumps to its place in the new level.
        if (XGameView* view = XGameView::GetCurrent()) view->m_ProjectorSnap = 1;
    }
    XLogInfo("Level committed: state %d level 0x%08x", m_CurrentState, uint32_t(m_CurrentLevel));
    return true;
}

bool XGameApp::LoadLevelSoundBanks()
{
    if (!g_SoundClient) return true;
    const XLevelTableRow* row =
        m_CurrentState != kStateFrontEnd ? FindLevelTableRow(HashCode(m_CurrentLevel)) : nullptr;
    if (row) {
        if (row->m_LevelBank != -1) g_SoundClient->LoadSoundBank(HashCode(row->m_LevelBank));
        if (row->m_CommonBank != -1) g_SoundClient->LoadSoundBank(HashCode(row->m_CommonBank));
    } else {
        g_SoundClient->LoadSoundBank(0x1ae00010);
        g_SoundClient->LoadSoundBank(0x1ae00001);
    }
    return true;
}

void XGameApp::OpenTextHandles()
{
    constexpr HashCode kTextFile = 0x01000025;
    constexpr HashCode kNoSubFile = 0xFFFFFFFFu;
    if (!m_pTextHandleStore) {
        void* p = MemAlloc(3 * sizeof(XGeoFileHandle));
        if (!p) return;
        m_pTextHandleStore = new (p) XGeoFileHandle[3]();
    }
    const uint32_t language = m_LanguageIndex == 255 ? 0 : m_LanguageIndex;
    // Loads a language sub-file of a handle and keeps the file's pair wanted.
    auto loadSubFile = [&](XGeoFileHandle* handle, HashCode subFile) {
        if (subFile == kNoSubFile || !handle->IsBound()) return;
        if (handle->LoadIndexedSubFile(subFile, uint8_t(language), true))
            AddWantedSubFile(kTextFile, subFile | (language << 17));
    };
    XGeoFileHandle* main = &m_pTextHandleStore[0];
    XGeoFileHandle* second = &m_pTextHandleStore[1];
    XGeoFileHandle* third = &m_pTextHandleStore[2];
    main->Open(kTextFile, 0x14000006, true);
    loadSubFile(main, 0x08010063);
    third->Open(kTextFile, 0x14000007, true);
    second->Open(kTextFile, 0x14000008, true);
    loadSubFile(second, XGeoFileHandle::GetFirstTextSubFile());
    m_pTextHandle = main;
    m_pTextHandle22 = second;
    m_pTextHandle49 = third;
    if (m_CurrentState == kStateLevel) {
        loadSubFile(third, 0x08010002);
        if (const XLevelTableRow* row = FindLevelTableRow(HashCode(m_CurrentLevel)))
            if (row->m_TextSubFile != -1) loadSubFile(main, HashCode(row->m_TextSubFile));
    } else if (m_CurrentState == kStateFrontEnd) {
        loadSubFile(third, 0x08010001);
        loadSubFile(main, 0x08010062);
    }
}

void XGameApp::ReleaseTextHandles()
{
    m_pTextHandle = m_pTextHandle22 = m_pTextHandle49 = nullptr;
    if (!m_pTextHandleStore) return;
    for (int i = 0; i < 3; ++i) m_pTextHandleStore[i].Release();
}

bool XGameApp::LoadLevelData()
{
    OpenTextHandles();
    if (m_CurrentState == kStateLevel) g_GameItemEnv.ResetFrameCounters();
    return true;
}

bool XGameApp::BuildLevelWorld()
{
    XGameItemEnv& env = g_GameItemEnv;
    if (env.GetMapCount() == 0) {
        const HashCode code = HashCode(m_CurrentLevel);
        KWGeoFile* file = GetGeoFile(code);
        // The file was requested without waiting: the map is added once it has its image.
        if (!file) {
            FailLevelLoad(code, "its own file");
            return false;
        }
        if (!file->GetImage()) {
            const int32_t state = file->GetState();
            if (state == KWFile::Failed || state == KWFile::NotFound || file->IsReadFailed())
                FailLevelLoad(code, "its own file");
            return false;
        }
        if (!env.AddMap(file, kMapReference, nullptr)) {
            FailLevelLoad(code, "the map in its own file");
            return false;
        }
    }
    if (g_TriggerManager.GetTriggerCount() == 0) {
        env.m_PathManager.Build();
        g_TriggerManager.BuildFromMap(env.GetMapCount() > 0 ? env.GetMapAt(0) : nullptr);
        g_TriggerManager.RestoreState(1);
        g_TriggerManager.StartStateGather(1);
    } else {
        g_TriggerManager.RestoreState(0);
    }
    env.m_MusicLock = 1;
    if (XGameView* view = XGameView::GetCurrent()) view->SetUpMapView();
    env.RebuildMaps();
    env.CollectZoneSubFiles(m_PreloadSubFiles);
    g_AIManager.CollectAvoidRadiusTriggers();
    return true;
}

bool XGameApp::EnterLevel()
{
    if (g_SoundClient) {
        g_SoundClient->SetEnvironmentParams(0, 0);
        g_SoundClient->SetEnvironment(0);
        g_SoundClient->FadeMusicUp(5);
        g_SoundClient->FadeSfxUp(5);
    }
    g_GameItemEnv.m_MusicLock = 0;
    PushMode(kModeEnterLevel);
    if (m_CurrentState == kStateFrontEnd)
        m_SaveSlotHint = -1;
    else if (m_SaveSlotHint == -1)
        m_SaveSlotHint = 0;
    return true;
}

bool XGameApp::EnterLevelScripts()
{
    PopMode(kModeEnterLevel, true);
    // Labels on the first heap meter when it is open.
    XGameView* view = XGameView::GetCurrent();
    if (XPeakMeterWnd* meter = view ? view->m_pHeapMeter[0] : nullptr) {
        if (m_FullLoad) {
            meter->AddMarker("EnterLevel");
            meter->RemoveMarker("EnterReloadLevel");
        } else {
            meter->AddMarker("EnterReloadLevel");
        }
    }
    return true;
}

int XGameApp::ShutdownEngine()
{
    const int code = PCApp::ShutdownEngine();
    return m_FatalDataError ? 1 : code;
}
