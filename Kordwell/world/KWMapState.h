#pragma once
// KWMapState: the run-time state of one map instance, kept inside its map animator.
// It holds one record per zone (the marks the visibility passes leave, residency, the
// clip rectangle a view sees it through), one record per object the map places (found
// by index or by its own hash code), the per-view drawn-object bits, the
// texture-animation values, the item slots of the map's backdrop items, the auxiliary
// records, the active hidden-zone set and the zone sound slots.
#include "Kordwell/core/GrowableArray.h"
#include "Kordwell/core/HashCode.h"
#include "Kordwell/core/KWBitSet128.h"
#include "Kordwell/core/KWList.h"
#include "Kordwell/math/KWBox.h"
#include "Kordwell/math/KWMatrix.h"
#include "Kordwell/sound/KWSoundVoice.h"
#include "Kordwell/world/KWEntityDetail.h"

#include <cstdint>

class KWGeoFile;
class KWItemAnimator;
struct KWGeoFileHeader;
struct KWGeoMap;
struct KWGeoMapEmitter;
struct KWGeoMapZone;
struct KWGeoMapPortal;

// The run-time marks of one zone. A record sits in at most one list at a time (the
// environment's zone queue or a parent zone's child list) while a view's passes run.
struct KWMapZoneState {
    KWListNode m_Node;                // first: a node maps back to its record
    KWList* m_pList = nullptr;        // the list holding the node, or null
    KWList m_Children;                // zones reached through this one, front to back
    // Fog values copied into the fog state when the zone is drawn (off: no zone data
    // fills them).
    float m_FogStart = 0, m_FogEnd = 0, m_FogFar = 0, m_FogNear = 0;
    uint32_t m_FogColour = 0;
    uint8_t m_FogOn = 0;
    uint32_t m_CacheCount = 0;                   // sub-zone draw instances (one array per part)
    PCEntityCacheArray* m_pCaches = nullptr;
    KWBitSet128 m_LoadedParts;                   // parts of the sub-zone object requested
    int16_t m_Code = -1;       // map index << 8 | zone index
    uint8_t m_Resident = 0;    // the zone's contents are switched in
    int8_t m_Visible = 0;      // > 0 seen through portals (smallest depth); < 0 only through a window
    uint8_t m_Seen = 0;        // reached by a view's neighbour walk since the last full reset
    int8_t m_PortalDepth = 0;  // depth at which the current view's pass entered the zone
    uint8_t m_Walked = 0;      // reached by the current view's neighbour walk
    float m_Clip[6] = {};      // screen rectangle {x0, y0, x1, y1} and depth range {zmin, zmax}
    KWBox m_Box{};             // the zone bounds
    uint32_t m_Shut = 0;       // 1 while a door closes the zone off (the game's door writes it)

    static KWMapZoneState* FromNode(KWListNode* n) { return reinterpret_cast<KWMapZoneState*>(n); }
    // Leaves the list holding it (if any).
    void Unlink();
    // Appends to (inserts into) a list, leaving its previous one first.
    void AppendTo(KWList* list);
    void InsertBefore(KWList* list, KWMapZoneState* member);
};

// One object placed by the map.
struct KWMapObject {
    KWMatrix m_Matrix = KWMatrix::Identity();  // its fourth row is the position
    KWBox m_Box{{1e6f, 1e6f, 1e6f, 0}, {-1e6f, -1e6f, -1e6f, 0}};  // empty until computed
    float m_Radius = 0.0f;           // the box's bounding-sphere radius; 0 while empty
    uint16_t m_Flags = 0;            // placement +44; 0x10 always drawn, 0x20 animated
    int16_t m_HomeZone = -1;         // the zone holding its position
    int32_t m_NavIndex = -1;         // its entity's entity-table index
    HashCode m_EntityCode = HashCode(-1);
    HashCode m_EntityCode2 = HashCode(-1);
    HashCode m_Code = HashCode(-1);  // its own id (placement +0)
    uint16_t m_TextureFrame = 0;     // placement +52
    int16_t m_TextureAnim = -1;      // placement +54; negative: none
    uint16_t m_Value46 = 0;
    uint16_t m_Index = 0;
    KWEntityVertexBuffers m_Buffers;  // holder n draws level n

    KWVector GetPosition() const { return m_Matrix.GetRow(3); }
    // The entity's box under the object's matrix (empty without the entity).
    void ComputeBounds(KWGeoFileHeader* header);
    // Creates the drawing caches (vertex-buffer holders) for its entity.
    bool CreateCaches(KWGeoFileHeader* header);

    static constexpr uint16_t kAlwaysDraw = 0x10;
    static constexpr uint16_t kAnimated = 0x20;
};

// One of a map's eight zone sound slots: the voice of one zone emitter, where it plays
// and when a zone walk last refreshed it.
struct KWMapSoundSlot {
    static constexpr uint8_t kFree = 0, kPlaying = 2, kStopping = 3;
    KWVoiceList m_Voices;
    KWVector m_Position{0, 0, 0, 0};  // smoothed
    int16_t m_Zone = -1;              // the zone code that owns it
    int32_t m_RefreshFrame = 0;
    int32_t m_Flag = 0;               // the caller's flag value
    uint32_t m_GroupBit = 0;
    uint8_t m_State = kFree;
    HashCode m_Code = 0;
};

// An object an auxiliary record owns; whoever fills the record derives from it.
struct KWMapAuxObject : KWObject {
    virtual ~KWMapAuxObject() = default;
};

// One auxiliary record of a map: up to three heap blocks it owns, the first an array of
// owned objects. The map state creates the records empty and frees what they hold;
// filling and reading them is their users' business.
struct KWMapAuxRecord {
    KWMapAuxObject** m_pObjects;  // MemAlloc'd array of m_ObjectCount owned objects
    int32_t m_ObjectCount;
    void* m_pBlocks[2];            // MemAlloc'd, or null

    // Deletes the objects and frees the three blocks; the record is empty again.
    void Free();
};

class KWMapState {
public:
    KWMapState() = default;
    // Deletes every backdrop item still in a slot and frees the caches.
    ~KWMapState();
    KWMapState(const KWMapState&) = delete;
    KWMapState& operator=(const KWMapState&) = delete;

    // Builds the state from the map: zones (codes from the map index), objects, value
    // array, item slots; then every mark is reset.
    void InitState(KWGeoFileHeader* header, KWGeoMap* map, uint32_t mapIndex);

    // A value with any of its top eight bits set is a hash code matched against the
    // objects' own codes (first match); anything else an index. Null when absent.
    KWMapObject* GetObject(uint32_t indexOrCode);
    KWMapZoneState* GetZone(int index)
    {
        return index >= 0 && index < m_Zones.GetCount() ? &m_Zones[index] : nullptr;
    }

    // ----- Marks -----
    // Every zone's marks cleared (visible, seen, depth, walked, lists), the hidden set
    // emptied and the drawn bits cleared.
    void ResetAllZoneMarks();
    // The same, keeping the visible marks and the seen bytes.
    void ResetPassDepths();
    // Folds each zone's portal depth into its visible mark; a walked zone is seen.
    void MergeZoneDepths();
    bool IsZoneHidden(int zone) const { return zone >= 0 && zone < 256 && (m_Hidden[zone / 32] >> (zone % 32) & 1); }
    // Forced: ORed in, state 2. Otherwise state 0 ORs (-> 1), 1 ANDs, 2 ignores.
    void MergeHiddenZones(const uint32_t set[8], bool forced);
    bool IsDrawn(int object) const { return m_DrawnBits[object / 32] >> (object % 32) & 1; }
    void SetDrawn(int object) { m_DrawnBits[object / 32] |= 1u << (object % 32); }

    // ----- Residency -----
    // Switches a zone in (true when it changed): caches sized by its sub-zone object's
    // part count; the bounds of the objects it lists recomputed.
    bool LoadZone(KWGeoFileHeader* header, const KWGeoMapZone& zone, int index);
    // Switches out every resident zone whose own sub-file is unloading or not loaded,
    // flagging its backdrop item for removal and releasing its objects' buffers; true
    // when one was switched out.
    bool UnloadZones(KWGeoFileHeader* header, KWGeoMap* map);

    // ----- Sounds -----
    // The zone's emitters of the groups in the mask play in the sound slots: at the
    // listener, or, given the portal the walk reached the zone through, at the portal's
    // point nearest to the listener when that lies within the emitter's outer distance.
    // The slot records the zone code, the flag, the frame and the group bit.
    void UpdateZoneSounds(KWGeoMap* map, const KWGeoMapPortal* portal, int16_t code, uint32_t mask, int flag);
    // The point emitters of the zone's references: voices whose emitter is inactive or
    // out of range are marked to stop; active emitters in range without a voice start.
    void UpdatePointSounds(KWGeoMap* map, const KWMapZoneState* zone);
    // Playing slots of the groups in the mask are refreshed one frame earlier.
    void AgeSoundSlots(uint32_t mask);
    // Once a frame with a sound client: marked point voices stop; slots not refreshed
    // since the previous frame stop on the next call.
    void UpdateSoundSlots();
    // Stops every voice of the slots and the point emitters.
    void ReleaseSounds();
    static constexpr int kSoundSlots = 8;

    KWGeoFile* m_pFile = nullptr;
    HashCode m_Code = 0;
    GrowableArray<KWMapZoneState> m_Zones{0, 4};
    GrowableArray<KWMapObject> m_Objects{0, 4};
    GrowableArray<uint32_t> m_DrawnBits{0, 4};         // one bit per object, cleared per view
    GrowableArray<float> m_Values{0, 4};               // texture-animation values
    GrowableArray<KWItemAnimator*> m_ItemSlots{0, 4};  // backdrop items; null = empty slot
    GrowableArray<KWMapAuxRecord> m_AuxRecords{0, 4};  // one per auxiliary entry of the map
    uint32_t m_Hidden[8] = {};
    uint8_t m_HiddenState = 0;                          // 0 empty, 1 merged, 2 forced
    KWMapSoundSlot m_SoundSlots[kSoundSlots];
    KWVoiceList m_PointVoices;

private:
    void FreeAuxRecords();
    bool PlayZoneSound(const KWGeoMapEmitter& emitter, KWMapSoundSlot& slot, const KWVector& position, bool distance);
    void ResetMarks(bool keepVisible);
    void FreeCaches(KWMapZoneState& z);
};
