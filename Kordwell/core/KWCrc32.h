#pragma once
// CRC-32 of IEEE 802.3 as zlib computes it: reflected polynomial 0xEDB88320,
// initial value 0xFFFFFFFF, result complemented. The checksum of the save slots.
#include <cstddef>
#include <cstdint>

// A length of 0 gives 0.
uint32_t Crc32(const void* data, size_t length);
