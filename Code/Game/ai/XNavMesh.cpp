/*
 * Answers path, height, point and movement queries against one placed navigation mesh. A query
 * first gets the mesh through GetEntity, or through EntityFor when it is given a triangle; this
 * also sets m_Offset, so it has to come before a point is turned into mesh space. Results go back
 * to world space at the end. Path searches set a pass filter on the mesh before WritePath copies
 * the result out. FindTriangleAt builds the region boxes at first need, while GetRegionBounds only
 * reads what was built.
 */
#include "Code/Game/ai/XNavMesh.h"

#include <cfloat>
#include <cmath>
#include <initializer_list>

#include "Code/Game/app/XCurrentLevel.h"
#include "Kordwell/core/KWTimer.h"
#include "Kordwell/math/KWRandom.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "Kordwell/world/KWGeoNavMesh.h"
#include "Kordwell/world/KWItemEnv.h"
#include "Kordwell/world/KWMapState.h"

namespace {

template <typename T>
void CopyArray(GrowableArray<T>& to, const GrowableArray<T>& from)
{
    // The count is set first so that each index the loop writes already exists in the target.
    to.SetCount(from.GetCount());
    for (int i = 0; i < from.GetCount(); ++i) to[i] = from.GetData()[i];
}

// Gives the corners in mesh space and in the triangle's own order. That order matters to the
// callers: the direction of the normals they compute follows from it.
void Corners(const KWGeoNavMeshEntity* mesh, int32_t t, KWVector v[3])
{
    for (int k = 0; k < 3; ++k) v[k] = mesh->Vertex(mesh->VertexIndex(t, k));
}

// The region's index of the key byte, or -1.
int32_t RegionIndexOfKey(const KWGeoNavMeshEntity* mesh, int32_t key)
{
    // The top byte of a region's first word is its key and the low 24 bits are its triangle count:
    // 0x05000012 is key 5 with 18 triangles. Keys are therefore 0 to 255, and a negative key
    // matches nothing. With duplicate keys the first region wins.
    for (uint32_t r = 0; r < mesh->m_RegionCount; ++r)
        if (int32_t(mesh->Region(r)[0] >> 24) == key) return int32_t(r);
    return -1;
}

// The neighbour whose vertices include both a and b, or -1.
int32_t NeighbourAcross(const KWGeoNavMeshEntity* mesh, int32_t t, uint32_t a, uint32_t b)
{
    for (int slot = 0; slot < 3; ++slot) {
        const int32_t n = mesh->Neighbour(t, slot);
        // The slots are filled from the front, so the first negative one ends the list.
        if (n < 0) break;
        int shared = 0;
        for (int k = 0; k < 3; ++k) {
            const uint32_t v = mesh->VertexIndex(n, k);
            shared += (v == a || v == b) ? 1 : 0;
        }
        // The edge is recognised by its two vertex indices and not by the slot number, so the
        // order of the slots does not have to match the order of the edges.
        if (shared >= 2) return n;
    }
    return -1;
}

}  // namespace

// The copy constructor comes through here too. The arrays are copied element by element, but
// m_pEntity is copied as a pointer: this class does not free the mesh, so both objects may refer
// to the same one.
XNavMesh& XNavMesh::operator=(const XNavMesh& o)
{
    if (this == &o) return *this;
    m_Vectors[0] = o.m_Vectors[0];
    m_Vectors[1] = o.m_Vectors[1];
    CopyArray(m_RegionBoxes, o.m_RegionBoxes);
    m_BoxesBuilt = o.m_BoxesBuilt;
    m_Id = o.m_Id;
    m_EntityIndex = o.m_EntityIndex;
    m_Offset = o.m_Offset;
    m_pEntity = o.m_pEntity;
    m_FrameStamp = o.m_FrameStamp;
    CopyArray(m_Values, o.m_Values);
    CopyArray(m_Second, o.m_Second);
    return *this;
}

KWGeoNavMeshEntity* XNavMesh::GetEntity()
{
    // Only a found entity counts as this frame's answer: a frame count that has not
    // moved since start-up equals the initial stamp, and must not stand for "none".
    if (m_pEntity && m_FrameStamp == g_Timer.m_FrameCount) return m_pEntity;
    KWGeoFile* file = GetGeoFile(GetCurrentLevelCode());
    KWGeoFileHeader* h = file ? file->GetImage() : nullptr;
    if (!h) return nullptr;
    // An index of 0 or -1 counts as not yet found, so the object is looked up again at the next
    // call. Once another index is stored, this block is skipped, and the offset stays as read here
    // even if the object moves later.
    if (m_EntityIndex == 0 || m_EntityIndex == -1) {
        KWItemEnv* env = KWItemEnv::GetInstance();
        KWMapObject* o = env ? env->FindMapObject(m_Id) : nullptr;
        if (!o) return nullptr;
        // The object's own entity index counts in its map's file, which need not be the
        // level's: the entity is found by its code in the level's entity table.
        m_EntityIndex = FindHashCodeIndex(o->m_EntityCode, &h->m_Tables[KW_GEOTABLE_ENTITY],
                                          GetGeoTableInfo(KW_GEOTABLE_ENTITY).m_EntrySize, h->MainExtent());
        m_Offset = o->GetPosition();
        m_Offset.w = 0.0f;
    }
    auto* object = m_EntityIndex >= 0 ? h->GetEntityObject(HashCode(m_EntityIndex)) : nullptr;
    // The class has to be tested before the cast below, because the code taken from the map object
    // can lead to an entity of another kind.
    if (!object || !object->IsKindOf(&KWGeoNavMeshEntity::s_Class)) return nullptr;
    m_pEntity = reinterpret_cast<KWGeoNavMeshEntity*>(object);
    m_FrameStamp = g_Timer.m_FrameCount;
    return m_pEntity;
}

// Besides checking the triangle, a non-null answer means that m_Offset has been set, so callers
// may use ToMesh and ToWorld from then on.
KWGeoNavMeshEntity* XNavMesh::EntityFor(int32_t triangle)
{
    KWGeoNavMeshEntity* mesh = GetEntity();
    return mesh && triangle >= 0 && uint32_t(triangle) < mesh->m_TriangleCount ? mesh : nullptr;
}

// Adds one box per region, even for a region without triangles, because GetRegionBounds and
// FindTriangleAt use a box's index as the region's index.
void XNavMesh::BuildRegionBounds()
{
    KWGeoNavMeshEntity* mesh = GetEntity();
    if (!mesh) return;
    // Emptied first so that a second call rebuilds the boxes and does not append to them.
    m_RegionBoxes.SetCount(0);
    for (uint32_t r = 0; r < mesh->m_RegionCount; ++r) {
        const uint32_t* region = mesh->Region(r);
        // Word 1 holds the first triangle in its low 20 bits, word 0 the count in its low 24 bits.
        // With region[0] = 0x03000010 and region[1] = 0x40 the region has key 3 and triangles 64
        // to 79.
        const int32_t first = int32_t(region[1] & 0xFFFFF), count = int32_t(region[0] & 0xFFFFFF);
        // The box starts inside out, so the first vertex replaces both corners. This relies on
        // mesh coordinates staying within a million units of the mesh's origin.
        KWBox box{{1000000, 1000000, 1000000, 0}, {-1000000, -1000000, -1000000, 0}};
        for (int32_t t = first; t < first + count; ++t) {
            KWVector v[3];
            Corners(mesh, t, v);
            for (const KWVector& p : v) box.Union({{p.x, p.y, p.z, 0}, {p.x, p.y, p.z, 0}});
        }
        // The offset is a pure shift, so moving the two corners moves the whole box. From here on
        // the boxes are in world space, which is why FindTriangleAt tests them with the world
        // point.
        box.m_Min = ToWorld(box.m_Min);
        box.m_Max = ToWorld(box.m_Max);
        m_RegionBoxes.Add(box);
    }
    m_BoxesBuilt = 1;
}

bool XNavMesh::GetRegionBounds(int32_t regionKey, KWVector* centre, float* radius) const
{
    // Being const, this cannot call GetEntity and takes the cached pointer. Each failure returns
    // before the outputs are written.
    if (!m_BoxesBuilt || !m_pEntity) return false;
    const int32_t r = RegionIndexOfKey(m_pEntity, regionKey);
    if (r < 0 || r >= m_RegionBoxes.GetCount()) return false;
    *radius = m_RegionBoxes.GetData()[r].GetBoundingSphere(centre);
    return true;
}

// Turns the linked path into an array of triangles from start to goal. The caller must have set
// the pass filter. Without a path the output array keeps its old contents; with one, the list is
// destroyed once it has been copied.
bool XNavMesh::WritePath(KWGeoNavMeshEntity* mesh, int32_t start, int32_t goal, GrowableArray<int32_t>* out)
{
    KWNavPath* path = mesh->FindPath(start, goal);
    if (!path) return false;
    out->SetCount(0);
    for (const KWNavPathNode* n = path->m_pFirst; n; n = n->m_pNext) out->Add(n->m_Triangle);
    KWGeoNavMeshEntity::DestroyPath(path);
    return true;
}

bool XNavMesh::FindPath(GrowableArray<int32_t>* out, int32_t start, int32_t goal, bool anyRegion)
{
    KWGeoNavMeshEntity* mesh = EntityFor(start);
    if (!mesh || !EntityFor(goal)) return false;
    if (anyRegion) {
        mesh->SetPassFilter(&g_NavPassAnyRegion);
    } else {
        // A search held within one region cannot join two of them, so this is refused before any
        // search is run.
        if (mesh->RegionOf(start) != mesh->RegionOf(goal)) return false;
        mesh->SetPassFilter(&g_NavPassWithinRegion);
    }
    return WritePath(mesh, start, goal, out);
}

// Samples random triangles of the region and takes the one whose centre lies farthest from the
// start's centre in a straight line, not along the path. The same triangle may be drawn twice and
// then counts twice.
bool XNavMesh::FindWanderPath(int32_t start, int32_t regionKey, uint32_t, GrowableArray<int32_t>* out,
                              bool anyRegion)
{
    KWGeoNavMeshEntity* mesh = EntityFor(start);
    if (!mesh) return false;
    const int32_t r = RegionIndexOfKey(mesh, regionKey);
    if (r < 0) return false;
    mesh->SetPassFilter(anyRegion ? &g_NavPassAnyRegion : &g_NavPassWithinRegion);
    const uint32_t* region = mesh->Region(uint32_t(r));
    const uint32_t first = region[1] & 0xFFFFF, count = region[0] & 0xFFFFFF;
    // Without this an empty region would give a remainder by zero in the draw below.
    if (count == 0) return false;
    const KWVector from = mesh->GetTriangleCentre(start);
    int32_t best = -1;
    float bestDistance = 0.0f;
    int taken = 0;
    // A region whose only triangle is the start would never give five draws: the draws
    // are bounded.
    for (int draw = 0; draw < kMaxWanderDraws && taken < kWanderCandidates; ++draw) {
        // With first = 64, count = 16 and a random number of 35 this gives 64 + 35 % 16 = 67.
        const int32_t t = int32_t(first + g_Random.Next() % count);
        if (t == start) continue;
        ++taken;
        const KWVector c = mesh->GetTriangleCentre(t);
        const float dx = c.x - from.x, dy = c.y - from.y, dz = c.z - from.z;
        const float d = dx * dx + dy * dy + dz * dz;
        // Squared distances order the same way as distances, so no root is needed. The comparison
        // is strict: equal candidates keep the earlier one, and a centre that coincides with the
        // start's is not taken.
        if (d > bestDistance) {
            bestDistance = d;
            best = t;
        }
    }
    if (best < 0) return false;
    return WritePath(mesh, start, best, out);
}

// Accepts a point in two steps: it must lie close to the triangle's plane, and then on the inner
// side of all three edges. The corner order has to give an upward normal for the height band to
// lie around the surface.
bool XNavMesh::TestPointInTriangle(const KWVector& point, int32_t triangle)
{
    KWGeoNavMeshEntity* mesh = EntityFor(triangle);
    if (!mesh) return false;
    KWVector v[3];
    Corners(mesh, triangle, v);
    KWVector n = Cross3(v[1] - v[0], v[2] - v[0]);
    const float len = Length3(n);
    // A triangle with almost no area has no usable normal, and the division below would blow up.
    if (len < 1e-10f) return false;
    n = {n.x / len, n.y / len, n.z / len, 0};
    KWVector p = ToMesh(point);
    p.y += 1.0f;
    const float above = Dot3(n, p - v[0]);
    // The point was raised by 1, so on a flat triangle the band runs from 1 below the surface to 1
    // above it: a point 0.5 above gives 1.5 and passes, one 1.2 above gives 2.2 and fails.
    if (!(above > 0.0f && above < 2.0f)) return false;
    for (int i = 0; i < 3; ++i) {
        const KWVector out = Cross3(v[(i + 1) % 3] - v[i], n);
        // The cross product points out of the triangle across this edge. A point exactly on the
        // edge gives 0 and counts as inside, so it belongs to both triangles that share the edge.
        if (Dot3(p - v[i], out) > 0.0f) return false;
    }
    return true;
}

// Tests the direct neighbours only, not the triangle itself. When the point fits more than one,
// the lowest slot wins.
int32_t XNavMesh::TestPointInNeighbours(const KWVector& point, int32_t triangle)
{
    KWGeoNavMeshEntity* mesh = EntityFor(triangle);
    if (!mesh) return -1;
    for (int slot = 0; slot < 3; ++slot) {
        const int32_t n = mesh->Neighbour(triangle, slot);
        if (n < 0) break;
        if (TestPointInTriangle(point, n)) return n;
    }
    return -1;
}

// Intersects a vertical line through the point with the triangle's plane. The plane has no border
// here, so the result also holds for points outside the triangle; TestPointInTriangle is the test
// for that.
bool XNavMesh::GetTriangleHeight(const KWVector& point, int32_t triangle, float* height)
{
    KWGeoNavMeshEntity* mesh = EntityFor(triangle);
    if (!mesh) return false;
    KWVector v[3];
    Corners(mesh, triangle, v);
    KWVector n = Cross3(v[1] - v[0], v[2] - v[0]);
    const float len = Length3(n);
    // A triangle without area keeps its zero normal and is then refused by the denominator test,
    // as is a vertical one.
    if (len > 0.0f) n = {n.x / len, n.y / len, n.z / len, 0};
    const KWVector p = ToMesh(point);
    const KWVector start{p.x, p.y + 500.0f, p.z, 0};
    const float denominator = n.y * -1000.0f;
    if (std::fabs(denominator) < 1e-10f) return false;
    // t is the fraction of a 1000 unit drop that starts 500 above the point. For a point at height
    // 10 over a flat triangle at 4 the start is 510, t = 506 / 1000 = 0.506, and the height is 510
    // - 506 = 4.
    const float t = -(Dot3(n, start) - Dot3(n, v[0])) / denominator;
    if (!(t > 0.0f && t < 1000.0f)) return false;
    *height = (p.y + 500.0f) - 1000.0f * t + m_Offset.y;
    return true;
}

KWVector XNavMesh::GetTriangleCentre(int32_t triangle)
{
    KWGeoNavMeshEntity* mesh = EntityFor(triangle);
    if (!mesh) return {0, 0, 0, 0};
    KWVector c = mesh->GetTriangleCentre(triangle);
    c.w = 0.0f;
    return ToWorld(c);
}

bool XNavMesh::GetPortalMidpoint(int32_t a, int32_t b, KWVector* out)
{
    *out = {0, 0, 0, 0};
    KWGeoNavMeshEntity* mesh = EntityFor(a);
    if (!mesh || !EntityFor(b)) return false;
    uint32_t shared[2];
    int found = 0;
    // Vertices are matched by index, not by position. The inner break counts each vertex of a
    // once, and the outer condition keeps found within the two places of shared.
    for (int i = 0; i < 3 && found < 2; ++i)
        for (int k = 0; k < 3; ++k)
            if (mesh->VertexIndex(a, i) == mesh->VertexIndex(b, k)) {
                shared[found++] = mesh->VertexIndex(a, i);
                break;
            }
    if (found < 2) return false;
    const KWVector p = mesh->Vertex(shared[0]), q = mesh->Vertex(shared[1]);
    *out = ToWorld({(p.x + q.x) * 0.5f, (p.y + q.y) * 0.5f, (p.z + q.z) * 0.5f, 0});
    return true;
}

// Goes from the triangle to its region's index and from there to the key byte, which is the value
// that GetRegionBounds and FindWanderPath expect.
int32_t XNavMesh::GetRegionOfTriangle(int32_t triangle)
{
    KWGeoNavMeshEntity* mesh = EntityFor(triangle);
    if (!mesh) return -1;
    const int32_t r = mesh->RegionOf(triangle);
    return r < 0 ? -1 : int32_t(mesh->Region(uint32_t(r))[0] >> 24);
}

// A move that starts on a corner of its triangle and heads away from the triangle meets
// both edges at that corner at its very start and no edge ahead, so it would read as
// arrived. It leaves through the corner: the edge at the corner that the move's direction
// lies beyond (the side away from the triangle's third corner), one leading on to a
// triangle other than the one just left where there is such. -1 when the move does not
// start on a corner or heads into the triangle (the target lies in it).
static int32_t VertexExitEdge(const KWGeoNavMeshEntity* mesh, int32_t t, int32_t previous, const KWVector& current,
                              const KWVector& target)
{
    constexpr float kOnCorner = 1e-5f;
    const float dx = target.x - current.x, dz = target.z - current.z;
    int corner = -1;
    for (int i = 0; i < 3; ++i) {
        const KWVector v = mesh->Vertex(mesh->VertexIndex(t, i));
        if (std::fabs(v.x - current.x) <= kOnCorner && std::fabs(v.z - current.z) <= kOnCorner) corner = i;
    }
    if (corner < 0 || (dx == 0.0f && dz == 0.0f)) return -1;
    const KWVector c = mesh->Vertex(mesh->VertexIndex(t, corner));
    int32_t fallback = -1;
    // The two edges at the corner: e = corner (corner -> next) and e = corner - 1 (prev -> corner).
    for (int e : {corner, (corner + 2) % 3}) {
        const uint32_t ia = mesh->VertexIndex(t, e), ib = mesh->VertexIndex(t, (e + 1) % 3);
        const KWVector far = mesh->Vertex(ia == mesh->VertexIndex(t, corner) ? ib : ia);
        const KWVector third = mesh->Vertex(mesh->VertexIndex(t, (e + 2) % 3));
        const float wx = far.x - c.x, wz = far.z - c.z;
        // Both values are signed sides of the line from the corner to far. With the corner at (0,
        // 0), far at (1, 0) and third at (0, 1), inner is 1; a direction of (0.5, -1) gives side =
        // -1, so the product is negative and the move leaves across this edge.
        const float side = wx * dz - wz * dx, inner = wx * (third.z - c.z) - wz * (third.x - c.x);
        if (!(side * inner < 0.0f)) continue;  // the direction is not beyond this edge
        const int32_t next = NeighbourAcross(mesh, t, ia, ib);
        if (next >= 0 && next != previous) return e;
        // Kept in case neither edge leads on. TraceMove then finds no neighbour, or the triangle
        // it came from, and stops at the corner.
        if (fallback < 0) fallback = e;
    }
    return fallback;
}

// Walks in x and z only, from triangle to triangle; the height of a crossing is interpolated along
// the crossed edge. When from and to coincide, no edge is crossed and the move has arrived at
// once.
bool XNavMesh::TraceMove(const KWVector& from, const KWVector& to, KWVector* out, int32_t triangle, KWVector* edge,
                         bool anyRegion)
{
    KWGeoNavMeshEntity* mesh = EntityFor(triangle);
    if (!mesh) {
        *out = {0, 0, 0, 0};
        return false;
    }
    KWVector current = ToMesh(from);
    const KWVector target = ToMesh(to);
    int32_t t = triangle, previous = -1;
    // Each step enters another triangle: a walk longer than the mesh is a loop.
    for (uint32_t step = 0; step < mesh->m_TriangleCount; ++step) {
        const float sx = target.x - current.x, sz = target.z - current.z;
        int bestEdge = -1;
        float bestDistance = -1.0f;
        KWVector crossing{};
        for (int e = 0; e < 3; ++e) {
            const uint32_t ia = mesh->VertexIndex(t, e), ib = mesh->VertexIndex(t, (e + 1) % 3);
            // The edge the walk came in by is left out, since the current point lies on it and
            // could cross it again.
            if (previous >= 0 && NeighbourAcross(mesh, t, ia, ib) == previous) continue;
            const KWVector a = mesh->Vertex(ia), b = mesh->Vertex(ib);
            const float ex = b.x - a.x, ez = b.z - a.z;
            const float den = sx * ez - sz * ex;
            if (std::fabs(den) < 1e-12f) continue;
            const float ax = a.x - current.x, az = a.z - current.z;
            // Solves current + s * move = a + u * edge. For a move of (4, 0) from the origin and
            // an edge from (1, -1) to (1, 1), den is 8, s = 2 / 8 = 0.25 and u = 4 / 8 = 0.5,
            // which is the point (1, 0).
            const float s = (ax * ez - az * ex) / den;  // along the move
            const float u = (ax * sz - az * sx) / den;  // along the edge
            if (s <= 1e-6f || s > 1.0f || u < 0.0f || u > 1.0f) continue;
            const float distance = std::sqrt(s * sx * s * sx + s * sz * s * sz);
            // Where the line meets two edges, as with a start just outside the triangle, the
            // farther crossing is the way out.
            if (distance > bestDistance) {
                bestDistance = distance;
                bestEdge = e;
                crossing = {a.x + u * ex, a.y + u * (b.y - a.y), a.z + u * ez, 0};
            }
        }
        if (bestEdge < 0) {
            bestEdge = VertexExitEdge(mesh, t, previous, current, target);
            if (bestEdge < 0) {
                *out = to;
                return true;
            }
            // Leaving through a corner covers no distance: only the triangle changes.
            crossing = current;
        }
        const uint32_t ia = mesh->VertexIndex(t, bestEdge), ib = mesh->VertexIndex(t, (bestEdge + 1) % 3);
        if (edge) *edge = mesh->Vertex(ib) - mesh->Vertex(ia);
        const int32_t next = NeighbourAcross(mesh, t, ia, ib);
        // The walk stops at the mesh's border, when it would turn straight back, and at a region's
        // border unless any region is allowed.
        if (next < 0 || next == previous || (!anyRegion && mesh->RegionOf(next) != mesh->RegionOf(t))) {
            *out = ToWorld(crossing);
            return false;
        }
        previous = t;
        t = next;
        current = crossing;
    }
    *out = ToWorld(current);
    return false;
}

int32_t XNavMesh::FindTriangleAt(const KWVector& point)
{
    KWGeoNavMeshEntity* mesh = GetEntity();
    if (!mesh) return -1;
    if (!m_BoxesBuilt) BuildRegionBounds();
    KWVector origin = ToMesh(point);
    // Raised by 1 so that a point on the surface, or slightly under it, still has the surface
    // below it for the downward search.
    origin.y += 1.0f;
    for (int r = 0; r < m_RegionBoxes.GetCount(); ++r) {
        // The box is a cheap filter before the search in the region. Regions are tried in order
        // and the first hit is returned.
        if (!m_RegionBoxes[r].ContainsPointWithMargin(point, 0.5f)) continue;
        const int32_t t = mesh->FindTriangleUnder(origin, {0, -1, 0, 0}, 1000000.0f, r);
        if (t >= 0) return t;
    }
    return -1;
}
