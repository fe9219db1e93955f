#pragma once
// Save-slot files: the save image followed by a little-endian 32-bit trailer, by
// default the CRC-32 of the image.
#include <cstdint>
#include <optional>
#include <vector>

namespace TestSupport {

std::vector<uint8_t> SaveSlotFile(const std::vector<uint8_t>& image,
                                  std::optional<uint32_t> trailer = std::nullopt);

}  // namespace TestSupport
