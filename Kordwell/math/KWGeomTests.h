#pragma once
// Small geometric tests on planes and triangles.
#include "Kordwell/math/KWVector.h"

// Plane {normal x, y, z, distance d}: normal . p + d = 0 on the plane.
struct KWPlane {
    float x, y, z, d;
};

// Triangle {origin B, edges E0, E1}: its points are B + s E0 + t E1 with s, t >= 0, s + t <= 1.
struct KWTriangle {
    KWVector m_Origin;
    KWVector m_Edge0;
    KWVector m_Edge1;
};

// The distance a degenerate triangle reports (2^64).
constexpr float kDegenerateTriangleDistance = 1.8446743e19f;

// normal = (b - a) x (c - b) normalised, d = -(normal . a); the plane (1, 0, 0, 0)
// when the points are collinear.
KWPlane PlaneFromPoints(const KWVector& a, const KWVector& b, const KWVector& c);

// Distance along the direction from the origin to the plane (in units of the
// direction's length); false when the direction is parallel to the plane.
bool RayPlaneDistance(const KWPlane& plane, const KWVector& origin, const KWVector& direction, float* distance);

// Squared distance from p to the triangle, with the closest point's parameters in
// s and t; a degenerate triangle gives kDegenerateTriangleDistance and leaves s, t unset.
float PointTriangleDistanceSquared(const KWTriangle& tri, const KWVector& p, float* s, float* t);

// Two unit axes perpendicular to the direction and to each other. The direction is
// normalised first unless `isUnitLength` says it already is.
void MakePerpendicularAxes(const KWVector& direction, bool isUnitLength, KWVector* axis1, KWVector* axis2);

// Horizontal point-in-triangle test on x and z only (y is ignored): counts the
// triangle edges that cross the ray from p along +x. A point on an edge counts by
// the half-open rule on z (one end below, the other at or above) and the strict rule
// on the crossing's x offset, with no tolerance.
bool IsPointInTriangleXZ(const KWVector& p, const KWVector& c0, const KWVector& c1, const KWVector& c2);
