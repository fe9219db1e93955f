#pragma once
// A small decoder of DXT1 and DXT3 blocks to A8R8G8B8 words (top row first), the
// reference the texture tests read device textures against. DXT1 blocks whose first
// colour is not above the second are three-colour blocks: index 3 is transparent black.
#include <cstdint>
#include <vector>

namespace TestSupport {

std::vector<uint32_t> DecodeDxt1(const uint8_t* blocks, uint32_t width, uint32_t height);
std::vector<uint32_t> DecodeDxt3(const uint8_t* blocks, uint32_t width, uint32_t height);

// One DXT1 block from its two 5:6:5 colours and sixteen 2-bit indices (texel 0 first).
std::vector<uint8_t> Dxt1Block(uint16_t c0, uint16_t c1, const uint8_t indices[16]);

}  // namespace TestSupport
