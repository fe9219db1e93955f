/*
 * Brings radian angles into one turn so that differences and blends take the shorter way round the
 * circle.
 */
#include "Kordwell/math/KWAngle.h"

#include <cmath>

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;

float WrapPositive(float a)
{
    if (a >= 0.0f && a < kTwoPi) return a;
    a = std::fmod(a, kTwoPi);
    return a < 0.0f ? a + kTwoPi : a;
}

}  // namespace

float AngleDelta(float a, float b)
{
    const float d = WrapPositive(b) - WrapPositive(a);
    if (std::fabs(d) < kPi) return d;
    return d < 0.0f ? d + kTwoPi : d - kTwoPi;
}

float AngleLerp(float a, float b, float t)
{
    // Shifting a by one turn puts it beside b: from 3 to -3 at t = 0.25, a becomes -3.283, x is
    // -3.212 and the result 3.071.
    if (b - a < -kPi)
        a -= kTwoPi;
    else if (b - a > kPi)
        a += kTwoPi;
    const float x = a + (b - a) * t;
    if (std::fabs(x) < kPi) return x;
    const float r = std::fmod(x, kTwoPi);
    if (std::fabs(r) < kPi) return r;
    return x >= 0.0f ? r - kTwoPi : r + kTwoPi;
}
