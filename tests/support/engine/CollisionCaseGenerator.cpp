/*
 * Turns one random stream into geometry for collision tests, from single numbers through points
 * and axes up to a shape standing on a triangle. Each draw advances the shared generator, so
 * adding, dropping or reordering one changes the cases that follow it. Draws that would give a
 * poorly defined direction or a sliver are thrown away and repeated, so the number of draws per
 * case varies.
 */
#include "tests/support/engine/CollisionCaseGenerator.h"

#include <cmath>

namespace TestSupport {

float CollisionCaseGenerator::Uniform(float lo, float hi)
{
    // 24 random bits: the same values on every standard library.
    const float unit = static_cast<float>(m_Rng() >> 8) * (1.0f / 16777216.0f);
    return lo + (hi - lo) * unit;
}

KWVector CollisionCaseGenerator::Point(float extent)
{
    return {Uniform(-extent, extent), Uniform(-extent, extent), Uniform(-extent, extent), 0.0f};
}

KWVector CollisionCaseGenerator::UnitVector()
{
    // Points of the cube outside the unit ball are rejected, which keeps directions even instead
    // of favouring the corners. The lower bound avoids scaling up a tiny vector and its rounding
    // error.
    for (;;) {
        const KWVector v = Point(1.0f);
        const float len = Length3(v);
        if (len > 0.1f && len <= 1.0f) return v * (1.0f / len);
    }
}

void CollisionCaseGenerator::Frame(KWVector* x, KWVector* y)
{
    *x = UnitVector();
    for (;;) {
        const KWVector c = Cross3(*x, UnitVector());
        const float len = Length3(c);
        // For two unit vectors this length is the sine of their angle, so a second axis within
        // about 5.7 degrees of x or its opposite is drawn again.
        if (len > 0.1f) {
            *y = c * (1.0f / len);
            return;
        }
    }
}

KWTriangle CollisionCaseGenerator::Triangle(float extent, CollisionCaseKind kind)
{
    const KWVector v0 = Point(extent);
    if (kind == CollisionCaseKind::Degenerate) {
        const KWVector e0 = Point(extent);
        // The third corner is v0 + e0 * k: a k of 0 puts it on v0, a k of 1 on the second corner,
        // and other values elsewhere on the same line.
        const float k = (m_Rng() & 1) ? 0.0f : Uniform(-1.0f, 2.0f);
        return {v0, e0, e0 * k};
    }
    for (;;) {
        const KWTriangle t = {v0, Point(extent), Point(extent)};
        const float area = Length3(Cross3(t.m_Edge0, t.m_Edge1));
        // The cross product's length is twice the area, so an extent of 2 needs a length above
        // 0.2. The extent must be positive, as at 0 no triangle passes and the loop does not end.
        if (area > 0.05f * extent * extent) return t;
    }
}

KWSegment CollisionCaseGenerator::Segment(float extent, CollisionCaseKind kind, const KWSegment* near)
{
    const KWVector origin = Point(extent);
    switch (kind) {
    case CollisionCaseKind::Degenerate: return {origin, {0.0f, 0.0f, 0.0f, 0.0f}};
    case CollisionCaseKind::NearParallel:
        if (near) {
            const KWVector tilt = Point(1e-3f);
            return {origin, near->m_Direction * Uniform(-1.5f, 1.5f) + tilt};
        }
        // With no segment to run along, a near-parallel request gets an ordinary random segment.
        [[fallthrough]];
    default: return {origin, Point(extent)};
    }
}

KWRectangle CollisionCaseGenerator::Rectangle(float extent)
{
    KWVector x, y;
    Frame(&x, &y);
    return {Point(extent), x * Uniform(0.1f, extent), y * Uniform(0.1f, extent)};
}

// Picks a foot on or near the triangle, then moves the shape from there along the unit normal by
// its own reach plus a gap. The reach differs by shape: radius and lowest end or corner for the
// rounded ones, projected half size for the box.
ShapeTriangleCase CollisionCaseGenerator::ShapeAgainstTriangle(KWShapeType type, CollisionCaseKind kind)
{
    ShapeTriangleCase c;
    c.kind = kind;
    c.triangle = Triangle(2.0f, kind);
    const KWTriangle& tri = c.triangle;
    KWVector n = Cross3(tri.m_Edge0, tri.m_Edge1);
    const float nLen = Length3(n);
    // A zero-area triangle has no normal, so the Y axis stands in and the placement below still
    // has a direction.
    n = nLen > 0.0f ? n * (1.0f / nLen) : KWVector{0.0f, 1.0f, 0.0f, 0.0f};

    // A point of the triangle to stand the shape on (for the other kinds possibly a
    // little beyond an edge).
    float s = Uniform(0.0f, 1.0f), t = Uniform(0.0f, 1.0f);
    // Folds the unit square onto the triangle: s 0.8 and t 0.7 lie past the third edge and become
    // 0.2 and 0.3.
    if (s + t > 1.0f) {
        s = 1.0f - s;
        t = 1.0f - t;
    }
    if (kind != CollisionCaseKind::Touching) {
        s += Uniform(-0.2f, 0.2f);
        t += Uniform(-0.2f, 0.2f);
    }
    const KWVector foot = tri.m_Origin + tri.m_Edge0 * s + tri.m_Edge1 * t;
    const float radius = Uniform(0.1f, 0.8f);
    // Signed gap between the shape's surface and the plane along n: negative overlaps.
    float gap;
    switch (kind) {
    // Scaling by the radius keeps the centre on the normal's side: a radius of 0.5 gives gaps from
    // -0.45 to -0.005, so a sphere's centre is 0.05 to 0.495 above the plane.
    case CollisionCaseKind::Touching: gap = Uniform(-0.9f, -0.01f) * radius; break;
    case CollisionCaseKind::Separated: gap = Uniform(0.05f, 1.0f); break;
    default: gap = Uniform(-0.05f, 0.05f); break;
    }

    switch (type) {
    case KWShapeType::Sphere: c.shape = KWCollisionShape::MakeSphere(foot + n * (radius + gap), radius); break;
    case KWShapeType::Capsule: {
        KWVector axis;
        if (kind == CollisionCaseKind::NearParallel) {
            axis = (tri.m_Edge0 + n * Uniform(-0.01f, 0.01f)) * Uniform(0.3f, 1.0f);
        } else if (kind == CollisionCaseKind::Degenerate && (m_Rng() & 1)) {
            axis = {0.0f, 0.0f, 0.0f, 0.0f};
        } else {
            axis = UnitVector() * Uniform(0.2f, 1.5f);
        }
        // The axis end nearest the plane stands radius + gap above the foot.
        const float lift = std::fmin(0.0f, Dot3(axis, n));
        // An axis that dips 0.3 against n has a lift of -0.3, so its start is raised by 0.3 to
        // hold the far end at the wanted height.
        c.shape = KWCollisionShape::MakeCapsule(foot + n * (radius + gap - lift), axis, radius);
        break;
    }
    case KWShapeType::RoundedRectangle: {
        KWVector x, y;
        if (kind == CollisionCaseKind::NearParallel) {
            x = Cross3(n, UnitVector());
            x = x * (1.0f / std::fmax(Length3(x), 1e-6f));
            y = Cross3(n, x) + n * Uniform(-0.01f, 0.01f);
            y = y * (1.0f / Length3(y));
            // With a unit y this is x less its part along y, which keeps the two edges at right
            // angles.
            x = Cross3(y, Cross3(x, y));
        } else {
            Frame(&x, &y);
        }
        const KWVector e0 = x * Uniform(0.2f, 1.2f), e1 = y * Uniform(0.2f, 1.2f);
        const float lift = std::fmin(0.0f, Dot3(e0, n)) + std::fmin(0.0f, Dot3(e1, n));
        // Moves the starting corner back by half of both edges so that the middle lies over the
        // foot. The height this adds or removes is centreLift, subtracted again in the placement.
        const KWVector centreOffset = (e0 + e1) * -0.5f;
        const float centreLift = Dot3(centreOffset, n);
        c.shape = KWCollisionShape::MakeRoundedRectangle(foot + centreOffset + n * (radius + gap - lift - centreLift),
                                                         e0, e1, radius);
        break;
    }
    default: {
        KWVector x, y;
        if (kind == CollisionCaseKind::NearParallel) {
            // One face nearly parallel to the triangle's plane.
            y = n + Point(0.01f);
            y = y * (1.0f / Length3(y));
            x = Cross3(y, UnitVector());
            x = x * (1.0f / std::fmax(Length3(x), 1e-6f));
        } else {
            Frame(&x, &y);
        }
        const KWVector h = {Uniform(0.1f, 0.8f), Uniform(0.1f, 0.8f), Uniform(0.1f, 0.8f), 0.0f};
        const KWVector z = Cross3(x, y);
        // Half the box's size measured along n: with y equal to n only h.y counts, while a tilted
        // box adds a share of each half size.
        const float support = h.x * std::fabs(Dot3(x, n)) + h.y * std::fabs(Dot3(y, n)) + h.z * std::fabs(Dot3(z, n));
        // A box has no radius, so the overlap scales with its support: a support of 0.5 and a draw
        // of 0.9 leave the centre 0.05 above the plane.
        const float boxGap = kind == CollisionCaseKind::Touching ? -Uniform(0.01f, 0.9f) * support : gap;
        c.shape = KWCollisionShape::MakeOrientedBox(foot + n * (support + boxGap), x, y, h);
        break;
    }
    }
    return c;
}

ShapeTriangleCase CollisionCaseGenerator::MixedCase(KWShapeType type, int index)
{
    // Each run of eight from index 0 gives four touching cases, three separated and one
    // near-parallel, at index 7. Degenerate cases must be asked for directly.
    if (index % 8 == 7) return ShapeAgainstTriangle(type, CollisionCaseKind::NearParallel);
    return ShapeAgainstTriangle(type, index % 2 == 0 ? CollisionCaseKind::Touching : CollisionCaseKind::Separated);
}

}  // namespace TestSupport
