#pragma once
// Timing statistic: a histogram over fixed bounds plus a ring of the last 32 samples.
#include <cstdint>

class KWStatHistogram {
public:
    // Ends a bound list.
    static constexpr int32_t kEndMarker = 0x40000000;

    // bounds: ascending bounds ended by kEndMarker; n bounds give n - 1 buckets.
    explicit KWStatHistogram(const int32_t* bounds);
    virtual ~KWStatHistogram();
    KWStatHistogram(const KWStatHistogram&) = delete;
    KWStatHistogram& operator=(const KWStatHistogram&) = delete;

    void Reset();
    void AddSample(int32_t v);
    void GetBucket(int n, int32_t& lower, int32_t& upper, int32_t& count, int32_t& percent) const;
    float GetAverage() const;

    int16_t m_BucketCount;
    int16_t m_RingPos;
    int32_t* m_Bounds;
    int32_t* m_Counts;
    int32_t m_SampleCount;
    int32_t m_Ring[32];
    int32_t m_Sum;
    uint8_t m_Disabled;
};

// The bound list of both timing statistics (21 buckets).
extern const int32_t g_TimingBounds[];
// Frames-per-second statistic, fed by PCStopwatch::TickFrame.
extern KWStatHistogram g_FpsStatistic;
// Second timing statistic, shown and reset by the developer tools.
extern KWStatHistogram g_FrameStatistic;
