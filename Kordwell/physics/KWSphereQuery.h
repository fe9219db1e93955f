#pragma once
// Nearest-surface queries around a point, answered by collision meshes.
//
// KWSphereQuery: the element nearest to Centre within Radius. After a hit Radius holds
// the hit's distance, so later meshes report only nearer surfaces. The result fields
// (KWSphereHit) are in world space; Axis is the unit segment direction (kinds 1, 3) or
// the polygon's stored normal turned by the mesh matrix (kinds 2, 4, not renormalised).
//
// KWSphereContactQuery: every element within Radius, one hit-list entry each. The
// list grows in blocks of 32 entries from the engine heap; the query owns them and
// frees them when it goes.
#include <cstdint>

#include "Kordwell/math/KWMatrix.h"
#include "Kordwell/math/KWVector.h"
#include "Kordwell/physics/KWLevelChoice.h"

class KWItem;
class KWPlacementItem;

// What the nearest element was.
enum KWSphereResultKind : int32_t {
    kSphereResultNone = 0,
    kSphereResultSegment = 1,
    kSphereResultPolygon = 2,
    kSphereResultSegmentEnd = 3,   // FeatureIndex 0 the segment's start, 1 its end
    kSphereResultPolygonEdge = 4,  // FeatureIndex 0, 1, 2: the fan triangle's edge from corner k
};

// Mode bits.
constexpr uint32_t kSphereQueryPolylines = 0x01;
constexpr uint32_t kSphereQueryPolygons = 0x02;

// The result of one element; also a contact query's hit-list entry.
struct KWSphereHit {
    int32_t m_ResultKind = kSphereResultNone;
    uint16_t m_SurfaceFlags = 0;
    int32_t m_FeatureIndex = 0;
    KWVector m_ClosestPoint{};
    KWVector m_Axis{};
    KWVector m_Point0{};  // segments: start, end and start + (0, 1, 0);
    KWVector m_Point1{};  // polygons: the fan triangle's corners
    KWVector m_Point2{};
    KWMatrix m_MeshMatrix{};
};

struct KWSphereQuery {
    KWVector m_Centre{};
    uint32_t m_Mode = 0;  // only the low byte is read
    float m_Radius = 0.0f;
    KWLevelChoice m_Levels;
    KWPlacementItem* m_HitPlacement = nullptr;
    KWSphereHit m_Hit;

    // Centre, radius and mode; Levels {0, 0x400}; no hit.
    void Init(const KWVector& centre, float radius, uint32_t mode);
    // The root item above the placement that reported the hit when it is a KWItem,
    // else null (also null when nothing was hit).
    KWItem* GetHitItem() const;
};

class KWSphereContactQuery {
public:
    static constexpr uint32_t kSlotSize = 160;
    static constexpr uint32_t kEntriesPerBlock = 32;
    static constexpr uint32_t kBlockSize = kSlotSize * (kEntriesPerBlock + 1);

    // The block's first slot: its links.
    struct BlockLinks {
        uint8_t* m_pNext;
        uint8_t* m_pPrevious;
    };

    KWVector m_Centre{};
    uint32_t m_Mode = 0;
    float m_Radius = 0.0f;
    KWLevelChoice m_Levels;

    KWSphereContactQuery() = default;
    ~KWSphereContactQuery() { Clear(); }
    KWSphereContactQuery(const KWSphereContactQuery&) = delete;
    KWSphereContactQuery& operator=(const KWSphereContactQuery&) = delete;

    // Centre, radius and mode; Levels {0, 0x400}; the hit list emptied.
    void Init(const KWVector& centre, float radius, uint32_t mode);
    // The next free entry (reset to an empty result), adding a block when the count is
    // a multiple of 32; null when the block cannot be allocated (nothing changes).
    KWSphereHit* AddEntry();
    uint32_t GetEntryCount() const { return m_EntryCount; }
    // Entry i (below the count).
    const KWSphereHit* GetEntry(uint32_t i) const;
    // Frees every block.
    void Clear();

private:
    bool AddBlock();

    uint8_t* m_pFirstBlock = nullptr;
    uint8_t* m_pLastBlock = nullptr;
    uint32_t m_EntryCount = 0;
};
static_assert(sizeof(KWSphereHit) <= KWSphereContactQuery::kSlotSize);
static_assert(sizeof(KWSphereContactQuery::BlockLinks) <= KWSphereContactQuery::kSlotSize);
