#pragma once
// KWGeoNavMeshEntity (class code 0x607): a navigation mesh used in place inside a
// geometry file, its triangle queries and the A* search over its triangles. It is also
// the installed class's engine part, KWGeoNavMeshEntityBase: its operations are the
// base entity's followed by the mesh's own.
//
// File format (byte offsets; the first 84 bytes are the common entity part):
//    84 run-time: passability test    104 run-time: first owned result path
//    88 run-time: cost object         108 surface count
//   100 search parameter              112 triangle count     116 region count
//   120/124/128/132 self-relative offsets of the vertex (12 bytes), triangle (16),
//       neighbour (12) and region (8) arrays
//   136 self-relative offset of the triangle centres (12 bytes a triangle), optional
//   144 self-relative offset of the edge costs (three floats a triangle), optional
//   148 run-time: five floats (0, -1, 0, 1, 100000)
// Triangle: words 0-2 vertex indices in bits 0-19; bits 20-31 of word 0 are the
// search marks (0x100000 open, 0x200000 closed); word 3 the run-time search node.
// Neighbours: bits 0-19 of word i, 0xfffff = none; the first empty slot ends the list.
// Region: word 0 bits 0-23 count, bits 24-31 key; word 1 bits 0-19 first triangle.
//
// Link checks every array against the part: vertex indices, neighbour indices,
// regions, finite centres, finite non-negative edge costs.
#include <cstdint>

#include "Kordwell/core/KWMemory.h"
#include "Kordwell/math/KWVector.h"
#include "Kordwell/world/KWGeoEntity.h"

struct KWGeoNavMeshEntity;

// Passability test: static or engine-heap objects (the mesh keeps a 32-bit address).
class KWNavPassFilter : public KWObject {
public:
    virtual ~KWNavPassFilter() = default;
    virtual bool CanCross(KWGeoNavMeshEntity* mesh, int32_t triangle, int32_t parent, int32_t slot,
                          uint32_t param) const = 0;
};

// The three static tests.
extern const KWNavPassFilter& g_NavPassDefault;      // NotBackToParent
extern const KWNavPassFilter& g_NavPassAnyRegion;    // NotBackToParent
extern const KWNavPassFilter& g_NavPassWithinRegion; // and stays inside the triangle's region

// The cost object the search uses.
class KWNavCost : public KWObject {
public:
    virtual ~KWNavCost() = default;
    virtual float EdgeCost(const KWGeoNavMeshEntity* mesh, int32_t from, int32_t to, int32_t slot) const;
    virtual float Heuristic(const KWGeoNavMeshEntity* mesh, int32_t a, int32_t b) const;
};
extern const KWNavCost& g_NavCost;

// A triangle of a result path.
struct KWNavPathNode {
    KWNavPathNode* m_pPrev;
    KWNavPathNode* m_pNext;
    int32_t m_Triangle;
};

// A result path (engine heap).
struct KWNavPath {
    KWNavPath* m_pPrev;
    KWNavPath* m_pNext;
    KWGeoNavMeshEntity* m_pMesh;
    uint8_t m_Flags;            // bit 1: linked in the mesh's path list
    KWNavPathNode* m_pFirst;    // start .. goal
    uint32_t m_Reserved;

    static constexpr uint8_t kLinked = 0x02;
    uint32_t Count() const;
};

struct KWGeoNavMeshOps {
    KWGeoEntityOps m_Entity;
    void (*Destroy)(KWGeoNavMeshEntity* self, uint32_t flags);
    int32_t (*RayHitFirstTriangle)(KWGeoNavMeshEntity* self, const KWVector& origin, const KWVector& dir, float maxDist,
                                   int32_t region);
    int32_t (*FindTriangleUnder)(KWGeoNavMeshEntity* self, const KWVector& origin, const KWVector& dir, float maxDist,
                                 int32_t region);
    int32_t (*FindTriangleNear)(KWGeoNavMeshEntity* self, const KWVector& point, uint32_t a, int32_t start, uint32_t b,
                                int32_t depth, uint32_t param, int32_t parent);
    uint32_t (*ContainsPoint)(KWGeoNavMeshEntity* self, const KWVector& point, uint32_t a, int32_t triangle,
                              uint32_t b);
    bool (*TestPair)(KWGeoNavMeshEntity* self, uint32_t a, uint32_t b);
    // The game-side class's additions.
    bool (*CanCrossDefault)(KWGeoNavMeshEntity* self, int32_t triangle, int32_t parent, int32_t slot, uint32_t param);
    float (*EdgeCostOrOne)(KWGeoNavMeshEntity* self, int32_t from, int32_t to, int32_t slot);
    float (*HeuristicOrOne)(KWGeoNavMeshEntity* self, int32_t a, int32_t b);
};

struct KWGeoNavMeshEntity {
    KWGeoBaseEntity m_Entity;
    uint32_t m_PassFilter;    // 84 run-time
    uint32_t m_CostObject;    // 88 run-time
    uint32_t m_Unused92[2];
    uint32_t m_SearchParam;   // 100
    uint32_t m_Paths;         // 104 run-time
    uint32_t m_SurfaceCount;  // 108
    uint32_t m_TriangleCount; // 112
    uint32_t m_RegionCount;   // 116
    int32_t m_Vertices;       // 120
    int32_t m_Triangles;      // 124
    int32_t m_Neighbours;     // 128
    int32_t m_Regions;        // 132
    int32_t m_Centres;        // 136
    uint32_t m_Unused140;
    int32_t m_EdgeCosts;      // 144
    float m_RunTime[5];       // 148
    uint8_t m_Unused168[16];

    static constexpr int32_t kClassCode = 0x607;
    static constexpr uint32_t kNone = 0xFFFFF;
    static constexpr uint32_t kIndexMask = 0xFFFFF;
    static constexpr uint32_t kMarkMask = 0xFFF00000u;
    static constexpr uint32_t kOpen = 0x100000;
    static constexpr uint32_t kClosed = 0x200000;
    // A search expands at most this many nodes per triangle, then gives up.
    static constexpr uint32_t kExpansionsPerTriangle = 8;
    static const KWClassRecord s_Class;
    static const KWGeoNavMeshOps s_Ops;
    static bool Install(void* object, uint32_t space, int32_t registryIndex);

    const KWGeoNavMeshOps& Ops() const { return *static_cast<const KWGeoNavMeshOps*>(m_Entity.GetClass()->m_Ops); }

    // ----- Data access -----
    uint32_t* Triangle(int32_t t) const { return Array<uint32_t>(&m_Triangles) + 4 * size_t(t); }
    uint32_t VertexIndex(int32_t t, int k) const { return Triangle(t)[k] & kIndexMask; }
    KWVector Vertex(uint32_t v) const;
    // The triangle across neighbour slot i, or -1.
    int32_t Neighbour(int32_t t, int slot) const
    {
        const uint32_t n = Array<uint32_t>(&m_Neighbours)[3 * size_t(t) + slot] & kIndexMask;
        return n == kNone ? -1 : int32_t(n);
    }
    const uint32_t* Region(uint32_t r) const { return Array<uint32_t>(&m_Regions) + 2 * size_t(r); }
    // The region holding the triangle, or -1.
    int32_t RegionOf(int32_t t) const;
    KWVector GetTriangleCentre(int32_t t) const;
    float EdgeCost(int32_t from, int32_t to, int32_t slot) const;
    float Heuristic(int32_t a, int32_t b) const;
    static bool NotBackToParent(KWGeoNavMeshEntity* mesh, int32_t triangle, int32_t parent, int32_t slot);

    // ----- Operations -----
    void SetPassFilter(const KWNavPassFilter* filter);
    const KWNavPassFilter* PassFilter() const { return Platform::FromAddr32<const KWNavPassFilter>(m_PassFilter); }
    // A* from start to goal: a heap path (start .. goal) or null. The caller destroys it.
    KWNavPath* FindPath(int32_t start, int32_t goal);
    static void DestroyPath(KWNavPath* path);
    // Frees the paths the mesh still owns (the destructor operation).
    void Destroy(uint32_t flags) { Ops().Destroy(this, flags); }
    int32_t RayHitFirstTriangle(const KWVector& o, const KWVector& d, float maxDist, int32_t region)
    {
        return Ops().RayHitFirstTriangle(this, o, d, maxDist, region);
    }
    int32_t FindTriangleUnder(const KWVector& o, const KWVector& d, float maxDist, int32_t region)
    {
        return Ops().FindTriangleUnder(this, o, d, maxDist, region);
    }
    int32_t FindTriangleNear(const KWVector& p, uint32_t a, int32_t start, uint32_t b, int32_t depth, uint32_t param,
                             int32_t parent)
    {
        return Ops().FindTriangleNear(this, p, a, start, b, depth, param, parent);
    }
    uint32_t ContainsPoint(const KWVector& p, uint32_t a, int32_t t, uint32_t b)
    {
        return Ops().ContainsPoint(this, p, a, t, b);
    }

    // Expansions of the last search (a statistic for tests and benchmarks).
    static uint32_t s_LastExpansions;

    template <typename T>
    static T* Array(const int32_t* field)
    {
        return SelfRelative<T>(field, *field);
    }
};
static_assert(sizeof(KWGeoNavMeshEntity) == 184);

// Frees the search-node blocks kept between searches.
void ReleaseNavSearchNodes();
