#pragma once
// A vertical square as two triangles, tested against segments (the interactive items'
// touch test).
#include "Kordwell/math/KWGeomTests.h"
#include "Kordwell/math/KWSegment.h"
#include "Kordwell/math/KWVector.h"

class XQuadCollider {
public:
    struct Triangle {
        KWVector m_Corners[3];
        KWPlane m_Plane;
    };

    // A vertical square of side 2 x halfSize centred on the point, turned by the
    // wrapped angle heading - pi/2.
    void SetSquare(const KWVector& centre, float heading, float halfSize);
    // The segment {start, direction} against the first triangle, else the second. The
    // segment's start gets w 1 and its direction w 0. On a hit the point (w 1) goes to
    // `hit` when given.
    bool IntersectSegment(KWSegment& segment, KWVector* hit) const;

    Triangle m_Triangles[2] = {};

private:
    static bool IntersectTriangle(const Triangle& t, const KWSegment& segment, KWVector* hit);
};
