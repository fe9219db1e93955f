/*
 * Navigation over a triangle mesh that is used in place: it finds the triangle at a ray or point,
 * and searches for a chain of neighbouring triangles between two of them. Linking first checks the
 * arrays and zeroes the search marks. FindPath then runs a best-first search that keeps a mark in
 * word 0 and a node address in word 3 of each triangle it touches, and takes its nodes from an
 * arena and a heap shared by every mesh. Only one search can therefore run at a time, and once
 * begun it must end through EndSearch.
 */
#include "Kordwell/world/KWGeoNavMesh.h"

#include <cmath>
#include <cstring>

#include "Kordwell/world/KWGeoClassRegistry.h"
#include "Kordwell/core/KWLog.h"
#include "Kordwell/core/KWStaticOrder.h"
#include "Kordwell/world/KWGeoFileHeader.h"

// Nodes expanded by the latest FindPath call. Popping the goal is not counted, so a search whose
// start is its goal leaves 0.
uint32_t KWGeoNavMeshEntity::s_LastExpansions = 0;

namespace {

struct Registration {
    Registration() { RegisterGeoClass(&KWGeoNavMeshEntity::Install, KWGeoNavMeshEntity::kClassCode); }
};
Registration s_Registration KW_STATIC_ORDER(KW_PRIO_ENGINE_CLASSES);

// Refuses only the neighbour the search came from. With parent -1 nothing is refused, since -1
// never equals the index of an existing neighbour.
class NotBackToParentFilter final : public KWNavPassFilter {
public:
    bool CanCross(KWGeoNavMeshEntity* mesh, int32_t t, int32_t parent, int32_t slot, uint32_t) const override
    {
        return KWGeoNavMeshEntity::NotBackToParent(mesh, t, parent, slot);
    }
};

class WithinRegionFilter final : public KWNavPassFilter {
public:
    bool CanCross(KWGeoNavMeshEntity* mesh, int32_t t, int32_t parent, int32_t slot, uint32_t) const override
    {
        if (!KWGeoNavMeshEntity::NotBackToParent(mesh, t, parent, slot)) return false;
        const int32_t r = mesh->RegionOf(t);
        if (r < 0) return false;
        const uint32_t* region = mesh->Region(uint32_t(r));
        // A region is a run of triangles: its first in the low 20 bits of word 1, its count in the
        // low 24 bits of word 0. First 100 and count 50 admit neighbours 100 to 149, and a missing
        // neighbour, -1, fails the lower bound.
        const int32_t first = int32_t(region[1] & 0xFFFFF), count = int32_t(region[0] & 0xFFFFFF);
        const int32_t n = mesh->Neighbour(t, slot);
        return n >= first && n < first + count;
    }
};

const NotBackToParentFilter s_Default;
// The same class as s_Default but an object of its own, so the two can be told apart by address;
// FindPath compares addresses to choose its inline test.
const NotBackToParentFilter s_AnyRegion;
const WithinRegionFilter s_WithinRegion;
const KWNavCost s_Cost;

// The stored centre, else the mean of the three vertices (inlined into the search).
[[gnu::always_inline]] inline KWVector CentreOf(const KWGeoNavMeshEntity* mesh, int32_t t)
{
    if (mesh->m_Centres) {
        const float* c = KWGeoNavMeshEntity::Array<float>(&mesh->m_Centres) + 3 * size_t(t);
        return {c[0], c[1], c[2], 0.0f};
    }
    const KWVector a = mesh->Vertex(mesh->VertexIndex(t, 0)), b = mesh->Vertex(mesh->VertexIndex(t, 1)),
                   c = mesh->Vertex(mesh->VertexIndex(t, 2));
    const KWVector s = a + b + c;
    return {s.x * 0.33333334f, s.y * 0.33333334f, s.z * 0.33333334f, 0.0f};
}

// The distance between two triangle centres: the default heuristic and edge cost.
inline float CentreDistance(const KWVector& a, const KWVector& b)
{
    const KWVector d = a - b;
    const float sq = Dot3(d, d);
    // The comparison is false for a NaN too, which then gives 0 instead of a key that the open
    // heap could not order.
    return sq > 0.0f ? std::sqrt(sq) : 0.0f;
}

// ----- Search nodes: blocks in the engine heap, all released when a search ends -----

struct SearchNode {
    SearchNode* m_pPrev;
    SearchNode* m_pNext;
    SearchNode* m_pParent;
    float m_F, m_G, m_H;
    int32_t m_Triangle;
    uint32_t m_Sequence;   // insertion order: ties in f go to the earlier insertion
    int32_t m_HeapIndex;   // place in the open heap, -1 when not open
    KWVector m_Centre;     // the triangle's centre, when the search computes centres
};

constexpr uint32_t kNodesPerBlock = 1024;

// Hands out nodes from fixed blocks. Growing reallocates only the array of block pointers, so node
// addresses stay valid while triangles, parents and heap slots refer to them. Node 1500, for
// instance, is entry 476 of block 1.
struct NodeArena {
    SearchNode** m_Blocks = nullptr;
    uint32_t m_BlockCount = 0;
    uint32_t m_Used = 0;

    SearchNode* Alloc()
    {
        const uint32_t block = m_Used / kNodesPerBlock;
        if (block == m_BlockCount) {
            auto** blocks = static_cast<SearchNode**>(MemRealloc(m_Blocks, (m_BlockCount + 1) * sizeof(SearchNode*)));
            if (!blocks) return nullptr;
            m_Blocks = blocks;
            m_Blocks[block] = static_cast<SearchNode*>(MemAlloc(kNodesPerBlock * sizeof(SearchNode)));
            if (!m_Blocks[block]) return nullptr;
            ++m_BlockCount;
        }
        SearchNode* n = &m_Blocks[block][m_Used % kNodesPerBlock];
        ++m_Used;
        // The costs, sequence and centre are left for the caller to set. m_Triangle must be set
        // before EndSearch runs, which indexes the mesh with it for each node handed out.
        n->m_Triangle = -1;
        n->m_pPrev = n->m_pNext = n->m_pParent = nullptr;
        n->m_HeapIndex = -1;
        return n;
    }
    SearchNode* At(uint32_t i) const { return &m_Blocks[i / kNodesPerBlock][i % kNodesPerBlock]; }
    void Release()
    {
        for (uint32_t b = 0; b < m_BlockCount; ++b) MemFree(m_Blocks[b]);
        MemFree(m_Blocks);
        m_Blocks = nullptr;
        m_BlockCount = 0;
        m_Used = 0;
    }
};

// The open set: a binary heap ordered by (f, insertion sequence), which expands nodes
// in exactly the order of a list sorted by f with equal f first in, first out. Each
// slot holds its node's key, so that ordering the heap reads no node.
struct OpenHeap {
    struct Slot {
        float m_F;
        uint32_t m_Sequence;
        SearchNode* m_Node;
    };
    Slot* m_Items = nullptr;
    uint32_t m_Count = 0;
    uint32_t m_Capacity = 0;

    // Evaluated without branches: which child wins is hard to predict.
    static bool Before(const Slot& a, const Slot& b)
    {
        return (a.m_F < b.m_F) | ((a.m_F == b.m_F) & (a.m_Sequence < b.m_Sequence));
    }
    void Place(uint32_t i, const Slot& s)
    {
        m_Items[i] = s;
        s.m_Node->m_HeapIndex = int32_t(i);
    }
    void Up(uint32_t i)
    {
        const Slot s = m_Items[i];
        while (i > 0) {
            const uint32_t p = (i - 1) / 2;
            if (!Before(s, m_Items[p])) break;
            Place(i, m_Items[p]);
            i = p;
        }
        Place(i, s);
    }
    // The children of slot i are 2i + 1 and 2i + 2, so slot 4 has 9 and 10. The child that sorts
    // first moves up; otherwise the new parent could sort after its other child.
    void Down(uint32_t i)
    {
        const Slot s = m_Items[i];
        for (;;) {
            uint32_t c = 2 * i + 1;
            if (c >= m_Count) break;
            if (c + 1 < m_Count && Before(m_Items[c + 1], m_Items[c])) ++c;
            if (!Before(m_Items[c], s)) break;
            Place(i, m_Items[c]);
            i = c;
        }
        Place(i, s);
    }
    bool Push(SearchNode* n)
    {
        if (m_Count == m_Capacity) {
            const uint32_t cap = m_Capacity ? m_Capacity * 2 : 256;
            auto* items = static_cast<Slot*>(MemRealloc(m_Items, cap * sizeof(Slot)));
            if (!items) return false;
            m_Items = items;
            m_Capacity = cap;
        }
        // The key is copied, so m_F and m_Sequence must be final before the push: a later change
        // to the node would not reorder the heap. A better route to a triangle therefore gets a
        // new node.
        m_Items[m_Count] = {n->m_F, n->m_Sequence, n};
        Up(m_Count++);
        return true;
    }
    // The heap must not be empty: slot 0 is read without a test, and FindPath checks the count
    // before it calls.
    SearchNode* PopFirst()
    {
        SearchNode* first = m_Items[0].m_Node;
        Remove(first);
        return first;
    }
    // Takes a node out from any place. It must be open, as its m_HeapIndex is used unchecked. The
    // last slot fills the gap and may belong higher or lower there, since it can come from another
    // branch, so it is moved up and then down from wherever it ended.
    void Remove(SearchNode* n)
    {
        const uint32_t i = uint32_t(n->m_HeapIndex);
        n->m_HeapIndex = -1;
        --m_Count;
        if (i == m_Count) return;
        SearchNode* moved = m_Items[m_Count].m_Node;
        Place(i, m_Items[m_Count]);
        Up(i);
        Down(uint32_t(moved->m_HeapIndex));
    }
    void Release()
    {
        MemFree(m_Items);
        m_Items = nullptr;
        m_Count = m_Capacity = 0;
    }
};

NodeArena s_Arena;
OpenHeap s_Open;

SearchNode* NodeOf(const KWGeoNavMeshEntity* mesh, int32_t t)
{
    return Platform::FromAddr32<SearchNode>(mesh->Triangle(t)[3]);
}

// Replaces just the mark bits, since the rest of word 0 is mesh data that later lookups still
// need. Overwriting word 3 makes this the current node of its triangle, which is how a replaced
// node is forgotten.
void SetOpen(KWGeoNavMeshEntity* mesh, SearchNode* n)
{
    uint32_t* tri = mesh->Triangle(n->m_Triangle);
    tri[0] = (tri[0] & ~KWGeoNavMeshEntity::kMarkMask) | KWGeoNavMeshEntity::kOpen;
    tri[3] = Platform::ToAddr32(n);
}

// Clears the marks and node words of every triangle the search touched and releases
// every node (nodes replaced during the search included).
void EndSearch(KWGeoNavMeshEntity* mesh)
{
    // Walking the arena finds the touched triangles without scanning the mesh. A triangle that had
    // several nodes is cleared more than once, which changes nothing.
    for (uint32_t i = 0; i < s_Arena.m_Used; ++i) {
        uint32_t* tri = mesh->Triangle(s_Arena.At(i)->m_Triangle);
        tri[0] &= KWGeoNavMeshEntity::kIndexMask;
        tri[3] = 0;
    }
    // Only the counts are reset: the blocks and the heap array stay allocated for the next search
    // until ReleaseNavSearchNodes.
    s_Arena.m_Used = 0;
    s_Open.m_Count = 0;
}

KWVector Lerp(const KWVector& o, const KWVector& d, float t) { return {o.x + d.x * t, o.y + d.y * t, o.z + d.z * t, 0}; }

// Plane normal of a triangle (unit length, or zero for a degenerate triangle).
KWVector UnitNormal(const KWVector& v0, const KWVector& v1, const KWVector& v2)
{
    KWVector n = Cross3(v1 - v0, v2 - v0);
    const float len = Length3(n);
    if (len > 0.0f) n = {n.x / len, n.y / len, n.z / len, 0.0f};
    return n;
}

// The point lies on the inner side of, or on, each of the three edge planes.
bool InsideEdges(const KWVector v[3], const KWVector& n, const KWVector& p)
{
    // Each `out` points away from the triangle whatever the winding, because n comes from the same
    // corner order. For corners (0,0,0), (1,0,0), (0,1,0) n is (0,0,1) and the first edge gives
    // (0,-1,0); the point (0.25,0.25,0) scores -0.25 and passes. A zero normal would let every
    // point pass, so the callers reject that beforehand.
    for (int i = 0; i < 3; ++i) {
        const KWVector& a = v[i];
        const KWVector& b = v[(i + 1) % 3];
        const KWVector out = Cross3(b - a, n);
        if (Dot3(p - a, out) > 0.0f) return false;
    }
    return true;
}

void Corners(const KWGeoNavMeshEntity* mesh, int32_t t, KWVector v[3])
{
    for (int k = 0; k < 3; ++k) v[k] = mesh->Vertex(mesh->VertexIndex(t, k));
}

// Runs `hit` over the region's triangles (all when the region index is not valid).
template <typename F>
void ForTriangles(const KWGeoNavMeshEntity* mesh, int32_t region, F&& f)
{
    int32_t first = 0, count = int32_t(mesh->m_TriangleCount);
    if (region >= 0 && uint32_t(region) < mesh->m_RegionCount) {
        const uint32_t* r = mesh->Region(uint32_t(region));
        first = int32_t(r[1] & 0xFFFFF);
        count = int32_t(r[0] & 0xFFFFFF);
    }
    for (int32_t t = first; t < first + count; ++t)
        if (!f(t)) return;
}

// The ray distance to the triangle's plane when it lies in (0, limit) and the hit
// point lies inside the triangle; -1 otherwise.
float RayTriangle(const KWGeoNavMeshEntity* mesh, int32_t t, const KWVector& o, const KWVector& d, float limit)
{
    KWVector v[3];
    Corners(mesh, t, v);
    const KWVector n = UnitNormal(v[0], v[1], v[2]);
    const float denom = Dot3(n, d);
    // Rejects a ray parallel to the plane before the division. A degenerate triangle has a zero
    // normal and is dropped here as well.
    if (std::fabs(denom) < 1e-10f) return -1.0f;
    const float dist = Dot3(n, v[0] - o) / denom;
    // Written as a negated range so that a NaN distance is rejected too. The distance counts
    // multiples of d, so it is a true length only when d has unit length.
    if (!(dist > 0.0f && dist < limit)) return -1.0f;
    return InsideEdges(v, n, Lerp(o, d, dist)) ? dist : -1.0f;
}

// ----- Operations of the table -----

void NavLink(KWGeoCommonObject* self, KWGeoFileHeader*, KWGeoTableEntry*);
void NavUnlink(KWGeoCommonObject* self, KWGeoFileHeader*, KWGeoTableEntry*)
{
    reinterpret_cast<KWGeoNavMeshEntity*>(self)->Destroy(0);
}

uint32_t NavSurfaceCount(KWGeoBaseEntity* self) { return reinterpret_cast<KWGeoNavMeshEntity*>(self)->m_SurfaceCount; }

// Frees the listed paths from the head. Each must carry kLinked, because DestroyPath moves m_Paths
// on only for such a path; without the flag the loop would meet the freed head again.
void NavDestroy(KWGeoNavMeshEntity* self, uint32_t)
{
    while (self->m_Paths) KWGeoNavMeshEntity::DestroyPath(Platform::FromAddr32<KWNavPath>(self->m_Paths));
}

int32_t NavRayHitFirst(KWGeoNavMeshEntity* self, const KWVector& o, const KWVector& d, float maxDist, int32_t region)
{
    int32_t found = -1;
    ForTriangles(self, region, [&](int32_t t) {
        if (RayTriangle(self, t, o, d, maxDist) < 0.0f) return true;
        found = t;
        return false;
    });
    return found;
}

int32_t NavFindUnder(KWGeoNavMeshEntity* self, const KWVector& o, const KWVector& d, float maxDist, int32_t region)
{
    int32_t found = -1;
    float best = maxDist;
    ForTriangles(self, region, [&](int32_t t) {
        const float dist = RayTriangle(self, t, o, d, best);
        if (dist >= 0.0f) {
            // The best distance becomes the limit for the rest, so a later triangle must be
            // strictly nearer; of two at the same distance the earlier stays.
            best = dist;
            found = t;
        }
        return true;
    });
    return found;
}

uint32_t NavContainsPoint(KWGeoNavMeshEntity* self, const KWVector& p, uint32_t, int32_t t, uint32_t)
{
    if (t < 0 || uint32_t(t) >= self->m_TriangleCount) return 0;
    KWVector v[3];
    Corners(self, t, v);
    const KWVector n = UnitNormal(v[0], v[1], v[2]);
    if (std::fabs(n.y) < 1e-10f) return 0;
    KWVector q = p;
    // Moves the point straight up or down onto the triangle's plane, so its own height does not
    // count. With normal (0.6, 0.8, 0), v[0] at the origin and p.x 4, q.y is -2.4 / 0.8 = -3. The
    // test above keeps vertical triangles from dividing by almost zero.
    q.y = v[0].y - (n.x * (p.x - v[0].x) + n.z * (p.z - v[0].z)) / n.y;
    return InsideEdges(v, n, q) ? 1 : 0;
}

// Walks outward from start, depth first, and returns the first triangle that fits. Depth 0 tests
// start alone, and each step spends one. Visited triangles are not marked, so one may be tested
// again by another way round; the depth is what ends the recursion.
int32_t NavFindNear(KWGeoNavMeshEntity* self, const KWVector& p, uint32_t a, int32_t start, uint32_t b, int32_t depth,
                    uint32_t param, int32_t parent)
{
    if (start < 0 || uint32_t(start) >= self->m_TriangleCount) return -1;
    if (self->ContainsPoint(p, a, start, b)) return start;
    if (depth < 1) return -1;
    const KWNavPassFilter* filter = self->PassFilter();
    for (int slot = 0; slot < 3; ++slot) {
        const int32_t n = self->Neighbour(start, slot);
        // Neighbour slots are taken as filled from the front, so the first empty one ends the
        // list. FindPath and the edge-cost check in CheckMesh follow the same rule.
        if (n < 0) break;
        if (!filter->CanCross(self, start, parent, slot, param)) continue;
        const int32_t r = self->FindTriangleNear(p, a, n, b, depth - 1, param, start);
        if (r != -1) return r;
    }
    return -1;
}

bool NavTestPair(KWGeoNavMeshEntity*, uint32_t, uint32_t) { return false; }

bool NavCanCrossDefault(KWGeoNavMeshEntity* self, int32_t t, int32_t parent, int32_t slot, uint32_t)
{
    return KWGeoNavMeshEntity::NotBackToParent(self, t, parent, slot);
}

float NavEdgeCostOrOne(KWGeoNavMeshEntity* self, int32_t from, int32_t to, int32_t slot)
{
    return to < 0 ? 1.0f : self->EdgeCost(from, to, slot);
}

float NavHeuristicOrOne(KWGeoNavMeshEntity* self, int32_t a, int32_t b) { return b < 0 ? 1.0f : self->Heuristic(a, b); }

// ----- Link-time checks -----

bool CheckArray(const KWDataExtent& x, const int32_t* field, size_t bytes, const char* what)
{
    if (*field == 0 || (reinterpret_cast<uintptr_t>(KWGeoNavMeshEntity::Array<uint8_t>(field)) & 3) ||
        !x.Contains(KWGeoNavMeshEntity::Array<uint8_t>(field), bytes)) {
        KWGeoLinkFailed("a navigation mesh's %s lies outside its part", what);
        return false;
    }
    return true;
}

bool CheckMesh(KWGeoNavMeshEntity* m, const KWDataExtent& x)
{
    if (!m->m_Entity.CheckCommonPart(x)) return false;
    const uint32_t tris = m->m_TriangleCount;
    if (tris >= KWGeoNavMeshEntity::kNone) {
        KWGeoLinkFailed("a navigation mesh has %u triangles", tris);
        return false;
    }
    if (tris == 0) return true;
    if (!CheckArray(x, &m->m_Triangles, size_t(tris) * 16, "triangle array")) return false;
    // The search writes the triangle words: they must stay off the file's tables.
    if (KWGeoLinkOverlapsTables(KWGeoNavMeshEntity::Array<uint8_t>(&m->m_Triangles), size_t(tris) * 16)) {
        KWGeoLinkFailed("a navigation mesh's triangle array overlaps the file's tables");
        return false;
    }
    if (!CheckArray(x, &m->m_Neighbours, size_t(tris) * 12, "neighbour array")) return false;
    // Checks room for the first vertex only; the loop below then checks each vertex that a
    // triangle names.
    if (!CheckArray(x, &m->m_Vertices, 12, "vertex array")) return false;
    const uint8_t* vertices = KWGeoNavMeshEntity::Array<uint8_t>(&m->m_Vertices);
    for (uint32_t t = 0; t < tris; ++t) {
        for (int k = 0; k < 3; ++k) {
            const uint32_t v = m->VertexIndex(int32_t(t), k);
            if (!x.Contains(vertices + size_t(v) * 12, 12)) {
                KWGeoLinkFailed("navigation triangle %u names vertex %u outside the mesh", t, v);
                return false;
            }
            const uint32_t n = KWGeoNavMeshEntity::Array<uint32_t>(&m->m_Neighbours)[3 * size_t(t) + k] &
                               KWGeoNavMeshEntity::kIndexMask;
            if (n != KWGeoNavMeshEntity::kNone && n >= tris) {
                KWGeoLinkFailed("navigation triangle %u has neighbour %u of %u triangles", t, n, tris);
                return false;
            }
        }
    }
    if (m->m_RegionCount) {
        if (m->m_RegionCount > tris ||
            !CheckArray(x, &m->m_Regions, size_t(m->m_RegionCount) * 8, "region array"))
            return m->m_RegionCount > tris ? (KWGeoLinkFailed("a navigation mesh has more regions than triangles"), false)
                                           : false;
        for (uint32_t r = 0; r < m->m_RegionCount; ++r) {
            const uint32_t* region = m->Region(r);
            // The masks keep the sum below 2^25, so it cannot wrap in 32 bits.
            if ((region[1] & 0xFFFFF) + (region[0] & 0xFFFFFF) > tris) {
                KWGeoLinkFailed("navigation region %u runs past the triangles", r);
                return false;
            }
        }
    }
    if (m->m_Centres) {
        if (!CheckArray(x, &m->m_Centres, size_t(tris) * 12, "centre array")) return false;
        const float* c = KWGeoNavMeshEntity::Array<float>(&m->m_Centres);
        for (size_t i = 0; i < size_t(tris) * 3; ++i) {
            if (!std::isfinite(c[i])) {
                KWGeoLinkFailed("navigation triangle %zu has a centre that is not a finite number", i / 3);
                return false;
            }
        }
    }
    if (m->m_EdgeCosts) {
        if (!CheckArray(x, &m->m_EdgeCosts, size_t(tris) * 12, "edge-cost array")) return false;
        const float* costs = KWGeoNavMeshEntity::Array<float>(&m->m_EdgeCosts);
        for (uint32_t t = 0; t < tris; ++t) {
            for (int k = 0; k < 3 && m->Neighbour(int32_t(t), k) >= 0; ++k) {
                const float c = costs[3 * size_t(t) + k];
                // A negative cost could make a loop of triangles cheaper with each round,
                // re-opening closed ones until the expansion bound ends the search.
                if (!std::isfinite(c) || c < 0.0f) {
                    KWGeoLinkFailed("navigation triangle %u has edge cost %g", t, double(c));
                    return false;
                }
            }
        }
    }
    return true;
}

void NavLink(KWGeoCommonObject* self, KWGeoFileHeader*, KWGeoTableEntry*)
{
    auto* m = reinterpret_cast<KWGeoNavMeshEntity*>(self);
    // Returns before any write: the loop below may touch the triangle array only once it is known
    // to lie inside the part and off the file's tables.
    if (!CheckMesh(m, GetGeoLinkObjectExtent())) return;
    // Between searches every mark and node word is 0, whatever the file stored.
    for (uint32_t t = 0; t < m->m_TriangleCount; ++t) {
        uint32_t* tri = m->Triangle(int32_t(t));
        tri[0] &= KWGeoNavMeshEntity::kIndexMask;
        tri[3] = 0;
    }
}

}  // namespace

const KWNavPassFilter& g_NavPassDefault = s_Default;
const KWNavPassFilter& g_NavPassAnyRegion = s_AnyRegion;
const KWNavPassFilter& g_NavPassWithinRegion = s_WithinRegion;
const KWNavCost& g_NavCost = s_Cost;

float KWNavCost::EdgeCost(const KWGeoNavMeshEntity* mesh, int32_t from, int32_t to, int32_t slot) const
{
    return mesh->EdgeCost(from, to, slot);
}

float KWNavCost::Heuristic(const KWGeoNavMeshEntity* mesh, int32_t a, int32_t b) const { return mesh->Heuristic(a, b); }

const KWGeoNavMeshOps KWGeoNavMeshEntity::s_Ops = {
    {
        {&NavLink, &NavUnlink, &KWGeoCommonObject::BaseDraw, &KWGeoBaseEntity::BaseGetData},
        &KWGeoBaseEntity::BaseGetVertexBuffer,
        &KWGeoBaseEntity::BaseReleaseVertexBuffer,
        &KWGeoBaseEntity::BaseQueueDeferred,
        &KWGeoBaseEntity::BaseWalk,
        &KWGeoBaseEntity::BaseDoRayCast,
        &KWGeoBaseEntity::BaseDoShadowCast,
        &KWGeoBaseEntity::BaseGatherCollisionCandidates,
        &KWGeoBaseEntity::BaseGatherCollisionCandidates,
        &NavSurfaceCount,
        &KWGeoBaseEntity::BaseGatherInstances,
        &KWGeoBaseEntity::BaseAssignIndex,
    },
    &NavDestroy,
    &NavRayHitFirst,
    &NavFindUnder,
    &NavFindNear,
    &NavContainsPoint,
    &NavTestPair,
    &NavCanCrossDefault,
    &NavEdgeCostOrOne,
    &NavHeuristicOrOne,
};
const KWClassRecord KWGeoNavMeshEntity::s_Class = {&KWGeoBaseEntity::s_Class, "KWGeoNavMeshEntity", 184, nullptr,
                                                   &KWGeoNavMeshEntity::s_Ops};

bool KWGeoNavMeshEntity::Install(void* object, uint32_t space, int32_t)
{
    if (!InstallGeoClassRecord(object, space, s_Class)) return false;
    auto* m = static_cast<KWGeoNavMeshEntity*>(object);
    m->m_PassFilter = Platform::ToAddr32(&g_NavPassDefault);
    m->m_CostObject = Platform::ToAddr32(&g_NavCost);
    m->m_Paths = 0;
    const float init[5] = {0.0f, -1.0f, 0.0f, 1.0f, 100000.0f};
    std::memcpy(m->m_RunTime, init, sizeof init);
    return true;
}

KWVector KWGeoNavMeshEntity::Vertex(uint32_t v) const
{
    const float* p = Array<float>(&m_Vertices) + 3 * size_t(v);
    return {p[0], p[1], p[2], 0.0f};
}

int32_t KWGeoNavMeshEntity::RegionOf(int32_t t) const
{
    for (uint32_t r = 0; r < m_RegionCount; ++r) {
        const uint32_t* region = Region(r);
        const int32_t first = int32_t(region[1] & 0xFFFFF), count = int32_t(region[0] & 0xFFFFFF);
        if (t >= first && t < first + count) return int32_t(r);
    }
    return -1;
}

KWVector KWGeoNavMeshEntity::GetTriangleCentre(int32_t t) const { return CentreOf(this, t); }

float KWGeoNavMeshEntity::Heuristic(int32_t a, int32_t b) const
{
    return CentreDistance(GetTriangleCentre(a), GetTriangleCentre(b));
}

float KWGeoNavMeshEntity::EdgeCost(int32_t from, int32_t to, int32_t slot) const
{
    // Stored costs are kept per neighbour slot, not per target, so slot must be the one of `from`
    // that leads to `to`. Triangle 10 with slot 2 reads entry 32.
    if (m_EdgeCosts) return Array<float>(&m_EdgeCosts)[3 * size_t(from) + size_t(slot)];
    return Heuristic(from, to);
}

bool KWGeoNavMeshEntity::NotBackToParent(KWGeoNavMeshEntity* mesh, int32_t t, int32_t parent, int32_t slot)
{
    return mesh->Neighbour(t, slot) != parent;
}

void KWGeoNavMeshEntity::SetPassFilter(const KWNavPassFilter* filter)
{
    m_PassFilter = Platform::ToAddr32(filter ? filter : &g_NavPassDefault);
}

uint32_t KWNavPath::Count() const
{
    uint32_t n = 0;
    for (const KWNavPathNode* p = m_pFirst; p; p = p->m_pNext) ++n;
    return n;
}

void KWGeoNavMeshEntity::DestroyPath(KWNavPath* path)
{
    if (!path) return;
    // A path straight from FindPath has no flags set and is freed without touching the mesh's
    // list. A linked one is taken out first; when it has no predecessor, the head in the mesh, a
    // 32-bit address, must move on.
    if (path->m_Flags & KWNavPath::kLinked) {
        KWGeoNavMeshEntity* mesh = path->m_pMesh;
        if (path->m_pPrev) path->m_pPrev->m_pNext = path->m_pNext;
        else mesh->m_Paths = path->m_pNext ? Platform::ToAddr32(path->m_pNext) : 0;
        if (path->m_pNext) path->m_pNext->m_pPrev = path->m_pPrev;
    }
    for (KWNavPathNode* n = path->m_pFirst; n;) {
        KWNavPathNode* next = n->m_pNext;
        MemFree(n);
        n = next;
    }
    MemFree(path);
}

// Returns a new path from start to goal, both included, or null for a bad index, an unreachable
// goal, a spent expansion bound or failed memory. The caller owns the path and must pass it to
// DestroyPath: it is not in the mesh's list, so NavDestroy will not reach it. A filter or cost
// object is called in mid-search and must not start another search.
KWNavPath* KWGeoNavMeshEntity::FindPath(int32_t start, int32_t goal)
{
    s_LastExpansions = 0;
    if (start < 0 || goal < 0 || uint32_t(start) >= m_TriangleCount || uint32_t(goal) >= m_TriangleCount)
        return nullptr;
    const KWNavPassFilter* filter = PassFilter();
    const KWNavCost* cost = Platform::FromAddr32<const KWNavCost>(m_CostObject);
    // Closed triangles can be re-opened even at equal cost, so a loop of zero-cost edges could go
    // round without end; this bound stops it.
    const uint32_t bound = kExpansionsPerTriangle * m_TriangleCount;
    uint32_t sequence = 0;
    // With the built-in cost object and a built-in test that only refuses the way
    // back, the search computes their results in place: the same values (each
    // centre computed once instead of once per call), without the calls.
    const bool plainCost = cost == &g_NavCost;
    const bool plainFilter = filter == &g_NavPassDefault || filter == &g_NavPassAnyRegion;
    const float* edgeCosts = m_EdgeCosts ? Array<float>(&m_EdgeCosts) : nullptr;
    const KWVector goalCentre = plainCost ? CentreOf(this, goal) : KWVector{};

    SearchNode* first = s_Arena.Alloc();
    if (!first) {
        EndSearch(this);
        return nullptr;
    }
    first->m_G = 0.0f;
    if (plainCost) {
        first->m_Centre = CentreOf(this, start);
        first->m_H = CentreDistance(first->m_Centre, goalCentre);
    } else {
        first->m_H = cost->Heuristic(this, start, goal);
    }
    first->m_F = first->m_G + first->m_H;
    first->m_Triangle = start;
    first->m_Sequence = sequence++;
    SetOpen(this, first);
    if (!s_Open.Push(first)) {
        EndSearch(this);
        return nullptr;
    }

    SearchNode* found = nullptr;
    while (!found) {
        if (s_Open.m_Count == 0 || s_LastExpansions >= bound) {
            EndSearch(this);
            return nullptr;
        }
        SearchNode* node = s_Open.PopFirst();
        uint32_t* tri = Triangle(node->m_Triangle);
        // The node has left the heap, so its open mark must go as well; a neighbour leading back
        // here would otherwise call Remove with a heap index of -1.
        tri[0] &= kIndexMask;
        // The goal is accepted when it is popped, not when it is first reached, so a cheaper way
        // to it can still replace its node while it waits.
        if (node->m_Triangle == goal) {
            found = node;
            break;
        }
        ++s_LastExpansions;
        const int32_t parent = node->m_pParent ? node->m_pParent->m_Triangle : -1;
        const int32_t here = node->m_Triangle;
        const KWVector hereCentre = plainCost ? node->m_Centre : KWVector{};
        for (int slot = 0; slot < 3; ++slot) {
            const int32_t n = Neighbour(here, slot);
            if (n < 0) break;
            if (plainFilter ? n == parent : !filter->CanCross(this, here, parent, slot, m_SearchParam)) continue;
            KWVector thereCentre{};
            float g;
            if (!plainCost) {
                g = node->m_G + cost->EdgeCost(this, here, n, slot);
            } else if (edgeCosts) {
                g = node->m_G + edgeCosts[3 * size_t(here) + size_t(slot)];
            } else {
                thereCentre = CentreOf(this, n);
                g = node->m_G + CentreDistance(hereCentre, thereCentre);
            }
            uint32_t* other = Triangle(n);
            if (other[0] & kOpen) {
                SearchNode* known = NodeOf(this, n);
                // The known node stays only when it is strictly cheaper: 4 beats a new 5, but a
                // known 5 gives way to a new 5. The replacement gets a later sequence number and
                // so queues behind open nodes of equal f.
                if (known->m_G < g) continue;
                // Replaced: it leaves the open set; its memory stays until the search ends.
                s_Open.Remove(known);
                other[0] &= ~kOpen;
            }
            if (other[0] & kClosed) {
                SearchNode* known = NodeOf(this, n);
                if (known->m_G < g) continue;
                // Re-opened: the closed node may still be a parent of live nodes, so it
                // is not freed before the search ends.
                other[0] &= ~kClosed;
            }
            SearchNode* next = s_Arena.Alloc();
            if (!next) {
                EndSearch(this);
                return nullptr;
            }
            next->m_G = g;
            if (plainCost) {
                // With stored costs the centre was not needed for g, so it is computed only here,
                // for neighbours that got past the tests above.
                if (edgeCosts) thereCentre = CentreOf(this, n);
                next->m_Centre = thereCentre;
                next->m_H = CentreDistance(thereCentre, goalCentre);
            } else {
                next->m_H = cost->Heuristic(this, n, goal);
            }
            next->m_F = g + next->m_H;
            next->m_pParent = node;
            next->m_Triangle = n;
            next->m_Sequence = sequence++;
            SetOpen(this, next);
            if (!s_Open.Push(next)) {
                EndSearch(this);
                return nullptr;
            }
        }
        // Marked closed only after its neighbours are handled. Word 3 must lead back to this node,
        // because a later route to the triangle compares its cost with the one kept there.
        tri[0] = (tri[0] & kIndexMask) | kClosed;
        tri[3] = Platform::ToAddr32(node);
    }

    auto* path = static_cast<KWNavPath*>(MemAlloc(sizeof(KWNavPath)));
    if (!path) {
        EndSearch(this);
        return nullptr;
    }
    *path = KWNavPath{nullptr, nullptr, this, 0, nullptr, 0};
    // Follows the parents from goal to start and puts each step in front, so nodes met as 7, 3, 1
    // give the list 1, 3, 7. The triangle numbers are copied, so the path does not depend on the
    // search nodes.
    for (SearchNode* n = found; n; n = n->m_pParent) {
        auto* step = static_cast<KWNavPathNode*>(MemAlloc(sizeof(KWNavPathNode)));
        if (!step) {
            // The steps made so far already hang from m_pFirst, so destroying the path frees them
            // too.
            DestroyPath(path);
            EndSearch(this);
            return nullptr;
        }
        step->m_pPrev = nullptr;
        step->m_pNext = path->m_pFirst;
        step->m_Triangle = n->m_Triangle;
        if (path->m_pFirst) path->m_pFirst->m_pPrev = step;
        path->m_pFirst = step;
    }
    EndSearch(this);
    return path;
}

// To be called between searches only. Both releases leave null pointers and zero counts, so the
// next FindPath simply allocates again.
void ReleaseNavSearchNodes()
{
    s_Arena.Release();
    s_Open.Release();
}
