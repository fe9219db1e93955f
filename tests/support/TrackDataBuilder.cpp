/*
 * Turns lists of spawn, lane and pattern descriptions into the bytes of GeoFile data items. Each
 * builder takes the item's count from the list size and appends the fields one by one, so the
 * order of the calls is the record layout and no struct padding gets in.
 */
#include "tests/support/TrackDataBuilder.h"

#include <cstring>

namespace TestSupport {

namespace {
template <typename T>
void PutTrackValue(std::vector<uint8_t>& out, T value)
{
    // The width written is that of T, so the callers' casts matter: a uint16_t adds 2 bytes, a
    // float 4.
    uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.insert(out.end(), bytes, bytes + sizeof(T));
}
}  // namespace

GeoFileBuilder::DataItem TrackSpawnItem(const std::vector<TrackSpawnSpec>& spawns)
{
    GeoFileBuilder::DataItem item{true, uint32_t(spawns.size()), {}};
    for (const TrackSpawnSpec& s : spawns) {
        PutTrackValue(item.bytes, uint32_t(s.entity));
        PutTrackValue(item.bytes, s.count);
        PutTrackValue(item.bytes, s.kind);
    }
    return item;
}

GeoFileBuilder::DataItem TrackLaneItem(const std::vector<TrackLaneSpec>& lanes)
{
    GeoFileBuilder::DataItem item{true, uint32_t(lanes.size()), {}};
    for (const TrackLaneSpec& l : lanes) {
        PutTrackValue(item.bytes, uint32_t(l.path));
        // The unread word still has its place: it keeps the speed at offset 8 and the record at 20
        // bytes.
        PutTrackValue(item.bytes, uint32_t(0));
        PutTrackValue(item.bytes, l.speed);
        PutTrackValue(item.bytes, l.minSpacing);
        PutTrackValue(item.bytes, l.maxSpacing);
    }
    return item;
}

GeoFileBuilder::DataItem TrackPatternItem(const std::vector<TrackPatternRow>& rows)
{
    GeoFileBuilder::DataItem item{true, uint32_t(rows.size()), {}};
    for (const TrackPatternRow& r : rows) item.bytes.insert(item.bytes.end(), r.begin(), r.end());
    return item;
}

}  // namespace TestSupport
