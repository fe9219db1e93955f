#pragma once
// Oriented box versus one triangle: a separating-axis test over thirteen axes that
// stops at the first separating axis and otherwise keeps the axis of least overlap,
// then a contact built by the kind of that axis (the triangle's face, a box face, or
// a box edge against a triangle edge). The triangle is one-sided: a box wholly
// behind its plane still collides with it.
//
// Axis ids in test order: 1 the triangle normal N = E0 x E1; 2-4 the box axes X, Y,
// Z; 5-13 box axis m = (id - 5) / 3 crossed with triangle edge (id - 5) % 3 (E0, E1,
// E1 - E0).
#include <cstdint>

#include "Kordwell/math/KWGeomTests.h"
#include "Kordwell/math/KWVector.h"

class KWCollisionShape;

struct KWSeparatingAxisResult {
    // Unit axis of least overlap, pointing from the box toward the triangle: the box
    // separates by moving Depth along -Axis. The tests write x, y, z only.
    KWVector m_Axis{0.0f, 0.0f, 0.0f, 0.0f};
    float m_Depth = 3.4028235e38f;  // FLT_MAX until an axis is recorded
    int32_t m_AxisId = 0;           // 0: no axis recorded
    int32_t m_SeparatingAxisId = -1;
};

// The vertex capacity of the clip buffers: a triangle clipped by five planes or a
// quadrilateral clipped by four stays within it.
constexpr int kClipPolygonCapacity = 9;

// The whole test: false with depth -FLT_MAX (points untouched) when an axis
// separates or none was recorded. Otherwise true with the contact's depth; the
// triangle point and, one unit from it along -Axis, the box point are written. When
// no contact point can be formed (touching with zero depth, an empty clipped
// region) the result is true with depth -FLT_MAX and both points are left untouched.
bool CollideBoxTriangle(const KWCollisionShape& box, const KWTriangle& tri, KWVector* boxPoint,
                        KWVector* trianglePoint, float* depth);
// True when no axis separates; fills the result (SeparatingAxisId on failure).
bool TestBoxTriangleOverlap(const KWCollisionShape& box, const KWTriangle& tri, KWSeparatingAxisResult* result);
// The contact on the recorded axis: its depth with the triangle point written, or
// -FLT_MAX (nothing written) when the clipped region has no weight. Sets Axis.w to 0.
float ComputeBoxTriangleContact(const KWCollisionShape& box, const KWTriangle& tri, KWSeparatingAxisResult* result,
                                KWVector* trianglePoint);

// The axis steps; each records its candidate only when it is smaller than the
// result's depth, and returns false when the axis separates.
bool TestTriangleNormalAxis(float dN, float boxRadius, const KWVector& normal, int32_t id,
                            KWSeparatingAxisResult* result);
bool TestBoxFaceAxis(float p0, float p1, float p2, float extent, const KWVector& axis, int32_t id,
                     KWSeparatingAxisResult* result);
// An edge-pair axis replaces the best only when 1.5 times its overlap is below it.
bool TestEdgeCrossAxis(float p0, float p1, float boxRadius, const KWVector& axis, int32_t id,
                       KWSeparatingAxisResult* result);

// One clip of a polygon by the plane nx x + ny y + nz z + d >= 0 (the kept side);
// writes x, y, z of the output vertices. At most outCapacity vertices are written:
// rounding on a polygon lying in the plane could otherwise add more crossings than
// a convex polygon has.
void ClipPolygonByPlane(const KWVector* in, int inCount, KWVector* out, int* outCount, int outCapacity,
                        const KWVector& plane);
