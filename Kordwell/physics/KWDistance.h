#pragma once
// Exact squared distances between points, segments, lines, triangles and
// rectangles. Each routine minimises the squared distance over the two primitives'
// parameter domains: the interior minimum directly, else the boundary candidates
// chosen by the region the unconstrained minimum falls in. Only x, y and z take part.
//
// Every output pointer may be null; an output is written only when it is not. The
// squared forms except point-segment return the absolute value of the quadratic, so
// rounding never makes them negative; the Distance forms return its square root
// (0 for a negative value). Degenerate input (zero-length directions or edges,
// zero-area triangles, rectangle edges that are not perpendicular) is not detected.
#include "Kordwell/math/KWGeomTests.h"
#include "Kordwell/math/KWRectangle.h"
#include "Kordwell/math/KWSegment.h"

// r on the segment (clamped to [0, 1]); the plain sum of squares.
float SquaredDistancePointSegment(const KWVector& p, const KWSegment& segment, float* r);
// s, t on the rectangle, each clamped independently.
float SquaredDistancePointRectangle(const KWVector& p, const KWRectangle& rect, float* s, float* t);
// s, t on the triangle; a zero determinant in the interior case gives s = t = 0.
float SquaredDistancePointTriangle(const KWVector& p, const KWTriangle& tri, float* s, float* t);
// Unbounded lines; parallel (t = 0) when the determinant is below 1e-5 (absolute).
float SquaredDistanceLineLine(const KWSegment& line0, const KWSegment& line1, float* s, float* t);
float SquaredDistanceSegmentSegment(const KWSegment& seg0, const KWSegment& seg1, float* s, float* t);
// r on the segment, s, t on the face.
float SquaredDistanceSegmentRectangle(const KWSegment& segment, const KWRectangle& rect, float* r, float* s, float* t);
float SquaredDistanceSegmentTriangle(const KWSegment& segment, const KWTriangle& tri, float* r, float* s, float* t);
// s, t on the triangle, u, v on the rectangle.
float SquaredDistanceTriangleRectangle(const KWTriangle& tri, const KWRectangle& rect, float* s, float* t, float* u,
                                       float* v);

// The point's distance to the segment, r as the squared form gives it; a squared
// distance that is negative or not a number gives 0.
float DistanceToSegment(const KWVector& p, const KWSegment& segment, float* r);
float DistancePointRectangle(const KWVector& p, const KWRectangle& rect, float* s, float* t);
float DistancePointTriangle(const KWVector& p, const KWTriangle& tri, float* s, float* t);
float DistanceSegmentTriangle(const KWSegment& segment, const KWTriangle& tri, float* r, float* s, float* t);
float DistanceTriangleRectangle(const KWTriangle& tri, const KWRectangle& rect, float* s, float* t, float* u, float* v);
float DistanceLineLine(const KWSegment& line0, const KWSegment& line1, float* s, float* t);
