/*
 * Copies a save image and appends its checksum, or the caller's value in its place.
 */
#include "tests/support/engine/SaveSlotFileBuilder.h"

#include "Kordwell/core/KWCrc32.h"

namespace TestSupport {

std::vector<uint8_t> SaveSlotFile(const std::vector<uint8_t>& image, std::optional<uint32_t> trailer)
{
    std::vector<uint8_t> out(image);
    // The test is for presence, so a given trailer of 0 is still used.
    const uint32_t t = trailer ? *trailer : Crc32(image.data(), image.size());
    // Lowest byte first: 0x11223344 goes out as 44 33 22 11.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(t >> (8 * i)));
    return out;
}

}  // namespace TestSupport
