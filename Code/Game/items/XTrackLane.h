#pragma once
// XTrackLane: one lane of a ball track, laid along a level path. It keeps one segment
// per path point (segment n runs from point n to point n + 1, the last one back to
// point 0) with its start, direction, length and the zone of its start point, so that
// the track balls move and test visibility without going back to the path record.
//
// A lane parameter t is a float: its integer part (toward 0) is a segment index and its
// fraction the position along that segment; it lies in [0, point count), or just below
// 0 for a ball sent back to the start of an open lane.
#include "Kordwell/core/GrowableArray.h"
#include "Kordwell/core/HashCode.h"
#include "Kordwell/core/KWMemory.h"
#include "Kordwell/math/KWVector.h"

#include <cstdint>

class XPath;

struct XTrackSegment {
    int16_t zone = -1;  // zone code of the start point; -1 outside every zone
    float length = 0.0f;
    KWVector delta{0, 0, 0, 0};  // next point - this point, w = 0
    KWVector start{0, 0, 0, 0};  // this point, w = 0
};

class XTrackLane : public KWObject {
public:
    // The lane of the path with the id; a path the path manager does not know gives a
    // lane without points.
    explicit XTrackLane(HashCode pathId);
    XTrackLane(const XTrackLane&) = delete;
    XTrackLane& operator=(const XTrackLane&) = delete;

    // A lane with fewer than 2 points, or whose segments add up to 0.001 or less, has
    // nowhere to move a ball: its advance could not bring the distance down.
    bool IsUsable() const { return m_PointCount >= 2 && m_TotalLength > 0.001f; }

    // The position at t (w = 0); the segment's delta in `delta` when asked. A lane
    // without points answers the origin.
    void PositionAt(float t, KWVector* out, KWVector* delta = nullptr) const;
    // t moved forward by the distance along the segments, wrapped into [0, point count).
    // An unusable lane answers t unchanged.
    float AdvanceByDistance(float t, float d) const;
    // Whether the zone of segment floor(t) is visible (t >= 0), else that of the next
    // segment.
    bool IsSegmentVisible(float t) const;
    // Segment k of the lane, k wrapped into it; null for a lane without points.
    const XTrackSegment* Segment(int32_t k) const;
    // t wrapped into [0, point count) (unchanged for a lane without points).
    float Wrap(float t) const;

    int32_t m_PointCount = 0;
    float m_PointCountF = 0.0f;
    XPath* m_pPath = nullptr;
    GrowableArray<XTrackSegment> m_Segments{0, 16};
    float m_TotalLength = 0.0f;
};
