/*
 * Answers questions about a path of points: the position at a parameter, the parameter reached
 * after a walked distance, the nearest place on the path. A parameter is a point index plus the
 * fraction toward the next point, so 2.5 lies halfway between points 2 and 3. The points stay in
 * the map's record, which GetEntity finds by id and caches for one map generation; pointers into
 * it should not be kept across a map change. On a looped path of n points, the walk and the
 * projection give the closing segment the parameters from n - 1 to n.
 */
#include "Code/Game/items/XPath.h"

#include "Code/Game/items/XGameItemEnv.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/math/KWSegment.h"

#include <algorithm>
#include <cmath>
#include <cstring>

const KWClassRecord XPath::s_Class = {&KWPath::s_Class, "XPath", int32_t(sizeof(XPath)), nullptr, nullptr};

namespace {

constexpr float kFar = 999999.0f;

KWVector Position(const XPathPoint& p) { return {p.x, p.y, p.z, 0.0f}; }

float DistanceSq3(const KWVector& a, const KWVector& b)
{
    const KWVector d = a - b;
    return Dot3(d, d);
}

KWVector Lerp(const KWVector& a, const KWVector& b, float f) { return a + (b - a) * f; }

}  // namespace

XPath::~XPath() { m_Segments.FreeArrayStorage(); }

bool XPath::InitFromEntity(HashCode pathId)
{
    m_PathId = pathId;
    // The cached record belongs to the former id and has to go before the lookup. When no record
    // is found the new id stays set, so a later GetEntity can still find it.
    m_pRecord = nullptr;
    const XPathRecord* record = GetEntity();
    if (!record) return false;
    return SetUpFromRecord(record);
}

bool XPath::SetUpFromRecord(const XPathRecord* record)
{
    // A record without points counts as success, but SetUp is not run for it.
    if (!SetUpBase(record)) return true;
    return SetUp(record);
}

bool XPath::SetUpBase(const XPathRecord* record)
{
    m_Looped = (record->flags & XPathRecord::kLooped) ? 1 : 0;
    m_PathId = record->id;
    // The record passed in is not cached; later reads look it up again by m_PathId.
    m_pRecord = nullptr;
    m_Flags = record->flags;
    const int32_t count = int32_t(record->pointCount);
    if (count < 1) return false;
    const XPathPoint* points = record->Points();
    float radius = 0.0f, height = 0.0f;
    for (int32_t i = 0; i < count; ++i) {
        radius = std::max(radius, points[i].radius);
        height = std::max(height, points[i].height);
    }
    m_HasRadii = radius > 0.0f ? 1 : 0;
    m_Bounds[0] = record->boundsMin;
    m_Bounds[1] = record->boundsMax;
    // Half the largest radius is added on each side, matching IsWithinPointRadius, which also
    // captures at half the radius. A largest radius of 4 widens the box by 2 on every side in x
    // and z; the largest height raises the top only.
    m_Bounds[0].x -= radius * 0.5f;
    m_Bounds[0].z -= radius * 0.5f;
    m_Bounds[1].x += radius * 0.5f;
    m_Bounds[1].z += radius * 0.5f;
    m_Bounds[1].y += height;
    AllocatePointTables(count);
    BuildSegments(record);
    return true;
}

const XPathRecord* XPath::GetEntity() const
{
    if (m_PathId == 0 || m_PathId == 0xFFFFFFFFu) return nullptr;
    const uint32_t generation = g_GameItemEnv.GetMapGeneration();
    // The generation check keeps a pointer into a former map's data from being used.
    if (m_pRecord && m_RecordGeneration == generation) return m_pRecord;
    // Only a found record is kept: a map whose image comes later answers then.
    m_pRecord = static_cast<const XPathRecord*>(g_GameItemEnv.FindMapPath(m_PathId));
    m_RecordGeneration = generation;
    return m_pRecord;
}

int32_t XPath::GetPointCount() const
{
    const XPathRecord* r = GetEntity();
    return r ? int32_t(r->pointCount & 0xFFFF) : 0;
}

const XPathPoint* XPath::GetPointRecord(int32_t i) const
{
    const XPathRecord* r = GetEntity();
    if (!r || i < 0 || i >= int32_t(r->pointCount & 0xFFFF)) return nullptr;
    return r->Points() + i;
}

const XPathPoint* XPath::GetPointRecords(int32_t first, int32_t count) const
{
    const XPathRecord* r = GetEntity();
    // The sum is made in 64 bits, so a large first index plus count cannot overflow and slip past
    // the test.
    if (!r || first < 0 || count < 1 || int64_t(first) + count > int64_t(r->pointCount & 0xFFFF)) return nullptr;
    return r->Points() + first;
}

bool XPath::IsValidIndex(int32_t i) { return GetPointRecord(i) != nullptr; }

// The answer is -1 both without a record and for a record with no points.
int32_t XPath::GetLastIndex() { return GetEntity() ? GetPointCount() - 1 : -1; }

const XPathPoint* XPath::GetPoint(int32_t i) { return GetPointRecord(i); }

bool XPath::GetPointData(int32_t i, uint8_t out[8]) const
{
    const XPathPoint* p = GetPointRecord(i);
    if (!p || p->dataKind == 0) return false;
    // Copies eight bytes starting at dataKind, so the fields behind it in XPathPoint must keep
    // their layout. When the kind is 0 the output is left untouched.
    std::memcpy(out, &p->dataKind, 8);
    return true;
}

bool XPath::GetPointFlags(int32_t i, uint32_t* out) const
{
    const XPathPoint* p = GetPointRecord(i);
    if (!p || p->flags == 0) return false;
    *out = p->flags;
    return true;
}

bool XPath::IsWithinPointRadius(const KWVector& position, int32_t i) const
{
    const XPathPoint* p = GetPointRecord(i);
    if (!p) return false;
    // A radius of 3 captures within 1.5 units; a point without a radius captures within 1 unit.
    const float capture = p->radius > 0.0f ? p->radius * 0.5f : 1.0f;
    return DistanceSq3(position, Position(*p)) <= capture * capture;
}

float XPath::FindNearestPoint(const KWVector& position, int32_t* outIndex, uint32_t tag) const
{
    if (outIndex) *outIndex = -1;
    const int32_t n = GetPointCount();
    if (n < 1) return -1.0f;
    const XPathPoint* points = GetEntity()->Points();
    float best = kFar;
    for (int32_t i = 0; i < n; ++i) {
        // A nonzero tag must equal the whole flags word; it is not a bit test. Tag 0 accepts every
        // point.
        if (tag != 0 && points[i].flags != tag) continue;
        const float sq = DistanceSq3(position, Position(points[i]));
        if (sq < best) {
            best = sq;
            if (outIndex) *outIndex = i;
        }
    }
    // When no point qualifies, the index stays -1 and the distance comes out near 1000, the root
    // of the starting value. Only an empty path answers -1.0, so callers using a tag should check
    // the index.
    return std::sqrt(best);
}

int32_t XPath::FindNearestPointIndex(const KWVector& position) const
{
    int32_t index = -1;
    FindNearestPoint(position, &index, 0);
    return index;
}

// The point index of a parameter (negative and NaN as 0, at most n - 1) and the
// parameter as read (negative as 0).
int32_t XPath::IndexAt(float* t, int32_t n)
{
    // Written as a negated comparison so that NaN is caught as well.
    if (!(*t > 0.0f)) *t = 0.0f;
    // The limit is applied before the conversion, since turning a float beyond the int range into
    // an int is undefined. With n = 5, a parameter of 7.2 gives index 4, while the parameter
    // itself stays 7.2.
    return std::min(int32_t(std::min(*t, float(n))), n - 1);
}

KWVector XPath::GetPositionAt(float t) const
{
    const int32_t n = GetPointCount();
    if (n < 1) return {0, 0, 0, 0};
    const int32_t i = IndexAt(&t, n);
    const XPathPoint* points = GetEntity()->Points();
    if (i + 1 < n) return Lerp(Position(points[i]), Position(points[i + 1]), t - float(i));
    return Position(points[i]);
}

KWVector XPath::GetDirectionAt(float t) const
{
    // Two points are needed for a direction, which also keeps i - 1 valid below. The result is not
    // normalised: its length is that of the segment, and the last point takes the segment leading
    // to it.
    const int32_t n = GetPointCount();
    if (n < 2) return {0, 0, 0, 0};
    const int32_t i = IndexAt(&t, n);
    const XPathPoint* points = GetEntity()->Points();
    if (i + 1 < n) return Position(points[i + 1]) - Position(points[i]);
    return Position(points[i]) - Position(points[i - 1]);
}

// The walk goes from point to point: forward toward index floor(t) + 1 (on a looped
// path the closing segment from the last point to point 0 has the parameters [n - 1, n),
// taken back to 0 at n), backward toward floor(t). On a looped path a whole lap that
// covers less than 0.001 (all points coincide) ends the walk at the point reached.
float XPath::AdvanceByDistance(float t, float d) const
{
    if (d == 0.0f) return t;
    if (t < 0.0f) t = 0.0f;
    const int32_t n = GetPointCount();
    if (n < 1) return t;
    const XPathPoint* points = GetEntity()->Points();
    const bool looped = IsLooped();
    const float last = float(n - 1);
    if (t > (looped ? float(n) : last)) t = looped ? float(n) : last;
    // The position at t; on the closing segment it lies between the last point and 0.
    const auto at = [&](float u) {
        if (looped && u > last) return Lerp(Position(points[n - 1]), Position(points[0]), u - last);
        return GetPositionAt(u);
    };
    KWVector pos = at(t);
    int32_t steps = 0;
    float lap = 0.0f;
    if (d > 0.0f) {
        float rest = d;
        while (true) {
            // A walk starting exactly on a point heads for the next one: t = 2.0 gives index 3.
            int32_t i = int32_t(t) + 1;
            float target = float(i);  // the parameter of point i along the walk
            if (i >= n) {
                if (!looped) return last;
                i = 0;
                target = float(n);
            }
            const KWVector next = Position(points[i]);
            const float length = Length3(next - pos);
            if (length >= rest) {
                // The share of the remaining stretch is applied to the remaining parameter. With
                // points 10 apart, t = 1.5 and d = 3, the next point is 5 away, and 1.5 + 0.5 * 3
                // / 5 gives 1.8.
                const float u = t + (target - t) * rest / length;
                return u >= float(n) ? u - float(n) : u;
            }
            // Passing the end of a lap restarts the parameter at 0, so the next round heads for
            // point 1.
            t = target >= float(n) ? 0.0f : target;
            rest -= length;
            lap += length;
            pos = next;
            // A rest this small counts as arrived, so rounding does not start another segment.
            if (rest <= 0.001f) return t;
            if (looped && ++steps == n) {
                if (lap < 0.001f) return t;
                steps = 0;
                lap = 0.0f;
            }
        }
    }
    float rest = d;
    // At t = n on a looped path the index is held to the last point, whose closing segment is
    // walked first.
    int32_t i = std::min(int32_t(t), n - 1);
    while (true) {
        const KWVector here = Position(points[i]);
        const float e = Length3(pos - here);
        // Here rest is negative and climbs toward zero. With points 10 apart, t = 1.5 and d = -3,
        // the point behind is 5 away, and 1.5 + 0.5 * (-3 / 5) gives 1.2.
        if (e >= -rest) return t + (t - float(i)) * (rest / e);
        rest += e;
        lap += e;
        t = float(i);
        pos = here;
        if (!(rest < -0.001f)) return t;
        if (looped && ++steps == n) {
            if (lap < 0.001f) return t;
            steps = 0;
            lap = 0.0f;
        }
        // Point 0 has been reached and distance is left: an open path stops there, a looped one
        // goes on along the closing segment, from parameter n down to n - 1.
        if (--i < 0) {
            if (!looped) return 0.0f;
            i = n - 1;
            t = float(n);  // point 0 seen from the closing segment
        }
    }
}

void XPath::ListLinkedPoints(int32_t point, GrowableArray<int16_t>* out) const
{
    // Segments count in both directions, so on a plain chain of four points, point 2 yields 1 and
    // 3. Results are appended to whatever the list already holds.
    for (const XPathSegment& s : m_Segments) {
        if (s.from == point) out->Add(s.to);
        else if (s.to == point) out->Add(s.from);
    }
}

namespace {

// The projection over n points read through `point`; a template so that the records' own
// points are read inline, without a call per point.
template <typename PointAt>
float ProjectPoints(int32_t n, bool looped, const PointAt& point, const KWVector& p, KWVector* outPoint,
                    float* outParameter)
{
    int32_t i = -1;
    float best = kFar;
    // Finds the nearest point first; only the segments meeting at that point are tried afterwards.
    for (int32_t k = 0; k < n; ++k) {
        const KWVector d = point(k) - p;
        const float sq = Dot4(d, d);
        if (sq < best) {
            best = sq;
            i = k;
        }
    }
    if (i < 0) i = 0;
    KWVector qa{0, 0, 0, 0}, qb{0, 0, 0, 0};
    float da = kFar, db = kFar, la = 0.0f, lb = 0.0f;
    const KWVector pi = point(i);
    // On an open path the first point has no segment before it and the last none after it. The
    // neighbours below are read with wrapping in every case but used only where these flags allow.
    const bool hasA = i > 0 || looped, hasB = i < n - 1 || looped;
    const KWVector pa = point(i > 0 ? i - 1 : n - 1), pb = point(i < n - 1 ? i + 1 : 0);
    if (hasA) {
        KWSegment(pa, pi - pa).ClosestPoint(p, &qa);
        da = DistanceSq3(qa, p);
        la = Length3(pi - pa);
    }
    if (hasB) {
        KWSegment(pi, pb - pi).ClosestPoint(p, &qb);
        db = DistanceSq3(qb, p);
        lb = Length3(pb - pi);
    }
    float u, sq;
    // A tie goes to the segment after the point. That is the usual case when the nearest place is
    // the point itself, and both sides would then give the same parameter.
    if (db <= da) {
        *outPoint = qb;
        sq = db;
        // With i = 2 and a foot 3 units into a segment 12 long, the parameter is 2.25. Coincident
        // points have length 0 and give the index alone, without a division.
        u = lb > 0.0f ? float(i) + Length3(qb - pi) / lb : float(i);
        if (looped && u >= float(n)) u -= float(n);
        if (!looped) u = std::min(u, float(n - 1));
    } else {
        *outPoint = qa;
        sq = da;
        u = la > 0.0f ? float(i - 1) + Length3(qa - pa) / la : float(i);
        // A foot on the closing segment seen from point 0 starts out negative: with n = 5 and a
        // quarter of the way, -1 + 0.25 becomes 4.25.
        if (u < 0.0f) u = looped ? u + float(n) : 0.0f;
    }
    *outParameter = u;
    return std::sqrt(std::max(sq, 0.0f));
}

}  // namespace

float XPath::ProjectOver(int32_t n, bool looped, PointFn pointFn, const void* source, const KWVector& p,
                         KWVector* outPoint, float* outParameter)
{
    // Serves points that do not come from a record: source is passed through untouched, and
    // pointFn reads point k from it.
    return ProjectPoints(n, looped, [&](int32_t k) { return pointFn(source, k); }, p, outPoint, outParameter);
}

float XPath::Project(const KWVector& position, KWVector* outPoint, float* outParameter)
{
    // One record lookup serves the count and the points.
    const XPathRecord* record = GetEntity();
    const int32_t n = record ? int32_t(record->pointCount & 0xFFFF) : 0;
    // An empty or unknown path answers -1 and leaves both outputs as they were.
    if (n < 1) return -1.0f;
    const XPathPoint* points = record->Points();
    return ProjectPoints(n, IsLooped(), [points](int32_t k) { return Position(points[k]); }, position, outPoint,
                         outParameter);
}

// The result follows from the parameter and distance alone; the position passed in has no
// influence.
void XPath::MoveAlong(KWVector* out, const KWVector& position, float parameter, float distance)
{
    (void)position;
    *out = GetPositionAt(distance != 0.0f ? AdvanceByDistance(parameter, distance) : parameter);
}

// The result is a minus b with its full length, not a unit vector, and takes w from a. If either
// pointer is null it is (0, 0, 0, 1).
void XPath::GetDirection(KWVector* out, const KWVector* a, const KWVector* b, float parameter, bool forward)
{
    (void)parameter;
    (void)forward;
    if (!b || !a) {
        *out = {0, 0, 0, 1};
        return;
    }
    *out = *a - *b;
    out->w = a->w;
}

// This function and the four after it keep no state of a moving item: they give fixed answers and
// leave their output arguments unwritten.
bool XPath::IsArrived(const KWVector&, float*, int32_t, int32_t, float, bool) { return false; }

void XPath::LatchPassed(uint8_t*, uint8_t*, float) {}

KWVector XPath::GetStep(const KWVector&, const KWVector&, float, int32_t, bool, float*) { return {0, 0, 0, 1}; }

bool XPath::IsOvershoot(const KWVector&, float) { return false; }

void XPath::WrapTarget(int32_t*, float*, bool) {}

// Grows by 6 per segment: a chain of 5 points has 4 segments and answers 92.
int32_t XPath::GetSize() { return 68 + 6 * m_Segments.GetCount(); }

bool XPath::AllocatePointTables(int32_t) { return true; }

void XPath::BuildSegments(const XPathRecord* record)
{
    // A chain of n points gives n - 1 segments, and a single point none. The closing segment of a
    // looped path is not entered, so ListLinkedPoints does not report it. Indices are stored in 16
    // bits, which hold up to 32767.
    for (int32_t i = 0; i + 1 < int32_t(record->pointCount); ++i) m_Segments.Add({int16_t(i), int16_t(i + 1), 0});
}
