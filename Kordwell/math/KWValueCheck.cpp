/*
 * Tests the bits of floats one at a time; the vector and matrix checks pass their elements down to
 * IsValidFloat.
 */
#include "Kordwell/math/KWValueCheck.h"

#include <cstring>

bool IsValidFloat(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    // An exponent of all ones marks an infinity or a NaN.
    return (bits & 0x7F800000u) != 0x7F800000u && bits != kHeapFillPattern;
}

bool IsValidFloat4(const float* v)
{
    for (int i = 0; i < 4; ++i) {
        if (!IsValidFloat(v[i])) return false;
    }
    return true;
}

bool IsValidFloat16(const float* v)
{
    for (int row = 0; row < 4; ++row) {
        if (!IsValidFloat4(v + row * 4)) return false;
    }
    return true;
}

bool IsValidVector(const KWVector& v) { return IsValidFloat4(&v.x); }

bool IsValidMatrix(const KWMatrix& m) { return IsValidFloat16(&m.m[0][0]); }
