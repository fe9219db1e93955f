#pragma once
// The engine clock: counts frames (the program-wide frame stamp) and keeps a
// 1/60-second frame time in 16.16 fixed-point milliseconds.
#include <cstdint>

class KWTimer {
public:
    // One frame in 16.16 fixed-point milliseconds: 1/60 s with the fraction dropped.
    static constexpr int64_t kFrameTimeStep = 1092266;

    KWTimer();
    virtual ~KWTimer() = default;

    void MarkFrameStart();
    void AdvanceFrame();
    // Milliseconds since the clock was built.
    float GetElapsedMs() const;

    int32_t m_FrameCount;
    int64_t m_FrameTime;
    uint64_t m_StartTicks;
    uint64_t m_FrameStartTicks;
};

extern KWTimer g_Timer;
// Clock ticks per millisecond, taken when g_Timer is built.
extern double g_TimerTicksPerMs;
