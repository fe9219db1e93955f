#pragma once
// KWGeoMap (class code 0x500): one map of a geometry file, used in place. It holds the
// map's zones with their portal lists, lights, objects and needs, the portals, the
// zone lookup tree, the map's lights, sound emitters, object placements, backdrops
// and paths. References inside it are self-relative 32-bit offsets (0 = none).
//
// Layout (bytes from the object):
//    0 class code            56 portal count         80 texture-animation count
//    4 rel lookup tree       60 rel portals         108 box minimum x, y, z
//    8 path table (count,    64 backdrop count      120 box maximum x, y, z
//      sorted count, rel)    68 rel backdrop codes  132 zone count
//   16 light count           72 placement count     136 zone records (132 bytes each)
//   20 rel lights            76 rel placements
//   40 auxiliary count       48 emitter count (int16), 52 rel emitters
//   88 rel trigger table (the game reads it)
//
// Its Link checks every count, index and offset against the part and the tables they
// name before anything is used (a malformed map rejects the file), gives the portal
// outlines their class, turns each zone's own sub-zone code into its sub-file index
// and computes the object trees' bounds.
#include <cstdint>

#include "Kordwell/core/HashCode.h"
#include "Kordwell/core/KWBitSet128.h"
#include "Kordwell/math/KWBox.h"
#include "Kordwell/math/KWMatrix.h"
#include "Kordwell/math/KWVector.h"
#include "Kordwell/world/KWGeoCommonObject.h"

struct KWGeoFileHeader;
class KWMapState;
struct KWMapZoneState;
struct KWRenderState;
struct KWGeoFace;
struct KWRayQuery;

// Zone lookup tree node: plane {a, b, c, d}; a child >= 1 is a node index, 0 or below
// a leaf holding zone -child.
struct KWGeoMapTreeNode {
    float m_Plane[4];
    int16_t m_Front;
    int16_t m_Back;
    uint8_t m_Unused[12];
};
static_assert(sizeof(KWGeoMapTreeNode) == 32);

// One entry of a zone's portal-group list; a head and its m_Extra following entries
// form a group leading to the head's target.
struct KWGeoMapPortalEntry {
    int16_t m_Zone;
    int16_t m_Target;  // -1: out of this map
    int16_t m_Portal;
    uint8_t m_Extra;
    uint8_t m_Facing;
};
static_assert(sizeof(KWGeoMapPortalEntry) == 8);

struct KWGeoMapPortal {
    int16_t m_ZoneA;
    int16_t m_ZoneB;   // -1: leads out of this map
    uint8_t m_Flags;   // bit 0: window portal
    uint8_t m_Unused5[7];
    float m_Range;     // below 1: no range limit
    int32_t m_Outline; // rel KWGeoFace, or 0
    float m_Corners[4][3];

    static constexpr uint8_t kWindow = 1;
    // The outline face, or null.
    KWGeoFace* Outline() const;
    // Mean of the outline's points, else of the corners (w 0).
    void GetCentre(KWVector* out) const;
    // Smallest distance from the point to the portal's fan of triangles; the closest
    // point is written (w 0). 2^64 when there is no triangle.
    float DistanceToPoint(const KWVector& point, KWVector* closest) const;
};
static_assert(sizeof(KWGeoMapPortal) == 68);

// An outline point (the face's 32-byte vertex).
struct KWGeoMapOutlinePoint {
    float x, y, z, w, u, v;
    uint32_t m_Unused;
    uint32_t m_Colour;  // alpha in the top byte
};
static_assert(sizeof(KWGeoMapOutlinePoint) == 32);

struct KWGeoMapLight {
    uint32_t m_Word;
    float m_Position[3];
    uint8_t m_Flags;  // bit 0: used by zone lighting
    uint8_t m_Unused17[3];
    float m_Direction[3];
    uint16_t m_Kind;  // 1 range falloff, 2 facing, 4 spot, 8 directional
    uint16_t m_ConeAngle;
    uint32_t m_Colour;
    float m_Range;
    float m_Inner;

    // The product of the enabled factors at the point (0 as soon as one is 0).
    float Evaluate(const KWVector& point, const KWVector& normal, bool useFacing) const;
};
static_assert(sizeof(KWGeoMapLight) == 48);

struct KWGeoMapEmitter {
    HashCode m_SoundId;  // -1: none
    float m_Position[3];
    uint32_t m_Flags;
    HashCode m_Code;
    uint32_t m_Unused24;
    uint8_t m_Volume;
    uint8_t m_Music[2];
    uint8_t m_Ranged;
    float m_Inner;
    float m_Outer;
    uint32_t m_Zone;
};
static_assert(sizeof(KWGeoMapEmitter) == 44);

struct KWGeoMapPlacement {
    HashCode m_Code;
    float m_Position[3];
    uint32_t m_Unused16;
    float m_Rotation[3];
    float m_Scale[3];
    uint16_t m_Flags;
    uint16_t m_Value46;
    HashCode m_Entity;
    uint16_t m_TextureFrame;
    int16_t m_TextureAnim;
    uint32_t m_OptionalParts;  // part 0: frame track
};
static_assert(sizeof(KWGeoMapPlacement) == 60);

// Frame track: key count, wrap mode, blend kind, rate, then the int16 frames.
struct KWGeoMapFrameTrack {
    int16_t m_Count;
    uint8_t m_WrapMode;
    uint8_t m_BlendKind;
    float m_Rate;
    int16_t m_Frames[1];
};

struct KWGeoMapZoneInfo {
    uint8_t m_Unused0[24];
    float m_CameraDistancePercent;  // the game camera's distance change (modifier bit 0x01)
    float m_CameraAnglePercent;     // the game camera's angle change (modifier bit 0x02)
    uint16_t m_Flags32;     // bit 0: the backdrop follows the camera; bit 2: the game runs at 30 frames a second
    uint16_t m_Flags34;     // bit 0: the zone supplies a view value
    uint16_t m_Unused36;
    uint16_t m_CameraModifiers;     // the game camera's modifier word
    uint32_t m_ViewValue;
    uint8_t m_Unused44[12];
    int32_t m_BackdropIndex;  // -1: none
    float m_BackdropHeight;
    int32_t m_TextureAnim;    // negative: none
};
static_assert(sizeof(KWGeoMapZoneInfo) == 68);

// Object tree node: child count (0: leaf), flags (bit 3 enabled), leaf entry count,
// then 28-byte child entries {rel node, bounds} or 4-byte leaf entries.
struct KWGeoMapObjectNode {
    uint8_t m_ChildCount;
    uint8_t m_Flags;
    uint16_t m_LeafCount;

    struct Child {
        int32_t m_Node;
        float m_Bounds[6];
        KWGeoMapObjectNode* Node() const { return SelfRelative<KWGeoMapObjectNode>(&m_Node, m_Node); }
    };
    struct Leaf {
        uint16_t m_Object;
        uint8_t m_Unused;
        uint8_t m_Flags;
    };
    Child* Children() { return reinterpret_cast<Child*>(this + 1); }
    Leaf* Leaves() { return reinterpret_cast<Leaf*>(this + 1); }
    static constexpr uint8_t kEnabled = 0x08;
    static constexpr int kMaxDepth = 32;
};
static_assert(sizeof(KWGeoMapObjectNode) == 4);

struct KWGeoMapObjectList {
    int32_t m_Count;
    int32_t m_Indices;  // rel uint16 object indices
    int32_t m_Tree;     // rel object tree
    const uint16_t* Indices() const { return m_Indices ? SelfRelative<const uint16_t>(&m_Indices, m_Indices) : nullptr; }
    KWGeoMapObjectNode* Tree() const { return m_Tree ? SelfRelative<KWGeoMapObjectNode>(&m_Tree, m_Tree) : nullptr; }
};

struct KWGeoMapSoundRef {
    uint8_t m_Group;
    uint8_t m_Unused;
    uint16_t m_Emitter;
};

struct KWGeoMapZone {
    HashCode m_SubZone;       // the zone's sub-zone object (code or index)
    int32_t m_Info;           // rel KWGeoMapZoneInfo
    int16_t m_LightCount;
    uint16_t m_Unused10;
    int32_t m_Lights;         // rel int16 light indices
    uint32_t m_Unused16[2];
    uint32_t m_GroupCount;
    int32_t m_Groups;         // rel KWGeoMapPortalEntry
    int32_t m_Objects;        // rel KWGeoMapObjectList
    uint32_t m_Unused36[2];
    uint32_t m_OwnSubZone;    // sub-file index n of 0x08000000 | n; 128 or more: none
    uint32_t m_Needed[4];     // needed sub-zone set
    uint32_t m_Hidden[8];     // zones not entered while the camera is here
    float m_Bounds[6];
    uint32_t m_SoundGroupMask;
    uint32_t m_SoundRefCount;
    int32_t m_SoundRefs;      // rel KWGeoMapSoundRef

    static constexpr uint32_t kNoSubZone = 128;

    KWGeoMapZoneInfo* Info() const { return m_Info ? SelfRelative<KWGeoMapZoneInfo>(&m_Info, m_Info) : nullptr; }
    const int16_t* Lights() const { return m_Lights ? SelfRelative<const int16_t>(&m_Lights, m_Lights) : nullptr; }
    KWGeoMapPortalEntry* Groups() const
    {
        return m_Groups ? SelfRelative<KWGeoMapPortalEntry>(&m_Groups, m_Groups) : nullptr;
    }
    KWGeoMapObjectList* Objects() const
    {
        return m_Objects ? SelfRelative<KWGeoMapObjectList>(&m_Objects, m_Objects) : nullptr;
    }
    const KWGeoMapSoundRef* SoundRefs() const
    {
        return m_SoundRefs ? SelfRelative<const KWGeoMapSoundRef>(&m_SoundRefs, m_SoundRefs) : nullptr;
    }
    KWBitSet128 NeededSet() const;
    KWBox Box() const;
    bool HasOwnSubZone() const { return m_OwnSubZone < kNoSubZone; }
};
static_assert(sizeof(KWGeoMapZone) == 132);

struct KWGeoMap {
    KWGeoCommonObject m_Base;
    int32_t m_Tree;
    KWHashCodeTable m_Paths;
    uint32_t m_LightCount;
    int32_t m_Lights;
    uint32_t m_Unused24[4];
    uint32_t m_AuxCount;
    uint32_t m_Unused44;
    int16_t m_EmitterCount;
    uint16_t m_Unused50;
    int32_t m_Emitters;
    uint32_t m_PortalCount;
    int32_t m_Portals;
    uint32_t m_BackdropCount;  // also the map state's item slots
    int32_t m_Backdrops;
    uint32_t m_PlacementCount;
    int32_t m_Placements;
    int32_t m_TextureAnimCount;
    uint32_t m_Unused84;
    int32_t m_TriggerTable;  // rel trigger table (read by the game), or 0
    uint32_t m_Unused92[4];
    float m_Min[3];
    float m_Max[3];
    uint32_t m_ZoneCount;
    KWGeoMapZone m_Zones[1];

    static constexpr int32_t kClassCode = 0x500;
    static constexpr uint32_t kMaxZones = 256;
    static constexpr int kNoZone = 255;  // the lookup answer outside every zone
    static const KWClassRecord s_Class;
    static const KWGeoCommonOps s_Ops;
    static bool Install(void* object, uint32_t space, int32_t registryIndex);
    // The bytes the map holds inline (its zone records included).
    uint32_t InlineSize() const { return 136 + 132 * (m_ZoneCount ? m_ZoneCount : 1); }

    // ----- Records -----
    KWGeoMapZone* GetZone(int zone) { return zone >= 0 && uint32_t(zone) < m_ZoneCount ? &m_Zones[zone] : nullptr; }
    KWGeoMapZoneInfo* GetZoneInfo(int zone)
    {
        KWGeoMapZone* z = GetZone(zone);
        return z ? z->Info() : nullptr;
    }
    KWGeoMapPortal* GetPortal(uint32_t index) const
    {
        return index < m_PortalCount ? SelfRelative<KWGeoMapPortal>(&m_Portals, m_Portals) + index : nullptr;
    }
    KWGeoMapLight* GetLight(uint32_t index) const
    {
        return index < m_LightCount ? SelfRelative<KWGeoMapLight>(&m_Lights, m_Lights) + index : nullptr;
    }
    KWGeoMapEmitter* GetEmitter(uint32_t index) const
    {
        return index < uint32_t(m_EmitterCount) ? SelfRelative<KWGeoMapEmitter>(&m_Emitters, m_Emitters) + index
                                                : nullptr;
    }
    KWGeoMapPlacement* GetPlacement(uint32_t index) const
    {
        return index < m_PlacementCount ? SelfRelative<KWGeoMapPlacement>(&m_Placements, m_Placements) + index
                                        : nullptr;
    }
    HashCode GetBackdropCode(uint32_t index) const
    {
        return index < m_BackdropCount ? SelfRelative<const HashCode>(&m_Backdrops, m_Backdrops)[index] : HashCode(-1);
    }
    const KWGeoMapTreeNode* Tree() const { return m_Tree ? SelfRelative<const KWGeoMapTreeNode>(&m_Tree, m_Tree) : nullptr; }

    // ----- Lookups -----
    void GetBounds(KWBox* out) const;
    // The zone of the lookup tree's leaf (a point on a plane goes to the front); 255
    // (kNoZone) for the leaf outside every zone and for a map without a tree.
    int GetZoneIndexAt(const KWVector& point) const;
    // The portal with the strictly smallest distance, or -1.
    int FindNearestPortal(const KWVector& point) const;
    // The 80-byte path record of an index or code, or null.
    void* FindPath(HashCode code) const;
    // out[0] = the zone at the point (none: 0 written); then the targets of its groups
    // with a portal nearer than range. Writes at most `capacity` (at least 1).
    int GatherZonesInRange(const KWVector& point, float range, int* out, int capacity) const;
    int GatherZonesNearBox(const KWBox& box, int* out, int capacity) const;
    // Average colour (w: weight) and up to `maximum` 48-byte light records (see the
    // source); returns how many records were written.
    int GatherZoneLights(KWVector* average, void* records, int maximum, const KWVector& point,
                         const KWVector& normal, int zone) const;
    // Up to 16 zones along the segment, near to far; returns the count.
    int ZonesAlongSegment(const KWVector& start, const KWVector& end, int16_t* out) const;
    // Object indices of enabled leaves along the ray's box and segment / in the sphere.
    int CollectObjectsAlongRay(KWGeoMapObjectNode* node, const KWRayQuery& query, uint32_t* out, int capacity) const;
    int CollectObjectsInSphere(KWGeoMapObjectNode* node, const KWVector& centre, float radius, uint32_t* out,
                               int capacity) const;
    // Recomputes the object tree's bounds (they only grow) and unions them into box.
    void ComputeNodeBounds(KWGeoMapObjectNode* node, KWGeoFileHeader* header, KWBox* box) const;
    // Recomputes every zone's object tree from empty boxes.
    void ComputeAllNodeBounds(KWGeoFileHeader* header) const;
    // 0 when the box is certainly outside the clip rectangle, -1 otherwise.
    static int TestBoxInRect(const float rect[6], const KWBox& box, const KWMatrix& worldToScreen);
    static KWMatrix BuildMatrixFromPlacement(const KWGeoMapPlacement& placement);
    // Key pair B and its blend from the placement's frame track (nothing without one).
    static void PickFrames(KWGeoMapPlacement& placement, float time);
    // Releases the sub-zone parts of every zone whose sub-zone object is loaded.
    void ReleaseZoneParts(KWGeoFileHeader* header) const;

    // ----- Drawing (into the current view's buckets) -----
    // The zone's fog, light set and texture frame, its sub-zone parts, then every
    // object it lists that this view has not drawn yet (detail levels, fades, the
    // zone's clip rectangle); with a current geometry header only.
    void RenderZone(KWMapState& state, KWMapZoneState& zone, const KWRenderState* renderState) const;
    // Translucent veils over the zone's portals whose outline reaches within 3 units of
    // the portal's range (needs a current drawing view).
    void RenderPortalVeils(KWMapZoneState& zone, const KWRenderState* renderState) const;
    static constexpr int kMaxVeilPoints = 29;
};
static_assert(sizeof(KWGeoMap) == 268);

// Light-set queries over a map (the light manager builds its sets through them).
#include "Kordwell/render/KWLightManager.h"
struct KWGeoMapLightZones : KWLightZoneQueries {
    explicit KWGeoMapLightZones(const KWGeoMap* map) : m_pMap(map) {}
    int ZoneIndexAt(const KWVector& point) override;
    int ZonesInRange(const KWVector& point, float range, int* out, int max) override;
    const KWGeoMap* m_pMap;
};
