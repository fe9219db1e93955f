/*
 * Decides whether an oriented box and a triangle overlap and, if so, builds one contact point and
 * its depth. CollideBoxTriangle runs two stages that share one KWSeparatingAxisResult.
 * TestBoxTriangleOverlap projects both shapes on each candidate axis, and the axis steps narrow
 * the result through Record. ComputeBoxTriangleContact then picks its construction from the
 * recorded id, clipping polygons for face axes and intersecting nearest lines for edge pairs, so
 * the id, axis and depth must reach it as the first stage left them.
 */
#include "Kordwell/physics/KWBoxTriangle.h"

#include <cfloat>
#include <cmath>

#include "Kordwell/physics/KWCollisionShape.h"
#include "Kordwell/physics/KWDistance.h"

namespace {

constexpr float kNormaliseMin = 1e-5f;

// The strict comparison lets the earlier axis win a tie, so the order of the tests matters.
inline void Record(KWSeparatingAxisResult* result, const KWVector& axis, float depth, int32_t id)
{
    if (depth < result->m_Depth) {
        result->m_Axis.x = axis.x;
        result->m_Axis.y = axis.y;
        result->m_Axis.z = axis.z;
        result->m_Depth = depth;
        result->m_AxisId = id;
    }
}

// x, y, z normalised when longer than 1e-5, w 0.
KWVector UnitXYZ(const KWVector& v)
{
    const KWVector r = {v.x, v.y, v.z, 0.0f};
    const float len = Length3(r);
    return len > kNormaliseMin ? r * (1.0f / len) : r;
}

KWVector Plane(const KWVector& normal, float d) { return {normal.x, normal.y, normal.z, d}; }

// Sums the vertices whose weight is not negative into a weighted centre; false when
// the total weight is below FLT_EPSILON.
template <typename WeightOf>
bool WeightedCentre(const KWVector* poly, int count, WeightOf weightOf, KWVector* centre)
{
    float total = 0.0f;
    KWVector sum = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int i = 0; i < count; ++i) {
        const KWVector p = {poly[i].x, poly[i].y, poly[i].z, 0.0f};
        const float w = weightOf(p);
        if (w >= 0.0f) {
            total += w;
            sum = sum + p * w;
        }
    }
    if (total < FLT_EPSILON) return false;
    *centre = sum * (1.0f / total);
    return true;
}

// The extents are half sizes measured from the centre. The axes must have unit length, because
// TestBoxFaceAxis records its overlap without dividing by a length.
struct BoxFrame {
    KWVector centre;
    KWVector axes[3];
    float extents[3];
};

BoxFrame FrameOf(const KWCollisionShape& box)
{
    BoxFrame f;
    f.centre = box.m_Slots[0];
    box.GetAxis(&f.axes[0], 0);
    box.GetAxis(&f.axes[1], 1);
    box.GetAxis(&f.axes[2], 2);
    f.extents[0] = box.m_Slots[3].x;
    f.extents[1] = box.m_Slots[3].y;
    f.extents[2] = box.m_Slots[3].z;
    return f;
}

// Clips `poly` (count vertices, in buffer a) by each plane in turn, alternating
// between the two buffers; returns the buffer holding the result.
KWVector* ClipByPlanes(KWVector* a, KWVector* b, int* count, const KWVector* planes, int planeCount)
{
    // The buffers swap roles after each plane, so the result may be in either one and callers must
    // read the returned pointer. Both need room for kClipPolygonCapacity vertices.
    KWVector* in = a;
    KWVector* out = b;
    for (int i = 0; i < planeCount && *count > 0; ++i) {
        int outCount = 0;
        ClipPolygonByPlane(in, *count, out, &outCount, kClipPolygonCapacity, planes[i]);
        *count = outCount;
        KWVector* t = in;
        in = out;
        out = t;
    }
    return in;
}

}  // namespace

// On the normal the box spans -boxRadius to +boxRadius and the triangle is the single value dN, V0
// seen from the centre. With a unit normal, radius 0.5 and a centre 0.3 in front, dN is -0.3 and
// the depth 0.2. A centre 2 behind gives dN 2 and depth 2.5, which does not separate. The sign
// test needs no unit normal; only the recorded depth is divided by the length, and a triangle
// without area records nothing.
bool TestTriangleNormalAxis(float dN, float boxRadius, const KWVector& normal, int32_t id,
                            KWSeparatingAxisResult* result)
{
    const float s = dN + boxRadius;
    if (s < 0.0f) return false;
    const float len = Length4(normal);
    if (len > 0.0f) {
        const float inv = 1.0f / len;
        Record(result, normal * -inv, s * inv, id);
    }
    return true;
}

// p0 to p2 are the vertices seen from the box centre. With extent 1 and projections 0.8, 1.5 and
// 2, lo is 0.2 and hi is 3, so the triangle leaves by the positive side and the axis is recorded
// unturned with depth 0.2. A smaller hi means the negative side, and the axis is reversed.
bool TestBoxFaceAxis(float p0, float p1, float p2, float extent, const KWVector& axis, int32_t id,
                     KWSeparatingAxisResult* result)
{
    const float lo = extent - std::fmin(p0, std::fmin(p1, p2));
    const float hi = std::fmax(p0, std::fmax(p1, p2)) + extent;
    if (lo < 0.0f || hi < 0.0f) return false;
    if (hi < lo) {
        Record(result, axis * -1.0f, hi, id);
    } else {
        Record(result, axis, lo, id);
    }
    return true;
}

bool TestEdgeCrossAxis(float p0, float p1, float boxRadius, const KWVector& axis, int32_t id,
                       KWSeparatingAxisResult* result)
{
    const float lo = boxRadius - std::fmin(p0, p1);
    const float hi = std::fmax(p0, p1) + boxRadius;
    if (lo < 0.0f || hi < 0.0f) return false;
    // A box axis parallel to the triangle edge gives a zero cross product, which neither separates
    // nor can be normalised, so it is passed over.
    const float len = Length4(axis);
    if (len > 0.0f) {
        const float inv = 1.0f / len;
        const float depth = (hi < lo ? hi : lo) * inv;
        // The factor favours face axes over nearly equal edge pairs. Against a best of 0.3, an
        // overlap of 0.25 fails because 0.375 is larger, while 0.19 passes with 0.285 and is
        // stored as 0.19.
        if (1.5f * depth < result->m_Depth) {
            Record(result, hi < lo ? axis * -inv : axis * inv, depth, id);
        }
    }
    return true;
}

bool TestBoxTriangleOverlap(const KWCollisionShape& box, const KWTriangle& tri, KWSeparatingAxisResult* result)
{
    *result = KWSeparatingAxisResult{};
    const BoxFrame f = FrameOf(box);
    const KWVector d = tri.m_Origin - f.centre;
    const KWVector& e0 = tri.m_Edge0;
    const KWVector& e1 = tri.m_Edge1;
    const KWVector n = Cross3(e0, e1);

    // The triangle's normal: one-sided.
    const float nx = Dot3(n, f.axes[0]), ny = Dot3(n, f.axes[1]), nz = Dot3(n, f.axes[2]);
    const float r = f.extents[0] * std::fabs(nx) + f.extents[1] * std::fabs(ny) + f.extents[2] * std::fabs(nz);
    if (!TestTriangleNormalAxis(Dot3(n, d), r, n, 1, result)) {
        // The axis and depth may still hold a candidate from an earlier test after a failure, so
        // the return value has to be checked before they are used.
        result->m_SeparatingAxisId = 1;
        return false;
    }

    // The box's face normals, with the projections of V0, V1 and V2.
    float ad[3], ae0[3], ae1[3];
    for (int k = 0; k < 3; ++k) {
        ad[k] = Dot3(f.axes[k], d);
        ae0[k] = Dot3(f.axes[k], e0);
        ae1[k] = Dot3(f.axes[k], e1);
        const int32_t id = 2 + k;
        if (!TestBoxFaceAxis(ad[k], ad[k] + ae0[k], ad[k] + ae1[k], f.extents[k], f.axes[k], id, result)) {
            result->m_SeparatingAxisId = id;
            return false;
        }
    }

    // Box axis x triangle edge, L = A x F. The triangle has two distinct projections
    // on L: p0 of V0 and p1 of V2 (F = E0) or of V1 (F = E1 and F = E1 - E0), through
    // the triple products L . E1 = (A x E0) . E1 = A . N and L . E0 = -A . N.
    const float an[3] = {nx, ny, nz};
    const KWVector edges[3] = {e0, e1, e1 - e0};
    for (int m = 0; m < 3; ++m) {
        // u and v are the two box axes other than m. Axis m is perpendicular to the cross product
        // and adds nothing to the radius.
        const int u = m == 0 ? 1 : 0;
        const int v = m == 2 ? 1 : 2;
        for (int k = 0; k < 3; ++k) {
            // ComputeBoxTriangleContact decodes this id: m = 1 with k = 2 gives 10, and (10 - 5) /
            // 3 = 1 with remainder 2 leads back to them.
            const int32_t id = 5 + m * 3 + k;
            const KWVector l = Cross3(f.axes[m], edges[k]);
            const float p0 = Dot3(l, d);
            const float p1 = k == 0 ? p0 + an[m] : p0 - an[m];
            const float radius = f.extents[u] * std::fabs(Dot3(l, f.axes[u])) + f.extents[v] * std::fabs(Dot3(l, f.axes[v]));
            if (!TestEdgeCrossAxis(p0, p1, radius, l, id, result)) {
                result->m_SeparatingAxisId = id;
                return false;
            }
        }
    }
    return true;
}

float ComputeBoxTriangleContact(const KWCollisionShape& box, const KWTriangle& tri, KWSeparatingAxisResult* result,
                                KWVector* trianglePoint)
{
    result->m_Axis.w = 0.0f;
    const KWVector axis = result->m_Axis;
    const BoxFrame f = FrameOf(box);
    const int32_t id = result->m_AxisId;

    if (id >= 5) {
        // Box edge against triangle edge: the box edge through the corner farthest
        // along the axis, the nearest point of the triangle edge's line to it.
        const int m = (id - 5) / 3;
        const int edge = (id - 5) % 3;
        KWVector corner = f.centre;
        for (int k = 0; k < 3; ++k) {
            // For axis m the dot product is about zero and either sign will do, since both corners
            // lie on the same box edge line.
            const float sign = Dot3(f.axes[k], axis) > 0.0f ? 1.0f : -1.0f;
            corner = corner + f.axes[k] * (sign * f.extents[k]);
        }
        const KWSegment boxLine(corner, NormaliseIfLonger4(f.axes[m], kNormaliseMin));
        KWSegment triLine;
        switch (edge) {
        case 0: triLine = {tri.m_Origin, UnitXYZ(tri.m_Edge0)}; break;
        case 1: triLine = {tri.m_Origin + tri.m_Edge1, UnitXYZ(tri.m_Edge1)}; break;
        default: triLine = {tri.m_Origin + tri.m_Edge0, UnitXYZ(tri.m_Edge1 - tri.m_Edge0)}; break;
        }
        float t = 0.0f;
        DistanceLineLine(boxLine, triLine, nullptr, &t);
        const KWVector p = triLine.m_Origin + triLine.m_Direction * t;
        *trianglePoint = {p.x, p.y, p.z, 0.0f};
        return result->m_Depth;
    }

    KWVector bufA[kClipPolygonCapacity], bufB[kClipPolygonCapacity];
    if (id == 1) {
        // The triangle's face: the box face turned toward the triangle, clipped to
        // the part behind the plane and inside the three edges, all relative to V0.
        const KWVector n = axis * -1.0f;
        // The box axis most nearly parallel to the normal gives the face to clip; its sign is
        // settled below so that the face looks against the normal.
        const float a[3] = {std::fabs(Dot3(n, f.axes[0])), std::fabs(Dot3(n, f.axes[1])),
                            std::fabs(Dot3(n, f.axes[2]))};
        int m;
        if (a[1] > a[0]) {
            m = a[1] > a[2] ? 1 : 2;
        } else {
            m = a[0] > a[2] ? 0 : 2;
        }
        const int u = m == 0 ? 1 : 0;
        const int v = m == 2 ? 1 : 2;
        const KWVector rel = f.centre - tri.m_Origin;
        const KWVector toFace = f.axes[m] * f.extents[m];
        const KWVector face = Dot3(n, f.axes[m]) <= 0.0f ? rel + toFace : rel - toFace;
        const KWVector hu = f.axes[u] * f.extents[u];
        const KWVector hv = f.axes[v] * f.extents[v];
        // The corners go round the rim in order, because the clipper treats neighbouring entries
        // as edges.
        bufA[0] = face + hu - hv;
        bufA[1] = face - hu - hv;
        bufA[2] = face - hu + hv;
        bufA[3] = face + hu + hv;

        const KWVector normal = Cross3(tri.m_Edge0, tri.m_Edge1);
        const KWVector v1 = tri.m_Origin + tri.m_Edge0;
        const KWVector v2 = tri.m_Origin + tri.m_Edge1;
        const KWVector n12 = UnitXYZ(Cross3(normal, v2 - v1));
        // The normal crossed with an edge points into the triangle, so the kept side is the
        // inside. Positions are relative to V0, so planes through V0 have offset 0; the edge from
        // V1 to V2 misses V0 and needs its own offset.
        const KWVector planes[4] = {
            Plane(UnitXYZ(normal) * -1.0f, 0.0f),
            Plane(UnitXYZ(Cross3(normal, tri.m_Edge0)), 0.0f),
            Plane(n12, Dot3(n12, tri.m_Origin - v2)),
            Plane(UnitXYZ(Cross3(normal, tri.m_Origin - v2)), 0.0f),
        };
        int count = 4;
        const KWVector* poly = ClipByPlanes(bufA, bufB, &count, planes, 4);
        KWVector q;
        if (!WeightedCentre(poly, count, [&](const KWVector& p) { return -Dot3(n, p); }, &q)) return -FLT_MAX;
        // This is the depth at the weighted centre, not the recorded overlap. Corners at depths
        // 0.1, 0.1, 0.3 and 0.3 give (0.01 + 0.01 + 0.09 + 0.09) / 0.8 = 0.25, below the deepest
        // 0.3.
        const float depth = -Dot3(n, q);
        const KWVector p = q + n * depth + tri.m_Origin;
        *trianglePoint = {p.x, p.y, p.z, 0.0f};
        return depth;
    }

    // A box face: the triangle, relative to the centre, clipped to the part not
    // beyond the face it enters and inside the box's four side slabs.
    const int m = id - 2;
    const int u = m == 0 ? 1 : 0;
    const int v = m == 2 ? 1 : 2;
    bufA[0] = tri.m_Origin - f.centre;
    bufA[1] = bufA[0] + tri.m_Edge0;
    bufA[2] = bufA[0] + tri.m_Edge1;
    const float em = f.extents[m];
    // The recorded axis already carries the sign of the face entered, so the first plane keeps
    // points with em - axis . p >= 0, the same quantity that weighs the vertices afterwards.
    const KWVector planes[5] = {
        Plane(axis * -1.0f, em),
        Plane(f.axes[u], f.extents[u]),
        Plane(f.axes[u] * -1.0f, f.extents[u]),
        Plane(f.axes[v], f.extents[v]),
        Plane(f.axes[v] * -1.0f, f.extents[v]),
    };
    int count = 3;
    const KWVector* poly = ClipByPlanes(bufA, bufB, &count, planes, 5);
    KWVector q;
    if (!WeightedCentre(poly, count, [&](const KWVector& p) { return em - Dot3(axis, p); }, &q)) return -FLT_MAX;
    const float depth = em - Dot3(axis, q);
    const KWVector p = q + f.centre;
    *trianglePoint = {p.x, p.y, p.z, 0.0f};
    return depth;
}

bool CollideBoxTriangle(const KWCollisionShape& box, const KWTriangle& tri, KWVector* boxPoint,
                        KWVector* trianglePoint, float* depth)
{
    KWSeparatingAxisResult result;
    // Id 0 has no axis to build on, and the box-face branch would turn it into axis index -2.
    if (!TestBoxTriangleOverlap(box, tri, &result) || result.m_AxisId == 0) {
        *depth = -FLT_MAX;
        return false;
    }
    KWVector point;
    const float d = ComputeBoxTriangleContact(box, tri, &result, &point);
    *depth = d;
    if (d != -FLT_MAX) {
        *trianglePoint = point;
        *boxPoint = point - result.m_Axis;
    }
    return true;
}

void ClipPolygonByPlane(const KWVector* in, int inCount, KWVector* out, int* outCount, int outCapacity,
                        const KWVector& plane)
{
    // Input and output must be different buffers, since vertices are written while the input is
    // still being read. The w of the output is left alone, so callers use only x, y and z.
    int n = 0;
    auto value = [&](const KWVector& p) { return plane.x * p.x + plane.y * p.y + plane.z * p.z + plane.w; };
    auto append = [&](const KWVector& p) {
        if (n < outCapacity) {
            out[n].x = p.x;
            out[n].y = p.y;
            out[n].z = p.z;
            ++n;
        }
    };
    for (int i = 0; i < inCount; ++i) {
        const KWVector& prev = in[i == 0 ? inCount - 1 : i - 1];
        const KWVector& cur = in[i];
        const float dp = value(prev), dc = value(cur);
        if (dp >= 0.0f) append(prev);
        // A vertex exactly on the plane is kept by the test above and makes no crossing here, so
        // it is not written twice. With dp = 1 and dc = -3, f is 0.25 and the new vertex lies a
        // quarter of the way from prev to cur.
        if ((dp > 0.0f && dc < 0.0f) || (dp < 0.0f && dc > 0.0f)) {
            const float f = dp / (dp - dc);
            append({prev.x - (prev.x - cur.x) * f, prev.y - (prev.y - cur.y) * f, prev.z - (prev.z - cur.z) * f, 0.0f});
        }
    }
    *outCount = n;
}
