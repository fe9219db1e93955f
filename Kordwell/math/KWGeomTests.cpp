/*
 * Builds planes and perpendicular axes and answers ray, distance and containment questions about
 * planes and triangles. The functions are independent of each other and keep no state; results
 * beyond the return value go through pointers, which must be valid. Degenerate input is caught by
 * a small threshold or an exact zero test, depending on the function.
 */
#include "Kordwell/math/KWGeomTests.h"

#include <cmath>

KWPlane PlaneFromPoints(const KWVector& a, const KWVector& b, const KWVector& c)
{
    // The order of the points picks the side the normal faces: (0,0,0), (1,0,0), (1,1,0) gives +z,
    // and the reverse order gives -z.
    const KWVector n = Cross3(b - a, c - b);
    const float len = Length3(n);
    if (len == 0.0f) return {1.0f, 0.0f, 0.0f, 0.0f};
    const KWVector u = n * (1.0f / len);
    return {u.x, u.y, u.z, -Dot3(u, a)};
}

bool RayPlaneDistance(const KWPlane& plane, const KWVector& origin, const KWVector& direction, float* distance)
{
    const KWVector n = {plane.x, plane.y, plane.z, 0.0f};
    const float k = Dot3(n, direction);
    // A near-parallel ray leaves *distance unwritten. A plane behind the origin is still reported,
    // with a negative distance.
    if (std::fabs(k) < 1e-10f) return false;
    *distance = -(Dot3(n, origin) + plane.d) / k;
    return true;
}

// The region method for the closest point of a triangle: (s, t) is the
// unconstrained minimum of the quadratic a s^2 + 2 b s t + c t^2 + 2 d s + 2 e t + f,
// moved into the triangle by the region of the (s, t) plane it falls in: region 0
// is the triangle itself; 1 lies beyond the edge s + t = 1; 2, 4 and 6 lie beyond
// the corners (0, 1), (0, 0) and (1, 0); 3 and 5 beyond the edges s = 0 and t = 0.
float PointTriangleDistanceSquared(const KWTriangle& tri, const KWVector& p, float* sOut, float* tOut)
{
    const KWVector diff = tri.m_Origin - p;
    const float a = Dot3(tri.m_Edge0, tri.m_Edge0);
    const float b = Dot3(tri.m_Edge0, tri.m_Edge1);
    const float c = Dot3(tri.m_Edge1, tri.m_Edge1);
    const float d = Dot3(tri.m_Edge0, diff);
    const float e = Dot3(tri.m_Edge1, diff);
    const float f = Dot3(diff, diff);
    const float det = a * c - b * b;
    // det is the squared length of E0 x E1, so the limit depends on size as well as shape: a right
    // triangle with legs of 0.01 has det 1e-8 and is treated as degenerate.
    if (det < 1.1920929e-7f) return kDegenerateTriangleDistance;

    // Both parameters are still multiplied by det here, which lets the regions be told apart
    // without a division; only region 0 needs the true quotient.
    float s = b * e - c * d;
    float t = b * d - a * e;
    if (s + t <= det) {
        if (s < 0.0f) {
            if (t < 0.0f) {  // region 4
                // Two edges meet at this corner. A negative d means the distance falls along E0,
                // so the closest point is sought on t = 0, otherwise on s = 0.
                if (d < 0.0f) {
                    t = 0.0f;
                    s = -d >= a ? 1.0f : -d / a;
                } else {
                    s = 0.0f;
                    t = e >= 0.0f ? 0.0f : (-e >= c ? 1.0f : -e / c);
                }
            } else {  // region 3
                s = 0.0f;
                t = e >= 0.0f ? 0.0f : (-e >= c ? 1.0f : -e / c);
            }
        } else if (t < 0.0f) {  // region 5
            t = 0.0f;
            s = d >= 0.0f ? 0.0f : (-d >= a ? 1.0f : -d / a);
        } else {  // region 0
            const float inv = 1.0f / det;
            s *= inv;
            t *= inv;
        }
    } else {
        if (s < 0.0f) {  // region 2
            const float tmp0 = b + d, tmp1 = c + e;
            // When this holds, the distance falls on leaving the corner (0, 1) along s + t = 1, so
            // the minimum is on that edge; otherwise it is on s = 0. Region 6 mirrors this with s
            // and t exchanged.
            if (tmp1 > tmp0) {
                const float numer = tmp1 - tmp0, denom = a - 2.0f * b + c;
                s = numer >= denom ? 1.0f : numer / denom;
                t = 1.0f - s;
            } else {
                s = 0.0f;
                t = tmp1 <= 0.0f ? 1.0f : (e >= 0.0f ? 0.0f : -e / c);
            }
        } else if (t < 0.0f) {  // region 6
            const float tmp0 = b + e, tmp1 = a + d;
            if (tmp1 > tmp0) {
                const float numer = tmp1 - tmp0, denom = a - 2.0f * b + c;
                t = numer >= denom ? 1.0f : numer / denom;
                s = 1.0f - t;
            } else {
                t = 0.0f;
                s = tmp1 <= 0.0f ? 1.0f : (d >= 0.0f ? 0.0f : -d / a);
            }
        } else {  // region 1
            // With unit edges along x and y from the origin and p = (1, 1, 0), d = e = -1, so
            // numer is 1 and denom 2. That gives s = t = 0.5 and a squared distance of 0.5.
            const float numer = c + e - b - d;
            if (numer <= 0.0f) {
                s = 0.0f;
            } else {
                const float denom = a - 2.0f * b + c;
                s = numer >= denom ? 1.0f : numer / denom;
            }
            t = 1.0f - s;
        }
    }
    *sOut = s;
    *tOut = t;
    // Rounding can push a distance near zero slightly below it; the absolute value keeps a later
    // square root valid.
    return std::fabs(a * s * s + 2.0f * b * s * t + c * t * t + 2.0f * d * s + 2.0f * e * t + f);
}

void MakePerpendicularAxes(const KWVector& direction, bool isUnitLength, KWVector* axis1, KWVector* axis2)
{
    const KWVector d = isUnitLength ? direction : NormaliseIfLonger4(direction, 0.00001f);
    const float ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
    // Using the pair of components that includes x only when x is the largest keeps a1 well away
    // from zero length for a unit direction.
    KWVector a1 = ax >= ay && ax >= az ? KWVector{-d.y, d.x, 0.0f, 0.0f} : KWVector{0.0f, d.z, -d.y, 0.0f};
    a1 = NormaliseIfLonger4(a1, 0.00001f);
    *axis1 = a1;
    *axis2 = Cross3(d, a1);
}

bool IsPointInTriangleXZ(const KWVector& p, const KWVector& c0, const KWVector& c1, const KWVector& c2)
{
    const float dx[3] = {c0.x - p.x, c1.x - p.x, c2.x - p.x};
    const float dz[3] = {c0.z - p.z, c1.z - p.z, c2.z - p.z};
    const float minX = std::fmin(dx[0], std::fmin(dx[1], dx[2]));
    const float maxX = std::fmax(dx[0], std::fmax(dx[1], dx[2]));
    if (minX > 0.0f || maxX < 0.0f) return false;
    const float minZ = std::fmin(dz[0], std::fmin(dz[1], dz[2]));
    const float maxZ = std::fmax(dz[0], std::fmax(dz[1], dz[2]));
    if (minZ > 0.0f || maxZ < 0.0f) return false;

    int crossings = 0;
    for (int i = 0; i < 3; ++i) {
        const int j = i == 2 ? 0 : i + 1;
        // Counting zero on the upper side only makes a corner level with p count once where the
        // outline passes through it, and zero or two times where it turns back.
        const bool spans = (dz[i] < 0.0f && dz[j] >= 0.0f) || (dz[j] < 0.0f && dz[i] >= 0.0f);
        if (!spans) continue;
        const bool iAhead = dx[i] >= 0.0f, jAhead = dx[j] >= 0.0f;
        if (iAhead && jAhead) {
            ++crossings;
        } else if (iAhead != jAhead && dz[j] != dz[i]) {
            // This is the edge's x offset at p's z. From (-1, -1) to (3, 1) it is -1 + 2 = 1, so
            // the edge is crossed ahead of p.
            if (dx[i] - ((dx[j] - dx[i]) / (dz[j] - dz[i])) * dz[i] > 0.0f) ++crossings;
        }
    }
    return (crossings & 1) != 0;
}
