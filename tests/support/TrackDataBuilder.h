#pragma once
// Ball-track data for GeoFileBuilder::AddItemList: the items of spawn records (8 bytes:
// entity, ball count, ball kind), lane records (20 bytes: path id, an unread word,
// speed, minimum and maximum spacing) and pattern rows (8 bytes, one per lane 0-7).
// A track's entity 0x1400000B lists the spawn records at item b and the lane records
// at item b + 1; entity 0x1400000E lists the pattern rows at item c. Header-only: the
// data-set writer links the fixture builders without the test support library.
#include "Kordwell/core/HashCode.h"
#include "tests/support/GeoFileBuilder.h"

#include <array>
#include <cstdint>
#include <cstring>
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

namespace TrackDataDetail {
template <typename T>
inline void PutTrackValue(std::vector<uint8_t>& out, T value)
{
    uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.insert(out.end(), bytes, bytes + sizeof(T));
}
}  // namespace TrackDataDetail

inline GeoFileBuilder::DataItem TrackSpawnItem(const std::vector<TrackSpawnSpec>& spawns)
{
    GeoFileBuilder::DataItem item{true, uint32_t(spawns.size()), {}};
    for (const TrackSpawnSpec& s : spawns) {
        TrackDataDetail::PutTrackValue(item.bytes, uint32_t(s.entity));
        TrackDataDetail::PutTrackValue(item.bytes, s.count);
        TrackDataDetail::PutTrackValue(item.bytes, s.kind);
    }
    return item;
}

inline GeoFileBuilder::DataItem TrackLaneItem(const std::vector<TrackLaneSpec>& lanes)
{
    GeoFileBuilder::DataItem item{true, uint32_t(lanes.size()), {}};
    for (const TrackLaneSpec& l : lanes) {
        TrackDataDetail::PutTrackValue(item.bytes, uint32_t(l.path));
        TrackDataDetail::PutTrackValue(item.bytes, uint32_t(0));
        TrackDataDetail::PutTrackValue(item.bytes, l.speed);
        TrackDataDetail::PutTrackValue(item.bytes, l.minSpacing);
        TrackDataDetail::PutTrackValue(item.bytes, l.maxSpacing);
    }
    return item;
}

inline GeoFileBuilder::DataItem TrackPatternItem(const std::vector<TrackPatternRow>& rows)
{
    GeoFileBuilder::DataItem item{true, uint32_t(rows.size()), {}};
    for (const TrackPatternRow& r : rows) item.bytes.insert(item.bytes.end(), r.begin(), r.end());
    return item;
}

}  // namespace TestSupport
