#pragma once
// The PC application: platform start-up and shutdown, the main loop with its
// message handling, and the adaptive frame pacer.
#include "Kordwell/app/KWApp.h"
#include "Platform/InstanceLock.h"
#include "Platform/PlatformEvents.h"
#include "Platform/PlatformServices.h"

#include <string>
#include <vector>

class PCApp : public KWApp {
public:
    static constexpr int kStartupFailed = 1;

    PCApp();
    ~PCApp() override;

    // g_App as the PC application (null when there is none).
    static PCApp* Get() { return static_cast<PCApp*>(g_App); }
    // Program entry: saves the arguments for a restart and runs the application object.
    static int Main(int argc, char** argv);

    // The whole life of the process: instance lock, start-up, main loop, shutdown,
    // restart. Returns the exit code: kStartupFailed when start-up fails (a second
    // instance is no failure and returns 0).
    int Run();

    bool InitPlatform() override;
    bool ShutdownPlatform() override;
    bool Tick() override;
    void SetEscQuits(bool flag) override { m_EscQuits = flag ? 1 : 0; }

    // Sets the settings-file path (nothing for the engine).
    virtual void InitIniPath() {}
    // Main window title: the application name.
    virtual const char* GetTitle() { return m_Name.Text(); }
    // Start-up error box: 0 no usable display, 1 wrong colour depth.
    virtual void ShowStartupError(int code);
    static const char* StartupErrorText(int code);
    // Writes why a start-up step failed to standard error, in the log's form, whether or
    // not the log is on: a program that cannot start always says why.
    static void ReportStartupFailure(const char* step, const char* reason);

    // The adaptive pacer: runs a frame when one is due. Always true.
    bool PaceAdaptive();
    // Between frames: waits for a message until a millisecond (1 / kWakeMarginDivisor of
    // a second) before the next frame is due, so the main loop polls only that last
    // stretch instead of a whole frame.
    void IdleUntilDue();
    static constexpr int64_t kWakeMarginDivisor = 1000;
    // Handles one message of the main window.
    void HandleEvent(const Platform::AppEvent& e);
    // A pointer position in the window's units as a back-buffer pixel: the inverse of
    // the present, which stretches the whole back buffer over the whole window (the
    // pixel whose centre the pointer's pixel centre maps to). Points outside the window
    // map outside the back buffer. A message without a window size is taken as
    // back-buffer pixels already.
    static void PointerToBackBuffer(const Platform::AppEvent& e, uint32_t backWidth, uint32_t backHeight,
                                    int32_t* x, int32_t* y);

    void SetDataRoot(const char* text) { m_DataRoot = text ? text : ""; }
    const char* GetDataRoot() const override { return m_DataRoot.c_str(); }
    // An error the program cannot run past: shows the message box, shuts the platform
    // down (screen saver back, instance lock released) and ends the process with code.
    void ExitWithError(const char* caption, const char* text, int code);
    bool GetLocalDate(Platform::LocalDate& out);
    // Adds "AllowInactive" under the watch section "Display", persistent.
    void RegisterWatchItems();

    // Platform seams; tests replace them before Run.
    Platform::Services* m_Services;
    Platform::EventSource* m_Events;

    uint8_t m_Active = 1;
    uint8_t m_AllowInactive = 0;
    uint8_t m_Resync = 1;
    int64_t m_CounterFrequency = 1;
    int64_t m_NextFrameDue = 0;
    uint32_t m_CurrentRate = 0;
    uint8_t m_DeviceLost = 0;
    uint8_t m_SavedScreenSaver = 0;
    // Set while the platform is started; its shutdown runs once.
    uint8_t m_PlatformStarted = 0;
    // The per-user data folder (no trailing separator).
    std::string m_UserDataPath;
    // The working folder once the display's window exists; data files lie below it.
    std::string m_DataRoot;
    uint8_t m_EscQuits = 1;
    // The program's folder in the user-data folder, where the instance lock lives.
    std::string m_UserFolderName;
    // Arguments of this run, for a restart.
    std::vector<std::string> m_Args;

private:
    Platform::InstanceLock m_Lock;
};

// Single-precision helpers of the platform layer.
float ATan2Float(float y, float x);
float SqrtFloat(float x);
float IntBitsToFloat(uint32_t bits);
