/*
 * Keeps a ring of samples with their sum, so a push never adds up the whole ring.
 */
#include "Code/Game/player/XRunningAverage.h"

void XRunningAverage::Reset(int32_t count)
{
    if (count < 1) count = 1;
    m_Samples.ClearGrowableArray(false);
    for (int32_t i = 0; i < count; ++i) m_Samples.Add(0.0f);
    m_Sum = 0.0f;
    m_Position = 0;
}

void XRunningAverage::Push(float value)
{
    float& slot = m_Samples[m_Position];
    // With 16 zero slots, pushing 8 makes the sum 8 and the average 0.5.
    m_Sum += value - slot;
    slot = value;
    if (++m_Position >= m_Samples.GetCount()) m_Position = 0;
}
