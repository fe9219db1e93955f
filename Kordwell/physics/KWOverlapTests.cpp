#include "Kordwell/physics/KWOverlapTests.h"

#include <cfloat>
#include <cmath>

#include "Kordwell/math/KWGeomTests.h"
#include "Kordwell/physics/KWCollisionShape.h"
#include "Kordwell/physics/KWDistance.h"

bool SpheresOverlap(const KWCollisionShape& a, const KWCollisionShape& b)
{
    const float r = a.m_Slots[1].x + b.m_Slots[1].x;
    const KWVector d = a.m_Slots[0] - b.m_Slots[0];
    return r * r >= Dot3(d, d);
}

bool SphereCapsuleOverlap(const KWCollisionShape& sphere, const KWCollisionShape& capsule)
{
    const float r = sphere.m_Slots[1].x + capsule.m_Slots[2].x;
    return r * r >= SquaredDistancePointSegment(sphere.m_Slots[0], capsule.GetSegment(), nullptr);
}

bool CapsulesOverlap(const KWCollisionShape& a, const KWCollisionShape& b)
{
    const float r = a.m_Slots[2].x + b.m_Slots[2].x;
    return r * r >= SquaredDistanceSegmentSegment(a.GetSegment(), b.GetSegment(), nullptr, nullptr);
}

int IntersectLineCapsule(const KWVector& origin, const KWVector& direction, const KWCollisionShape& capsule,
                         float out[2])
{
    const KWVector& start = capsule.m_Slots[0];
    const KWVector& axis = capsule.m_Slots[1];
    const float radius = capsule.m_Slots[2].x;

    // The capsule's frame: W along the axis, the line in it with its direction D
    // made unit length (inv turns parameters back into the caller's units).
    KWVector w = axis;
    const float height = Length4(w);
    if (height > 1e-5f) w = w * (1.0f / height);
    KWVector u, v;
    MakePerpendicularAxes(w, true, &u, &v);
    KWVector d = {Dot3(u, direction), Dot3(v, direction), Dot3(w, direction), 0.0f};
    const float len = Length3(d);
    if (len > 1e-5f) d = d * (1.0f / len);
    const float inv = len == 0.0f ? 0.0f : 1.0f / len;
    const KWVector rel = origin - start;
    const KWVector p = {Dot3(u, rel), Dot3(v, rel), Dot3(w, rel), 0.0f};

    // Along the axis (or no direction): both caps, by the direction's sense.
    if (std::fabs(d.z) >= 1.0f - FLT_EPSILON || len < 1e-7f) {
        const float along = Dot3(axis, direction);
        const float disc = radius * radius - p.x * p.x - p.y * p.y;
        if (along < 0.0f && disc >= 0.0f) {
            const float root = std::sqrt(disc);
            out[0] = (p.z + root) * inv;
            out[1] = -(height - p.z + root) * inv;
            return 2;
        }
        if (along > 0.0f && disc >= 0.0f) {
            const float root = std::sqrt(disc);
            out[0] = -(p.z + root) * inv;
            out[1] = (height - p.z + root) * inv;
            return 2;
        }
        return 0;
    }

    int count = 0;
    auto accept = [&](float t) {
        out[count++] = t * inv;
        return count == 2;
    };

    // The infinite cylinder, roots between the caps.
    const float a = d.x * d.x + d.y * d.y;
    float b = p.x * d.x + p.y * d.y;
    float c = p.x * p.x + p.y * p.y - radius * radius;
    float disc = b * b - a * c;
    if (disc < 0.0f) return 0;
    const float ia = a == 0.0f ? 0.0f : 1.0f / a;
    if (disc > 0.0f) {
        const float root = std::sqrt(disc);
        const float tries[2] = {(-b - root) * ia, (root - b) * ia};
        for (float t : tries) {
            const float z = p.z + t * d.z;
            if (z >= 0.0f && z <= height && accept(t)) return 2;
        }
    } else {
        const float t = -(b * ia);
        const float z = p.z + t * d.z;
        if (z >= 0.0f && z <= height) {
            out[0] = t * inv;
            return 1;
        }
    }

    // The sphere at the start (z <= 0), then the one at the end (z >= height).
    for (int cap = 0; cap < 2; ++cap) {
        if (cap == 0) {
            b += p.z * d.z;
            c += p.z * p.z;
        } else {
            b -= height * d.z;
            c += height * (height - 2.0f * p.z);
        }
        disc = b * b - c;
        auto take = [&](float t) {
            const float z = p.z + t * d.z;
            return (cap == 0 ? z <= 0.0f : z >= height) && accept(t);
        };
        if (disc > 0.0f) {
            const float root = std::sqrt(disc);
            if (take(-b - root) || take(root - b)) return 2;
        } else if (disc == 0.0f) {
            if (take(-b)) return 2;
        }
    }
    return count;
}

int IntersectLineOrientedBox(const KWVector& origin, const KWVector& direction, const KWCollisionShape& box,
                             float out[2])
{
    const KWVector q = origin - box.m_Slots[0];
    KWVector x, y, z;
    box.GetAxis(&x, 0);
    box.GetAxis(&y, 1);
    box.GetAxis(&z, 2);
    const KWVector p = {Dot3(x, q), Dot3(y, q), Dot3(z, q), 0.0f};
    const KWVector d = {Dot3(x, direction), Dot3(y, direction), Dot3(z, direction), 0.0f};
    float t0 = -FLT_MAX, t1 = FLT_MAX;
    const bool hit = ClipLineToBox(p, d, box.m_Slots[3], t0, t1);
    out[0] = t0;
    out[1] = t1;
    return hit ? 2 : 0;
}

bool ClipLineToBox(const KWVector& p, const KWVector& d, const KWVector& h, float& t0, float& t1)
{
    const float start0 = t0, start1 = t1;
    const bool passed = ClipLineParameter(d.x, -p.x - h.x, t0, t1) && ClipLineParameter(-d.x, p.x - h.x, t0, t1) &&
                        ClipLineParameter(d.y, -p.y - h.y, t0, t1) && ClipLineParameter(-d.y, p.y - h.y, t0, t1) &&
                        ClipLineParameter(d.z, -p.z - h.z, t0, t1) && ClipLineParameter(-d.z, p.z - h.z, t0, t1);
    return passed && (t0 != start0 || t1 != start1);
}

// The range [t0, t1] is cut to the part where n t >= m: for n > 0 t0 rises to m / n
// (false when that passes t1); for n < 0 t1 falls to m / n (false when below t0);
// for n = 0 the whole line is in (m <= 0) or out.
bool ClipLineParameter(float n, float m, float& t0, float& t1)
{
    if (n > 0.0f) {
        if (m > n * t1) return false;
        if (m > n * t0) t0 = m / n;
        return true;
    }
    if (n < 0.0f) {
        if (m > n * t0) return false;
        if (m > n * t1) t1 = m / n;
        return true;
    }
    return m <= 0.0f;
}
