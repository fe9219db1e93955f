#pragma once
// Writes 32-bit pixels (A8R8G8B8 words, top row first) as a 24-bit bottom-up BMP file
// without a palette.
#include <cstdint>

bool WriteBmpFile(const char* path, const uint32_t* argb, uint32_t width, uint32_t height);
