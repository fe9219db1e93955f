// The adaptive frame pacer on a fake clock, and the frame-rate values.
#include "tests/support/engine/AppTestKit.h"

#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/core/KWTimer.h"

#include <gtest/gtest.h>

using apptest::TestApp;

namespace {

// Drives the pacer directly: Tick at chosen clock times.
struct Pacer {
    TestApp app;
    int frames = 0;
    int64_t updateCost = 0;  // clock ticks one frame's update takes
    bool overrun = false;    // each update takes just over its frame's period

    Pacer()
    {
        g_FrameRate.minRate = 30;
        g_FrameRate.maxRate = 60;
        app.onUpdate = [this] {
            ++frames;
            app.clock.Advance(overrun ? Period(app.m_CurrentRate) + 1 : updateCost);
        };
    }
    ~Pacer()
    {
        g_FrameRate.minRate = 30;
        g_FrameRate.maxRate = 60;
        SetFrameRate(60);
    }
    int64_t Period(uint32_t r) const { return app.m_CounterFrequency / r; }
    // Moves the clock to the next due time and ticks; returns whether a frame ran.
    bool TickWhenDue()
    {
        if (app.clock.Now() < app.m_NextFrameDue) app.clock.Set(app.m_NextFrameDue);
        const int before = frames;
        app.Tick();
        return frames != before;
    }
};

}  // namespace

TEST(PCAppPacer, StartsAtMinimumAndClimbsByOne)
{
    Pacer p;
    EXPECT_EQ(p.app.m_Resync, 1);
    p.app.Tick();  // restarts the schedule, no frame due yet
    EXPECT_EQ(p.frames, 0);
    EXPECT_EQ(p.app.m_CurrentRate, 30u);
    EXPECT_EQ(p.app.m_NextFrameDue, p.Period(30));
    // Every frame advances the program-wide frame stamp by one and the frame time by
    // 1/60 s in 16.16 fixed-point milliseconds.
    const int32_t stamp = g_Timer.m_FrameCount;
    const int64_t time = g_Timer.m_FrameTime;
    for (uint32_t expect = 31; expect <= 60; ++expect) {
        ASSERT_TRUE(p.TickWhenDue());
        EXPECT_EQ(p.app.m_CurrentRate, expect);
        EXPECT_EQ(g_FrameRate.rate, expect);
    }
    EXPECT_EQ(g_Timer.m_FrameCount, stamp + 30);
    EXPECT_EQ(g_Timer.m_FrameTime, time + 30 * 1092266);
    for (int i = 0; i < 5; ++i) p.TickWhenDue();  // spare time keeps the maximum
    EXPECT_EQ(p.app.m_CurrentRate, 60u);
}

TEST(PCAppPacer, NoFrameBeforeDue)
{
    Pacer p;
    p.app.Tick();
    p.app.clock.Set(p.app.m_NextFrameDue - 1);
    p.app.Tick();
    EXPECT_EQ(p.frames, 0);
}

TEST(PCAppPacer, LateFramesLowerRateDownToMinimum)
{
    Pacer p;
    p.app.Tick();
    while (p.app.m_CurrentRate < 60) p.TickWhenDue();
    p.overrun = true;  // every frame overruns its slot, by a little
    for (uint32_t expect = 59; expect >= 30; --expect) {
        p.TickWhenDue();
        ASSERT_EQ(p.app.m_CurrentRate, expect);
    }
    p.TickWhenDue();
    EXPECT_EQ(p.app.m_CurrentRate, 30u);
}

// A frame is late only when it ends after the next one is due: ending exactly then
// still raises the rate.
TEST(PCAppPacer, AFrameEndingJustWhenTheNextIsDueIsNotLate)
{
    struct Case {
        int64_t over;  // ticks the update takes beyond one period
        uint32_t rate;
    } cases[] = {{-1, 46}, {0, 46}, {1, 44}};
    for (const Case& c : cases) {
        Pacer p;
        p.app.Tick();
        while (p.app.m_CurrentRate < 45) p.TickWhenDue();
        p.updateCost = p.Period(45) + c.over;
        ASSERT_TRUE(p.TickWhenDue());
        EXPECT_EQ(p.app.m_CurrentRate, c.rate) << c.over;
    }
}

TEST(PCAppPacer, MoreThanThreePeriodsLateDropsToMinimumAtOnce)
{
    struct Case {
        int64_t extra;  // ticks beyond three periods
        bool resync;
    } cases[] = {{0, false}, {1, true}};
    for (const Case& c : cases) {
        Pacer p;
        p.app.Tick();
        while (p.app.m_CurrentRate < 60) p.TickWhenDue();
        p.app.clock.Set(p.app.m_NextFrameDue + 3 * p.Period(60) + c.extra);
        p.app.Tick();
        if (c.resync) {
            // The schedule restarts at the minimum rate; nothing is caught up.
            EXPECT_EQ(p.app.m_CurrentRate, 30u);
            EXPECT_EQ(p.app.m_NextFrameDue, p.app.clock.Now() + p.Period(30));
        } else {
            EXPECT_EQ(p.app.m_CurrentRate, 59u);  // late, but only by one step
        }
    }
}

TEST(PCAppPacer, LoweredMaximumClampsOnNextDueFrame)
{
    Pacer p;
    p.app.Tick();
    while (p.app.m_CurrentRate < 60) p.TickWhenDue();
    g_FrameRate.maxRate = 25;
    p.app.clock.Set(p.app.m_NextFrameDue - 1);
    p.app.Tick();
    EXPECT_EQ(p.app.m_CurrentRate, 60u);  // not due yet: unchanged
    p.TickWhenDue();
    EXPECT_EQ(p.app.m_CurrentRate, 25u);
    EXPECT_FLOAT_EQ(g_FrameRate.frameFactor, 60.0f / 25.0f);
}

TEST(PCAppPacer, FrameRateSelectionSetsMaximumAndRestartsSchedule)
{
    const uint32_t expected[] = {1, 5, 10, 20, 25, 30, 50, 60};
    for (int i = 0; i < 8; ++i) {
        Pacer p;
        p.app.Tick();
        p.TickWhenDue();
        p.app.m_Resync = 0;
        p.app.HandleEvent({Platform::AppEvent::MenuSelect, 0x8000 + i});
        EXPECT_EQ(g_FrameRate.maxRate, expected[i]);
        EXPECT_EQ(p.app.m_Resync, 1);
        p.app.Tick();
        EXPECT_EQ(p.app.m_Resync, 0);
    }
    // Any other selection only restarts the schedule.
    for (const int32_t id : {0x8000 + 8, 0x8000 - 1, 0x9000}) {
        Pacer p;
        p.app.m_Resync = 0;
        p.app.HandleEvent({Platform::AppEvent::MenuSelect, id});
        EXPECT_EQ(g_FrameRate.maxRate, 60u) << id;
        EXPECT_EQ(p.app.m_Resync, 1) << id;
    }
}

TEST(PCAppPacer, MaximumOfOneWithHalvedMinimumDoesNotDivideByZero)
{
    Pacer p;
    g_FrameRate.maxRate = 1;
    g_FrameRate.minRate = 0;
    p.app.Tick();
    p.TickWhenDue();
    p.TickWhenDue();
    EXPECT_LE(p.app.m_CurrentRate, 1u);
}

TEST(KWFrameRate, SetFrameRateRecomputesValues)
{
    struct Case {
        uint32_t n;
        float inv, overA, factor;
    } cases[] = {{60, 1.0f / 60, 1.0f, 1.0f}, {30, 1.0f / 30, 0.5f, 2.0f}, {45, 1.0f / 45, 0.75f, 60.0f / 45}};
    for (const Case& c : cases) {
        SetFrameRate(c.n);
        EXPECT_EQ(g_FrameRate.rate, c.n);
        EXPECT_FLOAT_EQ(g_FrameRate.rateF, float(c.n));
        EXPECT_FLOAT_EQ(g_FrameRate.invRate, c.inv);
        EXPECT_FLOAT_EQ(g_FrameRate.rateOverA, c.overA);
        EXPECT_FLOAT_EQ(g_FrameRate.frameFactor, c.factor);
        EXPECT_FLOAT_EQ(g_FrameRate.scaledAOverRate, c.factor);  // time scale 1
    }
    SetFrameRate(0);
    EXPECT_EQ(g_FrameRate.invRate, 0.0f);
    SetFrameRate(60);
}

// Between frames the loop waits for messages until a millisecond before the next
// frame is due, and not at all when less than that is left, the frame is
// late, or the schedule is about to restart.
TEST(PCAppPacer, IdlesUntilAMillisecondBeforeTheNextFrame)
{
    Pacer p;
    const int64_t f = p.app.m_CounterFrequency;  // 600,000 ticks a second
    const auto& waits = p.app.events.timedWaits;
    p.app.IdleUntilDue();  // the schedule restarts on the next tick: no wait
    EXPECT_TRUE(waits.empty());
    p.app.Tick();
    ASSERT_EQ(p.app.m_NextFrameDue, p.Period(30));
    p.app.IdleUntilDue();
    ASSERT_EQ(waits.size(), 1u);
    EXPECT_EQ(waits[0], (p.Period(30) - f / 1000) * 1000000000 / f);  // 33.333 ms - 1 ms
    struct Case {
        int64_t at;    // clock, ticks before the due time
        bool waits;
    };
    for (const Case& c : {Case{f / 100, true}, {f / 1000 + 1, true}, {f / 1000, false}, {0, false}, {-f, false}}) {
        p.app.clock.Set(p.app.m_NextFrameDue - c.at);
        const size_t before = waits.size();
        p.app.IdleUntilDue();
        EXPECT_EQ(waits.size(), before + (c.waits ? 1 : 0)) << c.at;
        if (c.waits) {
            EXPECT_EQ(waits.back(), (c.at - f / 1000) * 1000000000 / f) << c.at;
        }
    }
}
