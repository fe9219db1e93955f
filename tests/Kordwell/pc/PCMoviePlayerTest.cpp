/*
 * Drives a movie player one Update at a time over freshly written AVI clips and checks its state,
 * its position and the pictures it hands over. Time comes from a fake clock the tests advance by
 * hand, while decoding runs in real time, so loops that play a clip also sleep briefly. The
 * fixture's sink logs the player's requests; the last test passes no sink, so pictures go through
 * the real display and are read back from its back buffer. The calls run in a fixed order: Open,
 * one Update to prepare the display, one to build and start, then Updates until the answer is 0,
 * then Release.
 */
#include "Kordwell/pc/PCMoviePlayer.h"

#include "Kordwell/pc/PCMovieDecoder.h"
#include "Kordwell/pc/PCMovieSink.h"
#include "Platform/PlatformClock.h"
#include "tests/support/MovieClipBuilder.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// Records what the player asks of the display.
struct RecordingSink : PCMovieSink {
    std::vector<std::string> calls;
    bool suspended = false;
    int presentSkip = 0;
    int frames = 0;
    uint32_t width = 0, height = 0, lastPixel = 0;
    std::vector<int> greys;  // the red channel of the first pixel of each picture

    void SetMovieSuspended(bool on) override
    {
        calls.push_back(on ? "Suspend" : "Resume");
        suspended = on;
        // Only resuming sets the count, so a test that finds 3 here knows the movie was handed
        // back. The offscreen test expects the same 3 in the display's own m_PresentSkip.
        if (!on) presentSkip = 3;
    }
    void PrepareMovieDevice() override { calls.push_back("Prepare"); }
    bool ShowMovieFrame(const uint32_t* argb, uint32_t w, uint32_t h, uint32_t pitchWords) override
    {
        ++frames;
        width = w;
        height = h;
        // Samples the centre of the picture. Rows are pitchWords apart, which need not equal the
        // width; for a 64 by 48 picture this reads row 24, column 32.
        lastPixel = argb[(h / 2) * pitchWords + w / 2];
        greys.push_back(static_cast<int>((lastPixel >> 16) & 0xFF));
        return true;
    }
};

class MoviePlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::MovieClipSpec spec;
        std::string error;
        // A fatal failure here keeps the test body from running, so no test plays a clip that was
        // not written.
        ASSERT_TRUE(TestSupport::WriteMovieClip(m_Dir / "data/movies/Clip.avi", spec, &error)) << error;
        spec.sound = true;
        ASSERT_TRUE(TestSupport::WriteMovieClip(m_Dir / "data/movies/Sound.avi", spec, &error)) << error;
    }
    // The clip's data name as the game writes it: backslashes, another letter case.
    std::string Name(const char* file) const
    {
        // The file on disk is data/movies/Clip.avi, so opening this name works only if the player
        // converts separators and finds the file whatever its letter case.
        return m_Dir.Path().string() + "\\DATA\\MOVIES\\" + file;
    }
    // Advances the fake clock a quarter frame per call until the player answers 0.
    // Returns the number of calls, or -1 when it never ends.
    int PlayToEnd(PCMoviePlayer& player, int limit = 4000)
    {
        // The limit bounds a player that never finishes: 4000 steps of 10 ms are 40 seconds of
        // clock time, against 0.4 seconds for the silent clip.
        for (int i = 0; i < limit; ++i) {
            if (player.Update() == 0) return i + 1;
            m_Clock.Advance(m_Clock.Frequency() / 100);
            // The fake clock does not wait for the decoder, so this real pause gives it time to
            // produce pictures before the next step.
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        return -1;
    }

    // Each test's player is a local that holds pointers to the clock and sink, so these members
    // outlive it.
    TestSupport::TempDir m_Dir{"."};
    Platform::FakeClock m_Clock{1000000};
    RecordingSink m_Sink;
};

TEST_F(MoviePlayerTest, MissingFileEndsInTheFrameAfterOpen)
{
    PCMoviePlayer player(&m_Sink, &m_Clock);
    // Open succeeds even for a missing file and suspends the display at once; the failure shows
    // only in the second Update, which answers 0 and leaves the state at kBuildGraph.
    EXPECT_TRUE(player.Open((m_Dir.Path().string() + "\\data\\movies\\none.avi").c_str()));
    EXPECT_TRUE(m_Sink.suspended);
    EXPECT_EQ(player.Update(), 1);
    EXPECT_EQ(player.m_State, PCMoviePlayer::kBuildGraph);
    EXPECT_EQ(player.Update(), 0);
    EXPECT_EQ(player.m_State, PCMoviePlayer::kBuildGraph);
    EXPECT_EQ(m_Sink.frames, 0);
    // Checked before the second player is made, because that one logs to the same sink.
    EXPECT_EQ(m_Sink.calls, (std::vector<std::string>{"Suspend", "Prepare"}));
    // A name that leaves the data root is never opened.
    PCMoviePlayer outside(&m_Sink, &m_Clock);
    outside.Open("..\\data\\movies\\clip.avi");
    outside.Update();
    EXPECT_EQ(outside.Update(), 0);
}

TEST_F(MoviePlayerTest, ClipPlaysToItsEndOnceThenAnswersOneUntilReleased)
{
    PCMoviePlayer player(&m_Sink, &m_Clock);
    player.Open(Name("CLIP.AVI").c_str());
    EXPECT_EQ(player.Update(), 1);  // prepare the display
    EXPECT_EQ(player.Update(), 1);  // build and run
    EXPECT_EQ(player.m_State, PCMoviePlayer::kPlaying);
    const int calls = PlayToEnd(player);
    ASSERT_GT(calls, 0);
    EXPECT_EQ(player.m_State, PCMoviePlayer::kEnded);
    double now = 0, stop = 0;
    ASSERT_TRUE(player.GetStopPosition(&stop));
    // Ten frames at 25 per second last 0.4 seconds; frames count from 0, so the last is frame 9.
    EXPECT_NEAR(stop, 10 / 25.0, 1e-6);
    ASSERT_TRUE(player.GetCurrentPosition(&now));
    EXPECT_GE(now, stop);
    // The answer 0 comes once. A caller that misses it sees 1 from then on and has to look at the
    // state instead.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(player.Update(), 1);

    // The pictures reached the display in order, the last one being frame 9.
    EXPECT_EQ(m_Sink.width, 64u);
    EXPECT_EQ(m_Sink.height, 48u);
    ASSERT_GE(m_Sink.frames, 2);
    EXPECT_NEAR(m_Sink.greys.back(), TestSupport::ExpectedGrey(TestSupport::FrameGrey(9)), 6);
    // Strictly rising greys mean no picture is shown twice or out of order. Skipped frames are
    // allowed, which is why only two pictures are required above.
    for (size_t i = 1; i < m_Sink.greys.size(); ++i) EXPECT_GT(m_Sink.greys[i], m_Sink.greys[i - 1]);
    EXPECT_EQ(m_Sink.lastPixel >> 24, 0xFFu);
    EXPECT_TRUE(m_Sink.suspended);

    player.Release();
    EXPECT_EQ(player.m_State, PCMoviePlayer::kReleased);
    EXPECT_FALSE(m_Sink.suspended);
    EXPECT_EQ(m_Sink.presentSkip, 3);
    EXPECT_EQ(player.Update(), 1);
    const size_t calls_after = m_Sink.calls.size();
    player.Release();  // nothing the second time
    EXPECT_EQ(m_Sink.calls.size(), calls_after);
}

TEST_F(MoviePlayerTest, PausingStopsThePosition)
{
    PCMoviePlayer player(&m_Sink, &m_Clock);
    player.Open(Name("clip.avi").c_str());
    player.Update();
    player.Update();
    // Play until some pictures have been shown.
    for (int i = 0; i < 2000 && m_Sink.frames < 3; ++i) {
        player.Update();
        m_Clock.Advance(m_Clock.Frequency() / 100);
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    ASSERT_GE(m_Sink.frames, 3);
    EXPECT_EQ(player.SetPaused(true), 1);
    double before = 0, after = 0;
    ASSERT_TRUE(player.GetCurrentPosition(&before));
    const int shown = m_Sink.frames;
    // Ten seconds is 25 times the clip's length, so a position that still followed the clock would
    // run past the end and change the state.
    m_Clock.Advance(m_Clock.Frequency() * 10);
    // Pictures decoded during the pause must wait: the Updates below may not show them.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the decoder fills its ring
    for (int i = 0; i < 10; ++i) EXPECT_EQ(player.Update(), 1);
    ASSERT_TRUE(player.GetCurrentPosition(&after));
    EXPECT_DOUBLE_EQ(after, before);
    EXPECT_EQ(m_Sink.frames, shown);
    EXPECT_EQ(player.m_State, PCMoviePlayer::kPlaying);

    EXPECT_EQ(player.SetPaused(false), 1);
    // One frame's time, 40 ms, is enough to see the position move again without the ten paused
    // seconds being added.
    m_Clock.Advance(m_Clock.Frequency() / 25);
    player.Update();
    ASSERT_TRUE(player.GetCurrentPosition(&after));
    EXPECT_GT(after, before);
    EXPECT_GT(PlayToEnd(player), 0);
}

TEST_F(MoviePlayerTest, ClipWithSoundPlaysThroughSdlAudio)
{
    PCMoviePlayer player(&m_Sink, &m_Clock);
    player.Open(Name("sound.avi").c_str());
    player.Update();
    player.Update();
    ASSERT_EQ(player.m_State, PCMoviePlayer::kPlaying);
    ASSERT_NE(player.m_pDecoder, nullptr);
    EXPECT_TRUE(player.m_pDecoder->HasSound());  // SDL's dummy audio driver in tests
    EXPECT_GT(PlayToEnd(player), 0);
    player.Release();
    // The decoder object is still there after Release; only its sound is gone.
    EXPECT_FALSE(player.m_pDecoder->HasSound());
}

// Open alone suspends the display, so Release has to undo that even when no Update has run.
TEST_F(MoviePlayerTest, ReleaseBeforePlayingClearsTheMovieFlag)
{
    PCMoviePlayer player(&m_Sink, &m_Clock);
    player.Open(Name("clip.avi").c_str());
    EXPECT_TRUE(m_Sink.suspended);
    player.Release();
    EXPECT_FALSE(m_Sink.suspended);
    EXPECT_EQ(m_Sink.presentSkip, 3);
    EXPECT_EQ(player.m_State, PCMoviePlayer::kReleased);
}

}  // namespace

// --- Through the display's own movie path (OpenGL offscreen) -----------------------

#include "Kordwell/pc/PCDevice.h"
#include "Kordwell/pc/PCDisplay.h"
#include "tests/support/engine/OpenOffscreenGL.h"

namespace {

TEST_F(MoviePlayerTest, PicturesReachTheDisplaysMoviePathOffscreen)
{
    TestSupport::OffscreenGL gl;
    // Without an offscreen context the test ends here and none of the checks below run.
    if (!TestSupport::OpenOffscreenGL(gl)) return;
    PCDisplay* display = gl.Display();
    ASSERT_NE(g_Device, nullptr);
    {
        PCMoviePlayer player(nullptr, &m_Clock);  // the display's movie path
        player.Open(Name("clip.avi").c_str());
        EXPECT_EQ(display->m_Suspended, 1);
        EXPECT_EQ(player.Update(), 1);  // device cleared and reset for the movie
        EXPECT_EQ(player.Update(), 1);
        ASSERT_GT(PlayToEnd(player), 0);
        ASSERT_GT(player.FramesShown(), 0u);
        // The last picture (frame 9's grey) fills the screen.
        uint32_t w = 0, h = 0;
        PCSurface* back = g_Device->GetBackBuffer();
        g_Device->GetSurfaceSize(back, &w, &h);
        // Widening before the multiplication keeps the pixel count out of 32-bit arithmetic. The
        // rows are read back tightly packed, w words each, which the centre index relies on.
        std::vector<uint32_t> pixels(size_t(w) * h);
        ASSERT_EQ(g_Device->ReadSurface(back, pixels.data()), PCDev::kOk);
        const uint32_t centre = pixels[size_t(h / 2) * w + w / 2];
        EXPECT_NEAR(int((centre >> 16) & 0xFF), TestSupport::ExpectedGrey(TestSupport::FrameGrey(9)), 8);
        EXPECT_NEAR(int((centre >> 8) & 0xFF), TestSupport::ExpectedGrey(TestSupport::FrameGrey(9)), 8);
        // While suspended the display's own frames do nothing.
        EXPECT_TRUE(display->Present());
        player.Release();
        EXPECT_EQ(display->m_Suspended, 0);
        EXPECT_EQ(display->m_PresentSkip, 3);
    }
}

}  // namespace
