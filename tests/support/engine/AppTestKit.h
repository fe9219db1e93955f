#pragma once
// Test doubles for the application shell: platform services that record what ran,
// a scripted message source on a fake clock, a recording display, and an
// application whose engine steps record themselves and can be made to fail.
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/input/KWKeyboard.h"
#include "Kordwell/pc/PCApp.h"
#include "Kordwell/pc/PCSoundClient.h"
#include "tests/support/BuiltFiles.h"
#include "tests/support/engine/StubDisplay.h"
#include "Platform/PlatformClock.h"
#include "tests/support/FakeInput.h"

#include <algorithm>
#include <deque>
#include <filesystem>
#include <unistd.h>
#include <functional>
#include <string>
#include <vector>

namespace apptest {

using Log = std::vector<std::string>;

struct FakeServices : Platform::Services {
    Log* log;
    bool videoWorks = true;
    bool screenSaver = true;
    std::string userRoot;
    std::vector<std::vector<std::string>> relaunches;

    explicit FakeServices(Log* l, std::string root = "") : log(l), userRoot(std::move(root)) {}
    bool InitVideo() override { log->push_back("InitVideo"); return videoWorks; }
    void QuitVideo() override { log->push_back("QuitVideo"); }
    bool IsScreenSaverEnabled() override { return screenSaver; }
    void SetScreenSaverEnabled(bool on) override
    {
        screenSaver = on;
        log->push_back(on ? "ScreenSaverOn" : "ScreenSaverOff");
    }
    void ShowMessage(const char* caption, const char* text) override
    {
        log->push_back(std::string("Message[") + caption + "]:" + std::string(text).substr(0, 24));
    }
    std::string UserDataRoot() override { return userRoot; }
    bool Relaunch(const std::vector<std::string>& argv) override
    {
        log->push_back("Relaunch");
        relaunches.push_back(argv);
        return true;
    }
    // The local date and time the program reads; tests set it.
    Platform::LocalDate localDate{2026, 12, 14, 7, 0, 0};
    Platform::LocalDate GetLocalDate() override { return localDate; }
    // Each cursor visibility the program asked for, in order.
    std::vector<bool> cursorShown;
    void SetCursorVisible(bool shown) override { cursorShown.push_back(shown); }
    void Exit(int code) override
    {
        log->push_back("Exit " + std::to_string(code));
        exits.push_back(code);
    }
    std::vector<int> exits;
};

// Each poll takes the next step: an event is delivered; an idle step advances the
// clock and reports no message. When the script runs out the loop gets Quit.
struct ScriptedEvents : Platform::EventSource {
    struct Step {
        bool idle;
        Platform::AppEvent event;
        int64_t advance;
    };
    std::deque<Step> steps;
    Platform::FakeClock* clock;
    Log* log;
    int waits = 0;
    int idlePasses = 0;

    ScriptedEvents(Platform::FakeClock* c, Log* l) : clock(c), log(l) {}
    void Event(Platform::AppEvent::Kind k, int32_t v = 0) { steps.push_back({false, {k, v}, 0}); }
    void Idle(int count, int64_t advance)
    {
        for (int i = 0; i < count; ++i) steps.push_back({true, {}, advance});
    }
    // An SDL event of a window of the given size, as the platform's source translates
    // it; false (nothing queued) when it means nothing to the application.
    bool Sdl(const SDL_Event& e, int32_t windowWidth, int32_t windowHeight)
    {
        Platform::AppEvent out{Platform::AppEvent::Quit, 0};
        if (!Platform::TranslateEvent(e, windowWidth, windowHeight, out)) return false;
        steps.push_back({false, out, 0});
        return true;
    }

    bool Poll(Platform::AppEvent& out) override
    {
        if (steps.empty()) {
            out = {Platform::AppEvent::Quit, 0};
            return true;
        }
        Step s = steps.front();
        steps.pop_front();
        if (s.idle) {
            ++idlePasses;
            clock->Advance(s.advance);
            return false;
        }
        out = s.event;
        return true;
    }
    void Wait() override
    {
        ++waits;
        log->push_back("Wait");
    }
    // Timed waits return at once (the script's idle steps move the clock); their
    // lengths are kept.
    std::vector<int64_t> timedWaits;
    void WaitFor(int64_t nanoseconds) override { timedWaits.push_back(nanoseconds); }
    void PostQuit() override { steps.push_front({false, {Platform::AppEvent::Quit, 0}, 0}); }
};

struct RecordingDisplay : StubDisplay {
    Log* log;
    // Present on this frame (1-based count of presents) reports the device lost.
    int loseOnPresent = 0;
    // Recovery succeeds from this call on (1-based).
    int recoverSucceedsAt = 1;
    int presents = 0;
    int recovers = 0;

    explicit RecordingDisplay(Log* l) : log(l) {}
    bool BeginScene() override
    {
        log->push_back("Render");
        return true;
    }
    bool Present() override
    {
        ++presents;
        log->push_back("Present");
        if (presents == loseOnPresent) PCApp::Get()->m_DeviceLost = 1;
        return true;
    }
    bool RecoverLostDevice() override
    {
        ++recovers;
        log->push_back("Recover");
        return recovers >= recoverSucceedsAt;
    }
    void RestoreGammaRamp() override { log->push_back("RestoreGamma"); }
    void SetMoviesPaused(bool paused) override { log->push_back(paused ? "MoviesPaused" : "MoviesResumed"); }
};

// The platform side of an application under test: fake services with a user-data
// folder of this process, a fake clock driven by scripted events, fake keyboard and
// controllers. Any PC application (the shell's or the game's) attaches to it.
struct AppTestPlatform {
    Log log;
    // Keyboard and controllers: fakes, so that no device of the machine is read.
    TestSupport::ScopedFakeInput input;
    // A user-data folder of this process only: tests run in parallel processes.
    std::string userRoot = (std::filesystem::temp_directory_path() /
                            ("tovrel_app_" + std::to_string(::getpid()))).string();
    FakeServices services{&log, userRoot};
    Platform::FakeClock clock{600000};  // divisible by every rate 1..60 used here
    ScriptedEvents events{&clock, &log};

    // The engine's key table as it was: a keyboard the application creates writes its
    // layout's characters (and the game's glyphs) into it, and later tests expect the
    // built-in table.
    KWKeyTableRow savedKeyTable[kKeyTableRows];
    // The frame-rate values as they were: the application's pacer changes the rate as its
    // frames run, and later tests step fades and clocks at the rate they found.
    const KWFrameRate savedFrameRate = g_FrameRate;

    AppTestPlatform()
    {
        std::copy(KWKeyTable, KWKeyTable + kKeyTableRows, savedKeyTable);
        // The sound client loads the audio library built beside the tests.
        PCSoundClient::SetLibraryPath(SONVALE_LIB_PATH);
        Platform::SetClock(&clock);
    }
    ~AppTestPlatform()
    {
        std::copy(savedKeyTable, savedKeyTable + kKeyTableRows, KWKeyTable);
        g_FrameRate = savedFrameRate;
        Platform::SetClock(nullptr);
        std::filesystem::remove_all(userRoot);
    }
    AppTestPlatform(const AppTestPlatform&) = delete;
    AppTestPlatform& operator=(const AppTestPlatform&) = delete;

    void Attach(PCApp& app)
    {
        app.m_Services = &services;
        app.m_Events = &events;
        app.m_CounterFrequency = clock.Frequency();
    }
};

class TestApp : public AppTestPlatform, public PCApp {
public:
    RecordingDisplay* display = nullptr;
    std::string failAt;      // name of the start-up step that fails
    bool logUpdates = false; // record the steps of every frame's update
    std::function<void()> onUpdate;
    std::function<void(RecordingDisplay&)> setupDisplay;

    TestApp()
    {
        m_Name = "TovrelTest";
        Attach(*this);
    }

    bool Step(const char* name)
    {
        log.push_back(name);
        return failAt != name;
    }

    bool InitPlatform() override { return Step("InitPlatform") && PCApp::InitPlatform(); }
    bool InitGame() override { return Step("InitGame"); }
    void ShutdownGame() override { log.push_back("ShutdownGame"); }
    int ShutdownEngine() override
    {
        log.push_back("ShutdownEngine");
        return PCApp::ShutdownEngine();
    }
    bool ShutdownPlatform() override
    {
        log.push_back("ShutdownPlatform");
        return PCApp::ShutdownPlatform();
    }

    bool CreateWatcher() override { return Step("CreateWatcher") && PCApp::CreateWatcher(); }
    bool CreateReserved() override { return Step("CreateReserved"); }
    bool CreateDisplay() override
    {
        if (!Step("CreateDisplay")) return false;
        display = new RecordingDisplay(&log);
        if (setupDisplay) setupDisplay(*display);
        g_Display = display;
        return true;
    }
    bool CreatePads() override { return Step("CreatePads") && PCApp::CreatePads(); }
    bool CreateKeyboard() override { return Step("CreateKeyboard") && PCApp::CreateKeyboard(); }
    bool CreateMousePosition() override { return Step("CreateMousePosition") && PCApp::CreateMousePosition(); }
    bool CreateSoundClient() override { return Step("CreateSoundClient") && PCApp::CreateSoundClient(); }
    bool CreateFileSystem() override { return Step("CreateFileSystem") && PCApp::CreateFileSystem(); }
    bool CreateTraceControl() override { return Step("CreateTraceControl") && PCApp::CreateTraceControl(); }

    void DestroyItemEnv() override { log.push_back("DestroyItemEnv"); PCApp::DestroyItemEnv(); }
    void DestroyFileSystem() override { log.push_back("DestroyFileSystem"); PCApp::DestroyFileSystem(); }
    void DestroySoundClient() override { log.push_back("DestroySoundClient"); PCApp::DestroySoundClient(); }
    void DestroyMousePosition() override { log.push_back("DestroyMousePosition"); PCApp::DestroyMousePosition(); }
    void DestroyKeyboard() override { log.push_back("DestroyKeyboard"); PCApp::DestroyKeyboard(); }
    void DestroyPads() override { log.push_back("DestroyPads"); PCApp::DestroyPads(); }
    void DestroyDisplay() override
    {
        log.push_back("DestroyDisplay");
        PCApp::DestroyDisplay();
        display = nullptr;
    }
    void DestroyWatcher() override { log.push_back("DestroyWatcher"); PCApp::DestroyWatcher(); }
    void DestroyTraceControl() override { log.push_back("DestroyTraceControl"); PCApp::DestroyTraceControl(); }

    void UpdateKeyboard() override { Record("Keyboard"); }
    void UpdateInput() override { Record("Input"); }
    void UpdateMemory() override { Record("Memory"); }
    void UpdateFileSystem() override { Record("FileSystem"); }
    void UpdateScene() override
    {
        // The scene update is the display's window update.
        if (g_Display) Record("UpdateScene");
        PCApp::UpdateScene();
    }
    void UpdateGame() override { Record("Game"); }
    void UpdateSound() override
    {
        Record("Sound");
        if (onUpdate) onUpdate();
    }

    void Record(const char* step)
    {
        if (logUpdates) log.push_back(step);
    }

    // Frames run so far (a frame's update always ends with the sound step).
    int Frames() const
    {
        int n = 0;
        for (const auto& s : log) n += s == "Present";
        return n;
    }
};

}  // namespace apptest
