/*
 * Sorts timing samples into buckets and keeps the latest raw values in a ring. The constructor
 * copies the bounds and sizes the counters from them; AddSample then feeds the ring and the totals
 * that GetBucket and GetAverage read.
 */
#include "Kordwell/core/KWStatHistogram.h"

#include "Kordwell/core/KWMemory.h"
#include "Kordwell/core/KWStaticOrder.h"

#include <cstring>

const int32_t g_TimingBounds[] = {0,  5,  10, 15,  20,  25,  30,  35,  40,   45, 50, 55,
                                  60, 70, 80, 90,  100, 110, 120, 200, 500, 1000,
                                  KWStatHistogram::kEndMarker};

KWStatHistogram::KWStatHistogram(const int32_t* bounds)
{
    int n = 0;
    while (bounds[n] != kEndMarker) ++n;
    // The end marker is neither counted nor copied: the 22 timing bounds make 21 buckets.
    m_BucketCount = static_cast<int16_t>(n - 1);
    m_Bounds = static_cast<int32_t*>(MemAlloc(static_cast<uint32_t>(n * sizeof(int32_t))));
    m_Counts = m_BucketCount > 0
                   ? static_cast<int32_t*>(MemAlloc(static_cast<uint32_t>(m_BucketCount * sizeof(int32_t))))
                   : nullptr;
    if (m_Bounds) std::memcpy(m_Bounds, bounds, n * sizeof(int32_t));
    m_Disabled = 0;
    Reset();
}

KWStatHistogram::~KWStatHistogram()
{
    MemFree(m_Bounds);
    MemFree(m_Counts);
}

void KWStatHistogram::Reset()
{
    m_SampleCount = 0;
    m_Sum = 0;
    if (m_Counts) std::memset(m_Counts, 0, m_BucketCount * sizeof(int32_t));
    m_RingPos = 0;
    std::memset(m_Ring, 0, sizeof m_Ring);
}

void KWStatHistogram::AddSample(int32_t v)
{
    if (!m_Bounds || !m_Counts || m_Disabled) return;
    m_Ring[m_RingPos] = v;
    m_RingPos = static_cast<int16_t>((m_RingPos + 1) % 32);
    for (int i = 0; i < m_BucketCount; ++i) {
        const bool last = i == m_BucketCount - 1;
        // A bucket includes its lower bound and excludes its upper one, except that the last takes
        // both. With the timing bounds, 20 falls in bucket 4 and 1000 in bucket 20, while 1001
        // matches none and reaches only the ring.
        if (m_Bounds[i] <= v && (v < m_Bounds[i + 1] || (last && v == m_Bounds[i + 1]))) {
            m_Counts[i] += 1;
            m_Sum += v;
            m_SampleCount += 1;
            return;
        }
    }
}

void KWStatHistogram::GetBucket(int n, int32_t& lower, int32_t& upper, int32_t& count,
                                int32_t& percent) const
{
    lower = m_Bounds[n];
    upper = m_Bounds[n + 1];
    count = m_Counts[n];
    // Rounded to the nearest whole number: 2 of 3 samples give 67. The test avoids dividing by
    // zero before the first sample.
    percent = m_SampleCount
                  ? static_cast<int32_t>(static_cast<float>(count) / m_SampleCount * 100.0f + 0.5f)
                  : 0;
}

float KWStatHistogram::GetAverage() const
{
    return m_SampleCount ? static_cast<float>(m_Sum) / m_SampleCount : 0.0f;
}

// The constructor calls MemAlloc, so this priority must come after KW_PRIO_HEAPS; destruction in
// reverse order frees the arrays while the heaps still exist.
KW_STATIC_ORDER(KW_PRIO_ENGINE_TIMER + 1) KWStatHistogram g_FpsStatistic(g_TimingBounds);
KW_STATIC_ORDER(KW_PRIO_ENGINE_TIMER + 1) KWStatHistogram g_FrameStatistic(g_TimingBounds);
