#pragma once
// Axis-aligned boxes in two layouts: KWBox {min, max} as vectors (their w words are
// carried along by the operations that copy corners) and KWBounds, six floats
// {min x, min y, min z, max x, max y, max z} (also the screen-space clip rectangle
// of the portal pass). Every containment and overlap test is closed: touching counts.
#include "Kordwell/math/KWMatrix.h"
#include "Kordwell/math/KWVector.h"

struct KWBox {
    KWVector m_Min;
    KWVector m_Max;

    // min = centre - r, max = centre + r on x, y, z; w copied from the centre.
    static KWBox FromSphere(const KWVector& centre, float r);

    // Centre = the box's middle; returns half the length of its diagonal.
    float GetBoundingSphere(KWVector* centre) const;
    // Inside the box grown by the margin on every side.
    bool ContainsPointWithMargin(const KWVector& p, float margin) const;
    bool Overlaps(const KWBox& other) const;
    // True when the segment start + f delta, 0 <= f <= 1, starts inside or crosses a face.
    bool IntersectsSegment(const KWVector& start, const KWVector& delta) const;
    // Grows this box to enclose the other one (all four elements).
    void Union(const KWBox& other);
    // p clamped into the box on each axis (w of p kept).
    KWVector ClosestPoint(const KWVector& p) const;
    bool IsPointInside(const KWVector& p) const;
    // The axis-aligned box enclosing this box transformed by M (w words kept).
    KWBox Transform(const KWMatrix& m) const;
    // The two corners transformed by M: min as a point (w 0 afterwards), max with its own w.
    KWBox TransformCorners(const KWMatrix& m) const;
};
static_assert(sizeof(KWBox) == 32);

struct KWBounds {
    float m_Min[3];
    float m_Max[3];

    static KWBounds FromBox(const KWBox& box);
    void Assign(const KWBounds& other) { *this = other; }
    bool ContainsPoint(const KWVector& p, float margin) const;
    bool OverlapsBox(const KWBox& box) const;
    bool IntersectsSegment(const KWVector& start, const KWVector& delta) const;
};
static_assert(sizeof(KWBounds) == 24);
