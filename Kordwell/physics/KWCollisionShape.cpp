/*
 * Builds a small collision primitive out of four vectors, then bounds it, places it with a matrix
 * and tests it against triangles or other primitives. The integer type held in slot 3's w decides
 * how the slots are read, so a shape needs its type set before it is used. Triangle tests for
 * round shapes measure from a thin core (point, segment or rectangle) through the distance
 * routines and compare the result with the radius, while boxes go to a separate test. Pair tests
 * cover spheres and capsules and share one helper that finds the closest core points.
 */
#include "Kordwell/physics/KWCollisionShape.h"

#include <cfloat>
#include <cmath>

#include "Kordwell/physics/KWBoxTriangle.h"
#include "Kordwell/physics/KWDistance.h"

namespace {

// Works per component, w included. std::fmin returns the other operand when one is NaN, so a
// single NaN component does not spread into the result.
KWVector MinOf(const KWVector& a, const KWVector& b)
{
    return {std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmin(a.z, b.z), std::fmin(a.w, b.w)};
}

KWVector MaxOf(const KWVector& a, const KWVector& b)
{
    return {std::fmax(a.x, b.x), std::fmax(a.y, b.y), std::fmax(a.z, b.z), std::fmax(a.w, b.w)};
}

// Leaves w alone, since only the three spatial extents take part in a box.
void Grow(KWBox* box, float r)
{
    box->m_Min.x -= r;
    box->m_Min.y -= r;
    box->m_Min.z -= r;
    box->m_Max.x += r;
    box->m_Max.y += r;
    box->m_Max.z += r;
}

KWVector PlacePoint(const KWVector& p, const KWMatrix& m)
{
    // The w of 1 makes the matrix's translation apply. It is cleared afterwards because slot
    // points are added to edge vectors and stored again with w 0.
    KWVector r = TransformVector4({p.x, p.y, p.z, 1.0f}, m);
    r.w = 0.0f;
    return r;
}

KWVector XYZ(const KWVector& v) { return {v.x, v.y, v.z, 0.0f}; }

}  // namespace

KWCollisionShape KWCollisionShape::MakeSphere(const KWVector& centre, float radius)
{
    KWCollisionShape s{{centre, {radius, 0, 0, 0}, {}, {}}};
    s.SetType(static_cast<int32_t>(KWShapeType::Sphere));
    return s;
}

KWCollisionShape KWCollisionShape::MakeCapsule(const KWVector& start, const KWVector& axis, float radius)
{
    KWCollisionShape s{{start, axis, {radius, 0, 0, 0}, {}}};
    s.SetType(static_cast<int32_t>(KWShapeType::Capsule));
    return s;
}

KWCollisionShape KWCollisionShape::MakeRoundedRectangle(const KWVector& origin, const KWVector& edge0,
                                                        const KWVector& edge1, float radius)
{
    KWCollisionShape s{{origin, edge0, edge1, {radius, 0, 0, 0}}};
    s.SetType(static_cast<int32_t>(KWShapeType::RoundedRectangle));
    return s;
}

KWCollisionShape KWCollisionShape::MakeOrientedBox(const KWVector& centre, const KWVector& axisX,
                                                   const KWVector& axisY, const KWVector& halfExtents)
{
    KWCollisionShape s{{centre, axisX, axisY, halfExtents}};
    // Must follow the slot initialisation: the half extents fill slot 3 whole, and the type then
    // replaces whatever w the caller passed.
    s.SetType(static_cast<int32_t>(KWShapeType::OrientedBox));
    return s;
}

KWVector* KWCollisionShape::GetAxis(KWVector* out, int32_t index) const
{
    switch (index) {
    case 0: *out = m_Slots[1]; break;
    case 1: *out = m_Slots[2]; break;
    // Z has unit length only while X and Y are unit and perpendicular, so the matrices used for
    // placement must keep them that way.
    default: *out = Cross3(m_Slots[1], m_Slots[2]); break;
    }
    return out;
}

// The None type also reaches the default case, so a caller that may hold one has to initialise the
// box beforehand.
void KWCollisionShape::GetBounds(KWBox* out) const
{
    switch (GetType()) {
    case static_cast<int32_t>(KWShapeType::Sphere): GetSphereBounds(out); break;
    case static_cast<int32_t>(KWShapeType::Capsule): GetCapsuleBounds(out); break;
    case static_cast<int32_t>(KWShapeType::RoundedRectangle): GetRoundedRectangleBounds(out); break;
    case static_cast<int32_t>(KWShapeType::OrientedBox): GetBoxBounds(out); break;
    default: break;
    }
}

void KWCollisionShape::GetSphereBounds(KWBox* out) const { *out = KWBox::FromSphere(m_Slots[0], m_Slots[1].x); }

// Bounds the two end points, then widens by the radius. Start (0, 0, 0), axis (0, 2, 0) and radius
// 0.5 give (-0.5, -0.5, -0.5) to (0.5, 2.5, 0.5). The axis may point in a negative direction,
// hence the minimum and maximum of both ends.
void KWCollisionShape::GetCapsuleBounds(KWBox* out) const
{
    const KWVector a = m_Slots[0];
    const KWVector b = m_Slots[0] + m_Slots[1];
    out->m_Min = MinOf(a, b);
    out->m_Max = MaxOf(a, b);
    Grow(out, m_Slots[2].x);
}

void KWCollisionShape::GetRoundedRectangleBounds(KWBox* out) const
{
    const KWVector& o = m_Slots[0];
    const KWVector c1 = o + m_Slots[1];
    const KWVector c2 = o + m_Slots[2];
    // The fourth corner is the origin plus both edges. All four are needed because a tilted
    // rectangle can have its extreme on any of them.
    const KWVector c3 = c1 + m_Slots[2];
    out->m_Min = MinOf(MinOf(o, c1), MinOf(c2, c3));
    out->m_Max = MaxOf(MaxOf(o, c1), MaxOf(c2, c3));
    Grow(out, m_Slots[3].x);
}

void KWCollisionShape::GetBoxBounds(KWBox* out) const
{
    KWVector corners[8];
    GetBoxCorners(corners);
    // Seeding both limits with a real corner avoids an artificial starting value, and the loop can
    // then begin at 1.
    out->m_Min = corners[0];
    out->m_Max = corners[0];
    for (int i = 1; i < 8; ++i) {
        out->m_Min = MinOf(out->m_Min, corners[i]);
        out->m_Max = MaxOf(out->m_Max, corners[i]);
    }
}

void KWCollisionShape::GetBoxCorners(KWVector corners[8]) const
{
    KWVector z;
    GetAxis(&z, 2);
    const KWVector& c = m_Slots[0];
    // The axes become half-size vectors, so each corner is the centre plus or minus the three.
    // With world-aligned axes and half extents (1, 2, 3) around the origin, corner 0 is (-1, -2,
    // -3) and corner 6 is (1, 2, 3).
    const KWVector a = m_Slots[1] * m_Slots[3].x;
    const KWVector b = m_Slots[2] * m_Slots[3].y;
    const KWVector h = z * m_Slots[3].z;
    corners[0] = c - a - b - h;
    corners[1] = c + a - b - h;
    corners[2] = c + a + b - h;
    corners[3] = c - a + b - h;
    corners[4] = c - a - b + h;
    corners[5] = c + a - b + h;
    corners[6] = c + a + b + h;
    corners[7] = c - a + b + h;
}

// Works in place, so a second call adds to the first; keep the local-space shape and place a copy.
// Slot 3 is not touched by any case, which preserves the type word, and a scaling matrix does not
// alter the radius.
void KWCollisionShape::Transform(const KWMatrix& m)
{
    switch (GetType()) {
    case static_cast<int32_t>(KWShapeType::Sphere): TransformSphere(m); break;
    case static_cast<int32_t>(KWShapeType::Capsule): TransformCapsule(m); break;
    case static_cast<int32_t>(KWShapeType::RoundedRectangle): TransformRoundedRectangle(m); break;
    case static_cast<int32_t>(KWShapeType::OrientedBox): TransformBox(m); break;
    default: break;
    }
}

void KWCollisionShape::TransformSphere(const KWMatrix& m) { m_Slots[0] = PlacePoint(m_Slots[0], m); }

void KWCollisionShape::TransformCapsule(const KWMatrix& m)
{
    // GetSegment returns a copy, so the transformed origin and direction have to be written back
    // to the slots.
    KWSegment segment = GetSegment();
    segment.Transform(m);
    m_Slots[0] = segment.m_Origin;
    m_Slots[1] = segment.m_Direction;
}

void KWCollisionShape::TransformRoundedRectangle(const KWMatrix& m)
{
    m_Slots[0] = PlacePoint(m_Slots[0], m);
    // The edges go through with the w they hold. It has to be 0, or the translation would be added
    // to a direction.
    m_Slots[1] = TransformVector4(m_Slots[1], m);
    m_Slots[2] = TransformVector4(m_Slots[2], m);
}

void KWCollisionShape::TransformBox(const KWMatrix& m)
{
    m_Slots[0] = PlacePoint(m_Slots[0], m);
    m_Slots[1] = TransformVector4(m_Slots[1], m);
    m_Slots[2] = TransformVector4(m_Slots[2], m);
}

// Reduces the shape to its core, asks the matching distance routine for the nearest parameters,
// and rebuilds both points from them. The shape point therefore lies on the core, not on the
// rounded surface.
float KWCollisionShape::DistanceToTriangle(const KWTriangle& tri, float* penetration, KWVector* shapePoint,
                                           KWVector* trianglePoint) const
{
    float d, radius, s, t;
    KWVector core;
    switch (GetType()) {
    case static_cast<int32_t>(KWShapeType::Sphere):
        d = DistancePointTriangle(m_Slots[0], tri, &s, &t);
        core = m_Slots[0];
        radius = m_Slots[1].x;
        break;
    case static_cast<int32_t>(KWShapeType::Capsule): {
        float r;
        d = DistanceSegmentTriangle(GetSegment(), tri, &r, &s, &t);
        // r runs from 0 at the capsule's start to 1 at its end, so it scales the axis vector
        // directly.
        core = m_Slots[0] + m_Slots[1] * r;
        radius = m_Slots[2].x;
        break;
    }
    case static_cast<int32_t>(KWShapeType::RoundedRectangle): {
        float u, v;
        d = DistanceTriangleRectangle(tri, GetRectangle(), &s, &t, &u, &v);
        core = m_Slots[0] + m_Slots[1] * u + m_Slots[2] * v;
        radius = m_Slots[3].x;
        break;
    }
    default: return kNoContact;
    }
    // A radius of 0.5 with the core 0.3 from the triangle gives a penetration of 0.2 and a return
    // value of 0.3. A distance equal to the radius gives 0 and still counts as touching.
    const float pen = radius - d;
    *penetration = pen;
    // Written as a negated comparison so that a NaN penetration is also answered with no contact.
    if (!(pen >= 0.0f)) return kNoContact;
    *shapePoint = XYZ(core);
    *trianglePoint = XYZ(tri.m_Origin + tri.m_Edge0 * s + tri.m_Edge1 * t);
    return d;
}

bool KWCollisionShape::CollideTriangle(const KWTriangle& tri, float* penetration, KWVector* shapePoint,
                                       KWVector* trianglePoint) const
{
    switch (GetType()) {
    case static_cast<int32_t>(KWShapeType::Sphere):
    case static_cast<int32_t>(KWShapeType::Capsule):
    case static_cast<int32_t>(KWShapeType::RoundedRectangle):
        // The exact comparison works because a real distance is never negative and so cannot equal
        // the sentinel.
        return DistanceToTriangle(tri, penetration, shapePoint, trianglePoint) != kNoContact;
    case static_cast<int32_t>(KWShapeType::OrientedBox):
        // A contact without a point (depth -FLT_MAX) is no contact for the callers.
        return CollideBoxTriangle(*this, tri, shapePoint, trianglePoint, penetration) && *penetration != -FLT_MAX;
    default: return false;
    }
}

void KWCollisionShape::GetClosestCorePoint(const KWVector& p, KWVector* out) const
{
    switch (GetType()) {
    case static_cast<int32_t>(KWShapeType::Sphere): *out = m_Slots[0]; break;
    case static_cast<int32_t>(KWShapeType::Capsule): GetSegment().ClosestPoint(p, out); break;
    case static_cast<int32_t>(KWShapeType::RoundedRectangle): {
        float s, t;
        // Only the two parameters matter here; the returned distance is dropped.
        DistancePointRectangle(p, GetRectangle(), &s, &t);
        *out = m_Slots[0] + m_Slots[1] * s + m_Slots[2] * t;
        break;
    }
    default: break;
    }
}

// Slot 0 is not the geometric middle of each shape: a capsule answers its start point and a
// rounded rectangle its origin corner.
KWVector* KWCollisionShape::GetCentre(KWVector* out) const
{
    switch (GetType()) {
    case static_cast<int32_t>(KWShapeType::Sphere):
    case static_cast<int32_t>(KWShapeType::Capsule):
    case static_cast<int32_t>(KWShapeType::RoundedRectangle): *out = m_Slots[0]; break;
    default: *out = {0.0f, 0.0f, 0.0f, 0.0f}; break;
    }
    return out;
}

float KWCollisionShape::GetRadius() const
{
    switch (GetType()) {
    case static_cast<int32_t>(KWShapeType::Sphere): return m_Slots[1].x;
    case static_cast<int32_t>(KWShapeType::Capsule): return m_Slots[2].x;
    case static_cast<int32_t>(KWShapeType::RoundedRectangle): return m_Slots[3].x;
    // Half extents (3, 1, 2) give 1, the radius of the largest sphere around the centre that fits
    // inside the box.
    case static_cast<int32_t>(KWShapeType::OrientedBox): {
        float r = FLT_MAX;
        if (m_Slots[3].x < r) r = m_Slots[3].x;
        if (m_Slots[3].y < r) r = m_Slots[3].y;
        if (m_Slots[3].z < r) r = m_Slots[3].z;
        return r;
    }
    default: return 0.0f;
    }
}

KWCollisionShape KWCollisionShape::MakeNone()
{
    KWCollisionShape s{};
    // Needed because a zero type word means Sphere: without this line the cleared shape would be a
    // sphere of radius 0 at the origin.
    s.SetType(static_cast<int32_t>(KWShapeType::None));
    return s;
}

KWCollisionShape KWCollisionShape::FromGeometry(const KWLocatorRecord& record)
{
    KWVector start, axis;
    float radius;
    if (record.m_Kind == KWLocatorRecord::kKindCapsule) {
        record.ToCapsule(&start, &axis, &radius);
        // The w components are cleared so that later placement treats the start as a plain point
        // and the axis as a pure direction.
        return MakeCapsule(XYZ(start), XYZ(axis), radius);
    }
    record.ToSphere(&start, &radius);
    return MakeSphere(XYZ(start), radius);
}

namespace {

bool IsRound(const KWCollisionShape& s)
{
    return s.IsType(KWShapeType::Sphere) || s.IsType(KWShapeType::Capsule);
}

// The closest points of the two cores (a capsule's segment, anything else its slot 0
// point) and their squared distance.
float ClosestCorePoints(const KWCollisionShape& a, const KWCollisionShape& b, KWVector* pa, KWVector* pb)
{
    const bool capA = a.IsType(KWShapeType::Capsule);
    const bool capB = b.IsType(KWShapeType::Capsule);
    // Both segments are built whatever the types are. For a sphere the direction is really its
    // radius slot, so a segment may be read only under its own capsule flag.
    const KWSegment sa = a.GetSegment();
    const KWSegment sb = b.GetSegment();
    if (capA && capB) {
        float s, t;
        SquaredDistanceSegmentSegment(sa, sb, &s, &t);
        *pa = sa.m_Origin + sa.m_Direction * s;
        *pb = sb.m_Origin + sb.m_Direction * t;
    } else if (capA) {
        float r;
        SquaredDistancePointSegment(b.m_Slots[0], sa, &r);
        *pa = sa.m_Origin + sa.m_Direction * r;
        *pb = b.m_Slots[0];
    } else if (capB) {
        float r;
        SquaredDistancePointSegment(a.m_Slots[0], sb, &r);
        *pa = a.m_Slots[0];
        *pb = sb.m_Origin + sb.m_Direction * r;
    } else {
        *pa = a.m_Slots[0];
        *pb = b.m_Slots[0];
    }
    *pa = XYZ(*pa);
    *pb = XYZ(*pb);
    // The distance is taken from the final points, not from the solver's result, so that it agrees
    // with the vector Contact reports.
    const KWVector d = *pb - *pa;
    return Dot3(d, d);
}

}  // namespace

bool KWCollisionShape::Overlaps(const KWCollisionShape& a, const KWCollisionShape& b)
{
    if (!IsRound(a) || !IsRound(b)) return false;
    KWVector pa, pb;
    const float d2 = ClosestCorePoints(a, b, &pa, &pb);
    const float r = a.GetSphereRadius() + b.GetSphereRadius();
    // Comparing squares saves a square root. The test is strict: radii 1 and 2 with cores exactly
    // 3 apart compare 9 with 9 and do not overlap, unlike the triangle test, where touching
    // counts.
    return d2 < r * r;
}

bool KWCollisionShape::Contact(const KWCollisionShape& a, const KWCollisionShape& b, KWShapeContact* out)
{
    if (!IsRound(a) || !IsRound(b)) return false;
    KWVector pa, pb;
    const float d2 = ClosestCorePoints(a, b, &pa, &pb);
    const float ra = a.GetSphereRadius();
    const float rb = b.GetSphereRadius();
    if (!(d2 < (ra + rb) * (ra + rb))) return false;
    out->m_RadiusA = ra;
    out->m_RadiusB = rb;
    // Radii 1 and 0.5 with cores 1.2 apart give a depth of 0.3.
    out->m_Depth = std::fabs(ra + rb - std::sqrt(d2));
    // This vector is not normalised and is zero when the cores coincide, so check its length
    // before dividing by it.
    out->m_Vector = pb - pa;
    return true;
}

float KWCollisionShape::Distance(const KWCollisionShape& a, const KWCollisionShape& b)
{
    KWVector pa, pb;
    const float d2 = ClosestCorePoints(a, b, &pa, &pb);
    return d2 > 0.0f ? std::sqrt(d2) : 0.0f;
}

float KWCollisionShape::GetSphereRadius() const
{
    if (IsType(KWShapeType::Sphere)) return m_Slots[1].x;
    if (IsType(KWShapeType::Capsule)) return m_Slots[2].x;
    return 0.0f;
}

void KWCollisionShape::SetSphereRadius(float radius)
{
    if (IsType(KWShapeType::Capsule)) {
        m_Slots[2].x = radius;
        return;
    }
    // Changing the type leaves the other slots as they were; slot 0 carries over as the centre.
    if (!IsType(KWShapeType::Sphere)) SetType(static_cast<int32_t>(KWShapeType::Sphere));
    m_Slots[1].x = radius;
}

void KWCollisionShape::SetCentre(const KWVector& position)
{
    if (!IsRound(*this)) SetType(static_cast<int32_t>(KWShapeType::Sphere));
    // A capsule moves as a whole, because its axis is stored relative to the start.
    m_Slots[0] = XYZ(position);
}
