/*
 * Maps an elapsed time into a span by clamping, looping or reflecting it.
 */
#include "Kordwell/anim/WrapCurveTime.h"

#include <cmath>

float WrapCurveTime(float start, float end, int mode, float t)
{
    if (mode == 0) return std::fmin(start + t, end);
    const float span = end - start;
    if (!(span > 0.0f)) return start;
    // Whole spans passed (truncated towards zero) and the remainder.
    const float n = std::trunc(t / span);
    const float r = t - n * span;
    if (mode == 1) return start + r;
    // Odd passes run backwards: over 0 to 10, t 13 has n 1 and r 3 and gives 7.
    if (mode == 2) return std::fmod(std::fabs(n), 2.0f) == 1.0f ? end - r : start + r;
    return start;
}
