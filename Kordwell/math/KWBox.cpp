/*
 * Answers containment, overlap and segment queries for two box layouts through one set of helpers
 * that take the low and high corners as float arrays. The query methods of both types mostly pass
 * their corners on, so a change to a helper alters both alike. Nothing here checks that min is at
 * or below max.
 */
#include "Kordwell/math/KWBox.h"

#include <algorithm>
#include <cmath>

namespace {

// Segment against the box [lo, hi] (three floats each): true when the start lies
// inside; otherwise, on each axis whose delta is not tiny, each face of that axis
// (min first) is crossed at f = (face - start) / delta, and a crossing with
// 0 <= f <= 1 whose other two coordinates lie within the box is a hit.
bool SegmentHitsBox(const float* lo, const float* hi, const KWVector& start, const KWVector& delta)
{
    const float s[3] = {start.x, start.y, start.z};
    const float d[3] = {delta.x, delta.y, delta.z};
    if (s[0] >= lo[0] && s[0] <= hi[0] && s[1] >= lo[1] && s[1] <= hi[1] && s[2] >= lo[2] && s[2] <= hi[2])
        return true;
    for (int a = 0; a < 3; ++a) {
        // Dividing by a near-zero delta would give a huge or undefined f. A segment that is flat
        // on this axis is still found through the others: for a box from 0 to 1, start (-1, 0.5,
        // 0.5) with delta (4, 0, 0) meets the low x face at f = 0.25.
        if (std::fabs(d[a]) < 0.00001f) continue;
        const int b = (a + 1) % 3, c = (a + 2) % 3;
        const float faces[2] = {lo[a], hi[a]};
        for (float face : faces) {
            const float f = (face - s[a]) / d[a];
            if (f < 0.0f || f > 1.0f) continue;
            const float pb = s[b] + d[b] * f, pc = s[c] + d[c] * f;
            if (pb >= lo[b] && pb <= hi[b] && pc >= lo[c] && pc <= hi[c]) return true;
        }
    }
    return false;
}

bool ContainsWithMargin(const float* lo, const float* hi, const KWVector& p, float margin)
{
    const float v[3] = {p.x, p.y, p.z};
    for (int i = 0; i < 3; ++i) {
        if (lo[i] - v[i] > margin || v[i] - hi[i] > margin) return false;
    }
    return true;
}

bool OverlapsRange(const float* lo, const float* hi, const KWBox& b)
{
    const float blo[3] = {b.m_Min.x, b.m_Min.y, b.m_Min.z};
    const float bhi[3] = {b.m_Max.x, b.m_Max.y, b.m_Max.z};
    for (int i = 0; i < 3; ++i) {
        if (hi[i] < blo[i] || lo[i] > bhi[i]) return false;
    }
    return true;
}

}  // namespace

KWBox KWBox::FromSphere(const KWVector& c, float r)
{
    return {{c.x - r, c.y - r, c.z - r, c.w}, {c.x + r, c.y + r, c.z + r, c.w}};
}

// The sphere passes through the box's corners, so going through FromSphere and back enlarges it:
// radius 1 gives a box of side 2, which comes back as about 1.732.
float KWBox::GetBoundingSphere(KWVector* centre) const
{
    *centre = (m_Min + m_Max) * 0.5f;
    return Length3(m_Max - m_Min) * 0.5f;
}

bool KWBox::ContainsPointWithMargin(const KWVector& p, float margin) const
{
    return ContainsWithMargin(&m_Min.x, &m_Max.x, p, margin);
}

bool KWBox::Overlaps(const KWBox& other) const { return OverlapsRange(&m_Min.x, &m_Max.x, other); }

bool KWBox::IntersectsSegment(const KWVector& start, const KWVector& delta) const
{
    return SegmentHitsBox(&m_Min.x, &m_Max.x, start, delta);
}

void KWBox::Union(const KWBox& o)
{
    m_Min = {std::min(m_Min.x, o.m_Min.x), std::min(m_Min.y, o.m_Min.y), std::min(m_Min.z, o.m_Min.z),
             std::min(m_Min.w, o.m_Min.w)};
    m_Max = {std::max(m_Max.x, o.m_Max.x), std::max(m_Max.y, o.m_Max.y), std::max(m_Max.z, o.m_Max.z),
             std::max(m_Max.w, o.m_Max.w)};
}

KWVector KWBox::ClosestPoint(const KWVector& p) const
{
    // std::clamp requires min <= max on each axis; with a reversed box its behaviour is undefined.
    return {std::clamp(p.x, m_Min.x, m_Max.x), std::clamp(p.y, m_Min.y, m_Max.y), std::clamp(p.z, m_Min.z, m_Max.z),
            p.w};
}

bool KWBox::IsPointInside(const KWVector& p) const
{
    const KWVector d = ClosestPoint(p) - p;
    // The limit applies to the squared distance, so points up to about 0.0001 outside the box
    // still count as inside.
    return Dot3(d, d) < 9.999999e-9f;
}

KWBox KWBox::TransformCorners(const KWMatrix& m) const
{
    KWBox r;
    // The results are not sorted again, so a rotation can leave min above max on an axis;
    // Transform() is the one that yields an enclosing box.
    r.m_Min = TransformVector4({m_Min.x, m_Min.y, m_Min.z, 1.0f}, m);
    r.m_Min.w = 0.0f;
    r.m_Max = TransformVector4(m_Max, m);
    return r;
}

KWBounds KWBounds::FromBox(const KWBox& b)
{
    return {{b.m_Min.x, b.m_Min.y, b.m_Min.z}, {b.m_Max.x, b.m_Max.y, b.m_Max.z}};
}

bool KWBounds::ContainsPoint(const KWVector& p, float margin) const { return ContainsWithMargin(m_Min, m_Max, p, margin); }

bool KWBounds::OverlapsBox(const KWBox& box) const { return OverlapsRange(m_Min, m_Max, box); }

bool KWBounds::IntersectsSegment(const KWVector& start, const KWVector& delta) const
{
    return SegmentHitsBox(m_Min, m_Max, start, delta);
}
