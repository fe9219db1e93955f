#include "Code/Game/items/XPath_Spline.h"

#include "Code/Game/items/XSpline.h"

#include <cmath>
#include <new>

const KWClassRecord XPath_Spline::s_Class = {&XPath::s_Class, "XPath_Spline", int32_t(sizeof(XPath_Spline)),
                                             &XPath_Spline::Create, nullptr};

void* XPath_Spline::Create()
{
    void* mem = MemAlloc(sizeof(XPath_Spline));
    return mem ? new (mem) XPath_Spline() : nullptr;
}

XPath_Spline::~XPath_Spline()
{
    if (m_pSpline) {
        m_pSpline->~XSpline();
        MemFree(m_pSpline);
    }
    m_Parameters.FreeArrayStorage();
}

bool XPath_Spline::SetUp(const XPathRecord*)
{
    if (!m_pSpline) {
        void* mem = MemAlloc(sizeof(XSpline));
        if (!mem) return true;
        m_pSpline = new (mem) XSpline();
    }
    if (!m_pSpline->SetPath(this)) return false;
    m_Parameters.ClearGrowableArray(true);
    const int32_t count = m_pSpline->GetCount();
    for (int32_t i = 0; i < count; ++i)
        m_Parameters.Add(m_pSpline->FindNearestParameter(m_pSpline->GetControlPoint(i), float(i), float(i + 1)));
    return true;
}

float XPath_Spline::Project(const KWVector& position, KWVector* outPoint, float* outParameter)
{
    if (!m_pSpline || GetPointCount() < 1) return XPath::Project(position, outPoint, outParameter);
    const PointFn at = [](const void* s, int32_t k) { return static_cast<const XSpline*>(s)->GetControlPoint(k); };
    return ProjectOver(m_pSpline->GetCount(), IsLooped(), at, m_pSpline, position, outPoint, outParameter);
}

bool XPath_Spline::IsValidIndex(int32_t i)
{
    if (!m_pSpline) return XPath::IsValidIndex(i);
    return GetEntity() && i >= 0 && i < m_pSpline->GetCount();
}

int32_t XPath_Spline::GetLastIndex()
{
    if (!m_pSpline) return XPath::GetLastIndex();
    return GetEntity() ? m_pSpline->GetCount() - 1 : -1;
}

const XPathPoint* XPath_Spline::GetPoint(int32_t i)
{
    const int32_t n = GetPointCount();
    if (n > 0 && i >= n) i %= n;
    return GetPointRecord(i);
}

void XPath_Spline::MoveAlong(KWVector* out, const KWVector& position, float parameter, float distance)
{
    if (!m_pSpline) {
        *out = position;
        return;
    }
    *out = m_pSpline->Evaluate(m_pSpline->AdvanceByDistance(parameter, distance));
}

void XPath_Spline::GetDirection(KWVector* out, const KWVector*, const KWVector*, float parameter, bool forward)
{
    if (!m_pSpline) {
        *out = {0, 0, 0, 1};
        return;
    }
    const KWVector t = m_pSpline->GetTangent(parameter, 0.1f);
    *out = forward ? t : t * -1.0f;
}

bool XPath_Spline::IsArrived(const KWVector& offset, float* outDistanceSq, int32_t, int32_t target, float parameter,
                             bool threeD)
{
    if (std::fabs(parameter - GetPointParameter(target)) < 0.075f) {
        *outDistanceSq = 0.0f;
        return true;
    }
    *outDistanceSq = offset.x * offset.x + (threeD ? offset.y * offset.y : 0.0f) + offset.z * offset.z;
    return false;
}

KWVector XPath_Spline::GetStep(const KWVector& position, const KWVector&, float speed, int32_t count, bool reversing,
                               float* parameter)
{
    if (!m_pSpline) return {0, 0, 0, 1};
    const float move = speed * 0.01f * float(count);
    *parameter += reversing ? -move : move;
    return (m_pSpline->Evaluate(*parameter) - position) * speed;
}

// On a looped path of n points the spline repeats points 0, 1 and 2 after the last one
// (control points n, n + 1 and n + 2), so the curve runs on through the closing segment.
// The walk keeps to the stretch from control point 1 to its repeat n + 1, where the
// curve lies between solved points on both sides: going forward, an index past n is
// taken back by a lap (n + 1 becomes 1); going backward, an index of 1 or below is taken
// on by a lap (1 becomes n + 1). The parameter moves by the same lap, so the place on
// the loop is unchanged and the walk never reaches either end of the spline.
void XPath_Spline::WrapTarget(int32_t* index, float* parameter, bool reversing)
{
    if (!IsLooped() || !m_pSpline) return;
    const int32_t n = GetPointCount();
    if (n < 1) return;
    int32_t to;
    if (!reversing && *index > n)
        to = *index - n;
    else if (reversing && *index <= 1)
        to = *index + n;
    else
        return;
    *parameter += GetPointParameter(to) - GetPointParameter(*index);
    *index = to;
}
