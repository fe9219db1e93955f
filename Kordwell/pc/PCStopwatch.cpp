/*
 * Measures in ticks of the platform clock and divides by its frequency to give seconds. A nonzero
 * m_StopTime freezes the elapsed readings, and starting again clears it. TickFrame uses absolute
 * time, so stopping does not affect it.
 */
#include "Kordwell/pc/PCStopwatch.h"

#include "Kordwell/core/KWStatHistogram.h"
#include "Platform/PlatformClock.h"

PCStopwatch::PCStopwatch()
    : m_HasCounter(1),  // the monotonic clock always exists on Linux
      m_Stopped(1),
      m_Frequency(Platform::GetClock().Frequency()),
      m_StopTime(0),
      m_LastElapsedTime(0),
      m_BaseTime(0),
      m_Frames(0),
      m_LastFpsTime(0),
      m_Fps(0),
      m_FramesInWindow(0)
{
}

double PCStopwatch::Query(int kind)
{
    const int64_t now = (m_StopTime != 0 && kind != kStart && kind != kAbsolute)
                            ? m_StopTime
                            : Platform::GetClock().Now();
    const double f = static_cast<double>(m_Frequency);
    switch (kind) {
    case kReset:
        m_BaseTime = now;
        break;
    case kStart:
        // Moves the base past the pause: base 100, stopped at 150 and started at 170 gives 120, so
        // 50 ticks still count as elapsed.
        if (m_Stopped) m_BaseTime += now - m_StopTime;
        break;
    case kStop:
        if (!m_Stopped) {
            m_StopTime = m_LastElapsedTime = now;
            m_Stopped = 1;
        }
        return 0;
    case kAdvance:
        m_StopTime += m_Frequency / 10;
        return 0;
    case kAbsolute:
        return static_cast<double>(now) / f;
    case kSinceBase:
        return static_cast<double>(now - m_BaseTime) / f;
    case kSinceLast: {
        const double r = static_cast<double>(now - m_LastElapsedTime) / f;
        m_LastElapsedTime = now;
        return r;
    }
    default:
        return -1;
    }
    // Reset and start both leave the stopwatch running from now.
    m_LastElapsedTime = now;
    m_StopTime = 0;
    m_Stopped = 0;
    return 0;
}

float PCStopwatch::TickFrame()
{
    m_Frames += 1;
    const double t = Query(kAbsolute);
    if (t - m_LastFpsTime > 1.0) {
        m_FramesInWindow = m_Frames;
        // Divides by the real window length, since a window closes on the first frame after one
        // second: 63 frames in 1.05 seconds give 60.
        m_Fps = static_cast<float>(m_Frames / (t - m_LastFpsTime));
        m_LastFpsTime = t;
        m_Frames = 0;
        g_FpsStatistic.AddSample(static_cast<int32_t>(m_FramesInWindow));
    }
    return m_FramesInWindow;
}
