#pragma once
// The locator block of an entity object (the entity's optional part 5): the record count
// at byte 5, the self-relative 16-bit offset of the records at byte 6, then one 48-byte
// record a locator {code, position, rotation (0, 0, 0, 1), size {radius, 0, 0}, id from 1}. Give it to
// an entity with GeoFileBuilder::SetOptionalParts(entity, {{5, AddBlob(0, block, 4)}}).
// Header-only: only tests include it.
#include "Kordwell/core/HashCode.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace TestSupport {

struct EntityLocatorSpec {
    HashCode code = 0;
    std::array<float, 3> position{};
    float radius = 0.0f;  // the first size word: a sphere's radius
};

inline std::vector<uint8_t> EntityLocatorBlock(const std::vector<EntityLocatorSpec>& records)
{
    std::vector<uint8_t> block(8 + 48 * records.size(), 0);
    block[5] = uint8_t(records.size());
    const int16_t offset = 2;  // from byte 6 to byte 8
    std::memcpy(block.data() + 6, &offset, 2);
    for (size_t i = 0; i < records.size(); ++i) {
        uint8_t* r = block.data() + 8 + 48 * i;
        std::memcpy(r, &records[i].code, 4);
        std::memcpy(r + 4, records[i].position.data(), 12);
        const float w = 1.0f;
        std::memcpy(r + 28, &w, 4);
        std::memcpy(r + 32, &records[i].radius, 4);
        const uint16_t id = uint16_t(i + 1);
        std::memcpy(r + 44, &id, 2);
    }
    return block;
}

}  // namespace TestSupport
