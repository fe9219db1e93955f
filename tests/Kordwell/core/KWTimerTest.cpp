// The engine clock and the timing statistics.
#include "Kordwell/core/KWStatHistogram.h"
#include "Kordwell/core/KWTimer.h"

#include <gtest/gtest.h>

TEST(KWTimer, FrameTimeAdvancesByExactStep)
{
    KWTimer t;
    EXPECT_EQ(t.m_FrameCount, -1);
    for (int i = 0; i < 60; ++i) t.AdvanceFrame();
    EXPECT_EQ(t.m_FrameCount, 59);
    EXPECT_EQ(t.m_FrameTime, 65535960);  // a little under 1000 ms in 16.16
}

TEST(KWStatHistogram, BucketsAndEdges)
{
    KWStatHistogram h(g_TimingBounds);
    EXPECT_EQ(h.m_BucketCount, 21);
    for (int32_t v : {1000, 1001, -1, 0, 4, 5, 60}) h.AddSample(v);
    // 1001 and -1 are counted nowhere; they only enter the ring.
    EXPECT_EQ(h.m_SampleCount, 5);
    EXPECT_EQ(h.m_Ring[1], 1001);
    EXPECT_EQ(h.m_Ring[2], -1);

    struct Case {
        int bucket, lower, upper, count, percent;
    } cases[] = {
        {20, 500, 1000, 1, 20},  // exactly 1000 lands in the last bucket
        {0, 0, 5, 2, 40},
        {1, 5, 10, 1, 20},
        {12, 60, 70, 1, 20},
        {11, 55, 60, 0, 0},
    };
    for (const Case& c : cases) {
        int32_t lo, hi, n, pct;
        h.GetBucket(c.bucket, lo, hi, n, pct);
        EXPECT_EQ(lo, c.lower);
        EXPECT_EQ(hi, c.upper);
        EXPECT_EQ(n, c.count) << c.bucket;
        EXPECT_EQ(pct, c.percent) << c.bucket;
    }
    EXPECT_FLOAT_EQ(h.GetAverage(), (1000 + 0 + 4 + 5 + 60) / 5.0f);

    h.Reset();
    EXPECT_EQ(h.GetAverage(), 0.0f);
    int32_t lo, hi, n, pct;
    h.GetBucket(0, lo, hi, n, pct);
    EXPECT_EQ(pct, 0);

    // Percentages are rounded to the nearest whole: 2 of 3 shows 67, 1 of 3 shows 33.
    for (int32_t v : {1, 2, 7}) h.AddSample(v);
    h.GetBucket(0, lo, hi, n, pct);
    EXPECT_EQ(pct, 67);
    h.GetBucket(1, lo, hi, n, pct);
    EXPECT_EQ(pct, 33);
}

TEST(KWStatHistogram, RingWrapsAndDisabledIgnores)
{
    KWStatHistogram h(g_TimingBounds);
    for (int i = 0; i < 33; ++i) h.AddSample(i);
    EXPECT_EQ(h.m_RingPos, 1);
    EXPECT_EQ(h.m_Ring[0], 32);
    h.m_Disabled = 1;
    h.AddSample(7);
    EXPECT_EQ(h.m_SampleCount, 33);
}
