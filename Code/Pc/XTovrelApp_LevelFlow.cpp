// The game's own load steps: the boot, loading and demo exit screens (XLoadingScreen
// windows driven through their timeline keys), the exit clip played between levels,
// and the game's parts of freeing and entering a level.
#include "Code/Game/hud/XHudHighlightOverlay.h"
#include "Code/Game/hud/XHudScriptView.h"
#include "Code/Game/app/XContinuePointManager.h"
#include "Code/Game/app/XExplosionTables.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/app/XGameLog.h"
#include "Code/Game/view/XGameView.h"
#include "Code/Game/player/XItemHandler_Camera.h"
#include "Code/Game/app/XLevelFiles.h"
#include "Code/Game/app/XLevelTable.h"
#include "Code/Game/app/XLoadingScreen.h"
#include "Code/Game/hud/XHudConfigInput.h"
#include "Code/Game/hud/XHudFontRef.h"
#include "Code/Game/hud/XFrontEnd.h"
#include "Code/Game/ai/XNavMeshList.h"
#include "Code/Game/items/XTriggerManager.h"
#include "Code/Game/items/XTrigger.h"
#include "Code/Pc/XTovrelApp.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/core/KWMemory.h"
#include "Kordwell/files/KWFile.h"
#include "Kordwell/render/KWDisplay.h"
#include "Kordwell/sound/KWSoundClient.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWGeoFileHeader.h"

namespace {

constexpr HashCode kBootScreenFile = 0x010000d9, kLoadingScreenFile = 0x010000d8, kDemoExitScreenFile = 0x010000d7;
constexpr HashCode kFrontEndFile = 0x0100000a;
constexpr uint32_t kDefaultLoadingScript = 0x040002f3;
constexpr uint32_t kFrontEndScript = 0x04000017;
constexpr float kDefaultDepth = -8888.0f;
constexpr int32_t kScreenDepth = 13;
constexpr int32_t kFrontEndDepth = 2;
constexpr float kLoadingHoldSeconds = 3.0f;
constexpr float kDemoExitSeconds = 10.0f;
constexpr HashCode kEntryVariable = 0x58000001;
// The ambient sound sequences of a level: their sound ids (items 0 and 1 of the entity)
// and the seconds each waits after one of its sounds.
constexpr HashCode kAmbientFile = 0x010000ca, kAmbientEntity = 0x14000011;
constexpr int32_t kAmbientIntervals[2] = {25, 10};
// The level data tables: {file, entity} of the pickup, upgrade and mission definitions,
// of the explosion tables (items 0 and 1), and of the two data handles.
constexpr HashCode kDefinitionFile = 0x01000003, kPickupEntity = 0x14000002, kUpgradeEntity = 0x14000003;
constexpr HashCode kMissionFile = 0x0100007d, kMissionEntity = 0x1400000d;
constexpr HashCode kExplosionFile = 0x01000038, kExplosionEntity = 0x1400000a;
constexpr HashCode kDataHandleSources[2][2] = {{0x01000023, 0x14000005}, {0x010000aa, 0x1400000f}};
constexpr uint32_t kMessageOnEnable = 0x101;
// The level whose exit into the front end, for the reason below, plays its clip.
constexpr HashCode kClipToFrontEndLevel = 0x010000bb;
constexpr int32_t kClipToFrontEndReason = 0x04000286;
enum { kClipPlaying = 0, kClipPrepared = 1, kClipWaiting = 2, kClipRecoveryPending = 3 };

// Makes a screen window with the script of the file (a failed load closes it at once)
// and gives it its view depth; the owner pointer holds it while it lives.
XHudScriptWnd* CreateScreen(XHudScriptWnd** owner, uint32_t script, HashCode file, XWindowOrderList& order)
{
    auto* wnd = new XLoadingScreen(owner);
    if (!wnd) return nullptr;
    *owner = wnd;
    if (!wnd->LoadScript(script, file, -1, kDefaultDepth)) {
        delete wnd;
        return nullptr;
    }
    order.SetWindowDepth(wnd->GetWindow(), kScreenDepth);
    return wnd;
}

// Requests a screen file and, when its object exists, its language sub-file; makes the
// screen with the language's script, its timeline at key 0.
void ShowLanguageScreen(XTovrelApp& app, HashCode file, const char* label)
{
    XLoadingScreen::s_pBootScreen = nullptr;
    EnsureGeoFileLoading(file, label);
    if (!GetGeoFile(file)) return;
    EnsureGeoSubFileLoading(file, app.m_LanguageSubFile, label);
    if (XHudScriptWnd* wnd =
            CreateScreen(&XLoadingScreen::s_pBootScreen, uint32_t(app.m_LanguageTextId), file, app.m_WindowOrder)) {
        wnd->GoToKey(0.0f, true);
        wnd->UpdateAnimation();
    }
}

// The sub-file's state when the loading-screen file lists it, else -1.
int32_t SubFileState(KWGeoFile* file, HashCode subFile)
{
    KWGeoFileHeader* image = file->GetImage();
    if (!image || subFile == 0 || subFile == 0xFFFFFFFFu || image->SubFileIndex(subFile) < 0) return -1;
    const int32_t state = image->GetSubFileState(subFile, false);
    if (state == KWFile::NotLoaded) image->LoadSubFile(subFile, true, 0);
    return image->GetSubFileState(subFile, false);
}

}  // namespace

KWViewWnd* XTovrelApp::GetLoadingWindow()
{
    if (XLoadingScreen::s_pBootScreen) return XLoadingScreen::s_pBootScreen->GetWindow();
    if (XLoadingScreen::s_pLoadingScreen) return XLoadingScreen::s_pLoadingScreen->GetWindow();
    return XGameApp::GetLoadingWindow();
}

bool XTovrelApp::ShowBootScreen()
{
    // The HUD's fonts load first, so that the screens draw their texts in them from the
    // first load on; every level's file list then keeps them.
    const struct {
        XHudFontIds ids;
        const char* label;
    } fonts[] = {{GetTextFontIds(), "Bootup Font"}, {GetButtonFontIds(), "Bootup Button Font"}};
    for (const auto& font : fonts) {
        EnsureGeoFileLoading(font.ids.m_File, font.label);
        EnsureGeoSubFileLoading(font.ids.m_File, font.ids.m_SubFile, font.label);
    }
    ShowLanguageScreen(*this, kBootScreenFile, "LoadGame_BootupScreen_Show");
    return true;
}

bool XTovrelApp::WaitScreenShown()
{
    XHudScriptWnd* wnd = XLoadingScreen::s_pBootScreen;
    if (!wnd) return true;
    const int32_t key = wnd->GetCurrentKey();
    if (key == 2 || key == XHudScriptWnd::kTimelineEnd) {
        m_StepBusy = 0;
        return true;
    }
    wnd->GoToKey(2.0f, false);
    return false;
}

bool XTovrelApp::ShowLoadingScreen()
{
    EnsureGeoFileLoadingAsync(kLoadingScreenFile, "");
    KWGeoFile* file = GetGeoFile(kLoadingScreenFile);
    if (!file) return true;
    if (!file->GetImage()) return false;
    const uint32_t language = m_LanguageIndex == 255 ? 0 : m_LanguageIndex;
    uint32_t script = kDefaultLoadingScript;
    HashCode subFile = 0xFFFFFFFFu;
    if (const XLoadingScreenRow* row = FindDefaultLoadingScreenRow(language)) {
        script = row->m_Script;
        subFile = row->m_SubFile;
    }
    if (m_FullLoad) {
        const HashCode target = m_RequestedState == kStateFrontEnd ? kFrontEndLevel : HashCode(m_RequestedLevel);
        if (const XLoadingScreenRow* row = FindLoadingScreenRow(target, language)) {
            script = row->m_Script;
            subFile = row->m_SubFile;
        }
    }
    const int32_t state = SubFileState(file, subFile);
    if (state == KWFile::Queued || state == KWFile::Loading || state == KWFile::DeLoading)
        return false;
    if (state != KWFile::Loaded) script = kDefaultLoadingScript;
    XLoadingScreen::s_pLoadingScreen = nullptr;
    CreateScreen(&XLoadingScreen::s_pLoadingScreen, script, kLoadingScreenFile, m_WindowOrder);
    return true;
}

bool XTovrelApp::WaitLoadingScreenShown()
{
    m_StepBusy = 1;
    XHudScriptWnd* wnd = XLoadingScreen::s_pLoadingScreen;
    bool shown = !wnd;
    if (wnd) {
        const XGameView* view = XGameView::GetCurrent();
        if (view && view->m_FadeMode != 0) {
            wnd->GoToKey(0.0f, true);
            shown = true;
        } else if (wnd->GetCurrentKey() == 0) {
            shown = true;
        } else {
            wnd->GoToKey(0.0f, false);
        }
    }
    if (shown) m_StepBusy = 0;
    return shown;
}

bool XTovrelApp::HoldLoadingScreen()
{
    XHudScriptWnd* wnd = XLoadingScreen::s_pLoadingScreen;
    if (!wnd) return true;
    if (wnd->GetCurrentKey() != 1) {
        wnd->GoToKey(1.0f, false);
        return false;
    }
    if (m_LoadingHoldSeconds > 0.0f) {
        m_LoadingHoldSeconds -= g_FrameRate.scaledAOverRate / 60.0f;
        // Frames of 1/60 s add up to whole seconds only approximately in floats: what
        // is left of the last frame counts as held.
        if (m_LoadingHoldSeconds > 1e-4f) return false;
    }
    m_LoadingHoldSeconds = kLoadingHoldSeconds;
    m_StepBusy = 0;
    return true;
}

bool XTovrelApp::HideLoadingScreen()
{
    m_HudDuringLoad2 = 1;
    // The camera takes its place in the new level before the screen goes.
    if (g_CameraHandler) g_CameraHandler->Update();
    m_StepBusy = 1;
    XHudScriptWnd* wnd = XLoadingScreen::s_pLoadingScreen;
    if (!wnd) return true;
    if (wnd->GetCurrentKey() == XLoadingScreen::kFrontEndHoldKey && m_RequestedState == kStateFrontEnd) {
        m_HudDuringLoad1 = 1;
        return true;
    }
    if (wnd->GetCurrentKey() == XHudScriptWnd::kTimelineEnd) return true;
    wnd->GoToKey(1000.0f, false);
    return false;
}

bool XTovrelApp::CloseLoadingScreen()
{
    if (XHudScriptWnd* wnd = XLoadingScreen::s_pLoadingScreen) {
        wnd->StartClose();
        return false;
    }
    ReleaseGeoFileByHash(kLoadingScreenFile, false);
    return true;
}

bool XTovrelApp::HideBootScreen()
{
    m_StepBusy = 1;
    XHudScriptWnd* wnd = XLoadingScreen::s_pBootScreen;
    if (!wnd) return true;
    wnd->GoToKey(1000.0f, false);
    if (wnd->GetCurrentKey() != XHudScriptWnd::kTimelineEnd) return false;
    if (m_CurrentState == kStateFrontEnd) m_HudDuringLoad1 = m_HudDuringLoad2 = 1;
    return true;
}

bool XTovrelApp::CloseBootScreen()
{
    if (XHudScriptWnd* wnd = XLoadingScreen::s_pBootScreen) {
        wnd->StartClose();
        wnd->UpdateAnimation();
        if (XLoadingScreen::s_pBootScreen) return false;
    }
    ReleaseGeoFileByHash(kBootScreenFile, false);
    return true;
}

bool XTovrelApp::ShowDemoExitScreen()
{
    // The view fades out to black before the screen comes up. Any other fade gives way
    // to the fade-out from where its value stands: a held black (or a hold that would
    // fade back in) never ends on its own while the step waits for a finished fade-out.
    if (XGameView* view = XGameView::GetCurrent();
        view && !(view->m_FadeMode == XGameView::kFadeOut && view->m_FadeValue < 0.001f)) {
        if (view->m_FadeMode != XGameView::kFadeOut) view->StartFade(XGameView::kFadeOut, 30, false);
        return false;
    }
    if (g_SoundClient) {
        g_SoundClient->PlayMusic(kQuietMusic, 10, 0, 1, 0);
        g_SoundClient->FadeMusicDown(10, 1);
        g_SoundClient->FadeSfxDown(10, 1);
    }
    g_GameItemEnv.m_MusicLock = 1;
    ShowLanguageScreen(*this, kDemoExitScreenFile, "LoadGame_DemoExitScreen_Show");
    return true;
}

bool XTovrelApp::RunDemoExitCountdown()
{
    m_StepBusy = 1;
    XHudScriptWnd* wnd = XLoadingScreen::s_pBootScreen;
    if (!wnd) return true;
    if (m_DemoExitCountdown > 0.0f) {
        m_DemoExitCountdown -= g_FrameRate.scaledAOverRate / 60.0f;
        return false;
    }
    UnloadLevel();
    wnd->GoToKey(1000.0f, false);
    if (wnd->GetCurrentKey() != XHudScriptWnd::kTimelineEnd) return false;
    m_DemoExitCountdown = kDemoExitSeconds;
    PopMode(kModeDemoExit, false);
    return true;
}

// ---- Exit clip -------------------------------------------------------------------

const char* XTovrelApp::FindExitClip()
{
    const HashCode current = HashCode(m_CurrentLevel), requested = HashCode(m_RequestedLevel);
    const int32_t target = GetLevelTableIndex(requested);
    if (current == kFrontEndLevel) {
        if (target < 0) return nullptr;
        if (g_ContinuePointManager.GetVariable(kEntryVariable, 0) != 0) return nullptr;
        if (target == 0) return XLevelTable::s_FrontEndClip.m_Clip;
        const XLevelTableRow* row = GetLevelTableRow(target - 1);
        return row ? row->m_ExitMovie : nullptr;
    }
    const int32_t from = GetLevelTableIndex(current);
    if (m_RequestedState == kStateFrontEnd || requested == kFrontEndLevel) {
        if (current != kClipToFrontEndLevel || m_FrontEndReason != kClipToFrontEndReason) return nullptr;
    } else if (from < 0 || target < 0 || target != from + 1) {
        return nullptr;
    }
    const XLevelTableRow* row = GetLevelTableRow(from);
    return row ? row->m_ExitMovie : nullptr;
}

bool XTovrelApp::PlayExitClip()
{
    if (m_ExitClip[kClipPlaying]) {
        UpdateMovie();
        if (GetTopMode() == kModeMovie) return false;
        m_ExitClip[kClipPlaying] = 0;
        return true;
    }
    if (m_CurrentState == kStateBoot) return true;
    const char* clip = FindExitClip();
    if (!clip || !*clip) return true;
    if (m_ExitClip[kClipRecoveryPending]) {
        RecoverFromOutOfMemory(0);
        m_ExitClip[kClipRecoveryPending] = 0;
        return false;
    }
    KWViewWnd* window = GetLoadingWindow();
    if (!window) return true;
    if (!m_ExitClip[kClipPrepared]) {
        if (!m_ExitClip[kClipWaiting]) {
            if (!window->ReservedQuery()) {
                m_ExitClip[kClipWaiting] = 1;
                return false;
            }
        } else {
            // The window needs room for the movie: the old level goes first.
            if (!g_ContinuePointManager.GatherTriggerState(false)) return false;
            if (!UnloadForReload()) return false;
            if (!EmergencyMovieDeload(window, &m_UnwantedFiles, &m_UnwantedSubFiles, true)) return false;
        }
        m_ExitClip[kClipWaiting] = 0;
        RecoverFromOutOfMemory(0);
        m_ExitClip[kClipPrepared] = 1;
        return false;
    }
    m_ExitClip[kClipPrepared] = 0;
    XLogInfo("Exit clip %s", clip);
    if (!PlayMovie(clip, window, true)) return true;
    m_ExitClip[kClipPlaying] = 1;
    m_ExitClip[kClipRecoveryPending] = 1;
    return false;
}

// ---- The game's parts of freeing and entering a level --------------------------------

bool XTovrelApp::FreeLevel()
{
    // The base's movie and mode-stack step comes before the level's own teardown.
    if (!CloseModesForFree()) return false;
    if (m_CurrentState == kStateFrontEnd) {
        if (m_pFrontEndWnd) {
            m_pFrontEndWnd->StartClose();
            return false;
        }
        m_DataTable16.ClearGrowableArray(true);
    } else if (m_CurrentState == kStateLevel) {
        CompleteCurrentMission();
        m_DataTable28.ClearGrowableArray(true);
        m_DataTable12.ClearGrowableArray(true);
        m_DataTable16.ClearGrowableArray(true);
        g_ExplosionKinds.ClearGrowableArray(true);
        g_ExplosionDrops.ClearGrowableArray(true);
        m_Hud.HideAll();
        // The live highlight overlay closes even when no HUD slot holds it.
        if (g_HighlightOverlay) g_HighlightOverlay->StartClose();
        // The shop closes; the step waits while its window is still closing.
        m_Hud.CloseShop();
        if (m_Hud.IsShopOpen()) return false;
        g_NavMeshList.Release();
    }
    // A binding capture popup closes first; the step waits until it has gone.
    if (!XHudConfigInput::CloseConfigInputWindow()) return false;
    return XGameApp::FreeLevel();
}

bool XTovrelApp::EnterLevel()
{
    XGameApp::EnterLevel();
    m_HudDuringLoad1 = 1;
    if (m_CurrentState == kStateLevel) {
        m_Hud.m_HealthMeterForced = m_Hud.m_CrossHairOn = m_Hud.m_ScrapCounterSymbol = 0;
        m_Hud.Show(0x1 | 0x1000);
        if (m_pLevelStartTrigger) g_TriggerManager.SendMessage(m_pLevelStartTrigger, kMessageOnEnable);
    } else if (m_CurrentState == kStateFrontEnd && !m_pFrontEndWnd) {
        const uint32_t script =
            m_FrontEndReason == 0 || m_FrontEndReason == -1 ? kFrontEndScript : uint32_t(m_FrontEndReason);
        auto* wnd = new XFrontEnd(&m_pFrontEndWnd);
        if (wnd) {
            m_pFrontEndWnd = wnd;
            if (!wnd->LoadScript(script, kFrontEndFile, -1, kDefaultDepth)) {
                delete wnd;
            } else {
                m_WindowOrder.SetWindowDepth(wnd->GetWindow(), kFrontEndDepth);
            }
        }
    }
    if (m_CurrentState == kStateFrontEnd && m_pLevelStartTrigger)
        g_TriggerManager.SendMessage(m_pLevelStartTrigger, kMessageOnEnable);
    // The controls are rebuilt for the level entered.
    m_Options.ApplyOption(XGameOptions::kControlDevice);
    return true;
}

void XTovrelApp::OpenDataHandle(int which)
{
    XGeoFileHandle& handle = m_DataHandles[which];
    if (handle.GetEntityRecord()) return;
    handle.Release();
    handle.Open(kDataHandleSources[which][0], kDataHandleSources[which][1], true);
}

void XTovrelApp::ReleaseDataHandles()
{
    for (XGeoFileHandle& handle : m_DataHandles) handle.Release();
}

bool XTovrelApp::LoadLevelData()
{
    XGameApp::LoadLevelData();
    // Each table is read afresh; a table the data lacks stays empty.
    m_DataTable16.SetCount(0);
    LoadRecordTable(m_DataTable16, kMissionFile, kMissionEntity, 0);
    OpenDataHandle(kCharacterTable);
    if (m_CurrentState != kStateLevel) return true;
    m_DataTable28.SetCount(0);
    m_DataTable12.SetCount(0);
    g_ExplosionKinds.SetCount(0);
    g_ExplosionDrops.SetCount(0);
    LoadRecordTable(m_DataTable28, kDefinitionFile, kPickupEntity, 0);
    LoadRecordTable(m_DataTable12, kDefinitionFile, kUpgradeEntity, 0);
    LoadRecordTable(g_ExplosionKinds, kExplosionFile, kExplosionEntity, 0);
    LoadRecordTable(g_ExplosionDrops, kExplosionFile, kExplosionEntity, 1);
    OpenDataHandle(kProjectileKinds);
    // The ambient sequences, filled from the data and shuffled, join the world's audio.
    for (int i = 0; i < 2; ++i) {
        XRandomSoundSequence& sequence = m_AmbientSequences[i];
        sequence.Clear();
        sequence.LoadFromData(kAmbientFile, kAmbientEntity, i);
        sequence.Shuffle();
        sequence.m_Interval = kAmbientIntervals[i];
        g_GameItemEnv.m_AudioManager.AddSequence(&sequence);
    }
    return true;
}
