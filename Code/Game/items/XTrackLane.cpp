/*
 * Copies a path's points into a ring of measured segments, each with the zone of its start, then
 * answers queries on a lane parameter whose whole part picks the segment and whose fraction is the
 * place along it. The constructor does all the filling, and later queries read only the copied
 * segments.
 */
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
        // The last segment runs back to point 0, whether or not the path is looped.
        const XPathPoint* b = m_pPath->GetPointRecord(k + 1 < n ? k + 1 : 0);
        XTrackSegment& s = m_Segments[k];
        s.start = KWVector{a->x, a->y, a->z, 0.0f};
        s.delta = KWVector{b->x - a->x, b->y - a->y, b->z - a->z, 0.0f};
        s.length = Length3(s.delta);
        s.zone = env ? env->GetZoneCode(s.start) : int16_t(-1);
        m_TotalLength += s.length;
    }
}

float XTrackLane::AdvanceByDistance(float t, float d) const
{
    if (!IsUsable()) return t;
    int32_t k = int32_t(t);
    do {
        const XTrackSegment* s = Segment(k);
        // With lengths 10 and 20, a distance of 15 from t = 0 uses up the first segment, leaving
        // 5, and ends at 1 + 5 / 20 = 1.25. A zero-length segment adds nothing, which avoids
        // dividing by zero.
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
    const int16_t next = Segment(int32_t(std::floor(t + 1.0f)))->zone;
    // Before the start there is no current segment, so only the next one counts: at t = -0.5 that
    // is segment 0.
    if (t < 0.0f) return env->IsZoneVisible(next);
    const int16_t zone = Segment(int32_t(t))->zone;
    if (env->IsZoneVisible(zone)) return true;
    // A next segment in the same zone has the same answer: one zone lookup, not two.
    return next != zone && env->IsZoneVisible(next);
}
