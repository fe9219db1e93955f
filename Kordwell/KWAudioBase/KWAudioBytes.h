#pragma once
// Reading the audio data files in place: 32-bit little-endian words at any
// alignment, and the check that a table lies inside the file.
#include <cstdint>
#include <cstring>

namespace KWAudioBytes {

inline uint32_t Read32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Whether size bytes from offset lie inside an extent of the given length.
inline bool Inside(uint64_t offset, uint64_t size, uint64_t extent) { return offset + size <= extent; }

}  // namespace KWAudioBytes
