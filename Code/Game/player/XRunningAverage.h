#pragma once
// XRunningAverage: the mean of the last N pushed values (16 unless reset with another
// count); slots not yet written count as 0.
#include "Kordwell/core/GrowableArray.h"

#include <cstdint>

class XRunningAverage {
public:
    explicit XRunningAverage(int32_t count = 16) { Reset(count); }

    // Resizes to the count (at least 1) and zeroes the sum, the position and the samples.
    void Reset(int32_t count);
    // Replaces the oldest sample with the value.
    void Push(float value);
    float Average() const { return m_Sum / float(m_Samples.GetCount()); }

    float m_Sum = 0.0f;
    int32_t m_Position = 0;
    GrowableArray<float> m_Samples{0, 16};
};
