#pragma once
// Ball-track data for GeoFileBuilder::AddItemList: the items of spawn records (8 bytes:
// entity, ball count, ball kind), lane records (20 bytes: path id, an unread word,
// speed, minimum and maximum spacing) and pattern rows (8 bytes, one per lane 0-7).
// A track's entity 0x1400000B lists the spawn records at item b and the lane records
// at item b + 1; entity 0x1400000E lists the pattern rows at item c.
#include "Kordwell/core/HashCode.h"
#include "tests/support/GeoFileBuilder.h"

#include <array>
#include <cstdint>
#include <vector>

namespace TestSupport {

struct TrackSpawnSpec {
    HashCode entity;
    uint16_t count;
    uint16_t kind;  // 0 traffic, 1 joy-ride, 2 race, 3 traffic pattern
};

struct TrackLaneSpec {
    HashCode path;
    float speed = 2.0f;
    float minSpacing = 1.0f, maxSpacing = 1.0f;
};

using TrackPatternRow = std::array<uint8_t, 8>;

GeoFileBuilder::DataItem TrackSpawnItem(const std::vector<TrackSpawnSpec>& spawns);
GeoFileBuilder::DataItem TrackLaneItem(const std::vector<TrackLaneSpec>& lanes);
GeoFileBuilder::DataItem TrackPatternItem(const std::vector<TrackPatternRow>& rows);

}  // namespace TestSupport
