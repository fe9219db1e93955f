// Start-up unwinding, the main loop's message handling, device loss and restart.
#include "tests/support/engine/AppTestKit.h"
#include "Kordwell/input/KWPadInput.h"
#include "Kordwell/pc/PCKeyboard.h"

#include <gtest/gtest.h>

#include <algorithm>

using apptest::Log;
using apptest::TestApp;
using Platform::AppEvent;

namespace {

// The exact order an engine teardown must log. It undoes the Create steps in reverse, from file
// system back to watcher, with the item environment ahead of them and trace control at the end,
// although trace control is created last. CreateReserved has no counterpart here.
const Log kEngineShutdown = {"ShutdownEngine",      "DestroyItemEnv", "DestroyFileSystem",
                             "DestroySoundClient",  "DestroyMousePosition", "DestroyKeyboard",
                             "DestroyPads",         "DestroyDisplay", "DestroyWatcher",
                             "DestroyTraceControl"};
// Undoes InitPlatform, ScreenSaverOff and InitVideo. It follows the engine teardown wherever both
// run.
const Log kPlatformShutdown = {"ShutdownPlatform", "ScreenSaverOn", "QuitVideo"};

// Joins the parts in order. An empty part adds nothing, so a case with no cleanup can pass an
// empty tail.
Log Concat(std::initializer_list<Log> parts)
{
    Log out;
    for (const Log& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The steps that ran before and including the failing one.
Log StartupUpTo(const std::string& step)
{
    // Must match the real start-up order, because the result is compared entry by entry with the
    // recorded log.
    static const Log all = {"InitPlatform",   "InitVideo",       "ScreenSaverOff",
                            "CreateWatcher",  "CreateReserved",  "CreateDisplay",
                            "CreatePads",     "CreateKeyboard",  "CreateMousePosition",
                            "CreateSoundClient", "CreateFileSystem", "CreateTraceControl",
                            "InitGame"};
    // The step has to be in the list: for a name that is missing, find returns end() and the range
    // below would run past it.
    auto it = std::find(all.begin(), all.end(), step);
    // The + 1 keeps the failing step itself: "CreateWatcher" is at index 3, so four entries come
    // back.
    return Log(all.begin(), it + 1);
}

}  // namespace

// Each case makes one step fail in a fresh application and compares the whole log: the steps up to
// the failure, then the expected cleanup. A failed Create step is followed by the platform
// shutdown alone, while a failed InitGame runs the engine shutdown first.
TEST(PCAppStartup, FailureUnwindsOnlyWhatStarted)
{
    // A start-up failure is never reported as success.
    constexpr int kFailed = PCApp::kStartupFailed;
    // A clean run returns 0, so the failure code must differ from it.
    static_assert(kFailed != 0);
    struct Case {
        std::string failAt;
        Log tail;  // what runs after the failing step
        int exitCode;
    } cases[] = {
        {"InitPlatform", {}, kFailed},
        {"CreateWatcher", kPlatformShutdown, kFailed},
        {"CreateReserved", kPlatformShutdown, kFailed},
        {"CreateDisplay", kPlatformShutdown, kFailed},
        {"CreatePads", kPlatformShutdown, kFailed},
        {"CreateKeyboard", kPlatformShutdown, kFailed},
        {"CreateMousePosition", kPlatformShutdown, kFailed},
        {"CreateSoundClient", kPlatformShutdown, kFailed},
        {"CreateFileSystem", kPlatformShutdown, kFailed},
        {"CreateTraceControl", kPlatformShutdown, kFailed},
        {"InitGame", Concat({kEngineShutdown, kPlatformShutdown}), kFailed},
    };
    for (const Case& c : cases) {
        TestApp app;
        app.failAt = c.failAt;
        EXPECT_EQ(app.Run(), c.exitCode) << c.failAt;
        // Only the Create steps are reported by name. rfind with position 0 matches just a prefix,
        // so "InitPlatform" and "InitGame" expect the empty text, which a null step name also
        // turns into.
        EXPECT_EQ(app.m_FailedStartupStep ? std::string(app.m_FailedStartupStep) : "",
                  c.failAt.rfind("Create", 0) == 0 ? c.failAt : "")
            << c.failAt;
        // Compared before the explicit ShutdownEngine below, so that nothing that call records can
        // count as part of the run.
        EXPECT_EQ(app.log, Concat({StartupUpTo(c.failAt), c.tail})) << c.failAt;
        EXPECT_EQ(app.services.relaunches.size(), 0u);
        // Whatever an engine failure left standing is torn down here, not by the app.
        app.ShutdownEngine();
    }
}

TEST(PCAppStartup, NoDisplayShowsStartupErrorZero)
{
    TestApp app;
    app.services.videoWorks = false;
    EXPECT_EQ(app.Run(), PCApp::kStartupFailed);
    // The log is compared whole: after the failed InitVideo comes the message and nothing else,
    // neither ScreenSaverOff nor any platform shutdown step.
    EXPECT_EQ(app.log, (Log{"InitPlatform", "InitVideo",
                            "Message[]:Tovrel requires DirectX "}));
}

TEST(PCAppStartup, CleanRunShutsDownInOrder)
{
    TestApp app;
    app.events.Idle(3, 0);
    EXPECT_EQ(app.Run(), 0);
    const Log expectTail = Concat({{"RestoreGamma", "ShutdownGame"}, kEngineShutdown, kPlatformShutdown});
    // Without this check a shorter log would make end() - size() point before its beginning.
    ASSERT_GE(app.log.size(), expectTail.size());
    EXPECT_EQ(Log(app.log.end() - expectTail.size(), app.log.end()), expectTail);
    EXPECT_TRUE(app.services.screenSaver);
}

TEST(PCAppStartup, KeyboardAndPadsRunOnThePlatformDevices)
{
    TestApp app;
    // The devices are set up before Run, because start-up is what creates the pads and the
    // keyboard.
    app.input.pads.Add("Some Pad", Platform::kPadTypeGamepad);
    app.input.keyboard.Hold(69);
    app.events.Idle(3, app.clock.Frequency() / 30);
    bool checked = false;
    // The checks run inside a frame's update because both device globals are null again once Run
    // returns. The flag limits them to the first frame. The PCApp:: qualified calls run that
    // class's own steps, whatever TestApp overrides.
    app.onUpdate = [&] {
        if (checked) return;
        checked = true;
        auto* keyboard = static_cast<PCKeyboard*>(g_Keyboard);
        EXPECT_TRUE(keyboard->IsPresent());
        // A failed ASSERT leaves just this lambda, so Run still goes on to its shutdown.
        ASSERT_TRUE(g_PadInput);
        EXPECT_TRUE(g_PadInput->IsConnected(0));
        EXPECT_FALSE(g_PadInput->IsConnected(1));
        // The engine's keyboard and input steps read them.
        app.PCApp::UpdateKeyboard();
        EXPECT_EQ(keyboard->m_Pressed[69], 1);
        // Button 1 is set in the raw state, and pad 0 gets a single map entry with the value 0x40.
        // The input step must then report 0x40, the mapped value, in m_Buttons[0].
        app.input.pads.opened.at(0)->state.buttons[1] = 0x80;
        g_PadInput->m_MapCount[0] = 1;
        g_PadInput->m_Maps[0][0] = {1u << 12, 0x40};
        app.PCApp::UpdateInput();
        EXPECT_EQ(g_PadInput->m_Buttons[0], 0x40u);
    };
    EXPECT_EQ(app.Run(), 0);
    // Proves that a frame ran; otherwise the checks above could be skipped unnoticed.
    EXPECT_TRUE(checked);
    EXPECT_TRUE(app.input.keyboard.closed);
    EXPECT_EQ(app.input.pads.log, (TestSupport::PadLog{"close 0", "release"}));
    EXPECT_EQ(g_Keyboard, nullptr);
    EXPECT_EQ(g_PadInput, nullptr);
}

TEST(PCAppLoop, QuitRequestTwoRestartsWithSameArguments)
{
    TestApp app;
    app.m_Args = {"Tovrel", "--x"};
    // Set from within a frame, so the request arrives while the loop is running. The first tick
    // only starts the schedule, hence the several idle passes.
    app.onUpdate = [&] { app.m_QuitRequest = 2; };
    app.events.Idle(10, app.clock.Frequency() / 30);
    EXPECT_EQ(app.Run(), 0);
    ASSERT_EQ(app.services.relaunches.size(), 1u);
    EXPECT_EQ(app.services.relaunches[0], app.m_Args);
    // The restart comes after every shutdown step.
    EXPECT_EQ(app.log.back(), "Relaunch");
    EXPECT_EQ(app.log[app.log.size() - 2], "QuitVideo");
}

TEST(PCAppLoop, DeviceLossSkipsRenderAndRecoversBeforeTicking)
{
    TestApp app;
    app.setupDisplay = [](apptest::RecordingDisplay& d) {
        // Counted in calls: the second Present loses the device and the third Recover brings it
        // back.
        d.loseOnPresent = 2;
        d.recoverSucceedsAt = 3;
    };
    // The frame period at the pacer's starting rate of 30: at 600,000 ticks a second, 20,000
    // ticks.
    const int64_t period = app.clock.Frequency() / 30;
    app.events.Idle(12, period);
    app.Run();

    // Frame 1 renders; frame 2 presents, finds the device lost, and does not render;
    // then three idle passes ask to recover (the third succeeds) before frames go on.
    Log seq;
    for (const auto& s : app.log)
        if (s == "Present" || s == "Render" || s == "Recover") seq.push_back(s);
    ASSERT_GE(seq.size(), 8u);
    // Only the first eight entries are fixed; the remaining idle passes may add further frames.
    EXPECT_EQ(Log(seq.begin(), seq.begin() + 8),
              (Log{"Present", "Render", "Present", "Recover", "Recover", "Recover", "Present", "Render"}));
}

TEST(PCAppLoop, ActivationByDefaultKeepsTicking)
{
    TestApp app;
    const int64_t period = app.clock.Frequency() / 30;
    app.events.Idle(2, period);
    app.events.Event(AppEvent::Activate, 0);
    app.events.Idle(4, period);
    app.events.Event(AppEvent::Activate, 1);
    app.Run();
    EXPECT_EQ(app.events.waits, 0);
    // Six idle passes are queued, but the first tick runs no frame, so the bound stays below six.
    EXPECT_GE(app.Frames(), 4);
    EXPECT_NE(std::find(app.log.begin(), app.log.end(), "MoviesPaused"), app.log.end());
    EXPECT_NE(std::find(app.log.begin(), app.log.end(), "MoviesResumed"), app.log.end());
}

TEST(PCAppLoop, AllowInactiveWaitsWhileInactive)
{
    TestApp app;
    app.m_AllowInactive = 1;
    const int64_t period = app.clock.Frequency() / 30;
    app.events.Idle(1, period);
    app.events.Event(AppEvent::Activate, 0);
    // While inactive, a pass without a message waits instead of ticking.
    app.events.Idle(2, period);
    app.events.Event(AppEvent::Activate, 1);
    app.events.Idle(3, period);
    app.Run();

    auto paused = std::find(app.log.begin(), app.log.end(), "MoviesPaused");
    auto resumed = std::find(app.log.begin(), app.log.end(), "MoviesResumed");
    // Both marks must exist before they can bound the inactive stretch counted below.
    ASSERT_NE(paused, app.log.end());
    ASSERT_NE(resumed, app.log.end());
    EXPECT_EQ(std::count(paused, resumed, "Present"), 0);
    // One wait for each of the two idle passes queued between the two activation messages.
    EXPECT_EQ(std::count(paused, resumed, "Wait"), 2);
    EXPECT_GE(std::count(resumed, app.log.end(), "Present"), 2);
}

// The cursor is hidden over the window while the program is active: from the start,
// shown when the window loses the focus (when the program may go inactive) and hidden
// again when it comes back.
TEST(PCAppLoop, CursorIsHiddenWhileActive)
{
    const struct {
        int32_t allowInactive;
        // One entry per cursor call: at the start, on deactivation and on activation. With
        // allowInactive 0 the middle call still happens, but keeps the cursor hidden.
        std::vector<bool> shown;
    } cases[] = {{1, {false, true, false}}, {0, {false, false, false}}};
    for (const auto& c : cases) {
        TestApp app;
        app.m_AllowInactive = c.allowInactive;
        app.events.Event(AppEvent::Activate, 0);
        app.events.Event(AppEvent::Activate, 1);
        app.Run();
        EXPECT_EQ(app.services.cursorShown, c.shown) << c.allowInactive;
    }
}

TEST(PCAppLoop, EscapeQuitsOnlyWhileEscQuits)
{
    for (bool escQuits : {true, false}) {
        TestApp app;
        app.SetEscQuits(escQuits);
        app.events.Event(AppEvent::KeyDown, Platform::kVkEscape);
        app.events.Idle(5, app.clock.Frequency() / 30);
        app.Run();
        // When Escape quits, the idle passes after it never run.
        EXPECT_EQ(app.events.idlePasses, escQuits ? 0 : 5) << escQuits;
    }
}

TEST(PCAppLoop, TheLocalDateIsTheSystemsOwn)
{
    TestApp app;
    // The six values all differ and none is 0, so swapped fields, or one left at its zero start
    // value, would show.
    app.services.localDate = {2027, 3, 9, 23, 58, 7};
    Platform::LocalDate got{};
    ASSERT_TRUE(app.GetLocalDate(got));
    EXPECT_EQ(std::vector<int>({int(got.year), int(got.month), int(got.day), int(got.hour), int(got.minute),
                                int(got.second)}),
              std::vector<int>({2027, 3, 9, 23, 58, 7}));
}
