#pragma once
// KWItemAnimator_Map: the animator that stands for one map instance (a map entry of a
// geometry file) in the item environment. It draws nothing and does no per-frame work
// of its own: the environment drives its zones and routes queries to it. It owns the
// map's run-time state and knows its map index, the high byte of its zone codes.
#include "Kordwell/world/KWItemAnimator.h"
#include "Kordwell/world/KWMapState.h"

struct KWGeoMap;

class KWItemAnimator_Map : public KWItemAnimator {
public:
    KWItemAnimator_Map();
    ~KWItemAnimator_Map() override;
    const KWClassRecord* GetClass() const override { return &s_Class; }
    // The environment updates and draws maps; the animator itself does neither.
    void Update() override {}
    int Render(const KWMatrix*, const KWRenderState*, uint32_t*) override { return 0; }
    // Names the map; when the file is loaded and its map table resolves the code, the
    // map registers with the item environment (which yields its map index). False when
    // the map does not resolve.
    bool Bind(KWGeoFile* file, uint32_t hashCode) override;
    // The map's world box, moved into the parent's frame; always true.
    bool GetBounds(KWBox* box, uint32_t flags) override;

    // ----- Collision slots: the zones' sub-zone meshes and the placed objects -----
    bool ContactQuery(const KWMatrix* world, KWSphereContactQuery* query, uint32_t* matrixFlags) override;
    // A hit names the map animator.
    bool SphereQuery(const KWMatrix* world, KWSphereQuery* query, uint32_t* matrixFlags) override;
    // Zones along the ray, near to far; then, unless the query's level flags have 0x800,
    // the objects of each zone's tree along the ray.
    void RayQuery(const KWMatrix* world, KWRayQuery* query, uint32_t* matrixFlags) override;
    void ShadowCastQuery(KWShadowCastQuery* query) override;
    // The zone holding the list's centre, or every zone within its radius when the list
    // asks for neighbours (query flag 2); then the first zone's objects in the sphere.
    void Collide(const KWMatrix* world, KWCollisionList* list, uint32_t* matrixFlags) override;
    static constexpr uint32_t kSkipObjects = 0x800;

    // The map object of the entry the reference names, or null while unresolved.
    KWGeoMap* GetGeoMap() const;

    static void* Create();
    static const KWClassRecord s_Class;

    KWMapState m_State;
    GrowableArray<uint32_t> m_Candidates{0, 4};  // object indices gathered by tree walks
    uint32_t m_MapIndex = 0;                       // its low byte is the zone codes' high byte
};
