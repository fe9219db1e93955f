#include "Kordwell/pc/PCApp.h"

#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/core/KWLog.h"
#include "Kordwell/app/KWProcessor.h"
#include "Kordwell/core/KWTimer.h"
#include "Kordwell/render/KWDisplay.h"
#include "Kordwell/tools/KWWatcher.h"
#include "Platform/PlatformClock.h"

#include <cmath>
#include <cstdio>
#include <cstring>

static Platform::SystemServices s_SystemServices;
static Platform::SdlEventSource s_SdlEvents;

PCApp::PCApp() : m_Services(&s_SystemServices), m_Events(&s_SdlEvents) {}

PCApp::~PCApp() = default;

int PCApp::Main(int argc, char** argv)
{
    PCApp* app = Get();
    if (!app) return 0;
    Platform::InstallQuitSignals();
    app->m_Args.assign(argv, argv + argc);
    return app->Run();
}

int PCApp::Run()
{
    if (!g_App) return 0;

    // One instance at a time: a second one ends at once, showing nothing.
    std::string folder = m_Services->UserDataRoot();
    if (folder.empty()) {
        ReportStartupFailure("user-data folder", "neither XDG_DATA_HOME nor HOME names a folder");
        return kStartupFailed;
    }
    folder += '/';
    folder += m_UserFolderName.empty() ? std::string(m_Name.Text()) : m_UserFolderName;
    const KWString lockName = m_Name + " mutex";
    switch (m_Lock.Acquire(folder, lockName.Text())) {
    case Platform::InstanceLock::Acquired: break;
    case Platform::InstanceLock::AlreadyRunning: return 0;
    default:
        ReportStartupFailure("instance lock", folder.c_str());
        return kStartupFailed;
    }

    InitIniPath();
    if (!InitPlatform()) {
        ReportStartupFailure("InitPlatform", "the platform did not start");
        m_Lock.Release();
        return kStartupFailed;
    }
    if (!InitEngine()) {
        ReportStartupFailure(m_FailedStartupStep ? m_FailedStartupStep : "InitEngine", "the step failed");
        ShutdownPlatform();
        m_Lock.Release();
        return kStartupFailed;
    }
    if (!InitGame()) {
        ReportStartupFailure("InitGame", "the game did not start");
        // The platform is shut down here too, so that the screen saver comes back.
        ShutdownEngine();
        ShutdownPlatform();
        m_Lock.Release();
        return kStartupFailed;
    }
    RegisterWatchItems();
    // The cursor is hidden over the window while the program is active.
    m_Services->SetCursorVisible(!m_Active);

    while (m_QuitRequest == 0) {
        Platform::AppEvent e;
        if (m_Events->Poll(e)) {
            if (e.kind == Platform::AppEvent::Quit) break;
            HandleEvent(e);
            continue;
        }
        if (m_DeviceLost == 1) {
            if (g_Display && g_Display->RecoverLostDevice()) m_DeviceLost = 0;
        } else if (m_Active) {
            if (!Tick()) break;
            IdleUntilDue();
        } else {
            m_Events->Wait();
        }
    }

    if (g_Display) g_Display->RestoreGammaRamp();
    ShutdownGame();
    const int exitCode = ShutdownEngine();
    ShutdownPlatform();
    m_Lock.Release();

    if (m_QuitRequest == 2) m_Services->Relaunch(m_Args);
    return exitCode;
}

bool PCApp::InitPlatform()
{
    // No usable display stands for the missing graphics libraries.
    if (!m_Services->InitVideo()) {
        ShowStartupError(0);
        return false;
    }
    m_CounterFrequency = Platform::GetClock().Frequency();
    m_SavedScreenSaver = m_Services->IsScreenSaverEnabled() ? 1 : 0;
    m_Services->SetScreenSaverEnabled(false);
    m_UserDataPath = m_Services->UserDataRoot();
    m_PlatformStarted = 1;
    // Sticky and filter keys have no counterpart on Linux.
    // The processor record chooses the block copy; without it the program stops.
    DetectCpu();
    if (!g_CpuPresent) KWFatal("PCApp::InitPlatform - processor identification failed");
    return true;
}

bool PCApp::ShutdownPlatform()
{
    if (!m_PlatformStarted) return true;
    m_PlatformStarted = 0;
    m_Services->SetScreenSaverEnabled(m_SavedScreenSaver != 0);
    m_Services->QuitVideo();
    return true;
}

const char* PCApp::StartupErrorText(int code)
{
    switch (code) {
    case 0:
        return "Tovrel requires DirectX 9.0c or greater to run.\n\n"
               "Please install the version of DirectX from the Tovrel install disc and try again.";
    case 1:
        return "Tovrel must be run in 16bit or 32bit colour mode.";
    default:
        return "Unknown Error";
    }
}

void PCApp::ExitWithError(const char* caption, const char* text, int code)
{
    m_Services->ShowMessage(caption, text);
    ShutdownPlatform();
    m_Lock.Release();
    m_Services->Exit(code);
}

void PCApp::ShowStartupError(int code) { m_Services->ShowMessage("", StartupErrorText(code)); }

void PCApp::ReportStartupFailure(const char* step, const char* reason)
{
    std::fprintf(stderr, "** ENGINE : ERROR : Start-up failed at %s: %s\n", step, reason);
}

bool PCApp::Tick()
{
    // Integer and floating-point overflow do not trap on Linux (the floating-point
    // exceptions stay masked), so a tick simply runs on past them.
    return PaceAdaptive();
}

// Counter ticks of one frame at rate r; a rate of 0 counts as 1 so that a
// minimum derived as half of a maximum of 1 never divides by zero.
static int64_t Period(int64_t frequency, uint32_t r) { return frequency / (r ? r : 1); }

bool PCApp::PaceAdaptive()
{
    Platform::Clock& clock = Platform::GetClock();
    int64_t now = clock.Now();

    if (!m_Resync && now - m_NextFrameDue > 3 * Period(m_CounterFrequency, m_CurrentRate)) m_Resync = 1;
    if (m_Resync) {
        m_CurrentRate = g_FrameRate.minRate;
        m_NextFrameDue = now + Period(m_CounterFrequency, g_FrameRate.minRate);
        SetFrameRate(g_FrameRate.minRate);
        m_Resync = 0;
    }
    if (now < m_NextFrameDue) return true;

    g_Timer.MarkFrameStart();
    g_Timer.AdvanceFrame();
    Update();
    if (g_Display) g_Display->Present();
    if (!m_DeviceLost) Render();

    const int64_t next = m_NextFrameDue + Period(m_CounterFrequency, m_CurrentRate);
    now = clock.Now();
    if (now > next) {
        if (m_CurrentRate > g_FrameRate.minRate) m_CurrentRate -= 1;
    } else if (m_CurrentRate < g_FrameRate.maxRate) {
        m_CurrentRate += 1;
    }
    if (m_CurrentRate > g_FrameRate.maxRate) m_CurrentRate = g_FrameRate.maxRate;
    m_NextFrameDue += Period(m_CounterFrequency, m_CurrentRate);
    SetFrameRate(m_CurrentRate);
    return true;
}

void PCApp::IdleUntilDue()
{
    // The wait ends early for any message, so messages are handled as soon as they
    // arrive; the margin covers the time the system takes to wake the thread.
    const int64_t left = m_NextFrameDue - Platform::GetClock().Now();
    const int64_t margin = m_CounterFrequency / kWakeMarginDivisor;
    if (m_Resync || left <= margin) return;
    m_Events->WaitFor(int64_t(double(left - margin) * 1e9 / double(m_CounterFrequency)));
}

void PCApp::HandleEvent(const Platform::AppEvent& e)
{
    switch (e.kind) {
    case Platform::AppEvent::Activate: {
        const bool active = e.value != 0;
        m_Active = m_AllowInactive ? (active ? 1 : 0) : 1;
        m_Services->SetCursorVisible(!m_Active);
        if (g_Display) g_Display->SetMoviesPaused(!active);
        break;
    }
    case Platform::AppEvent::KeyDown:
        if (e.value == Platform::kVkEscape && Get() && Get()->m_EscQuits == 1) m_Events->PostQuit();
        break;
    case Platform::AppEvent::PointerMove:
        if (g_Display) {
            // The mouse position record holds back-buffer pixels relative to the
            // display origin.
            int32_t x, y;
            PointerToBackBuffer(e, g_Display->m_Mode.screenWidth, g_Display->m_Mode.screenHeight, &x, &y);
            g_Display->OnPointerMove(x - g_Display->m_OriginX, y - g_Display->m_OriginY);
        }
        break;
    case Platform::AppEvent::PointerDown:
    case Platform::AppEvent::PointerUp:
        if (g_Display) g_Display->OnPointerButton(uint32_t(e.value), e.kind == Platform::AppEvent::PointerDown);
        break;
    case Platform::AppEvent::MenuSelect: {
        const int32_t i = e.value - Platform::kFrameRateMenuFirst;
        if (i >= 0 && i < Platform::kFrameRateMenuCount) g_FrameRate.maxRate = Platform::kFrameRateChoices[i];
        m_Resync = 1;
        break;
    }
    case Platform::AppEvent::Quit:
        break;
    }
}

// floor((2 v + 1) * back / (2 * area)): the back-buffer pixel under the centre of the
// window's pixel v, rounded down also left of and above the window.
static int32_t ScalePointer(int32_t v, int32_t area, uint32_t back)
{
    const int64_t num = (2 * int64_t(v) + 1) * int64_t(back), den = 2 * int64_t(area);
    int64_t q = num / den;
    if (num % den != 0 && num < 0) --q;
    return int32_t(q);
}

void PCApp::PointerToBackBuffer(const Platform::AppEvent& e, uint32_t backWidth, uint32_t backHeight, int32_t* x,
                                int32_t* y)
{
    const bool scaled = e.areaWidth > 0 && e.areaHeight > 0 && backWidth && backHeight;
    *x = scaled ? ScalePointer(e.x, e.areaWidth, backWidth) : e.x;
    *y = scaled ? ScalePointer(e.y, e.areaHeight, backHeight) : e.y;
}

bool PCApp::GetLocalDate(Platform::LocalDate& out)
{
    out = m_Services->GetLocalDate();
    return true;
}

void PCApp::RegisterWatchItems()
{
    if (!g_Watcher) return;
    // The display registers the section "Display" (key 1) when it is built.
    const uint32_t section = g_Watcher->FindNode("Display", 1);
    const uint32_t item = g_Watcher->AddItem("AllowInactive", section, KWWatcher::kBool, &m_AllowInactive);
    g_Watcher->SetItemPersistent(item, true);
}

float ATan2Float(float y, float x) { return std::atan2(y, x); }
float SqrtFloat(float x) { return std::sqrt(x); }

float IntBitsToFloat(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}
