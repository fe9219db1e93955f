#pragma once
// Stopwatch on the performance counter; also measures frames per second.
#include <cstdint>

class PCStopwatch {
public:
    enum Kind { kReset = 0, kStart = 1, kStop = 2, kAdvance = 3, kAbsolute = 4, kSinceBase = 5, kSinceLast = 6 };

    PCStopwatch();

    // Seconds, by kind (see Kind); kinds that only change state return 0, unknown kinds -1.
    double Query(int kind);
    // Counts a frame; returns the frame count of the last completed window of
    // just over one second, which also feeds the frames-per-second statistic.
    float TickFrame();

    uint8_t m_HasCounter;
    uint8_t m_Stopped;
    int64_t m_Frequency;
    int64_t m_StopTime;
    int64_t m_LastElapsedTime;
    int64_t m_BaseTime;
    float m_Frames;
    // Kept in double: the counter's absolute time in seconds loses whole seconds in a float.
    double m_LastFpsTime;
    float m_Fps;
    float m_FramesInWindow;
};
