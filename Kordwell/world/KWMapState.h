#pragma once
// KWMapState: the run-time state of one map instance, kept inside its map animator.
// It holds one record per zone (the marks the visibility pass leaves and residency),
// one record per object the map places (found by index or by its own hash code), the
// item slots of the map's backdrop items and the once-a-frame service of the zone
// sound slots.
#include "Kordwell/core/GrowableArray.h"
#include "Kordwell/core/HashCode.h"
#include "Kordwell/math/KWBox.h"
#include "Kordwell/math/KWMatrix.h"

#include <cstdint>

class KWGeoFile;
class KWItemAnimator;

// The run-time marks of one zone.
struct KWMapZoneState {
    KWBox m_Box{};            // the zone's box, copied from the zone data
    int16_t m_Code = -1;      // map index << 8 | zone index
    uint8_t m_Resident = 0;   // the zone's contents are switched in
    int8_t m_Visible = 0;     // > 0 seen through portals this frame (smallest depth); < 0 only through a window
    uint8_t m_Seen = 0;       // reached by a view's neighbour walk since the last full reset
    int8_t m_PortalDepth = 0; // depth at which the current view's pass entered the zone
    uint8_t m_Walked = 0;     // reached by the current view's neighbour walk
    uint8_t m_SoundActive = 0;
};

// One object placed by the map.
struct KWMapObject {
    KWMatrix m_Matrix = KWMatrix::Identity();
    KWBox m_Box{{1e6f, 1e6f, 1e6f, 0}, {-1e6f, -1e6f, -1e6f, 0}};  // empty until computed
    HashCode m_EntityCode = HashCode(-1);
    HashCode m_EntityCode2 = HashCode(-1);
    uint32_t m_HeaderValue = 0;
    HashCode m_Code = HashCode(-1);  // the object's own hash code
    uint16_t m_Flags = 0;
    uint16_t m_Values[3] = {};
    uint16_t m_Index = 0;
};

class KWMapState {
public:
    KWMapState() = default;
    // Deletes every backdrop item still in a slot.
    ~KWMapState();
    KWMapState(const KWMapState&) = delete;
    KWMapState& operator=(const KWMapState&) = delete;

    // A value with any of its top eight bits set is a hash code matched against the
    // objects' own codes (first match); anything else an index. Null when absent.
    KWMapObject* GetObject(uint32_t indexOrCode);
    KWMapZoneState* GetZone(int index)
    {
        return index >= 0 && index < m_Zones.GetCount() ? &m_Zones[index] : nullptr;
    }
    // Clears every zone's marks (visible, seen, portal depth, walked, sound-active).
    void ResetVisibility();
    // Once a frame with a sound client: retires the zone sound slots that went unused.
    // The slots are kept by the zone sounds; until they exist this counts the services.
    void UpdateSoundSlots() { ++m_SoundSlotServices; }

    KWGeoFile* m_pFile = nullptr;
    HashCode m_Code = 0;
    GrowableArray<KWMapZoneState> m_Zones{0, 4};
    GrowableArray<KWMapObject> m_Objects{0, 4};
    GrowableArray<KWItemAnimator*> m_ItemSlots{0, 4};  // backdrop items; null = empty slot
    uint32_t m_SoundSlotServices = 0;
};
