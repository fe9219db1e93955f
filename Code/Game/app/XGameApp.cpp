/*
 * Runs the game layer frame by frame: UpdateGame advances a level change, plays a movie or looks
 * after the controller and pause screens, then sets m_WorldRuns when the world may step. What is
 * open lives on the mode stack, whose top decides which screens may open and which close calls
 * take effect. The pause and controller screens share one remembered music track with its lock, so
 * one can hand over to the other without losing it. At start-up the options are registered in
 * InitEngine before InitGame loads them and asks for the boot state.
 */
#include "Code/Game/app/XGameApp.h"

#include "Code/Game/app/XContinuePointManager.h"
#include "Code/Game/app/XGameControls.h"
#include "Code/Game/app/XGamePadInput.h"
#include "Code/Game/app/XKeyboardDevice.h"
#include "Code/Game/app/XGameDisplay.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/view/XGameView.h"
#include "Code/Game/view/XGameViewer.h"
#include "Code/Game/view/XParticleSys_Inhibit.h"
#include "Code/Game/app/XGeoFileHandle.h"
#include "Code/Game/player/XItemHandler_Camera.h"
#include "Code/Game/app/XSaveGameManager.h"
#include "Kordwell/core/KWMemory.h"
#include "Kordwell/app/KWAppCreation.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/files/KWFile.h"
#include "Kordwell/files/KWLoadQueue.h"
#include "Kordwell/files/KWPackedFileIndex.h"
#include "Kordwell/input/KWPadInput.h"
#include "Kordwell/pc/PCKeyboard.h"
#include "Kordwell/pc/PCPadInput.h"
#include "Kordwell/render/KWDisplay.h"
#include "Kordwell/render/KWParticleSys.h"
#include "Kordwell/render/KWParticleSysManager.h"
#include "Kordwell/sound/KWSoundClient.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Engine key codes of the quit chord.
constexpr int kKeyLeftAlt = 226;
constexpr int kKeyF4 = 61;

// The out-of-memory hook runs before heap compaction and asks the application.
void OutOfMemoryHook(int)
{
    // The hook is a plain function without an object, so it fetches the application on each call
    // and does nothing when there is none.
    if (XGameApp* app = XGameApp::Get()) app->OnOutOfMemory();
}

// The game's display, pads and keyboard in the engine's creation record.
void InstallGameDeviceMakers()
{
    // Each maker pairs a size with a function that constructs into memory its caller supplies. The
    // size must be that of the very class constructed, or the object would overrun its block.
    g_AppCreation.m_Display = {uint32_t(sizeof(XGameDisplay)),
                               [](void* memory) -> KWDisplay* { return new (memory) XGameDisplay(); }};
    g_AppCreation.m_Pads = {uint32_t(sizeof(XGamePadInput)),
                            [](void* memory) -> KWPadInput* { return new (memory) XGamePadInput(); }};
    g_AppCreation.m_Keyboard = {uint32_t(sizeof(XKeyboardDevice)),
                                [](void* memory) -> KWKeyboard* { return new (memory) XKeyboardDevice(); }};
}

bool FileExists(const char* name)
{
    // A file of size 0 counts as missing.
    KWFile file(name);
    return file.QuerySize() != 0;
}

}  // namespace

// Stands for the keyboard where devices are told apart by a 16-byte identity. GetDeviceGuid hands
// it out and GetDeviceIdentity recognises it, so changing a byte breaks the match with identities
// handed out before.
const uint8_t XGameApp::kKeyboardIdentity[16] = {0x67, 0x45, 0x23, 0x01, 0xab, 0x89, 0xef, 0xcd,
                                                 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};

void PlayGameMusic(HashCode music, int32_t fadeOut, int32_t fadeIn)
{
    // Without a sound client the request is dropped, so callers need no check of their own.
    if (g_SoundClient) g_SoundClient->PlayMusic(music, fadeOut, fadeIn, 1, 0);
}

XGameApp::XGameApp()
{
    m_Name = "XGameApp";
    SetEscQuits(false);
}

XGameApp::~XGameApp()
{
    // The out-of-memory hook asks this application: it goes with it.
    if (m_OutOfMemoryHookInstalled) {
        // InitGame sets the flag once the hook is in place; an application that never got that far
        // leaves the callbacks alone.
        SetOutOfMemoryCallbacks(nullptr, nullptr);
        EnableOutOfMemoryRecovery(false);
    }
    FreeTextHandles();
}

void XGameApp::FreeTextHandles()
{
    // The three handles sit in one raw block, so each destructor is called by hand before MemFree
    // takes the block. Clearing the pointer lets the destructor call this again after ShutdownGame
    // has done so.
    if (!m_pTextHandleStore) return;
    for (int i = 0; i < 3; ++i) m_pTextHandleStore[i].~XGeoFileHandle();
    MemFree(m_pTextHandleStore);
    m_pTextHandleStore = nullptr;
}

// ---- Start-up and shutdown -------------------------------------------------------

bool XGameApp::InitEngine()
{
    // Both steps come before the base call, so that engine start-up already finds the options
    // registered and the game's device classes in the creation record.
    m_Options.RegisterOptions();
    InstallGameDeviceMakers();
    return PCApp::InitEngine();
}

bool XGameApp::CreatePads()
{
    if (!PCApp::CreatePads()) return false;
    // Sequences are registered only once the base has created the pads; a failure there ends the
    // step first.
    RegisterInputSequences();
    return true;
}

bool XGameApp::InitGame()
{
    m_Options.LoadOptions();
    EnableOutOfMemoryRecovery(true);
    SetOutOfMemoryCallbacks(&OutOfMemoryHook, nullptr);
    m_OutOfMemoryHookInstalled = 1;
    m_StepGateEnabled = 1;
    if (g_SaveGameManager) g_SaveGameManager->Init();
    SelectLanguage();

    // The words after the program's path, in order.
    m_StartupWords.Clear();
    // Word 0 is the program's path and is left out; ShutdownGame relies on this when it keeps that
    // one argument and appends the words again.
    for (size_t i = 1; i < m_Args.size(); ++i) m_StartupWords.Add(KWString(m_Args[i].c_str()));

    const int32_t width = g_Display ? g_Display->m_Mode.screenWidth : 640;
    const int32_t height = g_Display ? g_Display->m_Mode.screenHeight : 480;
    for (int i = 0; i < m_StartupWords.GetCount(); ++i) {
        // The comparison is exact and the word may stand anywhere. The first match ends start-up
        // here, so the viewer runs without the game view, the global item data or a level request.
        if (std::strcmp(m_StartupWords[i].Text(), "viewer") != 0) continue;
        // The viewer layout: a plain backdrop over the screen and the viewer below the
        // top line.
        KWViewWnd* backdrop = nullptr;
        XGameViewer* viewer = nullptr;
        // Both pointers start null outside the try block. If the viewer's allocation fails, the
        // backdrop is freed; if the backdrop's own fails, deleting null does nothing.
        try {
            backdrop = new KWViewWnd();
            viewer = new XGameViewer();
        } catch (const std::bad_alloc&) {
            delete backdrop;
            return false;
        }
        backdrop->m_Flags = 0x2002;
        backdrop->m_ClearColour = 0x80404040u;
        backdrop->SetRectValues(0, 0, width, height);
        backdrop->m_Origin[0] = width * 0.5f;
        backdrop->m_Origin[1] = height * 0.5f;
        viewer->SetRectValues(0, 16, width, height - 16);
        viewer->m_ClearColour = 0x80404040u;
        // The origin is half the viewer's own size, not the screen's: at 640 by 480 the viewer is
        // 464 high and its origin is (320, 232), while the backdrop's is (320, 240).
        viewer->m_Origin[0] = width * 0.5f;
        viewer->m_Origin[1] = (height - 16) * 0.5f;
        if (g_Display) {
            g_Display->AddWindow(backdrop);
            g_Display->AddWindow(viewer);
        } else {
            // With no display to hand the windows to, they are freed here; start-up still
            // succeeds.
            delete viewer;
            delete backdrop;
        }
        return true;
    }

    auto* view = new XGameView();
    if (!view) return false;
    view->BuildDeveloperMenu();
    view->m_Flags = 0x0014201f;
    view->SetRectValues(0, 0, width, height);
    view->m_ClearColour = 0x80000000;
    view->m_Origin[0] = width * 0.5f;
    view->m_Origin[1] = height * 0.5f;
    if (g_Display) g_Display->AddWindow(view);
    g_GameItemEnv.LoadGlobalData();
    // Booting uses the same level change as later states: -1 names no level, and force asks for a
    // full load.
    RequestLevelChange(kStateBoot, -1, 0, true);
    // Systems of the inhibit key start with their emitter inhibited.
    if (KWParticleSysManager* particles = view->GetParticleSysManager())
        particles->RegisterFactory(XParticleSys_Inhibit::kFactoryKey, &XParticleSys_Inhibit::s_Class);
    return true;
}

void XGameApp::ShutdownGame()
{
    // The level goes first, then the texts are released, and only then is the storage under the
    // text handles destroyed.
    UnloadLevel();
    ReleaseTextHandles();
    FreeTextHandles();
    // A restart runs with the words as they are now.
    if (m_QuitRequest == 2 && !m_Args.empty()) {
        // Only the program's path is kept and the current words follow it: arguments {path, a}
        // with words {b, c} become {path, b, c}.
        m_Args.resize(1);
        for (int i = 0; i < m_StartupWords.GetCount(); ++i) m_Args.emplace_back(m_StartupWords[i].Text());
    }
}

// ---- Frame update --------------------------------------------------------------

void XGameApp::UpdateInput()
{
    if (g_PadInput) g_PadInput->Poll();
}

void XGameApp::UpdateGame()
{
    // Cleared first, so that each early return below leaves the world stopped for this frame.
    m_WorldRuns = 0;
    if (g_Keyboard) {
        // The cast is unchecked and relies on the installed keyboard being a PCKeyboard.
        auto* keyboard = static_cast<PCKeyboard*>(g_Keyboard);
        // The chord is tested ahead of everything else, so it also works during a level change or
        // a movie.
        if (keyboard->m_Down[kKeyLeftAlt] && keyboard->m_Down[kKeyF4]) {
            m_QuitRequest = 1;
            return;
        }
    }
    SetCurrentView(XGameView::GetCurrent());
    if (XGameDisplay* display = XGameDisplay::Get();
        display && display->m_PendingMode != display->m_CurrentMode)
        display->ApplyPendingVideoMode();
    m_WindowOrder.Sort();
    UpdateInputDevice();

    bool runWorld = true;
    if (m_Loading) {
        // A change that completes lets the world run in this same frame. While it is unfinished,
        // the world stands still in or on the way to the boot state; in other states m_StepBusy
        // decides, where zero ends the frame here and a set flag lets the world run during the
        // load.
        if (!StepLevelLoad()) {
            if (m_CurrentState == kStateBoot || m_RequestedState == kStateBoot) {
                runWorld = false;
            } else if (!m_StepBusy) {
                m_WindowOrder.Sort();
                return;
            }
        }
    } else if (GetTopMode() == kModeMovie) {
        // A movie on top shuts out the pause and controller checks, yet m_WorldRuns is still set
        // below.
        UpdateMovie();
    } else {
        uint8_t flag = 0;
        // When the screen may not open, flag stays 0 and pad is -1, which the code below reads as
        // no pad needing attention.
        const int32_t pad = CanOpenPadScreen() ? GetPadNeedingAttention(flag) : -1;
        if (pad >= 0 && flag) {
            // This repeats each frame while the settled pad stays away; OpenPadScreen pushes its
            // mode only the first time.
            OpenPadScreen(pad);
        } else if (GetTopMode() == kModePad) {
            // The pad no longer needs attention, so its screen closes: back to the shop when one
            // is on the stack, otherwise on to the pause screen, so that play does not resume by
            // itself.
            if (IsModeOnStack(kModeShop))
                ClosePadScreen(-1);
            else
                ClosePadScreen(m_RememberedPauseText != -1 ? m_RememberedPauseText : kPauseScript);
        }
        // Asked only after the controller screen was dealt with. If that left the controller or
        // pause mode on top, the answer is no, and the pause key cannot open a second screen.
        if (CanOpenPauseScreen()) {
            XGameControls* device = GetInputDevice();
            if (device && device->JustPressed(kActionPause)) OpenPauseScreen(device->GetIndex(), kPauseScript);
        }
    }
    if (runWorld) {
        m_WorldRuns = 1;
        if (g_ContinuePointManager.IsGathering()) g_ContinuePointManager.GatherTriggerState(false);
    }
    // Screens may have opened or closed since the first sort, so the windows are ordered again.
    m_WindowOrder.Sort();
}

// ---- Mode stack ----------------------------------------------------------------

int32_t XGameApp::PushMode(int32_t mode)
{
    const int n = m_Modes.GetCount();
    // Only the top is compared: pushing 4 on [14, 4] changes nothing, but on [4, 14] it gives [4,
    // 14, 4].
    if (n > 0 && m_Modes[n - 1] == mode) return mode;
    return m_Modes.Add(mode);
}

void XGameApp::PopMode(int32_t mode, bool anywhere)
{
    // Without anywhere, a mode that is covered stays: on [14, 4], popping 14 does nothing, while
    // with anywhere set it leaves [4].
    const int n = m_Modes.GetCount();
    if (n > 0 && m_Modes[n - 1] == mode)
        m_Modes.RemoveRange(n - 1, 1);
    else if (anywhere)
        RemoveMode(mode);
}

void XGameApp::RemoveMode(int32_t mode)
{
    // The search runs from the top down and takes one entry, so removing 4 from [4, 14, 4] leaves
    // [4, 14].
    for (int i = m_Modes.GetCount() - 1; i >= 0; --i)
        if (m_Modes[i] == mode) {
            m_Modes.RemoveRange(i, 1);
            return;
        }
}

void XGameApp::ReplaceTopMode(int32_t mode)
{
    // Since PushMode skips a mode already on top, the stack can shrink: replacing the top of [7,
    // 6] by 7 leaves [7].
    if (m_Modes.GetCount() > 0) m_Modes.RemoveRange(m_Modes.GetCount() - 1, 1);
    PushMode(mode);
}

bool XGameApp::IsModeOnStack(int32_t mode) const
{
    // Mode 0 is plain play, which lies beneath everything; GetTopMode likewise returns 0 for an
    // empty stack.
    if (mode == 0) return true;
    for (int i = 0; i < m_Modes.GetCount(); ++i)
        if (m_Modes[i] == mode) return true;
    return false;
}

int32_t XGameApp::GetTopMode() const
{
    const int n = m_Modes.GetCount();
    return n ? m_Modes[n - 1] : 0;
}

// ---- Quitting and restarting -------------------------------------------------------

void XGameApp::Quit(int32_t kind)
{
    // Kinds 0 to 5 end the program, and 2 to 5 also set an exit reason; 0 and 1 leave the reason
    // as it was. Kinds 6 and 7 keep the program running and differ only in the reason given to the
    // front end. Other values are ignored.
    switch (kind) {
    case 0:
    case 1: m_QuitRequest = 1; break;
    case 2: m_ExitReason = 3, m_QuitRequest = 1; break;
    case 3: m_ExitReason = 2, m_QuitRequest = 1; break;
    case 4:
    case 5: m_ExitReason = 5, m_QuitRequest = 1; break;
    case 6: ReturnToFrontEnd(0x04000286); break;
    case 7: ReturnToFrontEnd(0x040002a8); break;
    default: break;
    }
}

void XGameApp::ReturnToFrontEnd(int32_t reason)
{
    g_ContinuePointManager.StartNewGame(false);
    m_FrontEndReason = reason;
    RequestLevelChange(kStateFrontEnd, -1, 0, false);
}

void XGameApp::RestartFromContinuePoint()
{
    // The same level is asked for in the same state without force, which RequestLevelChange treats
    // as a reload rather than a full load.
    RequestLevelChangeInMode(m_CurrentLevel, int32_t(g_ContinuePointManager.GetVariable(0x58000001, 0)), false);
}

void XGameApp::EndDemo(bool quit)
{
    (void)quit;
    // Enters the level change directly at step 35 without going through RequestLevelChange, so the
    // requested state and level stay as they were. m_Loading makes UpdateGame step it.
    m_Loading = 1;
    m_LoadStep = 35;
}

// While this mode is on top, CanOpenPauseScreen and CanOpenPadScreen both refuse.
void XGameApp::OnLevelChangeRequested() { PushMode(kModeLevelChange); }

// ---- Movies --------------------------------------------------------------------

bool XGameApp::PlayMovie(const char* name, KWViewWnd* window, bool skippable)
{
    // A movie still on top is ended first, so its window is closed before m_pMovieWindow is
    // replaced.
    CloseMovie();
    if (!window) return false;
    char path[256];
    // The name "intro" gives data\Mov\intro.avi. The size check below skips the first five
    // characters, "data\", because it takes a path inside the data folder.
    std::snprintf(path, sizeof path, "data\\%s\\%s.avi", "Mov", name ? name : "");
    // The player would find a missing clip (or a name leaving the data root) only a
    // frame later: such a movie ends here, before anything is opened.
    if (!g_AppCreation.m_LooseFileSize || g_AppCreation.m_LooseFileSize(path + 5) == 0) return false;
    const int32_t opened = window->OpenMovie(path, 0, 0, 512, 448, 0);
    g_GameItemEnv.m_MusicLock = 0;
    // A window that could not open the movie keeps its last movie's done flag.
    if (!opened || window->m_MovieDone) {
        window->CloseMovie();
        return false;
    }
    // The mode is pushed only once the movie is open, so a failed start leaves the stack without a
    // movie mode.
    m_pMovieWindow = window;
    PushMode(kModeMovie);
    m_MovieSkippable = skippable ? 1 : 0;
    return true;
}

void XGameApp::UpdateMovie()
{
    if (GetTopMode() != kModeMovie || !m_pMovieWindow) return;
    m_pMovieWindow->AdvanceMovie();
    XGameControls* device = GetInputDevice();
    const bool skipped = m_MovieSkippable && device && device->JustPressed(kActionMovieSkip);
    if (skipped || m_pMovieWindow->m_MovieDone) CloseMovie();
}

void XGameApp::CloseMovie()
{
    // Acts only while the movie mode is on top, which lets PlayMovie call it without knowing
    // whether a movie runs.
    if (GetTopMode() != kModeMovie) return;
    if (m_pMovieWindow) m_pMovieWindow->CloseMovie();
    m_pMovieWindow = nullptr;
    PopMode(kModeMovie, false);
}

// ---- Pause and controller screens ----------------------------------------------------

void XGameApp::RememberMusic()
{
    const int32_t current = g_SoundClient ? g_SoundClient->m_MusicId : -1;
    // -1 in m_RememberedMusic means nothing is remembered. Silence is therefore stored as the
    // quiet track; with -1, RestoreMusic would return early and leave the pause music playing and
    // the lock set.
    m_RememberedMusic = current != -1 ? current : int32_t(kQuietMusic);
    // The old lock must be saved before it is set, as RestoreMusic puts this value back.
    m_RememberedMusicLock = g_GameItemEnv.m_MusicLock;
    g_GameItemEnv.m_MusicLock = 1;
    PlayGameMusic(kPauseMusic, 15, 15);
}

void XGameApp::RestoreMusic()
{
    if (m_RememberedMusic == -1) return;
    PlayGameMusic(HashCode(m_RememberedMusic), 15, 15);
    g_GameItemEnv.m_MusicLock = m_RememberedMusicLock;
    // Empties the slot, so a second restore does nothing and the next screen remembers afresh.
    m_RememberedMusic = -1;
}

void XGameApp::OpenPauseScreen(int32_t pad, int32_t text)
{
    (void)text;
    if (GetTopMode() != kModePause) {
        PushMode(kModePause);
        if (g_SoundClient) g_SoundClient->FadeSfxDown(kSoundFadeChannel, 0);
        if (m_RememberedMusic == -1) {
            RememberMusic();
        } else {
            // A track is already remembered when the controller screen hands over to this one.
            // Remembering again here could store the pause music as the track to go back to.
            g_GameItemEnv.m_MusicLock = 1;
            PlayGameMusic(kPauseMusic, 15, 15);
        }
    }
    m_AttentionPad = pad;
}

bool XGameApp::ClosePauseScreen(bool remember)
{
    (void)remember;
    if (GetTopMode() == kModePause) {
        PopMode(kModePause, false);
        // The inventory keeps the effects faded down, so they return only when it is not on the
        // stack.
        if (!IsModeOnStack(kModeInventory) && g_SoundClient) g_SoundClient->FadeSfxUp(kSoundFadeChannel);
        RestoreMusic();
    }
    // A rebuild put off by RequestInputDeviceRebuild is done here, even when the pause mode was
    // not on top.
    if (m_InputRebuildPending) {
        CreateInputDevice();
        m_InputRebuildPending = 0;
    }
    return true;
}

void XGameApp::OpenPadScreen(int32_t pad)
{
    // Closing the pause screen first takes its mode off the stack and empties the music slot that
    // RememberMusic fills below. An override that answers false keeps the controller screen from
    // opening.
    if (!ClosePauseScreen(true)) return;
    if (GetTopMode() != kModePad) {
        PushMode(kModePad);
        // Over the shop the effects are left as they are; ClosePadScreen matches this by restoring
        // only the music there.
        if (!IsModeOnStack(kModeShop) && g_SoundClient) g_SoundClient->FadeSfxDown(kSoundFadeChannel, 0);
        RememberMusic();
    }
    m_AttentionPad = pad;
}

bool XGameApp::ClosePadScreen(int32_t text)
{
    if (GetTopMode() == kModePad) PopMode(kModePad, false);
    if (text != -1) {
        // The music is deliberately not restored on this path: the remembered track stays in its
        // slot for the pause screen, which restores it when closed.
        OpenPauseScreen(m_AttentionPad, text);
        return true;
    }
    if (IsModeOnStack(kModeShop)) {
        RestoreMusic();
    } else if (m_RememberedMusic != -1) {
        if (!IsModeOnStack(kModeInventory) && g_SoundClient) g_SoundClient->FadeSfxUp(kSoundFadeChannel);
        RestoreMusic();
    }
    return true;
}

int32_t XGameApp::GetPadNeedingAttention(uint8_t& flag)
{
    // Index and flag belong together: UpdateGame opens the screen only for a disconnected pad
    // whose flag is also set. In modes 1 to 3, unless pausing is allowed there, the result is -1
    // whatever the device's state.
    const int32_t top = GetTopMode();
    if (top >= 1 && top <= 3 && !AllowPauseInCutscene()) {
        flag = 1;
        return -1;
    }
    XGameControls* device = GetInputDevice();
    if (!device) {
        flag = 0;
        return -1;
    }
    flag = device->IsSettled() ? 1 : 0;
    return device->IsDisconnected() ? device->GetIndex() : -1;
}

bool XGameApp::CanOpenPauseScreen()
{
    if (m_CurrentState != kStateLevel) return false;
    if (g_SaveGameManager && g_SaveGameManager->IsBusy()) return false;
    // The pause mode itself is not accepted, so an open pause screen is not opened again by the
    // key.
    const int32_t top = GetTopMode();
    if (top == 0 || top == kModeInventory || top == kModeMission) return true;
    return top >= 1 && top <= 3 && AllowPauseInCutscene();
}

bool XGameApp::CanOpenPadScreen()
{
    if (m_CurrentState != kStateLevel) return false;
    const int32_t top = GetTopMode();
    // The controller mode must be accepted here: otherwise UpdateGame would stop asking about the
    // pad once the screen was up, and would close it on the next frame.
    return top == 0 || top == kModePause || top == kModePad || top == kModeInventory || top == kModeMission ||
           (top >= 1 && top <= 3) || (top == kModeShop && IsShopWaiting());
}

void XGameApp::RequestInputDeviceRebuild()
{
    // The device is replaced at once only while a level is being entered; at other times the
    // request waits for ClosePauseScreen.
    if (GetTopMode() == kModeEnterLevel)
        CreateInputDevice();
    else
        m_InputRebuildPending = 1;
}

// ---- Input devices -------------------------------------------------------------

// Input device bindings: the device's defaults, then the sixteen bindable actions from
// the options when the control device option names this device. An option of 0 (never
// set) keeps the default.
namespace {

void ApplyBindings(XGameControls* device, const int32_t* defaults, uint32_t deviceRef, const XGameOptions& options)
{
    // All actions get a default first, so those without a table row or a set option still have a
    // binding.
    for (int action = 0; action < XGameControls::kActions; ++action) device->m_Bindings[action] = defaults[action];
    // The reference holds the device kind in the upper half and its index in the lower: 0x10000 is
    // the keyboard, 0x20001 pad 1. The options hold bindings for one device, and others keep their
    // defaults.
    if (uint32_t(options.GetValue(XGameOptions::kControlDevice)) != deviceRef) return;
    for (const XControlBindingRow& row : g_ControlBindingTable)
        if (const int32_t value = options.GetValue(row.m_OptionKey)) device->m_Bindings[row.m_Action] = value;
}

}  // namespace

bool XGameApp::LoadPadBindings(XGameControls* device)
{
    // An unset hint becomes pad 0 and is stored, so the selection and the reference below use the
    // same index.
    if (m_SaveSlotHint == -1) m_SaveSlotHint = 0;
    if (!device->SelectDevice(m_SaveSlotHint)) return false;
    ApplyBindings(device, g_PadDefaultBindings.m_Bindings, 0x20000u | uint32_t(m_SaveSlotHint & 0xFFFF), m_Options);
    return true;
}

bool XGameApp::LoadKeyboardBindings(XGameControls* device)
{
    if (!device->SelectDevice(0)) return false;
    ApplyBindings(device, GetBindingTable({1, 0}), 0x10000u, m_Options);
    return true;
}

const int32_t* XGameApp::GetBindingTable(const XInputDeviceRef& ref)
{
    // The index plays no part: all pads share one table. The result points into global data and is
    // not the caller's to free.
    if (ref.m_Kind == 1) return g_KeyboardDefaultBindings.m_Bindings;
    if (ref.m_Kind == 2 || ref.m_Kind == 3) return g_PadDefaultBindings.m_Bindings;
    return nullptr;
}

void XGameApp::ListInputDevices(GrowableArray<XInputDeviceRef>& list)
{
    // The keyboard comes first and needs no check, so the list is not left empty. Pads keep their
    // slot number: with only pad 1 connected the list is {1, 0}, {2, 1}.
    list.Add({1, 0});
    for (int i = 0; i < kPadCount; ++i)
        if (g_PadInput && g_PadInput->IsConnected(i)) list.Add({2, uint16_t(i)});
}

namespace {

// A connected pad's identity (the controller GUID); null for another pad or none.
const uint8_t* PadIdentity(int pad)
{
    // The cast gives null both without pad input and for one of another class. The result points
    // into the pad input's own table, so it must be copied to be kept.
    auto* pads = dynamic_cast<PCPadInput*>(g_PadInput);
    if (!pads || pad < 0 || pad >= kPadCount || !pads->IsConnected(pad)) return nullptr;
    static const uint8_t kZero[16] = {};
    return std::memcmp(pads->m_DeviceId[pad], kZero, 16) != 0 ? pads->m_DeviceId[pad] : nullptr;
}

}  // namespace

bool XGameApp::GetDeviceIdentity(const uint8_t (&id)[16], XInputDeviceRef& out)
{
    if (std::memcmp(id, kKeyboardIdentity, 16) == 0) {
        out = {1, 0};
        return true;
    }
    // The identity follows the controller, not the slot, so a pad plugged in elsewhere is found
    // under its new index. Without a match, out is left untouched.
    for (int pad = 0; pad < kPadCount; ++pad) {
        const uint8_t* identity = PadIdentity(pad);
        if (identity && std::memcmp(id, identity, 16) == 0) {
            out = {2, uint16_t(pad)};
            return true;
        }
    }
    return false;
}

bool XGameApp::GetDeviceGuid(uint8_t (&out)[16], const XInputDeviceRef& ref)
{
    if (ref.m_Kind == 1) {
        std::memcpy(out, kKeyboardIdentity, 16);
        return true;
    }
    // Only kind 2 is looked up; for other kinds and absent pads out stays unchanged.
    const uint8_t* identity = ref.m_Kind == 2 ? PadIdentity(ref.m_Index) : nullptr;
    if (!identity) return false;
    std::memcpy(out, identity, 16);
    return true;
}

void XGameApp::GetDeviceName(const XInputDeviceRef& ref, KWWideString& out)
{
    auto* pads = dynamic_cast<PCPadInput*>(g_PadInput);
    if (ref.m_Kind == 1)
        GetText(0x49000062, out, "!KEYBOARD!");
    else if (ref.m_Kind == 2 && pads && ref.m_Index < kPadCount && pads->IsConnected(ref.m_Index))
        out.AppendText(pads->m_PadProductName[ref.m_Index]);
    else
        out.AppendText("???");
}

int32_t XGameApp::GetDeviceKind(const XInputDeviceRef& ref)
{
    if (ref.m_Kind == 1) return 2;
    auto* pads = dynamic_cast<PCPadInput*>(g_PadInput);
    if (ref.m_Kind != 2 || !pads || ref.m_Index >= kPadCount || !pads->IsConnected(ref.m_Index)) return 0;
    return pads->m_HasForceFeedback[ref.m_Index] ? 1 : 2;
}

// ---- Language and texts ----------------------------------------------------------

void XGameApp::ListLanguages(GrowableArray<XGameLanguage>& list)
{
    list.Add(XGameLanguage::Make(0, "USA", "File_USA.bin", "FListEng.bin", 0, 0x040002c2, 0x08000001));
}

void XGameApp::ListSoundModes(GrowableArray<XSoundModeRow>& list)
{
    list.Add({1, 0x49000006, 1});
    list.Add({2, 0x49000007, 1});
    list.Add({0, 0x49000005, 1});
}

void XGameApp::ListVideoModes(GrowableArray<XVideoModeRow>& list)
{
    for (int32_t code = 0; code < 12; ++code) list.Add({code, 1});
}

void XGameApp::SelectLanguage()
{
    GrowableArray<XGameLanguage> list{0, 20};
    ListLanguages(list);
    if (list.GetCount() == 0) return;
    // Languages are tried in list order and the first whose text file exists wins; if none does,
    // the first entry is used anyway.
    int chosen = 0;
    for (int i = 0; i < list.GetCount(); ++i) {
        // One byte longer than the field and zeroed, so the name ends in a zero even when it fills
        // the whole field.
        char name[sizeof list[i].m_TextFile + 1] = {};
        std::memcpy(name, list[i].m_TextFile, sizeof list[i].m_TextFile);
        if (FileExists(name)) {
            chosen = i;
            break;
        }
    }
    ApplyLanguage(list, list[chosen].m_Index);
}

void XGameApp::ApplyLanguage(const GrowableArray<XGameLanguage>& list, uint32_t index)
{
    if (list.GetCount() == 0) return;
    // An index that is not in the list falls back to the first entry.
    const XGameLanguage* entry = &list[0];
    for (int i = 0; i < list.GetCount(); ++i)
        if (list[i].m_Index == index) {
            entry = &list[i];
            break;
        }
    m_LanguageIndex = uint8_t(entry->m_Index);
    m_LanguageTextId = int32_t(entry->m_TextId);
    m_LanguageSubFile = entry->m_SubFile;
    if (g_SoundClient) g_SoundClient->SetLanguage(int32_t(entry->m_SoundLanguage));
    // The language itself is already set at this point; only the mounting of its index needs the
    // queue and a path.
    if (!g_LoadQueue || !entry->m_pIndexPath) return;
    // An index that is mounted already is not mounted again.
    for (int i = 0; i < g_LoadQueue->m_Indexes.GetCount(); ++i)
        if (g_LoadQueue->m_Indexes[i]->m_Descriptor.m_Path == KWString(entry->m_pIndexPath)) return;
    KWMountDescriptor descriptor;
    descriptor.m_Path = entry->m_pIndexPath;
    g_LoadQueue->MountFileList(descriptor);
}

XGeoFileHandle* XGameApp::GetTextHandle(int32_t id)
{
    if (id == 0 || id == -1) return nullptr;
    // The type part of the code picks the handle: 0x49000062 goes to the 0x49 texts, and types
    // other than 0x49 and 0x22 to the main handle.
    switch (HashCodeType(HashCode(id))) {
    case 0x49: return m_pTextHandle49;
    case 0x22: return m_pTextHandle22;
    default: return m_pTextHandle;
    }
}

bool XGameApp::GetText(int32_t id, KWWideString& out, const char* fallback)
{
    const XGeoFileHandle* handle = GetTextHandle(id);
    // Text is appended, so out keeps what it held. A false result means the text was not found,
    // although the fallback may have been added.
    if (handle && handle->AppendText(HashCode(id), out)) return true;
    if (fallback) out.AppendText(fallback);
    return false;
}

// ---- Camera and pad shake ---------------------------------------------------------

void XGameApp::ShakeCameraAndPad(uint8_t strength, int32_t frames, bool camera, bool pad)
{
    // A zero strength or length cancels both the camera shake and the rumble.
    if (strength == 0 || frames == 0) return;
    if (camera && g_CameraHandler) {
        const float s = strength;
        // Frames become a duration: 30 frames at a frame factor of 1 give 0.5. Strength scales the
        // shake: 10 gives 0.05, 0.05 and 1.0. The pad below takes the frame count as it is.
        g_CameraHandler->StartShake(float(frames) * g_FrameRate.frameFactor / 60.0f,
                                    {0.005f * s, 0.005f * s, 0.1f * s, 0.0f});
    }
    if (pad) {
        if (XGameControls* device = GetInputDevice()) device->Rumble(strength, frames);
    }
}
