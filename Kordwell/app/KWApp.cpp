/*
 * Creates, updates, draws and shuts down the engine's parts, which are reached through globals.
 * InitEngine runs the creation steps in order and stops at the first failure, leaving its name in
 * m_FailedStartupStep and the parts already made in place until ShutdownEngine. Update advances
 * one frame, with a step gate deciding whether input and game logic run, and Render draws the
 * display's windows.
 */
#include "Kordwell/app/KWApp.h"

#include "Kordwell/anim/KWAnimCache.h"
#include "Kordwell/app/KWAppCreation.h"
#include "Kordwell/input/KWKeyboard.h"
#include "Kordwell/core/KWMemory.h"
#include "Kordwell/input/KWPadInput.h"
#include "Kordwell/sound/KWSoundClient.h"
#include "Kordwell/files/KWLoadQueue.h"
#include "Kordwell/render/KWDisplay.h"
#include "Kordwell/render/KWRenderState.h"
#include "Kordwell/tools/KWDebugWndList.h"
#include "Kordwell/tools/KWWatcher.h"
#include "Kordwell/world/KWItemEnv.h"

#include <new>

KWApp* g_App = nullptr;
KWMousePos* g_MousePos = nullptr;

KWApp::KWApp() { g_App = this; }

KWApp::~KWApp()
{
    // A newer KWApp may have taken over g_App, and its pointer must survive this destructor.
    if (g_App == this) g_App = nullptr;
}

bool KWApp::InitEngine()
{
    // Cleared first so that a second attempt does not report the failure of an earlier one.
    m_FailedStartupStep = nullptr;
    auto step = [this](const char* name, bool ok) {
        if (!ok) m_FailedStartupStep = name;
        return ok;
    };
    // The watcher comes before the display and file system steps, which register watch items.
    if (!step("CreateWatcher", CreateWatcher())) return false;
    if (!step("CreateReserved", CreateReserved())) return false;
    if (!step("CreateDisplay", CreateDisplay())) return false;
    // g_Display is used without a test, which relies on the return above when CreateDisplay fails.
    g_Display->RegisterWatchItems();
    if (!step("CreatePads", CreatePads())) return false;
    if (!step("CreateKeyboard", CreateKeyboard())) return false;
    if (!step("CreateMousePosition", CreateMousePosition())) return false;
    if (!step("CreateSoundClient", CreateSoundClient())) return false;
    if (!step("CreateFileSystem", CreateFileSystem())) return false;
    if (!step("CreateTraceControl", CreateTraceControl())) return false;
    return true;
}

int KWApp::ShutdownEngine()
{
    // The item environment goes first, while files, sound and display still exist. The order is
    // not the exact reverse of creation: the watcher goes near the end, followed by the trace
    // control.
    DestroyItemEnv();
    DestroyFileSystem();
    g_AnimCache.Shutdown();
    DestroySoundClient();
    DestroyMousePosition();
    DestroyKeyboard();
    DestroyPads();
    DestroyDisplay();
    DestroyWatcher();
    DestroyTraceControl();
    return 0;
}

// Each creation step allocates its object from the engine heaps; a failed
// allocation or initialisation fails the step.
template <typename T>
static T* NewEngineObject()
{
    void* p = MemAlloc(sizeof(T));
    return p ? new (p) T() : nullptr;
}

// The same for an object the platform layer implements (see KWAppCreation).
template <typename Base>
static Base* NewEngineObject(const KWAppCreation::Maker<Base>& maker)
{
    // Size and constructor both come from the maker, so the concrete platform type need not be
    // known here.
    void* p = MemAlloc(maker.m_Size);
    return p ? maker.m_Construct(p) : nullptr;
}

bool KWApp::CreateDisplay()
{
    KWDisplay* display = NewEngineObject(g_AppCreation.m_Display);
    if (!display) return false;
    // Set before Init, so that after a failed Init the object can still be found and destroyed.
    // The pad, keyboard and sound steps do the same.
    KWDisplay::SetInstance(display);
    if (!display->Init()) return false;
    g_RenderDefaults.RegisterWatchItems();
    return true;
}

bool KWApp::CreatePads()
{
    KWPadInput* pads = NewEngineObject(g_AppCreation.m_Pads);
    if (!pads) return false;
    SetPadInput(pads);
    return pads->Init();
}

bool KWApp::CreateKeyboard()
{
    KWKeyboard* keyboard = NewEngineObject(g_AppCreation.m_Keyboard);
    if (!keyboard) return false;
    SetKeyboard(keyboard);
    if (!keyboard->Init()) return false;
    // The key table is set only on a keyboard whose Init succeeded.
    keyboard->SetKeyTable(g_EngineKeyTable);
    return true;
}

bool KWApp::CreateMousePosition()
{
    g_MousePos = static_cast<KWMousePos*>(MemAlloc(sizeof(KWMousePos)));
    if (!g_MousePos) return false;
    *g_MousePos = {0, 0};
    return true;
}

bool KWApp::CreateSoundClient()
{
    KWSoundClient* client = NewEngineObject(g_AppCreation.m_SoundClient);
    if (!client) return false;
    SetSoundClient(client);
    if (!client->Init()) return false;
    client->SendCommand32(1);
    return true;
}

bool KWApp::CreateFileSystem()
{
    KWLoadQueue* queue = NewEngineObject<KWLoadQueue>();
    if (!queue) return false;
    SetLoadQueue(queue);
    queue->RegisterWatchItems();
    return true;
}

bool KWApp::CreateWatcher()
{
    KWWatcher* watcher = NewEngineObject<KWWatcher>();
    if (!watcher) return false;
    return watcher->CreateDefaultSections();
}

bool KWApp::CreateTraceControl()
{
    KWDebugWndList* list = NewEngineObject<KWDebugWndList>();
    if (!list) return false;
    return RegisterTraceControls(list);
}

void KWApp::DestroyDisplay()
{
    KWDisplay::DeleteInstance();
}

void KWApp::DestroyPads() { DestroyPadInput(); }
// The leading :: picks the global function; without it the method would call itself without end.
// DestroySoundClient needs it for the same reason.
void KWApp::DestroyKeyboard() { ::DestroyKeyboard(); }

void KWApp::DestroyMousePosition()
{
    MemFree(g_MousePos);
    g_MousePos = nullptr;
}

void KWApp::DestroySoundClient() { ::DestroySoundClient(); }
void KWApp::DestroyFileSystem() { DestroyLoadQueue(); }
void KWApp::DestroyItemEnv() { KWItemEnv::Shutdown(); }
void KWApp::DestroyWatcher() { KWWatcher::DeleteInstance(); }

void KWApp::DestroyTraceControl() { DeleteDebugWndList(); }

void KWApp::Update()
{
    // The keyboard is read ahead of the gate, so keys still arrive while the game logic is held.
    UpdateKeyboard();
    UpdatePreLogic();
    bool run = true;
    if (m_StepGateEnabled) {
        // With the gate on, mode 0 runs the logic every frame and mode 2 every twelfth: counting
        // from 0, the old value first exceeds 10 at 11, on the twelfth call, and the counter
        // restarts. Other modes hold the logic.
        run = m_StepMode == 0;
        if (m_StepMode == 2) {
            const int32_t old = m_StepCounter++;
            if (old > 10) {
                m_StepCounter = 0;
                run = true;
            }
        }
    }
    // Stored before the steps below, so they can read this frame's decision.
    m_RunLogic = run;
    if (run) UpdateInput();
    // Memory, file loading, scene and sound carry on while the logic is held; only input and game
    // updates depend on run.
    UpdateMemory();
    UpdateFileSystem();
    UpdateScene();
    if (run) UpdateGame();
    UpdateSound();
}

void KWApp::Render()
{
    if (!g_Display) return;
    g_Display->BeginScene();
    g_Display->DrawWindows();
    g_Display->EndScene();
}

void KWApp::UpdateScene()
{
    KWRenderState::ApplyDebugMode();
    // A missing display is skipped, as are missing pads, sound, keyboard and load queue in their
    // own updates, so a frame can run without them.
    if (g_Display) g_Display->UpdateWindows();
}

void KWApp::UpdateInput()
{
    if (!g_PadInput) return;
    g_PadInput->Poll();
    g_PadInput->UpdateButtons();
}

void KWApp::UpdateSound()
{
    if (g_SoundClient) g_SoundClient->Update();
}

void KWApp::UpdateKeyboard()
{
    if (g_Keyboard) g_Keyboard->Read();
}

void KWApp::UpdateFileSystem()
{
    if (g_LoadQueue) g_LoadQueue->Update();
}

// Heap housekeeping: one ageing and tidying pass, and the recovery after a failed
// allocation.
void KWApp::UpdateMemory() { MemUpdate(0, 1); }
