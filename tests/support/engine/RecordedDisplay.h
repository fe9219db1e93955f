#pragma once
// The engine's display on the recording device, for a test: a settings file of its
// own, a test application, the fake display platform (its adapters and capabilities,
// and the recording device it creates) and the display over them, with recording
// owners of the later device resources when asked. The render-state cache is cleared
// when it comes and when it goes; while installed it is the engine's display
// (g_Display), and the display the engine had before comes back when it is
// uninstalled or goes. A test adjusts the platform before it opens the display.
#include "Kordwell/pc/PCDisplay.h"
#include "Kordwell/pc/PCStateCache.h"
#include "tests/support/SettingsFileBuilder.h"
#include "tests/support/engine/AppTestKit.h"
#include "tests/support/engine/DisplayTestKit.h"

namespace TestSupport {

// Who owns the later device resources: the display itself, or owners that log their calls.
enum RecordedOwners { kOwnResources, kRecordingOwners };

template <class DisplayT = PCDisplay, class AppT = apptest::TestApp>
class RecordedDisplay {
public:
    explicit RecordedDisplay(RecordedOwners o = kOwnResources)
        : display(&platform, o == kRecordingOwners ? &owners : nullptr)
    {
        ClearRenderStateCache();
    }
    ~RecordedDisplay() { Uninstall(); }
    RecordedDisplay(const RecordedDisplay&) = delete;
    RecordedDisplay& operator=(const RecordedDisplay&) = delete;

    // Makes the display the engine's.
    void Install()
    {
        if (!m_Installed) m_pSaved = g_Display;
        m_Installed = true;
        g_Display = &display;
    }
    // Gives the engine back the display it had before and clears the render-state
    // cache; the display itself stays until this goes.
    void Uninstall()
    {
        if (m_Installed && g_Display == &display) g_Display = m_pSaved;
        m_Installed = false;
        ClearRenderStateCache();
    }
    // Starts the display on the recording device and installs it; false when it did
    // not start.
    bool Open()
    {
        if (!display.Init()) return false;
        Install();
        return true;
    }
    PCDeviceRecorder& Device() { return *platform.device; }

    ScopedSettingsFile settings;
    AppT app;
    displaytest::FakePlatform platform;
    displaytest::RecordingOwners owners;
    DisplayT display;

private:
    KWDisplay* m_pSaved = nullptr;
    bool m_Installed = false;
};

}  // namespace TestSupport
