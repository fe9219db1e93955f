#pragma once
// Seeded random cases for the collision primitives, shared by the tests and the
// benchmarks: triangles, segments, rectangles and shapes placed against a triangle
// so that they touch (overlap), stand apart, lie nearly parallel to it or are
// degenerate. The same seed gives the same cases everywhere.
#include <cstdint>
#include <random>

#include "Kordwell/math/KWGeomTests.h"
#include "Kordwell/math/KWRectangle.h"
#include "Kordwell/math/KWSegment.h"
#include "Kordwell/physics/KWCollisionShape.h"

namespace TestSupport {

enum class CollisionCaseKind {
    Touching,      // the shape overlaps the triangle
    Separated,     // the shape stands clear of it
    NearParallel,  // segment, capsule axis or box face nearly in the triangle's plane, close to it
    Degenerate,    // a zero-area triangle or a zero-length segment
};

struct ShapeTriangleCase {
    KWCollisionShape shape;
    KWTriangle triangle;
    CollisionCaseKind kind;
};

class CollisionCaseGenerator {
public:
    explicit CollisionCaseGenerator(uint32_t seed) : m_Rng(seed) {}

    float Uniform(float lo, float hi);
    // A point (w 0) with coordinates in [-extent, extent].
    KWVector Point(float extent);
    KWVector UnitVector();
    // Two unit axes at right angles (w 0), a random rotation's X and Y.
    void Frame(KWVector* x, KWVector* y);

    // A triangle with corners within the extent; Degenerate gives a zero-area one
    // (collinear corners or two equal corners).
    KWTriangle Triangle(float extent, CollisionCaseKind kind = CollisionCaseKind::Touching);
    // Segments within the extent; Degenerate gives a zero-length one, NearParallel
    // one nearly parallel to `near`'s direction when it is given.
    KWSegment Segment(float extent, CollisionCaseKind kind = CollisionCaseKind::Touching,
                      const KWSegment* near = nullptr);
    // A rectangle with perpendicular edges.
    KWRectangle Rectangle(float extent);

    // A shape of the type placed against a triangle as the kind says.
    ShapeTriangleCase ShapeAgainstTriangle(KWShapeType type, CollisionCaseKind kind);
    // Alternates touching and separated cases with some near-parallel ones.
    ShapeTriangleCase MixedCase(KWShapeType type, int index);

private:
    std::mt19937 m_Rng;
};

}  // namespace TestSupport
