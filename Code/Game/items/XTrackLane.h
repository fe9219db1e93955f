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

#include <cmath>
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

// The lookups every ball makes each frame, kept inline.

inline const XTrackSegment* XTrackLane::Segment(int32_t k) const
{
    if (m_PointCount <= 0) return nullptr;
    // Most callers ask for a segment inside the lane: no division for them.
    if (uint32_t(k) >= uint32_t(m_PointCount)) {
        k %= m_PointCount;
        if (k < 0) k += m_PointCount;
    }
    return &m_Segments[k];
}

inline float XTrackLane::Wrap(float t) const
{
    if (m_PointCount <= 0) return t;
    // An advance passes the end by less than a lap: one exact subtraction, no division.
    if (t >= m_PointCountF && t < 2.0f * m_PointCountF) return t - m_PointCountF;
    if (t >= 0.0f && t < m_PointCountF) return t;
    t = std::fmod(t, m_PointCountF);
    if (t < 0.0f) t += m_PointCountF;
    // fmod of a value just below 0 can round back up to the count itself.
    return t < m_PointCountF ? t : 0.0f;
}

inline void XTrackLane::PositionAt(float t, KWVector* out, KWVector* delta) const
{
    // The integer part (toward 0): a parameter just below 0 lies before point 0 on the
    // line of segment 0, where a ball sent back to the start of an open lane begins.
    const float k = std::trunc(t);
    const XTrackSegment* s = Segment(int32_t(k));
    if (!s) {
        *out = KWVector{0, 0, 0, 0};
        if (delta) *delta = KWVector{0, 0, 0, 0};
        return;
    }
    *out = s->start + s->delta * (t - k);
    if (delta) *delta = s->delta;
}
