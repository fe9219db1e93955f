/*
 * Tests a sphere against a mesh of polylines and polygons, and checks and bounds that mesh's
 * packed records. A polyline is a header record that also holds its first point, then one record
 * per segment; a polygon is a header record with an axis, then one record per vertex.
 * ForEachSegment and ForEachFanTriangle walk these, place the points by the matrix and hand each
 * element's closest point to a visitor. SphereQuery keeps the nearest element, ContactQuery
 * appends those within the radius. The walks do no bounds tests, so Check has to accept a mesh
 * first.
 */
#include "Kordwell/physics/KWGeoCollisionMesh.h"

#include <cmath>
#include <cstring>

#include "Kordwell/math/KWGeomTests.h"
#include "Kordwell/math/KWSegment.h"
#include "Kordwell/physics/KWSphereQuery.h"
#include "Kordwell/world/KWGeoFileHeader.h"

namespace {

inline float FloatAt(const uint8_t* p)
{
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

inline uint16_t U16At(const uint8_t* p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// The x, y, z at byte `at` of a record, placed by the matrix (w 1), stored with w 0.
inline KWVector PlacedPoint(const uint8_t* record, int at, const KWMatrix& m)
{
    KWVector p = TransformVector4({FloatAt(record + at), FloatAt(record + at + 4), FloatAt(record + at + 8), 1.0f}, m);
    p.w = 0.0f;
    return p;
}

inline KWVector LocalPoint(const uint8_t* record, int at)
{
    return {FloatAt(record + at), FloatAt(record + at + 4), FloatAt(record + at + 8), 0.0f};
}

inline float DistanceSq(const KWVector& a, const KWVector& b)
{
    const KWVector d = a - b;
    return Dot3(d, d);
}

// The segment's result values (kinds 1 and 3).
void FillSegment(KWSphereHit& hit, const KWVector& a, const KWVector& b, const KWVector& q, int part,
                 const uint8_t* point, float minAxisLength, const KWMatrix& m)
{
    hit.m_ClosestPoint = q;
    hit.m_Point0 = a;
    hit.m_Point1 = b;
    // A segment has only two points, so the third is the start raised by 1 in y.
    hit.m_Point2 = a + KWVector{0.0f, 1.0f, 0.0f, 0.0f};
    const KWVector axis = b - a;
    const float len = Length3(axis);
    // Dividing by a tiny length is avoided: at length 5e-6 SphereQuery (limit 1e-5) keeps the raw
    // difference, while ContactQuery (limit 1e-7) stores a unit axis.
    hit.m_Axis = len > minAxisLength ? axis * (1.0f / len) : axis;
    hit.m_MeshMatrix = m;
    hit.m_SurfaceFlags = U16At(point + 2);
    hit.m_ResultKind = kSphereResultSegment;
    // The record is that of the segment's second point, so its bits belong to the segment ending
    // there. An end counts only when its bit is set; otherwise the kind stays kSphereResultSegment
    // and m_FeatureIndex is not written.
    const uint8_t endBits = point[1];
    if (part == 1 && (endBits & 1)) {
        hit.m_ResultKind = kSphereResultSegmentEnd;
        hit.m_FeatureIndex = 0;
    } else if (part == 3 && (endBits & 2)) {
        hit.m_ResultKind = kSphereResultSegmentEnd;
        hit.m_FeatureIndex = 1;
    }
}

// The polygon's result values (kinds 2 and 4) for fan triangle k.
void FillPolygon(KWSphereHit& hit, const uint8_t* polygon, int k, const KWVector& p0, const KWVector& p1,
                 const KWVector& p2, const KWVector& q, const KWMatrix& m)
{
    hit.m_ClosestPoint = q;
    hit.m_Point0 = p0;
    hit.m_Point1 = p1;
    hit.m_Point2 = p2;
    // w 0 keeps the matrix's translation out of the axis; it is not normalised here, so a scaling
    // matrix changes its length.
    hit.m_Axis = TransformVector4({FloatAt(polygon + 4), FloatAt(polygon + 8), FloatAt(polygon + 12), 0.0f}, m);
    hit.m_MeshMatrix = m;
    hit.m_SurfaceFlags = U16At(polygon + 2);
    hit.m_ResultKind = kSphereResultPolygon;
    // Only the fan triangle's sides that are polygon edges; edge bits past bit 7 are clear.
    const int n = polygon[0];
    const uint32_t edgeBits = polygon[1];
    auto open = [&](int edge) { return edge < 8 && (edgeBits & (1u << edge)) != 0; };
    // Edge i joins vertices i and i + 1, and p1 and p2 are vertices k + 1 and k + 2, so the
    // triangle's outer side is edge k + 1. With n = 5, k = 0 has edges 0 and 1, k = 1 has edge 2,
    // and k = 2 has edge 3 and the closing edge 4. The first match wins when q lies on two open
    // edges.
    if (k == 0 && open(0) && KWSegment(p0, p1 - p0).IsPointOn(q)) {
        hit.m_FeatureIndex = 0;
    } else if (open(k + 1) && KWSegment(p1, p2 - p1).IsPointOn(q)) {
        hit.m_FeatureIndex = 1;
    } else if (k == n - 3 && open(n - 1) && KWSegment(p2, p0 - p2).IsPointOn(q)) {
        hit.m_FeatureIndex = 2;
    } else {
        return;
    }
    hit.m_ResultKind = kSphereResultPolygonEdge;
}

// Calls visit(point record, a, b, part, q, distance squared) for every segment.
template <typename Visit>
bool ForEachSegment(const KWGeoCollisionMesh& mesh, const KWMatrix& m, const KWVector& c, Visit visit)
{
    const uint8_t* line = mesh.FirstPolyline();
    // The switch silences polylines for queries only; Check and ComputeBounds still walk them.
    // Returning true means the visitor did not stop the walk.
    if (!line || mesh.m_PolylineSwitch == 0) return true;
    for (int32_t l = 0; l < mesh.m_PolylineCount; ++l) {
        const int n = line[0];
        KWVector a = PlacedPoint(line, 4, m);
        for (int i = 1; i <= n; ++i) {
            const uint8_t* point = line + KWGeoCollisionMesh::kRecordSize * i;
            const KWVector b = PlacedPoint(point, 4, m);
            KWVector q;
            const int part = KWSegment(a, b - a).ClosestPoint(c, &q);
            if (!visit(point, a, b, part, q, DistanceSq(q, c))) return false;
            a = b;
        }
        line += KWGeoCollisionMesh::kRecordSize * (n + 1);
    }
    return true;
}

// Calls visit(polygon, k, p0, p1, p2, q, distance squared) for every fan triangle.
template <typename Visit>
bool ForEachFanTriangle(const KWGeoCollisionMesh& mesh, const KWMatrix& m, const KWVector& c, Visit visit)
{
    const uint8_t* polygon = mesh.FirstPolygon();
    if (!polygon) return true;
    for (int32_t g = 0; g < mesh.m_PolygonCount; ++g) {
        const int n = polygon[0];
        const uint8_t* vertices = polygon + KWGeoCollisionMesh::kRecordSize;
        const KWVector p0 = PlacedPoint(vertices, 0, m);
        // Vertex 0 is shared by the whole fan: n = 5 gives (0, 1, 2), (0, 2, 3) and (0, 3, 4).
        for (int k = 0; k + 2 < n; ++k) {
            const KWVector p1 = PlacedPoint(vertices + KWGeoCollisionMesh::kRecordSize * (k + 1), 0, m);
            const KWVector p2 = PlacedPoint(vertices + KWGeoCollisionMesh::kRecordSize * (k + 2), 0, m);
            const KWTriangle tri = {p0, p1 - p0, p2 - p0};
            float s = 0.0f, t = 0.0f;  // a degenerate triangle leaves them: weights 0
            const float dSq = PointTriangleDistanceSquared(tri, c, &s, &t);
            KWVector q = p0 + tri.m_Edge0 * s + tri.m_Edge1 * t;
            q.w = 0.0f;
            if (!visit(polygon, k, p0, p1, p2, q, dSq)) return false;
        }
        polygon += KWGeoCollisionMesh::kRecordSize * (n + 1);
    }
    return true;
}

}  // namespace

const uint8_t* KWGeoCollisionMesh::FirstPolyline() const
{
    // A null result covers both no offset and no elements, so callers test only the pointer before
    // walking.
    if (m_PolylineOffset == 0 || m_PolylineCount <= 0) return nullptr;
    return SelfRelative<const uint8_t>(&m_PolylineOffset, m_PolylineOffset);
}

const uint8_t* KWGeoCollisionMesh::FirstPolygon() const
{
    if (m_PolygonOffset == 0 || m_PolygonCount <= 0) return nullptr;
    return SelfRelative<const uint8_t>(&m_PolygonOffset, m_PolygonOffset);
}

bool KWGeoCollisionMesh::Check(const KWDataExtent& extent) const
{
    if (!extent.Contains(this, kHeaderSize)) {
        KWGeoLinkFailed("a collision mesh lies outside its part");
        return false;
    }
    // Tested before the walks because FirstPolyline and FirstPolygon answer null for a negative
    // count, which would then pass as an empty mesh.
    if (m_PolylineCount < 0 || m_PolygonCount < 0) {
        KWGeoLinkFailed("a collision mesh has a negative element count");
        return false;
    }
    if (const uint8_t* line = FirstPolyline()) {
        for (int32_t l = 0; l < m_PolylineCount; ++l) {
            if (!extent.Contains(line, kRecordSize) || !extent.Contains(line, kRecordSize * (size_t(line[0]) + 1))) {
                KWGeoLinkFailed("a collision mesh's polyline %d lies outside its part", int(l));
                return false;
            }
            line += kRecordSize * (size_t(line[0]) + 1);
        }
    }
    if (const uint8_t* polygon = FirstPolygon()) {
        for (int32_t g = 0; g < m_PolygonCount; ++g) {
            if (!extent.Contains(polygon, kRecordSize) ||
                !extent.Contains(polygon, kRecordSize * (size_t(polygon[0]) + 1))) {
                KWGeoLinkFailed("a collision mesh's polygon %d lies outside its part", int(g));
                return false;
            }
            // ForEachFanTriangle places the first vertex before its loop, so a count of 0 would
            // read past the polygon's own record; 1 or 2 would form no triangle.
            if (polygon[0] < 3) {
                KWGeoLinkFailed("a collision mesh's polygon %d has fewer than 3 vertices", int(g));
                return false;
            }
            polygon += kRecordSize * (size_t(polygon[0]) + 1);
        }
    }
    return true;
}

bool KWGeoCollisionMesh::SphereQuery(const KWMatrix& m, KWSphereQuery* query) const
{
    const KWVector c = query->m_Centre;
    const uint8_t mode = uint8_t(query->m_Mode);
    // Both passes share this squared limit. With radius 5 it starts at 25; a segment at distance 3
    // lowers it to 9, a polygon at distance 4 then fails 16 < 9, and the radius ends as 3. On a
    // tie the earlier element stays.
    float best = query->m_Radius * query->m_Radius;
    bool found = false;

    if (mode & kSphereQueryPolylines) {
        const uint8_t* bestPoint = nullptr;
        KWVector a{}, b{}, q{};
        int part = 0;
        ForEachSegment(*this, m, c, [&](const uint8_t* point, const KWVector& pa, const KWVector& pb, int pp,
                                        const KWVector& pq, float dSq) {
            if (dSq < best) {
                best = dSq;
                bestPoint = point;
                a = pa;
                b = pb;
                q = pq;
                part = pp;
            }
            return true;
        });
        if (bestPoint) {
            FillSegment(query->m_Hit, a, b, q, part, bestPoint, 1e-5f, m);
            found = true;
        }
    }
    if (mode & kSphereQueryPolygons) {
        const uint8_t* bestPolygon = nullptr;
        int bestK = 0;
        KWVector p0{}, p1{}, p2{}, q{};
        ForEachFanTriangle(*this, m, c, [&](const uint8_t* polygon, int k, const KWVector& t0, const KWVector& t1,
                                            const KWVector& t2, const KWVector& tq, float dSq) {
            if (dSq < best) {
                best = dSq;
                bestPolygon = polygon;
                bestK = k;
                p0 = t0;
                p1 = t1;
                p2 = t2;
                q = tq;
            }
            return true;
        });
        if (bestPolygon) {
            FillPolygon(query->m_Hit, bestPolygon, bestK, p0, p1, p2, q, m);
            found = true;
        }
    }
    // Shrinking the radius makes a later call with the same query accept only nearer elements;
    // without a hit the query is left unchanged.
    if (found) query->m_Radius = best < 0.0f ? 0.0f : std::sqrt(best);
    return found;
}

bool KWGeoCollisionMesh::ContactQuery(const KWMatrix& m, KWSphereContactQuery* query) const
{
    const KWVector c = query->m_Centre;
    const uint8_t mode = uint8_t(query->m_Mode);
    // Unlike SphereQuery's, this limit stays fixed and the query's radius is not changed, so each
    // segment and fan triangle inside it gets its own entry, and one polygon can add several.
    const float limit = query->m_Radius * query->m_Radius;
    bool appended = false;

    bool more = true;
    if (mode & kSphereQueryPolylines) {
        more = ForEachSegment(*this, m, c, [&](const uint8_t* point, const KWVector& a, const KWVector& b, int part,
                                               const KWVector& q, float dSq) {
            if (!(dSq < limit)) return true;
            KWSphereHit* hit = query->AddEntry();
            // A null entry ends the walk; more then becomes false and the polygons are skipped,
            // but entries already added still make the result true.
            if (!hit) return false;
            FillSegment(*hit, a, b, q, part, point, 1e-7f, m);
            appended = true;
            return true;
        });
    }
    if (more && (mode & kSphereQueryPolygons)) {
        ForEachFanTriangle(*this, m, c, [&](const uint8_t* polygon, int k, const KWVector& p0, const KWVector& p1,
                                            const KWVector& p2, const KWVector& q, float dSq) {
            if (!(dSq < limit)) return true;
            KWSphereHit* hit = query->AddEntry();
            if (!hit) return false;
            FillPolygon(*hit, polygon, k, p0, p1, p2, q, m);
            appended = true;
            return true;
        });
    }
    return appended;
}

void KWGeoCollisionMesh::ComputeBounds(KWBox* box) const
{
    // Starts inverted so that the first point sets both corners, given coordinates within 1000000
    // of zero; a mesh without points leaves the box inverted.
    box->m_Min = {1000000.0f, 1000000.0f, 1000000.0f, 0.0f};
    box->m_Max = {-1000000.0f, -1000000.0f, -1000000.0f, 0.0f};
    auto widen = [&](const KWVector& p) {
        box->m_Min.x = std::fmin(box->m_Min.x, p.x);
        box->m_Min.y = std::fmin(box->m_Min.y, p.y);
        box->m_Min.z = std::fmin(box->m_Min.z, p.z);
        box->m_Max.x = std::fmax(box->m_Max.x, p.x);
        box->m_Max.y = std::fmax(box->m_Max.y, p.y);
        box->m_Max.z = std::fmax(box->m_Max.z, p.z);
    };
    if (const uint8_t* line = FirstPolyline()) {
        for (int32_t l = 0; l < m_PolylineCount; ++l) {
            const int n = line[0];
            // Starts at 0 because a polyline's header record holds a point too.
            for (int i = 0; i <= n; ++i) widen(LocalPoint(line + kRecordSize * i, 4));
            line += kRecordSize * (n + 1);
        }
    }
    if (const uint8_t* polygon = FirstPolygon()) {
        for (int32_t g = 0; g < m_PolygonCount; ++g) {
            const int n = polygon[0];
            // Starts at 1 because a polygon's header record holds its axis, not a vertex.
            for (int k = 1; k <= n; ++k) widen(LocalPoint(polygon + kRecordSize * k, 0));
            polygon += kRecordSize * (n + 1);
        }
    }
}
