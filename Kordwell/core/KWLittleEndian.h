#pragma once
// Reading data files in place: a 32-bit little-endian word at any alignment, the same
// on every host.
#include <cstdint>

inline uint32_t ReadLittleEndian32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
