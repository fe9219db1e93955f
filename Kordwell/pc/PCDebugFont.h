#pragma once
// The debug font: 128 x 256 one-bit pixels, 16 bytes a row, most significant bit
// leftmost, stored bottom row first. Codes 32 to 182 sit ten to a row in 12 x 12 cells.
#include <cstdint>

const uint8_t* DebugFontBits();
