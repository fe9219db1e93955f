#pragma once
// A headless driver of the whole game program for level-flow tests: the final
// application on the shell's test kit (fake services, scripted events, fake clock,
// fake input; a device-less display) with the real load queue and audio library,
// started in a temporary working folder that holds a written data set (the audio
// library reads its DATA paths relative to the working folder) and a user-data folder
// of its own. It runs one engine update a frame (step mode 0, frame factor 1), can
// leave the load queue unpumped for some frames, and records per frame what the
// level flow did. The audio library can play on its capture output instead of a
// device, so that a test hears what the program played.
#include "Code/Game/ai/XAIManager.h"
#include "Code/Pc/XTovrelApp.h"
#include "tests/support/GameDataSet.h"
#include "Platform/PlatformClock.h"
#include "tests/support/engine/AppTestKit.h"

#include <cstdint>
#include <filesystem>
#include <utility>
#include <functional>
#include <vector>

namespace TestSupport {

class FlowHarnessApp : public apptest::AppTestPlatform, public XTovrelApp {
public:
    FlowHarnessApp() { Attach(*this); }
    bool CreateDisplay() override;
    void UpdateFileSystem() override;

    int skipPump = 0;  // frames whose load-queue pump is left out
    // Before Start: the program's own display (OpenGL through SDL's video, offscreen
    // under SDL_VIDEODRIVER=offscreen) in place of the device-less one.
    bool realDisplay = false;
    // Before Start, with the real display: the video mode code the window opens in. SDL's
    // offscreen surface keeps the size it was made with, so a later change of mode would
    // be drawn at the new size and scaled down to the old one at every present; opening in
    // the mode draws straight to the window, as a window resized to the mode does.
    int32_t startMode = 0;
    bool videoStarted = false;  // SDL's video, started for the real display
};

// The harness's fake clock: it starts where the machine's clock stands (the engine
// timer measures from its own start) and every reading moves it on by a millisecond,
// so that the engine's synchronous waits on the audio library (which flush their
// commands when time has passed) make progress without the machine's time.
class SteppingClock : public Platform::Clock {
public:
    SteppingClock() : m_Frequency(Platform::GetClock().Frequency()), m_Now(Platform::GetClock().Now()) {}
    int64_t Frequency() const override { return m_Frequency; }
    int64_t Now() const override { return m_Now += m_Frequency / 1000; }
    void Advance(int64_t ticks) { m_Now += ticks; }

private:
    int64_t m_Frequency;
    mutable int64_t m_Now;
};

class FlowHarness {
public:
    struct FrameRecord {
        int32_t step;  // the load step that ran (0: none)
        int32_t currentState, requestedState, currentLevel;
        uint8_t loading, stepBusy, worldRuns;
        std::vector<int32_t> modes;
        int queuedFiles;       // requests waiting in the load queue
        int maps;              // maps of the game world after the frame
        bool mapFilesLoaded;   // every map's file has its image
        // The maps the frame's AddMap calls made: the file and map-table entry of each
        // map that was not in the world the frame before.
        std::vector<std::pair<HashCode, uint32_t>> mapsAdded;
    };

    // withData false: an empty working folder.
    explicit FlowHarness(GameDataSet::Variant variant = GameDataSet::kBase, bool withData = true);
    ~FlowHarness();
    FlowHarness(const FlowHarness&) = delete;
    FlowHarness& operator=(const FlowHarness&) = delete;

    // The program's start-up (platform, engine, game); false when a step failed.
    bool Start();
    // n frames of the engine update, each recorded.
    void Frame(int n = 1);
    // Frames until the level change completes or the program asks to quit: n frames, and
    // more while it still loads within a minute; true when the change completed. step,
    // when given, runs each frame in place of Frame().
    bool RunChange(int n = 2000, const std::function<void()>& step = {});
    // Puts the game camera at the origin looking across the test level (its zones are
    // then seen, its triggers' reference is the camera).
    static void LookAcrossTheTestLevel();
    // The program's shutdown; its exit code.
    int Finish();

    // Before Start: the audio library plays on its capture output, whose cursor moves
    // only as PlayCapture steps it. False when the library or its test hooks are missing.
    bool UseCaptureOutput();
    // Steps the capture output through ms milliseconds of real time (the library's
    // threads run on the machine's clock).
    void PlayCapture(int ms);
    // One channel of the captured output (0: the front left) at the mixer's 44,100 Hz.
    std::vector<int16_t> Captured(uint32_t channel = 0) const;
    // The channels of the capture's layout (0 before anything was played).
    uint32_t CapturedChannels() const { return m_CapturedChannels ? m_CapturedChannels() : 0; }

    void SkipPump(int frames) { app.skipPump = frames; }
    void SetLocalTime(int hour, int minute, int second);
    // Holds (or lets go of) a key of the fake keyboard.
    void HoldKey(int scan, bool down = true) { app.input.keyboard.Hold(scan, down); }
    // A key held for one frame and let go in the next.
    void PressKey(int scan)
    {
        HoldKey(scan);
        Frame();
        HoldKey(scan, false);
        Frame();
    }
    // Runs frames until `done` answers true, at most `frames` of them; answers `done`.
    bool RunUntil(const std::function<bool()>& done, int frames = 3000)
    {
        for (int i = 0; i < frames && !done(); ++i) Frame();
        return done();
    }
    // The load steps that ran, in order, each once per run of frames.
    std::vector<int32_t> Steps() const;
    // Boots to the front end (the boot screen's ten seconds pass on the clock at load
    // step 32), then changes to the level in state 3 as the level-select does; true when
    // both changes completed and the level is in.
    bool EnterLevel(HashCode level = GameDataSet::kTestLevel);
    // Boots to the front end, the boot screen's ten seconds passing on the clock at load
    // step 32; `frame` runs one frame (by default Frame()). True when the change completed.
    bool BootToFrontEnd(const std::function<void()>& frame = {});
    // The save manager is a static: empties it of the flows, slot images and counters that
    // earlier runs left, and removes the memory card's folder.
    static void ForgetSaves();

    // Each frame also draws the windows (the program's render step) on the device-less
    // display.
    bool render = false;
    SteppingClock clock;  // made before the app installs its own fake clock
    FlowHarnessApp app;
    std::vector<FrameRecord> records;
    std::filesystem::path folder;

private:
    std::filesystem::path m_PreviousFolder;
    uint32_t m_RandomState = 0;  // the shared generator's state, put back at the end
    uint8_t m_PickupRoundRobin = 0;  // the pickups' shared check-delay byte, put back at the end
    // The AI manager's clock, last attack start and shared attack cooldowns, put back at the end: a run's
    // attacks use the cooldowns at its clock, and later tests set the clock on their own.
    float m_AIClock = 0.0f;
    float m_AILastAttackStart = 0.0f;
    std::vector<XAIManager::Cooldown> m_AICooldowns;
    std::vector<const void*> m_Maps;  // the world's maps after the last frame
    bool m_Started = false;
    bool m_Finished = false;
    // The audio library as the capture output's user holds it.
    void* m_Library = nullptr;
    uint32_t (*m_CaptureStep)(uint32_t) = nullptr;
    uint32_t (*m_Captured)(int16_t*, uint32_t) = nullptr;
    uint32_t (*m_CapturedChannels)() = nullptr;
};

}  // namespace TestSupport
