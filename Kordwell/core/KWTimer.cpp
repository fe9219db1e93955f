/*
 * Measures real time from clock ticks, while the frame time advances by a fixed step per
 * AdvanceFrame call, however long the frame really took.
 */
#include "Kordwell/core/KWTimer.h"

#include "Kordwell/core/KWStaticOrder.h"
#include "Platform/PlatformClock.h"

double g_TimerTicksPerMs = 1.0;

KWTimer::KWTimer()
{
    // The monotonic clock's frequency is exact, so no calibration spin is needed.
    Platform::Clock& clock = Platform::GetClock();
    g_TimerTicksPerMs = static_cast<double>(clock.Frequency()) * 0.001;
    m_StartTicks = static_cast<uint64_t>(clock.Now());
    m_FrameStartTicks = m_StartTicks;
    // Starting at -1 makes the first AdvanceFrame produce frame 0, by which time m_FrameTime
    // already holds one step.
    m_FrameCount = -1;
    m_FrameTime = 0;
}

void KWTimer::MarkFrameStart() { m_FrameStartTicks = static_cast<uint64_t>(Platform::GetClock().Now()); }

void KWTimer::AdvanceFrame()
{
    m_FrameCount += 1;
    m_FrameTime += kFrameTimeStep;
}

float KWTimer::GetElapsedMs() const
{
    const auto now = static_cast<uint64_t>(Platform::GetClock().Now());
    return static_cast<float>(static_cast<double>(now - m_StartTicks) / g_TimerTicksPerMs);
}

KW_STATIC_ORDER(KW_PRIO_ENGINE_TIMER) KWTimer g_Timer;
