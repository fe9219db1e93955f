#include "Code/Game/items/XTrackLane.h"

#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XPath.h"
#include "Code/Game/items/XPathManager.h"

#include <cmath>

XTrackLane::XTrackLane(HashCode pathId)
{
    m_pPath = g_GameItemEnv.m_PathManager.FindPath(pathId);
    if (!m_pPath) return;
    const int32_t n = m_pPath->GetPointCount();
    if (n <= 0) return;
    m_Segments.SetCount(n);
    if (m_Segments.GetCount() != n) return;  // no memory: a lane without points
    m_PointCount = n;
    m_PointCountF = float(n);
    KWItemEnv* env = KWItemEnv::GetInstance();
    for (int32_t k = 0; k < n; ++k) {
        const XPathPoint* a = m_pPath->GetPointRecord(k);
        const XPathPoint* b = m_pPath->GetPointRecord(k + 1 < n ? k + 1 : 0);
        XTrackSegment& s = m_Segments[k];
        s.start = KWVector{a->x, a->y, a->z, 0.0f};
        s.delta = KWVector{b->x - a->x, b->y - a->y, b->z - a->z, 0.0f};
        s.length = Length3(s.delta);
        s.zone = env ? env->GetZoneCode(s.start) : int16_t(-1);
        m_TotalLength += s.length;
    }
}

const XTrackSegment* XTrackLane::Segment(int32_t k) const
{
    if (m_PointCount <= 0) return nullptr;
    k %= m_PointCount;
    if (k < 0) k += m_PointCount;
    return &m_Segments[k];
}

float XTrackLane::Wrap(float t) const
{
    if (m_PointCount <= 0) return t;
    // An advance passes the end by less than a lap: one exact subtraction, no division.
    if (t >= m_PointCountF && t < 2.0f * m_PointCountF) return t - m_PointCountF;
    if (t >= 0.0f && t < m_PointCountF) return t;
    t = std::fmod(t, m_PointCountF);
    if (t < 0.0f) t += m_PointCountF;
    // fmod of a value just below 0 can round back up to the count itself.
    return t < m_PointCountF ? t : 0.0f;
}

void XTrackLane::PositionAt(float t, KWVector* out, KWVector* delta) const
{
    // The integer part (toward 0): a parameter just below 0 lies before point 0 on the
    // line of segment 0, where a ball sent back to the start of an open lane begins.
    const float k = std::trunc(t);
    const XTrackSegment* s = Segment(int32_t(k));
    if (!s) {
        *out = KWVector{0, 0, 0, 0};
        if (delta) *delta = KWVector{0, 0, 0, 0};
        return;
    }
    *out = s->start + s->delta * (t - k);
    if (delta) *delta = s->delta;
}

float XTrackLane::AdvanceByDistance(float t, float d) const
{
    if (!IsUsable()) return t;
    int32_t k = int32_t(t);
    do {
        const XTrackSegment* s = Segment(k);
        if (d <= s->length) {
            if (s->length > 0.0f) t += d / s->length;
            break;
        }
        d -= s->length;
        t += 1.0f;
        ++k;
    } while (d > 0.001f);
    return Wrap(t);
}

bool XTrackLane::IsSegmentVisible(float t) const
{
    KWItemEnv* env = KWItemEnv::GetInstance();
    if (!env || m_PointCount <= 0) return false;
    if (t >= 0.0f && env->IsZoneVisible(Segment(int32_t(t))->zone)) return true;
    return env->IsZoneVisible(Segment(int32_t(std::floor(t + 1.0f)))->zone);
}
