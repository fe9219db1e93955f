#pragma once
// KWSegment {origin, direction}: the points origin + r direction, r in [0, 1]; the
// direction is the whole segment (end minus start). Read without the bounds on r the
// same record is a line. The capsule shape's first two slots have this layout.
#include "Kordwell/math/KWVector.h"

struct KWMatrix;

struct KWSegment {
    KWVector m_Origin;
    KWVector m_Direction;

    KWSegment() = default;
    KWSegment(const KWVector& origin, const KWVector& direction) : m_Origin(origin), m_Direction(direction) {}

    KWVector GetEnd() const { return m_Origin + m_Direction; }

    // Writes the segment point nearest to p (all four words) and tells which it is:
    // 3 the end, when (end - p) . direction <= 0; else 1 the start, when
    // (p - start) . direction <= 0 or the direction has zero length; else 2, the
    // projection start + t direction inside the segment.
    int ClosestPoint(const KWVector& p, KWVector* out) const;
    // True when p lies within 1e-4 of the segment (squared distance below 1e-8).
    bool IsPointOn(const KWVector& p) const;
    // Places the segment in place: the origin as a point (w 1 for the product, 0
    // afterwards), the direction as a four-word vector with its own w.
    void Transform(const KWMatrix& m);
};
static_assert(sizeof(KWSegment) == 32);
