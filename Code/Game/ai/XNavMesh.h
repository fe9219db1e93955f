#pragma once
// XNavMesh: one entry of the level's navigation table. It stands for a navigation mesh
// placed by a map object (found by the object's id), whose position is the mesh's
// world offset: mesh space = world space minus the offset. It finds its mesh entity
// lazily in the current level's geometry file (checked again once a frame), builds
// world boxes of the mesh's regions and answers the AI's path, point, height and
// movement queries in world space. Every query answers its failure value (false, -1
// or a zero vector) without an entity or for a triangle outside the mesh.
#include <cstdint>

#include "Kordwell/core/GrowableArray.h"
#include "Kordwell/core/HashCode.h"
#include "Kordwell/math/KWBox.h"
#include "Kordwell/math/KWVector.h"

struct KWGeoNavMeshEntity;

class XNavMesh {
public:
    XNavMesh() = default;
    XNavMesh(const XNavMesh& other) { *this = other; }
    XNavMesh& operator=(const XNavMesh& other);
    ~XNavMesh() = default;

    KWGeoNavMeshEntity* GetEntity();
    void BuildRegionBounds();
    // The bounding sphere of the region's world box; false until the boxes are built or
    // when no region has the key.
    bool GetRegionBounds(int32_t regionKey, KWVector* centre, float* radius) const;
    bool FindPath(GrowableArray<int32_t>* out, int32_t start, int32_t goal, bool anyRegion);
    // A path to the farthest of five random triangles of the region (draws equal to the
    // start are discarded; at most kMaxWanderDraws draws are made).
    bool FindWanderPath(int32_t start, int32_t regionKey, uint32_t ignored, GrowableArray<int32_t>* out,
                        bool anyRegion);
    bool TestPointInTriangle(const KWVector& point, int32_t triangle);
    int32_t TestPointInNeighbours(const KWVector& point, int32_t triangle);
    bool GetTriangleHeight(const KWVector& point, int32_t triangle, float* height);
    KWVector GetTriangleCentre(int32_t triangle);
    // The midpoint of the two first vertices the triangles share; false (zero vector)
    // when they share fewer than two.
    bool GetPortalMidpoint(int32_t a, int32_t b, KWVector* out);
    int32_t GetRegionOfTriangle(int32_t triangle);
    // Walks the segment across the mesh from the triangle; true when the target lies in
    // the mesh (out = target), false at the first edge without a way on (out = the
    // crossing) or after as many steps as the mesh has triangles (out = the current
    // point). The crossed edge's direction goes to edge when given.
    bool TraceMove(const KWVector& from, const KWVector& to, KWVector* out, int32_t triangle, KWVector* edge,
                   bool anyRegion);
    int32_t FindTriangleAt(const KWVector& point);

    static constexpr int kWanderCandidates = 5;
    static constexpr int kMaxWanderDraws = 64;

    KWVector m_Vectors[2]{};
    GrowableArray<KWBox> m_RegionBoxes{0, 16};
    uint32_t m_BoxesBuilt = 0;
    HashCode m_Id = HashCode(-1);
    int32_t m_EntityIndex = -1;
    KWVector m_Offset{0, 0, 0, 0};
    KWGeoNavMeshEntity* m_pEntity = nullptr;
    int32_t m_FrameStamp = -1;
    GrowableArray<uint32_t> m_Values{0, 4};
    GrowableArray<uint32_t> m_Second{0, 4};

private:
    // The entity when the triangle lies in it, else null.
    KWGeoNavMeshEntity* EntityFor(int32_t triangle);
    KWVector ToMesh(const KWVector& p) const { return {p.x - m_Offset.x, p.y - m_Offset.y, p.z - m_Offset.z, p.w}; }
    KWVector ToWorld(const KWVector& p) const { return {p.x + m_Offset.x, p.y + m_Offset.y, p.z + m_Offset.z, p.w}; }
    bool WritePath(KWGeoNavMeshEntity* mesh, int32_t start, int32_t goal, GrowableArray<int32_t>* out);
};
