/*
 * Solves a cubic spline's second derivatives and evaluates the curve from them; tangents, nearest
 * parameters and walks by distance all sample it through Evaluate. A bound spline gets its count
 * and table from SetPath. One with its own points needs Reset with the count first, since that
 * frees the points, then AddPoint, then Solve.
 */
#include "Code/Game/items/XSpline.h"

#include "Code/Game/items/XPath.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kSixth = 0.1666666716f;

float DistanceSq3(const KWVector& a, const KWVector& b)
{
    const KWVector d = a - b;
    return Dot3(d, d);
}

}  // namespace

XSpline::~XSpline() { FreeTable(); }

void XSpline::FreeTable()
{
    MemFree(m_pSecond);
    m_pSecond = nullptr;
}

bool XSpline::SetPath(XPath* path)
{
    // Binding the same path again does not solve again, so the table keeps the values of the last
    // Solve even though control points are read from the path on each access.
    if (path == m_pPath) return false;
    m_pPath = path;
    // A looped path of 5 points gives 8 control points; 5, 6 and 7 read path points 0, 1 and 2
    // through the modulo in GetControlPoint.
    m_Count = path ? path->GetPointCount() + (path->IsLooped() ? 3 : 0) : 0;
    Solve();
    return true;
}

void XSpline::AddPoint(const KWVector& position) { m_Points.Add({position.x, position.y, position.z, 0.0f}); }

void XSpline::Reset(int32_t count)
{
    m_Points.FreeArrayStorage();
    FreeTable();
    m_Count = count;
}

KWVector XSpline::GetControlPoint(int32_t i) const
{
    if (i < 0 || i >= m_Count) return {0, 0, 0, 1};
    if (!m_pPath) return i < m_Points.GetCount() ? m_Points[i] : KWVector{0, 0, 0, 1};
    const int32_t n = m_pPath->GetPointCount();
    if (n > 0 && m_pPath->IsLooped() && i >= n) i %= n;
    const XPathPoint* p = m_pPath->GetPointRecord(i);
    return p ? KWVector{p->x, p->y, p->z, 0.0f} : KWVector{0, 0, 0, 1};
}

void XSpline::Solve()
{
    FreeTable();
    if (m_Count <= 0) return;
    const uint32_t bytes = uint32_t(m_Count + 1) * sizeof(KWVector);
    auto* y2 = static_cast<KWVector*>(MemAlloc(bytes));
    auto* u = static_cast<KWVector*>(MemAlloc(bytes));
    // One of the two blocks may have been obtained, so both are released. The table stays null and
    // Evaluate falls back to straight lines between control points.
    if (!y2 || !u) {
        MemFree(y2);
        MemFree(u);
        return;
    }
    y2[0] = u[0] = KWVector{0, 0, 0, 0};
    // Forward sweep of the tridiagonal system, each component on its own. Until the back pass, y2
    // holds elimination factors, not derivatives. For values 0, 1, 0 the middle point gets p = 2,
    // factor -0.25 and u = -3.
    for (int32_t i = 1; i < m_Count; ++i) {
        const KWVector prev = GetControlPoint(i - 1), here = GetControlPoint(i);
        const KWVector next = i == m_Count - 1 ? here : GetControlPoint(i + 1);
        const float* pv = &prev.x;
        const float* hv = &here.x;
        const float* nv = &next.x;
        for (int c = 0; c < 4; ++c) {
            const float p = 0.5f * (&y2[i - 1].x)[c] + 2.0f;
            (&y2[i].x)[c] = -0.5f / p;
            (&u[i].x)[c] = (3.0f * ((nv[c] - hv[c]) - (hv[c] - pv[c])) - 0.5f * (&u[i - 1].x)[c]) / p;
        }
    }
    // A zero second derivative at the last point, as at the first, makes the ends natural; it
    // replaces what the sweep left there.
    y2[m_Count - 1] = KWVector{0, 0, 0, 0};
    // This must run downward: each entry needs the finished one above it and overwrites its own
    // factor. In the 0, 1, 0 example the middle becomes -3.
    for (int32_t k = m_Count - 2; k >= 0; --k)
        for (int c = 0; c < 4; ++c) (&y2[k].x)[c] = (&y2[k].x)[c] * (&y2[k + 1].x)[c] + (&u[k].x)[c];
    MemFree(u);
    m_pSecond = y2;
}

KWVector XSpline::Evaluate(float t) const
{
    if (t < 0.0f) t = 0.0f;
    // Returning here keeps k + 1 within the control points and the table below. With a count of 0
    // it asks for point -1 and gets (0, 0, 0, 1).
    if (t >= float(m_Count - 1)) return GetControlPoint(m_Count - 1);
    const auto k = int32_t(t);
    const float a = float(k + 1) - t, b = t - float(k);
    KWVector r = GetControlPoint(k) * a + GetControlPoint(k + 1) * b;
    // For values 0, 1, 0 at t = 0.5, the straight blend is 0.5 and the cubic term adds -3 * -0.375
    // / 6 = 0.1875, giving 0.6875.
    if (m_pSecond) r = r + (m_pSecond[k] * (a * a * a - a) + m_pSecond[k + 1] * (b * b * b - b)) * kSixth;
    return r;
}

KWVector XSpline::GetTangent(float t, float step) const
{
    // The difference is not divided by the step, so its length grows with the step, and it
    // shortens near the ends, where Evaluate clamps.
    return Evaluate(t + step * 0.5f) - Evaluate(t - step * 0.5f);
}

float XSpline::GetHeading(float t, float step) const
{
    const KWVector d = GetTangent(t, step);
    return std::atan2(d.x, d.z);
}

int32_t XSpline::FindNearestPoint(const KWVector& position, int32_t start, int32_t end) const
{
    if (m_pPath) return m_pPath->FindNearestPointIndex(position);
    int32_t best = -1;
    float bestSq = 999999.0f;
    for (int32_t i = start; i < end; ++i) {
        const KWVector d = GetControlPoint(i) - position;
        const float sq = Dot4(d, d);
        if (sq < bestSq) {
            bestSq = sq;
            best = i;
        }
    }
    return best;
}

float XSpline::FindNearestParameter(const KWVector& position, float from, float to) const
{
    if (!m_pSecond) return 0.0f;
    const auto valid = [this](float v) { return v >= 0.0f && v < float(m_Count); };
    if (!valid(from)) from = 0.0f;
    // For the last control point, XPath_Spline::SetUp passes a bound equal to the count, which is
    // out of range; both ends then coincide and the result is that point's own parameter.
    if (!valid(to)) to = from;
    float a = from, b = to, result = from;
    for (int pass = 0; pass < 8; ++pass) {
        const float da = DistanceSq3(Evaluate(a), position), db = DistanceSq3(Evaluate(b), position);
        const float half = std::fabs(a - b) * 0.5f;
        // The nearer end stays and the other moves halfway towards it, so eight passes shrink the
        // interval to 1/256; a tie keeps b.
        if (da < db) {
            result = a;
            b -= half;
        } else {
            result = b;
            a += half;
        }
        if (da == 0.0f || db == 0.0f) break;
    }
    return result;
}

float XSpline::ArcLength(float t0, float t1) const { return Length3(Evaluate(t1) - Evaluate(t0)); }

float XSpline::AdvanceByDistance(float t, float d) const
{
    if (d == 0.0f) return t;
    const float step = d > 0.0f ? 0.1f : -0.1f;
    const float last = float(m_Count - 1);
    float rest = std::fabs(d);
    KWVector at = Evaluate(t);
    while (rest > 0.001f) {
        // The steps sum in floats: a step that ends within 0.0001 past a bound ends on it.
        float next = t + step;
        if (next > last + 0.0001f || next < -0.0001f) break;
        next = std::clamp(next, 0.0f, std::max(last, 0.0f));
        const KWVector there = Evaluate(next);
        const float chord = Length3(there - at);
        if (chord >= rest) {
            // The last part of a step is taken in proportion to its chord. On a straight run with
            // points 10 apart, 2.5 from t = 0 takes two steps of 1, then half a step, ending at
            // 0.25. The rest exceeds 0.001 here, so the chord is not zero.
            t += rest / chord * step;
            break;
        }
        rest -= chord;
        t = next;
        at = there;
    }
    return t < 0.0f ? 0.0f : (t > last ? std::max(last, 0.0f) : t);
}
