/*
 * Builds, inverts and takes apart 4x4 matrices for row vectors: rows 0 to 2 hold the axes and row
 * 3 the translation. Rotations enter through FromRotation, which picks a quaternion, axis-angle or
 * Euler route by selector, and leave through ToRotation, whose formulas are tied to the signs in
 * AxisMatrix and the order of multiplication. There are several inverses, each with its own
 * demands on the matrix, so they are not interchangeable. The free functions at the end write
 * camera and projection matrices to an output pointer and return that pointer, so calls can be
 * nested.
 */
#include "Kordwell/math/KWMatrix.h"

#include <cmath>


#include "Kordwell/math/KWQuat.h"

namespace {

constexpr float kHalfPi = 1.5707964f;

// Rows of orthonormal within this tolerance (squared lengths and dot products)
// count as a rotation whose inverse is its transpose; it admits the rounding drift
// of rotations built from quaternions and long chains of products.
constexpr float kOrthonormalTolerance = 1e-4f;

KWMatrix AxisMatrix(int axis, float a)
{
    const float c = std::cos(a), s = std::sin(a);
    KWMatrix r = KWMatrix::Identity();
    const int j = (axis + 1) % 3, k = (axis + 2) % 3;
    // Rotation about `axis` carrying axis j towards axis k (Rx: y towards z).
    r.m[j][j] = c;
    // These signs fix the direction of every Euler rotation: a quarter turn about x takes (0, 1,
    // 0) to (0, 0, 1). Swapping them would also invalidate each branch of ToRotation.
    r.m[j][k] = s;
    r.m[k][j] = -s;
    r.m[k][k] = c;
    return r;
}

}  // namespace

KWMatrix KWMatrix::Identity()
{
    return {{{1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f}}};
}

KWMatrix KWMatrix::Zero() { return {}; }

KWMatrix KWMatrix::Scaling(float sx, float sy, float sz)
{
    KWMatrix r = Identity();
    r.m[0][0] = sx;
    r.m[1][1] = sy;
    r.m[2][2] = sz;
    return r;
}

KWMatrix KWMatrix::FromQuat(const KWQuat& q) { return q.ToMatrix(); }

// Through the quaternion, so that the matrix and the quaternion of the same
// axis-angle value (whose axis is used as given) describe the same rotation.
KWMatrix KWMatrix::FromAxisAngle(const KWVector& aa) { return KWQuat::FromAxisAngle(aa).ToMatrix(); }

KWMatrix KWMatrix::FromRotation(const KWVector& value, KWEulerOrder order)
{
    if (order == KW_EULER_AXIS_ANGLE) return FromAxisAngle(value);
    if (const int* seq = EulerAxisSequence(order)) {
        const float* angles = &value.x;
        // The angles are looked up by axis, not by place in the sequence, so value.x is the x
        // angle in every order. Order 4 gives Rz(value.z) x Rx(value.x) x Ry(value.y); with row
        // vectors the leftmost factor acts first.
        return AxisMatrix(seq[0], angles[seq[0]]) * AxisMatrix(seq[1], angles[seq[1]]) *
               AxisMatrix(seq[2], angles[seq[2]]);
    }
    return FromQuat({value.x, value.y, value.z, value.w});
}

KWMatrix operator*(const KWMatrix& a, const KWMatrix& b)
{
    KWMatrix r;
    MatrixMultiply(&r, &a, &b);
    return r;
}

KWMatrix KWMatrix::Transpose() const
{
    KWMatrix r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r.m[i][j] = m[j][i];
    return r;
}

// Transposes only the rotation part. The translation row is copied as it stands and the fourth
// column of the first three rows is cleared, so the result alone does not undo a matrix that has a
// translation; InverseRigid builds on it and replaces that row.
KWMatrix KWMatrix::Transpose3x3() const
{
    KWMatrix r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) r.m[i][j] = m[j][i];
        r.m[i][3] = 0.0f;
    }
    for (int j = 0; j < 4; ++j) r.m[3][j] = m[3][j];
    return r;
}

// General inverse by cofactors, for matrices that may carry scale, shear or projection. inv holds
// the adjugate, already transposed, so dividing it by the determinant finishes the job.
KWMatrix KWMatrix::Inverse() const
{
    const float* a = &m[0][0];
    float inv[16];
    inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
             a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
             a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
             a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
              a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
             a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
    inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
             a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
    inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
             a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
    inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
              a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
    inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
             a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
    inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
             a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
    inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
              a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
    inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
              a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
    inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
             a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
    inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
             a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
    inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
              a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
    inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
              a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
    // The first row times the first column of the adjugate gives the determinant, reusing
    // cofactors already worked out.
    const float det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    // Only an exact zero counts as singular. Callers get the zero matrix and no other signal,
    // while a nearly singular matrix yields very large elements.
    if (det == 0.0f) return Zero();
    const float k = 1.0f / det;
    KWMatrix r;
    float* o = &r.m[0][0];
    for (int i = 0; i < 16; ++i) o[i] = inv[i] * k;
    return r;
}

// Inverts the upper 3x3 part and carries the translation row over unchanged, so it suits
// directions and axes, not the undoing of a full placement.
KWMatrix KWMatrix::Inverse3x3() const
{
    const KWVector r0 = GetRow(0), r1 = GetRow(1), r2 = GetRow(2);
    // Unit rows at right angles to each other make the transpose the inverse, which spares the
    // division. Mirrored axes pass as well, and the transpose is right for them too.
    const bool orthonormal = std::fabs(Dot3(r0, r0) - 1.0f) < kOrthonormalTolerance &&
                             std::fabs(Dot3(r1, r1) - 1.0f) < kOrthonormalTolerance &&
                             std::fabs(Dot3(r2, r2) - 1.0f) < kOrthonormalTolerance &&
                             std::fabs(Dot3(r0, r1)) < kOrthonormalTolerance &&
                             std::fabs(Dot3(r0, r2)) < kOrthonormalTolerance &&
                             std::fabs(Dot3(r1, r2)) < kOrthonormalTolerance;
    if (orthonormal) return Transpose3x3();

    // Adjugate over the determinant: column i of the inverse is
    // (row i+1 x row i+2) / d, with d = row 0 . (row 1 x row 2).
    const KWVector c0 = Cross3(r1, r2), c1 = Cross3(r2, r0), c2 = Cross3(r0, r1);
    const float d = Dot3(r0, c0);
    // A singular 3x3 part becomes all zeros instead of infinities.
    const float k = d != 0.0f ? 1.0f / d : 0.0f;
    KWMatrix r;
    const KWVector cols[3] = {c0, c1, c2};
    for (int j = 0; j < 3; ++j) {
        r.m[0][j] = cols[j].x * k;
        r.m[1][j] = cols[j].y * k;
        r.m[2][j] = cols[j].z * k;
    }
    for (int i = 0; i < 3; ++i) r.m[i][3] = 0.0f;
    for (int j = 0; j < 4; ++j) r.m[3][j] = m[3][j];
    return r;
}

// Undoes a rotation plus translation without a determinant. The rows must be orthonormal: with any
// scale in them the transpose is no longer the inverse and the result is wrong.
KWMatrix KWMatrix::InverseRigid() const
{
    KWMatrix r = Transpose3x3();
    const KWVector t = GetRow(3);
    // The old translation is turned back by the transposed rotation and negated. For a quarter
    // turn about z, with rows (0, 1, 0) and (-1, 0, 0), and translation (5, 0, 0), the new row is
    // (0, 5, 0); the point (5, 0, 0) then returns to the origin.
    r.m[3][0] = -Dot3(t, GetRow(0));
    r.m[3][1] = -Dot3(t, GetRow(1));
    r.m[3][2] = -Dot3(t, GetRow(2));
    r.m[3][3] = 1.0f;
    return r;
}

KWVector KWMatrix::ToRotation(KWEulerOrder order) const
{
    if (order == KW_EULER_QUAT) {
        const KWQuat q = KWQuat::FromMatrix(*this);
        return {q.x, q.y, q.z, q.w};
    }
    if (order == KW_EULER_AXIS_ANGLE) return KWQuat::FromMatrix(*this).ToAxisAngle();

    float x = 0.0f, y = 0.0f, z = 0.0f;
    switch (order) {
    case KW_EULER_YZX: {
        // In each Euler case k is the element that holds only the sine of the middle angle, here
        // -sin z. The other two angles come from pairs of elements that share the factor cos z,
        // which cancels in atan2.
        const float k = m[1][0];
        // At a middle angle of a quarter turn the first and last axes line up and only their
        // combined turn can be found. The first angle therefore stays 0 and the last takes the
        // whole turn. Using >= also keeps a k that rounding has pushed past 1 away from asin,
        // which would return NaN.
        if (k >= 1.0f) {
            x = std::atan2(-m[0][2], m[2][2]);
            z = -kHalfPi;
        } else if (k <= -1.0f) {
            x = std::atan2(m[0][2], m[2][2]);
            z = kHalfPi;
        } else {
            z = std::asin(-k);
            x = std::atan2(m[1][2], m[1][1]);
            y = std::atan2(m[2][0], m[0][0]);
        }
        break;
    }
    case KW_EULER_ZXY: {
        const float k = m[2][1];
        if (k >= 1.0f) {
            y = std::atan2(-m[1][0], m[0][0]);
            x = -kHalfPi;
        } else if (k <= -1.0f) {
            y = std::atan2(m[1][0], m[0][0]);
            x = kHalfPi;
        } else {
            x = std::asin(-k);
            y = std::atan2(m[2][0], m[2][2]);
            z = std::atan2(m[0][1], m[1][1]);
        }
        break;
    }
    case KW_EULER_XZY: {
        const float k = m[0][1];
        if (k >= 1.0f) {
            y = std::atan2(m[1][2], m[2][2]);
            z = kHalfPi;
        } else if (k <= -1.0f) {
            y = -std::atan2(m[1][2], m[2][2]);
            z = -kHalfPi;
        } else {
            z = std::asin(k);
            y = std::atan2(-m[0][2], m[0][0]);
            x = std::atan2(-m[2][1], m[1][1]);
        }
        break;
    }
    case KW_EULER_YXZ: {
        const float k = m[1][2];
        if (k >= 1.0f) {
            z = std::atan2(m[2][0], m[0][0]);
            x = kHalfPi;
        } else if (k <= -1.0f) {
            z = -std::atan2(m[2][0], m[0][0]);
            x = -kHalfPi;
        } else {
            x = std::asin(k);
            z = std::atan2(-m[1][0], m[1][1]);
            y = std::atan2(-m[0][2], m[2][2]);
        }
        break;
    }
    case KW_EULER_XYZ: {
        const float k = m[0][2];
        if (k >= 1.0f) {
            z = std::atan2(-m[1][0], -m[2][0]);
            y = -kHalfPi;
        } else if (k <= -1.0f) {
            z = -std::atan2(m[1][0], m[2][0]);
            y = kHalfPi;
        } else {
            y = std::asin(-k);
            z = std::atan2(m[0][1], m[0][0]);
            x = std::atan2(m[1][2], m[2][2]);
        }
        break;
    }
    default: {  // order 2 and every selector that is no other order
        // For Rz x Ry x Rx, row 2 is (sin y, -cos y sin x, cos y cos x), which gives y by asin and
        // x by atan2; z comes from column 0 in the same way.
        const float k = m[2][0];
        if (k >= 1.0f) {
            x = std::atan2(m[0][1], m[1][1]);
            y = kHalfPi;
        } else if (k <= -1.0f) {
            x = -std::atan2(m[0][1], m[1][1]);
            y = -kHalfPi;
        } else {
            y = std::asin(k);
            x = std::atan2(-m[2][1], m[2][2]);
            z = std::atan2(-m[1][0], m[0][0]);
        }
        break;
    }
    }
    return {x, y, z, 0.0f};
}

KWVector KWMatrix::ToAxisAngle() const { return KWQuat::FromMatrix(*this).ToAxisAngle(); }

// Row lengths are never negative, so a mirrored axis reports the same scale as an unmirrored one.
KWVector KWMatrix::GetAxisScales() const
{
    return {Length3(GetRow(0)), Length3(GetRow(1)), Length3(GetRow(2)), 0.0f};
}

// Writes only the 3x3 part, with the direction as the z row; the translation row and fourth column
// keep their values and must already be set.
void KWMatrix::SetBasisFromDirection(const KWVector& direction, const KWVector& up, const KWVector& alternativeUp)
{
    const KWVector d = NormaliseIfLonger4(direction, 0.00001f);
    // Near-parallel vectors have a cross product close to zero and leave the x row undefined. With
    // a unit up vector, 0.999 switches to the alternative within about 2.6 degrees of up or down,
    // so the alternative must not be parallel to up.
    const KWVector& u = std::fabs(Dot3(d, up)) > 0.999f ? alternativeUp : up;
    // The order of the cross products sets the handedness: up = y and direction = z give x, then
    // y, which is the identity.
    const KWVector r0 = NormaliseIfLonger4(Cross3(u, d), 0.00001f);
    const KWVector r1 = NormaliseIfLonger4(Cross3(d, r0), 0.00001f);
    const KWVector rows[3] = {r0, r1, d};
    for (int i = 0; i < 3; ++i) {
        m[i][0] = rows[i].x;
        m[i][1] = rows[i].y;
        m[i][2] = rows[i].z;
    }
}

KWMatrix* MatrixTranspose(KWMatrix* out, const KWMatrix* m)
{
    *out = m->Transpose();
    return out;
}

KWMatrix* MatrixLookAtLH(KWMatrix* out, const KWVector* eye, const KWVector* at, const KWVector* up)
{
    KWVector zaxis = {at->x - eye->x, at->y - eye->y, at->z - eye->z, 0.0f};
    Vec3Normalize(&zaxis, &zaxis);
    // The view direction must not be parallel to up, or this cross product has no length to
    // normalise; unlike SetBasisFromDirection there is no second up vector to turn to.
    KWVector xaxis = Cross3(*up, zaxis);
    Vec3Normalize(&xaxis, &xaxis);
    const KWVector yaxis = Cross3(zaxis, xaxis);
    // The axes go into the columns because a view matrix is the inverse of the camera's placement,
    // and the last row brings the eye to the origin. With the eye at (0, 0, -5) looking at the
    // origin, that row is (0, 0, 5, 1), so the origin lies at depth 5.
    const KWVector e = {eye->x, eye->y, eye->z, 0.0f};
    *out = {{{xaxis.x, yaxis.x, zaxis.x, 0.0f},
             {xaxis.y, yaxis.y, zaxis.y, 0.0f},
             {xaxis.z, yaxis.z, zaxis.z, 0.0f},
             {-Dot3(xaxis, e), -Dot3(yaxis, e), -Dot3(zaxis, e), 1.0f}}};
    return out;
}

KWMatrix* MatrixPerspectiveFovLH(KWMatrix* out, float fovY, float aspect, float zNear, float zFar)
{
    const float ys = std::cos(fovY * 0.5f) / std::sin(fovY * 0.5f);
    const float xs = ys / aspect;
    // After the divide by w, which equals the view-space z, depth runs from 0 at zNear to 1 at
    // zFar. With 1 and 101, q is 1.01: z = 1 gives 0, and z = 101 gives 102.01 - 1.01 = 101 over
    // 101. The two planes must differ, and the field of view and aspect must not be zero.
    const float q = zFar / (zFar - zNear);
    *out = {{{xs, 0.0f, 0.0f, 0.0f}, {0.0f, ys, 0.0f, 0.0f}, {0.0f, 0.0f, q, 1.0f}, {0.0f, 0.0f, -zNear * q, 0.0f}}};
    return out;
}

KWMatrix* MatrixOrthoLH(KWMatrix* out, float w, float h, float zNear, float zFar)
{
    // Depth is linear here, since w stays 1: planes at 1 and 5 give q = 0.25, and z = 3 maps to
    // 0.75 - 0.25 = 0.5. The width, the height and the gap between the planes must not be zero.
    const float q = 1.0f / (zFar - zNear);
    *out = {{{2.0f / w, 0.0f, 0.0f, 0.0f},
             {0.0f, 2.0f / h, 0.0f, 0.0f},
             {0.0f, 0.0f, q, 0.0f},
             {0.0f, 0.0f, -zNear * q, 1.0f}}};
    return out;
}
