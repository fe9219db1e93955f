#pragma once
// XPath: a path of the level, a wrapper around one 80-byte path record of a map's path
// table. The object copies no points: it finds the record by id through the item
// environment's map lookup and keeps the answer only while the environment's maps are
// unchanged (its map generation), so a path answers null, -1 or false once its map is
// gone, and a search over many paths does not pay a table search per point read. It keeps the record's edges (segments) and widened bounds, and answers
// positions, directions, walks by distance, projections and nearest points. The kinds
// (XPath_Linear, XPath_Network, XPath_Spline) refine the controller-facing operations.
#include "Kordwell/core/GrowableArray.h"
#include "Kordwell/core/HashCode.h"
#include "Kordwell/math/KWVector.h"
#include "Kordwell/world/KWPath.h"

#include <cstdint>

class XSpline;

// A point of a path record (40 bytes).
struct XPathPoint {
    float x, y, z;
    float radius;      // 0 or less: 1 unit where a radius is tested
    float height;
    uint16_t dataKind;  // 0 none; 4, 8, 9 act on path controllers
    uint16_t dataValue;
    uint8_t dataMask;
    uint8_t dataRest[3];
    uint32_t flags;
    uint32_t unused[2];
};
static_assert(sizeof(XPathPoint) == 40);

// A path record of a map's path table (80 bytes, read in place; the map's link check
// keeps its points and links inside the map's part).
struct XPathRecord {
    static constexpr uint32_t kLooped = 0x40000000u, kSpline = 0x20000000u;
    static constexpr uint16_t kNetwork = 1;
    HashCode id;  // -1: empty record
    uint32_t unused4[3];
    uint32_t flags;
    uint32_t unused20[2];
    uint32_t kind;
    KWVector boundsMin, boundsMax;
    uint16_t linkCount;
    uint16_t unused66;
    int32_t linkOffset;   // self-relative, 28-byte link records
    uint32_t pointCount;  // 16-bit count, the upper half 0
    int32_t pointOffset;  // self-relative

    uint16_t Kind16() const { return uint16_t(kind & 0xFFFF); }
    const XPathPoint* Points() const
    {
        return pointOffset ? SelfRelative<const XPathPoint>(&pointOffset, pointOffset) : nullptr;
    }
    // The two point indices link i joins.
    const uint16_t* Link(int32_t i) const
    {
        return linkOffset ? SelfRelative<const uint16_t>(&linkOffset, linkOffset + int64_t(i) * 28) : nullptr;
    }
};
static_assert(sizeof(XPathRecord) == 80);

struct XPathSegment {
    int16_t from, to, spare;
};
static_assert(sizeof(XPathSegment) == 6);

class XPath : public KWPath {
public:
    XPath() = default;
    ~XPath() override;
    XPath(const XPath&) = delete;
    XPath& operator=(const XPath&) = delete;
    const KWClassRecord* GetClass() const override { return &s_Class; }

    // The record found by id, then the set-up; false when the record is absent.
    bool InitFromEntity(HashCode pathId);
    // The manager's set-up of a record it holds: the base set-up, then the kind's when
    // that succeeded; true without the kind's when the base fails (a record without
    // points is kept).
    bool SetUpFromRecord(const XPathRecord* record);

    // Slot 3: the kind's set-up.
    virtual bool SetUp(const XPathRecord* record)
    {
        (void)record;
        return true;
    }
    // Slot 4: the distance from the position to the path (-1 without record or points),
    // the nearest point on it and its parameter.
    virtual float Project(const KWVector& position, KWVector* outPoint, float* outParameter);
    virtual bool IsValidIndex(int32_t i);
    virtual int32_t GetLastIndex();
    // Point i's record, null when the index is not valid.
    virtual const XPathPoint* GetPoint(int32_t i);
    virtual XSpline* GetSpline() { return nullptr; }
    // The position `distance` along from the parameter (the parameter is not changed).
    virtual void MoveAlong(KWVector* out, const KWVector& position, float parameter, float distance);
    // a - b (w from a), or (0, 0, 0, 1) without b.
    virtual void GetDirection(KWVector* out, const KWVector* a, const KWVector* b, float parameter, bool forward);
    virtual bool IsArrived(const KWVector& offset, float* outDistanceSq, int32_t previous, int32_t target,
                           float parameter, bool threeD);
    virtual void LatchPassed(uint8_t* state, uint8_t* latch, float value);
    virtual KWVector GetStep(const KWVector& position, const KWVector& heading, float speed, int32_t count,
                             bool reversing, float* parameter);
    virtual bool IsOvershoot(const KWVector& step, float limit);
    // Takes a point index (and the parameter with it) to the same place on the path where
    // the walk in the given direction continues; nothing on most kinds.
    virtual void WrapTarget(int32_t* index, float* parameter, bool reversing);
    virtual int32_t GetSize();
    virtual void Reserved17() {}
    // Slot 18: the kind's per-point tables.
    virtual bool AllocatePointTables(int32_t count);
    virtual void Reserved19() {}
    // Slot 20: the edges: (i, i + 1) for consecutive points.
    virtual void BuildSegments(const XPathRecord* record);

    const XPathRecord* GetEntity() const;
    int32_t GetPointCount() const;
    // Point i of the record for 0 <= i < count, else null (no kind's wrapping).
    const XPathPoint* GetPointRecord(int32_t i) const;
    // Points first .. first + count - 1 of the record (contiguous) when count is at least
    // 1 and all of them are valid, else null: one record lookup for several points.
    const XPathPoint* GetPointRecords(int32_t first, int32_t count) const;
    bool GetPointData(int32_t i, uint8_t out[8]) const;
    bool GetPointFlags(int32_t i, uint32_t* out) const;
    // Within half the point's radius (1 unit for a radius of 0 or less).
    bool IsWithinPointRadius(const KWVector& position, int32_t i) const;
    int32_t FindNearestPointIndex(const KWVector& position) const;
    // The distance to the nearest point (the index, -1 when none qualified); a non-zero
    // tag admits only points whose flags word equals it. -1 without record or points.
    float FindNearestPoint(const KWVector& position, int32_t* outIndex, uint32_t tag) const;
    // Points are interpolated linearly; a parameter below 0 reads as 0, one at or past
    // the last point gives the last point. w = 0.
    KWVector GetPositionAt(float t) const;
    KWVector GetDirectionAt(float t) const;
    // The parameter d along from t (backward for negative d); see XPath.cpp.
    float AdvanceByDistance(float t, float d) const;
    // Every segment end joined to the point (both directions), in segment order.
    void ListLinkedPoints(int32_t point, GrowableArray<int16_t>* out) const;

    HashCode GetId() const { return m_PathId; }
    bool IsLooped() const { return m_Looped != 0; }
    uint32_t GetFlags() const { return m_Flags; }
    bool HasRadii() const { return m_HasRadii != 0; }
    const KWVector& GetBoundsMin() const { return m_Bounds[0]; }
    const KWVector& GetBoundsMax() const { return m_Bounds[1]; }
    const GrowableArray<XPathSegment>& GetSegments() const { return m_Segments; }

    static const KWClassRecord s_Class;

protected:
    bool SetUpBase(const XPathRecord* record);
    static int32_t IndexAt(float* t, int32_t n);
    // The projection over n points read through `point` (looped or open).
    using PointFn = KWVector (*)(const void* source, int32_t k);
    static float ProjectOver(int32_t n, bool looped, PointFn point, const void* source, const KWVector& p,
                             KWVector* outPoint, float* outParameter);

    HashCode m_PathId = 0xFFFFFFFFu;
    // The record last found for m_PathId and the map generation it was found in.
    mutable const XPathRecord* m_pRecord = nullptr;
    mutable uint32_t m_RecordGeneration = 0;
    int32_t m_Looped = 0;
    uint32_t m_Flags = 0;
    GrowableArray<XPathSegment> m_Segments{0, 5};
    uint8_t m_HasRadii = 0;
    KWVector m_Bounds[2] = {};
};
