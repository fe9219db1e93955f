#pragma once
// The records of a ball track's data (little-endian, read from a geometry file's data
// entries): spawn records (which balls, how many, of which kind), lane records (a path
// and the speed and spacing of its balls) and pattern rows (one byte per lane 0-7,
// non-zero placing a ball in that lane). Each is read by copying out of the file's
// image, which keeps no alignment promise.
#include "Kordwell/core/HashCode.h"

#include <cstdint>
#include <cstring>

struct XTrackSpawnRecord {
    static constexpr uint32_t kSize = 8;
    HashCode entity;  // index or hash code in the data file; 0x02000000 means entity 0
    uint16_t count;
    uint16_t kind;  // 0 traffic, 1 joy-ride, 2 race, 3 traffic pattern

    static XTrackSpawnRecord Read(const uint8_t* records, int32_t i)
    {
        XTrackSpawnRecord r;
        const uint8_t* p = records + size_t(i) * kSize;
        std::memcpy(&r.entity, p, 4);
        std::memcpy(&r.count, p + 4, 2);
        std::memcpy(&r.kind, p + 6, 2);
        return r;
    }
};

struct XTrackLaneRecord {
    static constexpr uint32_t kSize = 20;
    HashCode pathId;  // a lane only when above 0x0B000000
    float speed;      // units per second
    float minSpacing, maxSpacing;

    static XTrackLaneRecord Read(const uint8_t* records, int32_t i)
    {
        XTrackLaneRecord r;
        const uint8_t* p = records + size_t(i) * kSize;
        std::memcpy(&r.pathId, p, 4);
        std::memcpy(&r.speed, p + 8, 4);
        std::memcpy(&r.minSpacing, p + 12, 4);
        std::memcpy(&r.maxSpacing, p + 16, 4);
        return r;
    }
};

struct XTrackPatternRow {
    static constexpr uint32_t kSize = 8;
    // Whether row i places a ball in lane n (0-7).
    static bool HasBall(const uint8_t* rows, int32_t i, int32_t n) { return rows[size_t(i) * kSize + size_t(n)] != 0; }
};
