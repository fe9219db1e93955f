/*
 * Converts rotations between quaternions, matrices, axis-angle values and Euler angles, and
 * inverts, interpolates and applies quaternions. FromRotation is the entry for values tagged with
 * a selector and composes Euler angles from single-axis quaternions, while ToEuler goes the
 * opposite way through ToMatrix. FromMatrix and ToMatrix share one row-vector layout, so for unit
 * quaternions one undoes the other up to the sign of the whole quaternion.
 */
#include "Kordwell/math/KWQuat.h"

#include <algorithm>
#include <cmath>

#include "Kordwell/math/KWMatrix.h"

namespace {

KWQuat AxisQuat(int axis, float angle)
{
    const float s = std::sin(angle * 0.5f), c = std::cos(angle * 0.5f);
    KWQuat q = {0.0f, 0.0f, 0.0f, c};
    (&q.x)[axis] = s;
    return q;
}

}  // namespace

KWQuat KWQuat::FromAxisAngle(const KWVector& aa)
{
    const float s = std::sin(aa.w * 0.5f);
    return {aa.x * s, aa.y * s, aa.z * s, std::cos(aa.w * 0.5f)};
}

KWQuat KWQuat::FromRotation(const KWVector& value, KWEulerOrder order)
{
    if (order == KW_EULER_AXIS_ANGLE) return FromAxisAngle(value);
    if (const int* seq = EulerAxisSequence(order)) {
        const float* angles = &value.x;
        // Hamilton products apply right to left: the first axis goes rightmost.
        return AxisQuat(seq[2], angles[seq[2]]) * AxisQuat(seq[1], angles[seq[1]]) *
               AxisQuat(seq[0], angles[seq[0]]);
    }
    // Any selector without an axis sequence is read as a quaternion, taken as it stands without
    // normalising.
    return {value.x, value.y, value.z, value.w};
}

KWQuat KWQuat::FromMatrix(const KWMatrix& mat)
{
    const auto& m = mat.m;
    const float t = m[0][0] + m[1][1] + m[2][2];
    if (t > 0.0f) {
        // For the identity matrix t is 3, s is 0.5 / 2 = 0.25 and w comes out as 4 x 0.25 = 1.
        const float s = 0.5f / std::sqrt(t + 1.0f);
        return {(m[1][2] - m[2][1]) * s, (m[2][0] - m[0][2]) * s, (m[0][1] - m[1][0]) * s, (t + 1.0f) * s};
    }
    // With a trace of zero or less w may be near 0, so the largest diagonal element picks the
    // component to divide by, which keeps the root away from 0.
    int i = 0;
    if (m[1][1] > m[0][0]) i = 1;
    if (m[2][2] > m[i][i]) i = 2;
    const int j = (i + 1) % 3, k = (i + 2) % 3;
    const float r = m[i][i] - m[j][j] - m[k][k] + 1.0f;
    const float s = r != 0.0f ? 0.5f / std::sqrt(r) : 0.0f;
    float q[4];
    q[i] = r * s;
    q[j] = (m[i][j] + m[j][i]) * s;
    q[k] = (m[i][k] + m[k][i]) * s;
    q[3] = (m[j][k] - m[k][j]) * s;
    // q and -q are the same rotation; the form with w >= 0 matches what the trace branch gives.
    if (q[3] < 0.0f) {
        for (float& c : q) c = -c;
    }
    return {q[0], q[1], q[2], q[3]};
}

KWMatrix KWQuat::ToMatrix() const
{
    KWMatrix r;
    r.m[0][0] = 1.0f - 2.0f * (y * y + z * z);
    r.m[0][1] = 2.0f * (x * y + z * w);
    r.m[0][2] = 2.0f * (x * z - y * w);
    r.m[0][3] = 0.0f;
    r.m[1][0] = 2.0f * (x * y - z * w);
    r.m[1][1] = 1.0f - 2.0f * (x * x + z * z);
    r.m[1][2] = 2.0f * (y * z + x * w);
    r.m[1][3] = 0.0f;
    r.m[2][0] = 2.0f * (x * z + y * w);
    r.m[2][1] = 2.0f * (y * z - x * w);
    r.m[2][2] = 1.0f - 2.0f * (x * x + y * y);
    r.m[2][3] = 0.0f;
    r.m[3][0] = 0.0f;
    r.m[3][1] = 0.0f;
    r.m[3][2] = 0.0f;
    r.m[3][3] = 1.0f;
    return r;
}

KWQuat KWQuat::Inverse() const
{
    const float n = x * x + y * y + z * z + w * w;
    if (n == 0.0f) return Identity();
    const float inv = 1.0f / n;
    return {-x * inv, -y * inv, -z * inv, w * inv};
}

KWVector KWQuat::ToAxisAngle() const
{
    const float n = x * x + y * y + z * z;
    if (n > 1.4210855e-14f) {
        const float inv = 1.0f / std::sqrt(n);
        // Rounding can carry w just past 1, where acos would give NaN.
        return {x * inv, y * inv, z * inv, 2.0f * std::acos(std::clamp(w, -1.0f, 1.0f))};
    }
    return {1.0f, 0.0f, 0.0f, 0.0f};
}

KWVector KWQuat::ToEuler(KWEulerOrder order) const { return ToMatrix().ToRotation(order); }

KWVector KWQuat::RotateVector(const KWVector& v) const
{
    const KWVector q = {x, y, z, 0.0f};
    // v + w t + q x t with t = 2 (q x v) equals the product q v q* for a unit quaternion, without
    // building a matrix.
    const KWVector t = Cross3(q, v) * 2.0f;
    const KWVector c = Cross3(q, t);
    return {v.x + w * t.x + c.x, v.y + w * t.y + c.y, v.z + w * t.z + c.z, 0.0f};
}

KWQuat KWQuat::Slerp(const KWQuat& q0, const KWQuat& q1, float t)
{
    float d = q0.x * q1.x + q0.y * q1.y + q0.z * q1.z + q0.w * q1.w;
    float sign = 1.0f;
    if (d < 0.0f) {
        d = -d;
        sign = -1.0f;
    }
    // s = sin of the angle between them, from 1 - d^2 in double precision (exact for
    // a float d), so that s and the angle below agree to float precision.
    const float s = static_cast<float>(std::sqrt(std::fabs(1.0 - double(d) * double(d))));
    // Nearly equal or opposite inputs would divide by a sine near 0 below.
    if (s < 1.1920929e-7f) return q0;
    // The angle atan2(s, d); for d <= 1 that is acos(d), which is as exact and cheaper.
    const float a = d <= 1.0f ? std::acos(d) : std::atan2(s, d);
    const float inv = 1.0f / s;
    const float k0 = std::sin(a * (1.0f - t)) * inv;
    const float k1 = sign * std::sin(a * t) * inv;
    return {q0.x * k0 + q1.x * k1, q0.y * k0 + q1.y * k1, q0.z * k0 + q1.z * k1, q0.w * k0 + q1.w * k1};
}

KWQuat KWQuat::FromDirections(const KWVector& u0, const KWVector& v0)
{
    const float lu = Length4(u0), lv = Length4(v0);
    if (lu == 0.0f || lv == 0.0f) return Identity();
    const KWVector u = lu > 0.00001f ? u0 * (1.0f / lu) : u0;
    const KWVector v = lv > 0.00001f ? v0 * (1.0f / lv) : v0;
    if (std::fabs(Dot4(u, v)) > 0.9999f) return {u.x, u.y, u.z, 0.0f};
    KWVector w = Cross3(u, v);
    if (Length3(w) > 1e-7f) w = w * (1.0f / Length3(w));
    KWVector t = Cross3(w, u);
    if (Length3(t) > 1e-7f) t = t * (1.0f / Length3(t));
    // Rows u, w x u and w are the images of x, y and z: the result turns x onto u and z onto the
    // normal of both directions.
    KWMatrix m = KWMatrix::Identity();
    m.SetRow(0, {u.x, u.y, u.z, 0.0f});
    m.SetRow(1, t);
    m.SetRow(2, w);
    return FromMatrix(m);
}
