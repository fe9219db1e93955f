/*
 * Represents an upright square as two triangles with stored planes and tests segments against
 * them. SetSquare must run first, since the intersection test reads the corners and planes it
 * fills in.
 */
#include "Code/Game/app/XQuadCollider.h"

#include "Code/Game/app/XGameUtilities.h"

#include <cmath>
#include <numbers>

void XQuadCollider::SetSquare(const KWVector& centre, float heading, float halfSize)
{
    // A heading of pi/2 gives angle 0, so s is 0 and k is h: the square then spans y and z at the
    // centre's x.
    const float angle = WrapAngle(heading - std::numbers::pi_v<float> / 2.0f);
    const float h = halfSize;
    const float s = h * std::sin(angle), k = h * std::cos(angle);
    const KWVector c1 = centre + KWVector{s, -h, k, 0};
    const KWVector c2 = centre + KWVector{s, h, k, 0};
    const KWVector c3 = centre + KWVector{-s, h, -k, 0};
    const KWVector c4 = centre + KWVector{-s, -h, -k, 0};
    // The triangles share the diagonal c2 to c4 but wind in opposite directions, so the edge test
    // has to use each triangle's own plane normal.
    const KWVector corners[2][3] = {{c4, c3, c2}, {c2, c4, c1}};
    for (int t = 0; t < 2; ++t) {
        for (int i = 0; i < 3; ++i) m_Triangles[t].m_Corners[i] = corners[t][i];
        m_Triangles[t].m_Plane = PlaneFromPoints(corners[t][0], corners[t][1], corners[t][2]);
    }
}

bool XQuadCollider::IntersectTriangle(const Triangle& t, const KWSegment& segment, KWVector* hit)
{
    float distance;
    if (!RayPlaneDistance(t.m_Plane, segment.m_Origin, segment.m_Direction, &distance)) return false;
    // The distance is a fraction of the direction vector: 0 is the segment's start, 1 its end.
    if (distance < 0.0f || distance > 1.0f) return false;
    const KWVector p = segment.m_Origin + segment.m_Direction * distance;
    const KWVector n = {t.m_Plane.x, t.m_Plane.y, t.m_Plane.z, 0};
    const KWVector& a = t.m_Corners[0];
    const KWVector& b = t.m_Corners[1];
    const KWVector& c = t.m_Corners[2];
    // Edges c to a, a to b, b to c; the point must lie on the inner side of each.
    const KWVector* edges[3][2] = {{&c, &a}, {&a, &b}, {&b, &c}};
    // A point exactly on an edge gives 0 and counts as inside, which leaves no gap along the
    // shared diagonal.
    for (const auto& e : edges)
        if (Dot3(Cross3(*e[1] - *e[0], n), p - *e[1]) > 0.0f) return false;
    if (hit) *hit = {p.x, p.y, p.z, 1.0f};
    return true;
}

bool XQuadCollider::IntersectSegment(KWSegment& segment, KWVector* hit) const
{
    segment.m_Origin.w = 1.0f;
    segment.m_Direction.w = 0.0f;
    return IntersectTriangle(m_Triangles[0], segment, hit) || IntersectTriangle(m_Triangles[1], segment, hit);
}
