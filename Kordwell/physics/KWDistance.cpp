/*
 * Finds the nearest points and distances between points, lines, segments, triangles and
 * rectangles. The pair solvers mostly treat the squared distance as a quadratic in the position
 * parameters, find its minimum and move it to the nearest valid edge or corner when it falls
 * outside. Harder pairs are built from simpler ones: a segment against a face falls back on edges
 * and end points, and a triangle against a rectangle runs each one's edges against the other. The
 * public squared versions pass parameters to optional outputs, and the plain distance versions
 * take the root of those results.
 */
#include "Kordwell/physics/KWDistance.h"

#include <cmath>

namespace {

// Compared directly with a determinant, this depends on the lengths involved as well as the angle;
// SegmentTriangle scales it first and so tests the angle alone.
constexpr float kParallelTolerance = 1e-5f;

// A null pointer means the caller does not want that value.
inline void Put(float* out, float value)
{
    if (out) *out = value;
}

// Runs a solver that writes its parameters into an array, then hands each one to the
// caller's optional output.
template <typename Solve, typename... Out>
float Report(Solve solve, Out*... out)
{
    // One element per requested output, in the same order as the pointers, so a solver's index 0
    // must be the first output parameter.
    float v[sizeof...(Out)] = {};
    const float q = solve(v);
    // The comma fold runs left to right, which keeps each array element matched to its pointer.
    int i = 0;
    (Put(out, v[i++]), ...);
    return q;
}

// Rounding can push a squared distance slightly below zero, and the root of that would be NaN.
inline float RootOf(float squared) { return squared < 0.0f ? 0.0f : std::sqrt(squared); }

// The two-parameter quadratic s (a00 s + a01 t + 2 b0) + t (a01 s + a11 t + 2 b1) + c.
inline float Quadratic2(float a00, float a01, float a11, float b0, float b1, float c, float s, float t)
{
    return s * (a00 * s + a01 * t + 2.0f * b0) + t * (a01 * s + a11 * t + 2.0f * b1) + c;
}

// The edges are perpendicular, so s and t do not influence each other and each is clamped alone
// while q collects its share. Both edges need a length above zero, because the inner cases divide
// by the squared length.
float PointRectangle(const KWVector& p, const KWRectangle& rect, float& s, float& t)
{
    const KWVector diff = rect.m_Origin - p;
    const float a00 = Dot3(rect.m_Edge0, rect.m_Edge0);
    const float a11 = Dot3(rect.m_Edge1, rect.m_Edge1);
    const float b0 = Dot3(rect.m_Edge0, diff);
    const float b1 = Dot3(rect.m_Edge1, diff);
    float q = Dot3(diff, diff);

    s = -b0;
    if (s < 0.0f) {
        s = 0.0f;
    } else if (s > a00) {
        // For an edge of length 2 and a point 3 along it, a00 is 4 and b0 is -6. The unscaled s of
        // 6 exceeds 4, so s becomes 1 and q drops from 9 by 8 to 1, the squared distance past the
        // end.
        s = 1.0f;
        q += 2.0f * b0 + a00;
    } else {
        s = -b0 / a00;
        // At the minimum the quadratic and linear parts combine to s * b0, which is zero or
        // negative and so only lowers q.
        q += s * b0;
    }
    t = -b1;
    if (t < 0.0f) {
        t = 0.0f;
    } else if (t > a11) {
        t = 1.0f;
        q += 2.0f * b1 + a11;
    } else {
        t = -b1 / a11;
        q += t * b1;
    }
    return std::fabs(q);
}

// The nearest place -b / a along an edge of squared length a, clamped to the edge's
// ends 0 and 1.
inline float ClampOnEdge(float b, float a) { return b >= 0.0f ? 0.0f : (-b >= a ? 1.0f : -b / a); }

// The place numer / denom along the edge u + v = 1 from its end u = 0, clamped at u = 1.
inline void OnFarEdge(float numer, float denom, float& u, float& v)
{
    // Callers pass a numerator above zero, so once this test fails the denominator is larger still
    // and the division is defined.
    if (numer >= denom) {
        u = 1.0f;
        v = 0.0f;
    } else {
        u = numer / denom;
        v = 1.0f - u;
    }
}

// Beyond the triangle's corner u = 0, v = 1: the nearest point lies on the far edge
// u + v = 1 when the distance falls along it, else on the edge u = 0. (u, v) is
// (s, t) beyond the corner V2 and (t, s) beyond V1, with the terms taken alike.
inline void BeyondCorner(float a01, float denom, float av, float bu, float bv, float& u, float& v)
{
    // These are half the slopes of the squared distance along u and v at the corner. Moving along
    // the far edge raises u and lowers v, so it pays only when the v slope is the larger.
    const float tmp0 = a01 + bu, tmp1 = av + bv;
    if (tmp1 > tmp0) {
        OnFarEdge(tmp1 - tmp0, denom, u, v);
    } else {
        u = 0.0f;
        // A v slope of zero or less at v = 1 means the distance does not fall on the way back
        // along the edge, so the corner itself is nearest.
        v = tmp1 <= 0.0f ? 1.0f : ClampOnEdge(bv, av);
    }
}

// Projects the point onto the triangle's plane and sorts it into one of seven regions: the inside,
// three edges and three corners. Each outer region picks the edge that can hold the nearest point
// and clamps along it.
float PointTriangle(const KWVector& p, const KWTriangle& tri, float& sOut, float& tOut)
{
    const KWVector diff = tri.m_Origin - p;
    const float a00 = Dot3(tri.m_Edge0, tri.m_Edge0);
    const float a01 = Dot3(tri.m_Edge0, tri.m_Edge1);
    const float a11 = Dot3(tri.m_Edge1, tri.m_Edge1);
    const float b0 = Dot3(diff, tri.m_Edge0);
    const float b1 = Dot3(diff, tri.m_Edge1);
    const float c = Dot3(diff, diff);
    const float det = std::fabs(a00 * a11 - a01 * a01);
    const float denom = a00 - 2.0f * a01 + a11;  // the far edge's squared length
    // s and t are still multiplied by det here. The region tests compare them with det, and the
    // division waits until the inside case is certain.
    float s = a01 * b1 - a11 * b0;
    float t = a01 * b0 - a00 * b1;

    if (s + t <= det) {
        if (s < 0.0f) {
            if (t < 0.0f) {  // beyond the corner V0
                // A negative b0 means the distance falls when leaving V0 along edge 0, so that
                // edge holds the answer; otherwise edge 1 or the corner does.
                if (b0 < 0.0f) {
                    t = 0.0f;
                    s = ClampOnEdge(b0, a00);
                } else {
                    s = 0.0f;
                    t = ClampOnEdge(b1, a11);
                }
            } else {  // beyond the edge s = 0
                s = 0.0f;
                t = ClampOnEdge(b1, a11);
            }
        } else if (t < 0.0f) {  // beyond the edge t = 0
            t = 0.0f;
            s = ClampOnEdge(b0, a00);
        } else if (det == 0.0f) {  // inside, degenerate
            // A zero determinant cannot be divided by, so V0 is used.
            s = 0.0f;
            t = 0.0f;
        } else {  // inside
            s /= det;
            t /= det;
        }
    } else if (s < 0.0f) {  // beyond the corner V2
        BeyondCorner(a01, denom, a11, b0, b1, s, t);
    } else if (t < 0.0f) {  // beyond the corner V1
        // The mirror of the case above: the edge terms and the two outputs swap places together,
        // and changing one without the other would mix up s and t.
        BeyondCorner(a01, denom, a00, b1, b0, t, s);
    } else {  // beyond the edge s + t = 1
        // With edges (1, 0, 0) and (0, 1, 0) from the origin and the point (1, 1, 0), the
        // numerator is 1 and denom is 2. That gives s = t = 0.5 and a squared distance of 0.5.
        const float numer = a11 + b1 - a01 - b0;
        if (numer <= 0.0f) {
            s = 0.0f;
            t = 1.0f;
        } else {
            OnFarEdge(numer, denom, s, t);
        }
    }
    sOut = s;
    tOut = t;
    // Evaluating the full quadratic once at the final parameters serves all regions, so the
    // branches need to set only s and t.
    return std::fabs(Quadratic2(a00, a01, a11, b0, b1, c, s, t));
}

// Treats both inputs as endless lines, so s and t may fall outside 0 to 1.
float LineLine(const KWSegment& line0, const KWSegment& line1, float& sOut, float& tOut)
{
    const KWVector diff = line0.m_Origin - line1.m_Origin;
    const float a00 = Dot3(line0.m_Direction, line0.m_Direction);
    // The vector between the two points is diff + s * d0 - t * d1, and the minus sign on the
    // second direction explains the negated terms here and in SegmentSegment.
    const float a01 = -Dot3(line0.m_Direction, line1.m_Direction);
    const float a11 = Dot3(line1.m_Direction, line1.m_Direction);
    const float b0 = Dot3(diff, line0.m_Direction);
    const float c = Dot3(diff, diff);
    const float det = std::fabs(a00 * a11 - a01 * a01);
    float q;
    if (det >= kParallelTolerance) {
        const float b1 = -Dot3(diff, line1.m_Direction);
        const float inv = 1.0f / det;
        const float s = (a01 * b1 - a11 * b0) * inv;
        const float t = (a01 * b0 - a00 * b1) * inv;
        q = Quadratic2(a00, a01, a11, b0, b1, c, s, t);
        sOut = s;
        tOut = t;
    } else {
        // Parallel lines have no single nearest pair, so t is fixed at 0 and line1's origin is
        // projected onto line0, whose direction must not be zero.
        const float s = -b0 / a00;
        q = b0 * s + c;
        sOut = s;
        tOut = 0.0f;
    }
    return std::fabs(q);
}

// Solves for the two endless lines, then uses the signs and sizes of the results to pick one of
// nine regions of the unit square of (s, t). Outside the interior the answer is moved to the side
// or corner that can hold the minimum.
float SegmentSegment(const KWSegment& seg0, const KWSegment& seg1, float& sOut, float& tOut)
{
    const KWVector diff = seg0.m_Origin - seg1.m_Origin;
    const float a00 = Dot3(seg0.m_Direction, seg0.m_Direction);
    const float a01 = -Dot3(seg0.m_Direction, seg1.m_Direction);
    const float a11 = Dot3(seg1.m_Direction, seg1.m_Direction);
    const float b0 = Dot3(diff, seg0.m_Direction);
    const float b1 = -Dot3(diff, seg1.m_Direction);
    const float c = Dot3(diff, diff);
    const float det = std::fabs(a00 * a11 - a01 * a01);

    // t on the edge s = 1, and on the edge s = 0.
    auto onEdgeS1 = [&]() { return ClampOnEdge(a01 + b1, a11); };
    // Holding s at 1 adds a01 to the slope along t; holding it at 0 leaves b1 alone.
    auto onEdgeS0 = [&]() { return ClampOnEdge(b1, a11); };

    float s, t;
    if (det >= kParallelTolerance) {
        // Both values are scaled by det, so the valid range is 0 to det instead of 0 to 1.
        const float sn = a01 * b1 - a11 * b0;
        const float tn = a01 * b0 - a00 * b1;
        if (sn >= 0.0f) {
            if (sn <= det) {
                if (tn >= 0.0f) {
                    if (tn <= det) {  // interior
                        const float inv = 1.0f / det;
                        s = sn * inv;
                        t = tn * inv;
                    } else {  // t = 1
                        t = 1.0f;
                        s = ClampOnEdge(a01 + b0, a00);
                    }
                } else {  // t = 0
                    t = 0.0f;
                    s = ClampOnEdge(b0, a00);
                }
            } else if (tn >= 0.0f) {
                if (tn <= det) {  // s = 1
                    s = 1.0f;
                    t = onEdgeS1();
                } else {  // corner s = 1, t = 1
                    // Half the slope along s at s = 0 on the side t = 1. If the minimum on that
                    // side lies at s = 1 or before, that side is taken; otherwise the nearest
                    // place is on the side s = 1.
                    const float tmp = a01 + b0;
                    if (-tmp <= a00) {
                        t = 1.0f;
                        s = tmp >= 0.0f ? 0.0f : -tmp / a00;
                    } else {
                        s = 1.0f;
                        t = onEdgeS1();
                    }
                }
            } else {  // corner s = 1, t = 0
                // Same choice at the opposite corner: a minimum before s = 1 keeps t at 0, and
                // otherwise t is free to move along the side s = 1.
                if (-b0 < a00) {
                    t = 0.0f;
                    s = b0 >= 0.0f ? 0.0f : -b0 / a00;
                } else {
                    s = 1.0f;
                    t = onEdgeS1();
                }
            }
        } else if (tn >= 0.0f) {
            if (tn <= det) {  // s = 0
                s = 0.0f;
                t = onEdgeS0();
            } else {  // corner s = 0, t = 1
                const float tmp = a01 + b0;
                // The distance falls along t = 1 only with a negative slope at s = 0; if it does
                // not, the side s = 0 is searched.
                if (tmp < 0.0f) {
                    t = 1.0f;
                    s = ClampOnEdge(tmp, a00);
                } else {
                    s = 0.0f;
                    t = onEdgeS0();
                }
            }
        } else {  // corner s = 0, t = 0
            if (b0 < 0.0f) {
                t = 0.0f;
                s = ClampOnEdge(b0, a00);
            } else {
                s = 0.0f;
                t = onEdgeS0();
            }
        }
    } else if (a01 > 0.0f) {  // parallel, directions at an obtuse angle
        // -b0 / a00 is where seg1's start projects onto seg0. When that is before seg0's start,
        // seg1 runs further away from it, so the two starts are nearest.
        if (b0 >= 0.0f) {
            s = 0.0f;
            t = 0.0f;
        } else if (-b0 <= a00) {
            s = -b0 / a00;
            t = 0.0f;
        } else {
            s = 1.0f;
            // seg1 starts past seg0's end and runs back towards it. On one axis, seg0 from 0 to 2
            // and seg1 from 5 to 1 give a01 = 8 and tmp = -6, so t is 0.75, the place where seg1
            // reaches 2.
            const float tmp = a00 + b0;
            t = -tmp >= a01 ? 1.0f : -tmp / a01;
        }
    } else {  // parallel, acute angle
        // With both directions agreeing, a seg1 that starts at or past seg0's end only runs
        // further away, so that end meets seg1's start.
        if (-b0 >= a00) {
            s = 1.0f;
            t = 0.0f;
        } else if (b0 <= 0.0f) {
            s = -b0 / a00;
            t = 0.0f;
        } else {
            s = 0.0f;
            // seg1 starts before seg0 and runs towards it, so t is moved forward until it is level
            // with seg0's start, or stops at 1. A zero-length seg1 has a01 of 0 and takes the
            // first choice, which avoids dividing by it.
            t = b0 >= -a01 ? 1.0f : -b0 / a01;
        }
    }
    sOut = s;
    tOut = t;
    return std::fabs(Quadratic2(a00, a01, a11, b0, b1, c, s, t));
}

// The best candidate so far of a composite routine: the first sets it, a later one
// replaces it only when strictly nearer.
struct Best {
    float q = 0.0f;
    float r = 0.0f, s = 0.0f, t = 0.0f;
    // Needed because q starts at 0, which no squared distance could beat; the flag lets the first
    // candidate in.
    bool set = false;

    void Offer(float cq, float cr, float cs, float ct)
    {
        if (!set || cq < q) {
            q = cq;
            r = cr;
            s = cs;
            t = ct;
            set = true;
        }
    }
};

// The face of a segment-face routine in one form: a rectangle or a triangle.
struct FaceTerms {
    // The symmetric 3 x 3 system for r along the segment and s, t on the face: a holds the
    // products of the directions, b the linear terms and c the constant. The first row's cofactors
    // are kept because both the determinant and the solution use them.
    float a00, a01, a02, a11, a12, a22, b0, b1, b2, c;
    float cof00, cof01, cof02, det;
};

FaceTerms MakeFaceTerms(const KWSegment& segment, const KWVector& origin, const KWVector& e0, const KWVector& e1,
                        bool isRectangle)
{
    FaceTerms f;
    const KWVector& d = segment.m_Direction;
    const KWVector diff = origin - segment.m_Origin;
    f.a00 = Dot3(d, d);
    // The difference vector is diff + s * e0 + t * e1 - r * d, so terms that contain the segment
    // direction once change sign.
    f.a01 = -Dot3(d, e0);
    f.a02 = -Dot3(d, e1);
    f.a11 = Dot3(e0, e0);
    // A rectangle's edges are perpendicular by contract, so an exact 0 keeps rounding noise out of
    // the cofactors.
    f.a12 = isRectangle ? 0.0f : Dot3(e0, e1);
    f.a22 = Dot3(e1, e1);
    f.b0 = -Dot3(diff, d);
    f.b1 = Dot3(diff, e0);
    f.b2 = Dot3(diff, e1);
    f.c = Dot3(diff, diff);
    f.cof00 = f.a11 * f.a22 - f.a12 * f.a12;
    f.cof01 = f.a02 * f.a12 - f.a01 * f.a22;
    f.cof02 = f.a01 * f.a12 - f.a02 * f.a11;
    // Equals the square of the segment direction's dot product with the face normal, so it
    // vanishes when the segment runs parallel to the face or either one is degenerate.
    f.det = f.a00 * f.cof00 + f.a01 * f.cof01 + f.a02 * f.cof02;
    return f;
}

// Solves the 3 x 3 system for the unconstrained minimum (r, s, t).
void SolveFace(const FaceTerms& f, float& r, float& s, float& t)
{
    const float cof11 = f.a00 * f.a22 - f.a02 * f.a02;
    const float cof12 = f.a02 * f.a01 - f.a00 * f.a12;
    const float cof22 = f.a00 * f.a11 - f.a01 * f.a01;
    // Both callers rule out a zero determinant before they get here.
    const float inv = 1.0f / f.det;
    const float r0 = -f.b0 * inv, r1 = -f.b1 * inv, r2 = -f.b2 * inv;
    r = f.cof00 * r0 + f.cof01 * r1 + f.cof02 * r2;
    s = f.cof01 * r0 + cof11 * r1 + cof12 * r2;
    t = f.cof02 * r0 + cof12 * r1 + cof22 * r2;
}

float FaceQuadratic(const FaceTerms& f, float r, float s, float t)
{
    return r * (f.a00 * r + f.a01 * s + f.a02 * t + 2.0f * f.b0) + s * (f.a01 * r + f.a11 * s + f.a12 * t + 2.0f * f.b1) +
           t * (f.a02 * r + f.a12 * s + f.a22 * t + 2.0f * f.b2) + f.c;
}

// Triangle edges as segments: 0 {V0, E0}, 1 {V0, E1}, 2 {V0 + E0, E1 - E0}; the edge
// parameter p maps to (s, t) = (p, 0), (0, p), (1 - p, p).
void OfferTriangleEdge(Best& best, const KWSegment& segment, const KWTriangle& tri, int edge)
{
    KWSegment e;
    switch (edge) {
    case 0: e = {tri.m_Origin, tri.m_Edge0}; break;
    case 1: e = {tri.m_Origin, tri.m_Edge1}; break;
    default: e = {tri.m_Origin + tri.m_Edge0, tri.m_Edge1 - tri.m_Edge0}; break;
    }
    float r, p;
    const float q = SegmentSegment(segment, e, r, p);
    switch (edge) {
    case 0: best.Offer(q, r, p, 0.0f); break;
    case 1: best.Offer(q, r, 0.0f, p); break;
    // Walking from V0 + E0 towards V0 + E1 trades one edge for the other: p = 0.25 is the point
    // (s, t) = (0.75, 0.25).
    default: best.Offer(q, r, 1.0f - p, p); break;
    }
}

// Rectangle edges: 0 {O, E0} (p, 0), 1 {O, E1} (0, p), 2 {O + E1, E0} (p, 1),
// 3 {O + E0, E1} (1, p).
void OfferRectangleEdge(Best& best, const KWSegment& segment, const KWRectangle& rect, int edge)
{
    KWSegment e;
    switch (edge) {
    case 0: e = {rect.m_Origin, rect.m_Edge0}; break;
    case 1: e = {rect.m_Origin, rect.m_Edge1}; break;
    case 2: e = {rect.m_Origin + rect.m_Edge1, rect.m_Edge0}; break;
    default: e = {rect.m_Origin + rect.m_Edge0, rect.m_Edge1}; break;
    }
    float r, p;
    // SegmentSegment's second parameter belongs to the edge, so p becomes the free face coordinate
    // while the other one stays fixed at 0 or 1.
    const float q = SegmentSegment(segment, e, r, p);
    switch (edge) {
    case 0: best.Offer(q, r, p, 0.0f); break;
    case 1: best.Offer(q, r, 0.0f, p); break;
    case 2: best.Offer(q, r, p, 1.0f); break;
    default: best.Offer(q, r, 1.0f, p); break;
    }
}

void OfferTriangleEndPoint(Best& best, const KWSegment& segment, const KWTriangle& tri, float r)
{
    // r has to be exactly 0 or 1: it selects the end point and is also stored as the segment
    // parameter of the candidate.
    const KWVector p = r == 0.0f ? segment.m_Origin : segment.GetEnd();
    float s, t;
    const float q = PointTriangle(p, tri, s, t);
    best.Offer(q, r, s, t);
}

void OfferRectangleEndPoint(Best& best, const KWSegment& segment, const KWRectangle& rect, float r)
{
    const KWVector p = r == 0.0f ? segment.m_Origin : segment.GetEnd();
    float s, t;
    const float q = PointRectangle(p, rect, s, t);
    best.Offer(q, r, s, t);
}

// Solves for the point where the segment's line crosses the triangle's plane. If that point is on
// both, it is the answer; otherwise the edges and end points that could be nearest compete through
// Best.
float SegmentTriangle(const KWSegment& segment, const KWTriangle& tri, float& rOut, float& sOut, float& tOut)
{
    const FaceTerms f = MakeFaceTerms(segment, tri.m_Origin, tri.m_Edge0, tri.m_Edge1, false);
    const KWVector n = Cross3(tri.m_Edge0, tri.m_Edge1);
    const float nd = Dot3(n, segment.m_Direction);
    Best best;
    // Parallel when the squared sine of the angle between segment and plane is below
    // 1e-5; a zero determinant (zero-length segment or zero-area triangle) as well,
    // since the system cannot be solved then.
    if (kParallelTolerance * Dot3(n, n) * f.a00 > nd * nd || f.det == 0.0f) {
        // Without a single crossing point, the nearest place is on an edge or under one of the
        // segment's ends, so all five candidates are tried.
        OfferTriangleEdge(best, segment, tri, 0);
        OfferTriangleEdge(best, segment, tri, 1);
        OfferTriangleEdge(best, segment, tri, 2);
        OfferTriangleEndPoint(best, segment, tri, 0.0f);
        OfferTriangleEndPoint(best, segment, tri, 1.0f);
    } else {
        float r, s, t;
        SolveFace(f, r, s, t);
        const bool inside = s >= 0.0f && t >= 0.0f && s + t <= 1.0f;
        if (inside && r >= 0.0f && r <= 1.0f) {
            rOut = r;
            sOut = s;
            tOut = t;
            // The segment passes through the triangle here, so the result is zero apart from
            // rounding.
            return std::fabs(FaceQuadratic(f, r, s, t));
        }
        if (!inside) {
            if (s >= 0.0f) {
                if (t >= 0.0f) {  // beyond the edge s + t = 1
                    OfferTriangleEdge(best, segment, tri, 2);
                } else {
                    OfferTriangleEdge(best, segment, tri, 0);
                    if (s + t > 1.0f) OfferTriangleEdge(best, segment, tri, 2);
                }
            } else {
                // With s negative, a sum above 1 requires t above 1, so the edge 2 and edge 0
                // cases below exclude each other.
                OfferTriangleEdge(best, segment, tri, 1);
                if (s + t > 1.0f) {
                    OfferTriangleEdge(best, segment, tri, 2);
                } else if (t < 0.0f) {
                    OfferTriangleEdge(best, segment, tri, 0);
                }
            }
        }
        // When the crossing lies past one end, that end is the segment's closest point to the
        // plane, so only that end is offered. Since either the face or the range test failed, Best
        // holds at least one candidate.
        if (r < 0.0f) {
            OfferTriangleEndPoint(best, segment, tri, 0.0f);
        } else if (r > 1.0f) {
            OfferTriangleEndPoint(best, segment, tri, 1.0f);
        }
    }
    rOut = best.r;
    sOut = best.s;
    tOut = best.t;
    return std::fabs(best.q);
}

float SegmentRectangle(const KWSegment& segment, const KWRectangle& rect, float& rOut, float& sOut, float& tOut)
{
    const FaceTerms f = MakeFaceTerms(segment, rect.m_Origin, rect.m_Edge0, rect.m_Edge1, true);
    Best best;
    // Unlike the triangle version, this compares the determinant itself, which grows with the
    // squared lengths of the segment and both edges.
    if (std::fabs(f.det) < kParallelTolerance) {
        for (int edge = 0; edge < 4; ++edge) OfferRectangleEdge(best, segment, rect, edge);
        OfferRectangleEndPoint(best, segment, rect, 0.0f);
        OfferRectangleEndPoint(best, segment, rect, 1.0f);
    } else {
        float r, s, t;
        SolveFace(f, r, s, t);
        const bool inside = s >= 0.0f && s <= 1.0f && t >= 0.0f && t <= 1.0f;
        if (inside && r >= 0.0f && r <= 1.0f) {
            rOut = r;
            sOut = s;
            tOut = t;
            return std::fabs(FaceQuadratic(f, r, s, t));
        }
        // s and t are checked separately, so a crossing diagonal to a corner offers two edges: s =
        // 1.5 with t = -0.2 tries edge 3 and then edge 0.
        if (s < 0.0f) {
            OfferRectangleEdge(best, segment, rect, 1);
        } else if (s > 1.0f) {
            OfferRectangleEdge(best, segment, rect, 3);
        }
        if (t < 0.0f) {
            OfferRectangleEdge(best, segment, rect, 0);
        } else if (t > 1.0f) {
            OfferRectangleEdge(best, segment, rect, 2);
        }
        if (r < 0.0f) {
            OfferRectangleEndPoint(best, segment, rect, 0.0f);
        } else if (r > 1.0f) {
            OfferRectangleEndPoint(best, segment, rect, 1.0f);
        }
    }
    rOut = best.r;
    sOut = best.s;
    tOut = best.t;
    return std::fabs(best.q);
}

}  // namespace

float SquaredDistancePointSegment(const KWVector& p, const KWSegment& segment, float* rOut)
{
    const KWVector& d = segment.m_Direction;
    // The projection is left unscaled until both ends are ruled out. A zero-length segment gives 0
    // and leaves through the first branch, so the division never sees a zero length.
    float r = Dot3(d, p - segment.m_Origin);
    KWVector diff;
    if (r <= 0.0f) {
        r = 0.0f;
        diff = p - segment.m_Origin;
    } else {
        const float lengthSq = Dot3(d, d);
        if (r >= lengthSq) {
            r = 1.0f;
            diff = p - (segment.m_Origin + d);
        } else {
            // For a direction of (4, 0, 0) from the origin and the point (2, 3, 0), r is 8 / 16 =
            // 0.5 and the squared distance is 9.
            r /= lengthSq;
            diff = p - (segment.m_Origin + d * r);
        }
    }
    Put(rOut, r);
    return Dot3(diff, diff);
}

float SquaredDistancePointRectangle(const KWVector& p, const KWRectangle& rect, float* sOut, float* tOut)
{
    return Report([&](float* v) { return PointRectangle(p, rect, v[0], v[1]); }, sOut, tOut);
}

float SquaredDistancePointTriangle(const KWVector& p, const KWTriangle& tri, float* sOut, float* tOut)
{
    return Report([&](float* v) { return PointTriangle(p, tri, v[0], v[1]); }, sOut, tOut);
}

float SquaredDistanceLineLine(const KWSegment& line0, const KWSegment& line1, float* sOut, float* tOut)
{
    return Report([&](float* v) { return LineLine(line0, line1, v[0], v[1]); }, sOut, tOut);
}

float SquaredDistanceSegmentSegment(const KWSegment& seg0, const KWSegment& seg1, float* sOut, float* tOut)
{
    return Report([&](float* v) { return SegmentSegment(seg0, seg1, v[0], v[1]); }, sOut, tOut);
}

float SquaredDistanceSegmentRectangle(const KWSegment& segment, const KWRectangle& rect, float* rOut, float* sOut,
                                      float* tOut)
{
    // The segment's parameter comes first, followed by the rectangle's two, matching the order of
    // the output pointers.
    return Report([&](float* v) { return SegmentRectangle(segment, rect, v[0], v[1], v[2]); }, rOut, sOut, tOut);
}

float SquaredDistanceSegmentTriangle(const KWSegment& segment, const KWTriangle& tri, float* rOut, float* sOut,
                                     float* tOut)
{
    return Report([&](float* v) { return SegmentTriangle(segment, tri, v[0], v[1], v[2]); }, rOut, sOut, tOut);
}

// Two flat faces that are apart have a nearest pair with an edge of one of them, and two that
// cross have an edge piercing the other. Testing three triangle edges and four rectangle edges
// therefore covers both situations.
float SquaredDistanceTriangleRectangle(const KWTriangle& tri, const KWRectangle& rect, float* sOut, float* tOut,
                                       float* uOut, float* vOut)
{
    struct {
        float q = 0.0f, s = 0.0f, t = 0.0f, u = 0.0f, v = 0.0f;
        bool set = false;
        void Offer(float cq, float cs, float ct, float cu, float cv)
        {
            if (!set || cq < q) {
                q = cq;
                s = cs;
                t = ct;
                u = cu;
                v = cv;
                set = true;
            }
        }
    } best;
    // p runs along the edge being tested, while a and b are the coordinates on the opposite face,
    // so their meaning swaps halfway through.
    float p, a, b, q;

    // The triangle's edges against the rectangle.
    q = SegmentRectangle({tri.m_Origin, tri.m_Edge0}, rect, p, a, b);
    best.Offer(q, p, 0.0f, a, b);
    q = SegmentRectangle({tri.m_Origin, tri.m_Edge1}, rect, p, a, b);
    best.Offer(q, 0.0f, p, a, b);
    q = SegmentRectangle({tri.m_Origin + tri.m_Edge0, tri.m_Edge1 - tri.m_Edge0}, rect, p, a, b);
    // The third edge runs from V0 + E0 to V0 + E1, so p converts to s = 1 - p and t = p.
    best.Offer(q, 1.0f - p, p, a, b);
    // The rectangle's edges against the triangle.
    q = SegmentTriangle({rect.m_Origin, rect.m_Edge0}, tri, p, a, b);
    // From here a and b are the triangle's s and t, and p fills u or v, with the other one fixed
    // by the edge.
    best.Offer(q, a, b, p, 0.0f);
    q = SegmentTriangle({rect.m_Origin, rect.m_Edge1}, tri, p, a, b);
    best.Offer(q, a, b, 0.0f, p);
    q = SegmentTriangle({rect.m_Origin + rect.m_Edge1, rect.m_Edge0}, tri, p, a, b);
    best.Offer(q, a, b, p, 1.0f);
    q = SegmentTriangle({rect.m_Origin + rect.m_Edge0, rect.m_Edge1}, tri, p, a, b);
    best.Offer(q, a, b, 1.0f, p);

    Put(sOut, best.s);
    Put(tOut, best.t);
    Put(uOut, best.u);
    Put(vOut, best.v);
    return std::fabs(best.q);
}

float DistanceToSegment(const KWVector& p, const KWSegment& segment, float* r)
{
    const float squared = SquaredDistancePointSegment(p, segment, r);
    // The comparison is false for NaN, so this returns 0 in that case, whereas RootOf lets NaN
    // through.
    return squared >= 0.0f ? std::sqrt(squared) : 0.0f;
}

float DistancePointRectangle(const KWVector& p, const KWRectangle& rect, float* s, float* t)
{
    return RootOf(SquaredDistancePointRectangle(p, rect, s, t));
}

float DistancePointTriangle(const KWVector& p, const KWTriangle& tri, float* s, float* t)
{
    return RootOf(SquaredDistancePointTriangle(p, tri, s, t));
}

float DistanceSegmentTriangle(const KWSegment& segment, const KWTriangle& tri, float* r, float* s, float* t)
{
    return RootOf(SquaredDistanceSegmentTriangle(segment, tri, r, s, t));
}

float DistanceTriangleRectangle(const KWTriangle& tri, const KWRectangle& rect, float* s, float* t, float* u, float* v)
{
    // s and t locate the point on the triangle, u and v the one on the rectangle; callers rebuild
    // each point from its own pair.
    return RootOf(SquaredDistanceTriangleRectangle(tri, rect, s, t, u, v));
}

float DistanceLineLine(const KWSegment& line0, const KWSegment& line1, float* s, float* t)
{
    return RootOf(SquaredDistanceLineLine(line0, line1, s, t));
}
