// The stopwatch and its frames-per-second window on a fake clock.
#include "Kordwell/core/KWStatHistogram.h"
#include "Kordwell/pc/PCStopwatch.h"
#include "Platform/PlatformClock.h"

#include <gtest/gtest.h>

namespace {

struct FakeClockScope {
    Platform::FakeClock clock{1000};
    FakeClockScope() { Platform::SetClock(&clock); }
    ~FakeClockScope() { Platform::SetClock(nullptr); }
};

}  // namespace

TEST(PCStopwatch, StartStopAndElapsed)
{
    FakeClockScope c;
    c.clock.Set(5000);
    PCStopwatch w;
    EXPECT_EQ(w.m_Stopped, 1);
    EXPECT_EQ(w.Query(PCStopwatch::kReset), 0.0);
    EXPECT_EQ(w.m_Stopped, 0);
    c.clock.Advance(2500);
    EXPECT_DOUBLE_EQ(w.Query(PCStopwatch::kSinceBase), 2.5);
    EXPECT_DOUBLE_EQ(w.Query(PCStopwatch::kSinceLast), 2.5);
    c.clock.Advance(500);
    EXPECT_DOUBLE_EQ(w.Query(PCStopwatch::kSinceLast), 0.5);

    // Stopped: time stands at the stop time; advance steps it by 0.1 s.
    EXPECT_EQ(w.Query(PCStopwatch::kStop), 0.0);
    c.clock.Advance(10000);
    EXPECT_DOUBLE_EQ(w.Query(PCStopwatch::kSinceBase), 3.0);
    w.Query(PCStopwatch::kAdvance);
    EXPECT_DOUBLE_EQ(w.Query(PCStopwatch::kSinceBase), 3.1);
    // Absolute time always reads the counter.
    EXPECT_DOUBLE_EQ(w.Query(PCStopwatch::kAbsolute), 18.0);

    // Starting again skips the stopped stretch.
    w.Query(PCStopwatch::kStart);
    EXPECT_DOUBLE_EQ(w.Query(PCStopwatch::kSinceBase), 3.1);
    EXPECT_EQ(w.Query(99), -1.0);
}

TEST(PCStopwatch, TickFrameReportsLastWindow)
{
    FakeClockScope c;
    c.clock.Set(100000);  // 100 s: the first tick closes a first long window
    PCStopwatch w;
    w.TickFrame();
    g_FpsStatistic.Reset();
    for (int i = 0; i < 30; ++i) {
        c.clock.Advance(34);  // 30 frames over 1.02 s
        w.TickFrame();
    }
    EXPECT_EQ(w.TickFrame(), 30.0f);
    EXPECT_NEAR(w.m_Fps, 30 / 1.02, 1e-3);
    EXPECT_EQ(g_FpsStatistic.m_SampleCount, 1);
    EXPECT_EQ(g_FpsStatistic.m_Ring[0], 30);
}
