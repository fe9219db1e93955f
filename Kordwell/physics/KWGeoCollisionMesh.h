#pragma once
// KWGeoCollisionMesh: a geometry entity's collision mesh (its optional part 6), a
// read-only view of the loaded file: polylines (chains of segments) and convex
// polygons, each element with a 16-bit surface flags word for game code.
//
// Header (little-endian, offsets from the part's start):
//    0 i32 polyline count      4 i32 self-relative offset of the first polyline (0: none)
//    8 i32 polygon count      12 i32 self-relative offset of the first polygon (0: none)
//   16 u16 polyline switch (the polyline passes run only when it is not 0)
// A polyline is a 16-byte head {u8 n, 3 bytes, point 0 x, y, z} and n 16-byte point
// records {u8, u8 end bits (bit 0: the segment's start is an open end, bit 1: its
// end), u16 surface flags, x, y, z}; segment i runs from point i - 1 to point i.
// A polygon is a 16-byte header {u8 n (at least 3), u8 edge bits (bit k: the edge from
// vertex k to the next is open), u16 surface flags, normal x, y, z} and n 16-byte
// vertices {x, y, z, 4 bytes}; it is tested as the fan (0, k + 1, k + 2).
#include <cstdint>

#include "Kordwell/core/HashCode.h"
#include "Kordwell/math/KWBox.h"
#include "Kordwell/math/KWMatrix.h"

struct KWSphereQuery;
class KWSphereContactQuery;

struct KWGeoCollisionMesh {
    static constexpr uint32_t kHeaderSize = 18;
    static constexpr uint32_t kRecordSize = 16;

    int32_t m_PolylineCount;
    int32_t m_PolylineOffset;
    int32_t m_PolygonCount;
    int32_t m_PolygonOffset;
    uint16_t m_PolylineSwitch;

    // Checks the mesh against the file data it lies in: counts 0 or more, element
    // lists starting inside (an offset of 0: none), every polyline and polygon (with
    // at least 3 vertices) wholly inside. Reports through the link failure record.
    bool Check(const KWDataExtent& extent) const;

    // The element nearest to the query's centre within its radius (the matrix places
    // the mesh's points, w 1): fills the result, shrinks the radius, true on a hit.
    bool SphereQuery(const KWMatrix& matrix, KWSphereQuery* query) const;
    // One hit-list entry for every element within the radius; true when it appended
    // any. Stops when no entry can be had.
    bool ContactQuery(const KWMatrix& matrix, KWSphereContactQuery* query) const;
    // The box of every polyline point and polygon vertex in the mesh's own frame
    // (min 1e6 and max -1e6 when empty, w 0).
    void ComputeBounds(KWBox* box) const;

    const uint8_t* FirstPolyline() const;
    const uint8_t* FirstPolygon() const;
};
