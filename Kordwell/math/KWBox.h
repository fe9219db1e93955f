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
    // Defined below: it is inlined where boxes are transformed in bulk.
    inline KWBox Transform(const KWMatrix& m) const;
    // The two corners transformed by M: min as a point (w 0 afterwards), max with its own w.
    KWBox TransformCorners(const KWMatrix& m) const;
};
static_assert(sizeof(KWBox) == 32);

inline KWBox KWBox::Transform(const KWMatrix& m) const
{
    KWBox r;
#if defined(__SSE2__)
    // Each axis row of M scaled by the box's low and high coordinate on that axis;
    // the smaller and the larger product added onto the translation row, three
    // columns at once, in the scalar form's order. minps/maxps take their first
    // operand only when it is strictly smaller/larger, which is std::min(a, b) and
    // std::max(a, b) with the operands swapped (so signed zeros come out alike).
    // Lane 3 is dropped: the w words are kept.
    const __m128 lo = _mm_loadu_ps(&m_Min.x), hi = _mm_loadu_ps(&m_Max.x);
    __m128 rlo = _mm_loadu_ps(m.m[3]), rhi = rlo;
    const __m128 l[3] = {_mm_shuffle_ps(lo, lo, 0x00), _mm_shuffle_ps(lo, lo, 0x55), _mm_shuffle_ps(lo, lo, 0xAA)};
    const __m128 h[3] = {_mm_shuffle_ps(hi, hi, 0x00), _mm_shuffle_ps(hi, hi, 0x55), _mm_shuffle_ps(hi, hi, 0xAA)};
    for (int i = 0; i < 3; ++i) {
        const __m128 row = _mm_loadu_ps(m.m[i]);
        const __m128 a = _mm_mul_ps(row, l[i]), b = _mm_mul_ps(row, h[i]);
        rlo = _mm_add_ps(rlo, _mm_min_ps(b, a));
        rhi = _mm_add_ps(rhi, _mm_max_ps(b, a));
    }
    _mm_storeu_ps(&r.m_Min.x, rlo);
    _mm_storeu_ps(&r.m_Max.x, rhi);
#else
    const float lo[3] = {m_Min.x, m_Min.y, m_Min.z};
    const float hi[3] = {m_Max.x, m_Max.y, m_Max.z};
    float rlo[3], rhi[3];
    for (int j = 0; j < 3; ++j) {
        rlo[j] = rhi[j] = m.m[3][j];
        for (int i = 0; i < 3; ++i) {
            const float a = m.m[i][j] * lo[i], b = m.m[i][j] * hi[i];
            rlo[j] += b < a ? b : a;  // std::min(a, b)
            rhi[j] += a < b ? b : a;  // std::max(a, b)
        }
    }
    r.m_Min = {rlo[0], rlo[1], rlo[2], 0.0f};
    r.m_Max = {rhi[0], rhi[1], rhi[2], 0.0f};
#endif
    r.m_Min.w = m_Min.w;
    r.m_Max.w = m_Max.w;
    return r;
}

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
