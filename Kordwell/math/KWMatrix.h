#pragma once
// KWMatrix: sixteen floats row by row. A point v maps to v x M; rows 0 to 2 are the
// images of the x, y and z axes, row 3 the translation. A product A x B applies A first.
#include "Kordwell/math/KWEulerOrder.h"
#include "Kordwell/math/KWVector.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

struct KWQuat;

struct KWMatrix {
    float m[4][4];

    static KWMatrix Identity();
    static KWMatrix Zero();
    // Diagonal (sx, sy, sz, 1).
    static KWMatrix Scaling(float sx, float sy, float sz);
    // Rotation matrices (translation zero, row 3 = (0, 0, 0, 1)).
    static KWMatrix FromRotation(const KWVector& value, KWEulerOrder order);
    static KWMatrix FromQuat(const KWQuat& q);
    static KWMatrix FromAxisAngle(const KWVector& axisAngle);

    KWVector GetRow(int i) const { return {m[i][0], m[i][1], m[i][2], m[i][3]}; }
    void SetRow(int i, const KWVector& v) { m[i][0] = v.x; m[i][1] = v.y; m[i][2] = v.z; m[i][3] = v.w; }

    // Full 4 x 4 transpose.
    KWMatrix Transpose() const;
    // The 3 x 3 part transposed, the fourth column of rows 0-2 set to 0, row 3 kept.
    KWMatrix Transpose3x3() const;
    // General inverse by cofactors; a zero determinant gives the zero matrix.
    KWMatrix Inverse() const;
    // Inverse of the 3 x 3 part with the fourth column of rows 0-2 set to 0 and row 3
    // kept: the transpose for orthonormal rows, the true inverse otherwise (zero 3 x 3
    // part for a singular matrix).
    KWMatrix Inverse3x3() const;
    // Inverse of rotation plus translation: transposed rotation, translation rotated back and negated.
    KWMatrix InverseRigid() const;

    // The rotation as a value of the given selector: 0 a quaternion, 1 axis-angle,
    // 3-7 Euler angles of that order, 2 and every other value Euler angles of order 2.
    KWVector ToRotation(KWEulerOrder order) const;
    KWVector ToAxisAngle() const;
    // The lengths of rows 0, 1 and 2 in x, y, z (w 0).
    KWVector GetAxisScales() const;
    // Rows 0-2 (x, y, z only) from a forward direction and an up vector; the
    // alternative up is used when the direction is nearly parallel to up.
    void SetBasisFromDirection(const KWVector& direction, const KWVector& up, const KWVector& alternativeUp);
};
static_assert(sizeof(KWMatrix) == 64);

// A x B (A applied first).
KWMatrix operator*(const KWMatrix& a, const KWMatrix& b);

// The matrix functions of the Direct3D convention (left-handed, depth range 0..1);
// `out` may be one of the inputs.
// out = A x B (defined below: it is inlined where products are hot).
inline KWMatrix* MatrixMultiply(KWMatrix* out, const KWMatrix* a, const KWMatrix* b);
KWMatrix* MatrixTranspose(KWMatrix* out, const KWMatrix* m);
// View matrix looking from eye towards at (x, y, z used).
KWMatrix* MatrixLookAtLH(KWMatrix* out, const KWVector* eye, const KWVector* at, const KWVector* up);
// Perspective with a vertical field of view (radians) and aspect = width / height.
KWMatrix* MatrixPerspectiveFovLH(KWMatrix* out, float fovY, float aspect, float zNear, float zFar);
// Orthographic projection of a view volume w x h wide.
KWMatrix* MatrixOrthoLH(KWMatrix* out, float w, float h, float zNear, float zFar);

inline KWMatrix* MatrixMultiply(KWMatrix* out, const KWMatrix* pa, const KWMatrix* pb)
{
    const KWMatrix& a = *pa;
    const KWMatrix& b = *pb;
#if defined(__SSE2__)
    // Row i of the product is the sum of b's rows weighted by row i of a, four
    // columns at once; the same sums in the same order as the scalar form. b is
    // held in registers and each row of a is read before that row of out is
    // written, so out may be a or b.
    // Each row of a is loaded once and its elements broadcast by shuffles; the four
    // rows are unrolled so that their sums overlap.
    const __m128 b0 = _mm_loadu_ps(b.m[0]), b1 = _mm_loadu_ps(b.m[1]);
    const __m128 b2 = _mm_loadu_ps(b.m[2]), b3 = _mm_loadu_ps(b.m[3]);
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        const __m128 ai = _mm_loadu_ps(a.m[i]);
        __m128 row = _mm_mul_ps(_mm_shuffle_ps(ai, ai, 0x00), b0);
        row = _mm_add_ps(row, _mm_mul_ps(_mm_shuffle_ps(ai, ai, 0x55), b1));
        row = _mm_add_ps(row, _mm_mul_ps(_mm_shuffle_ps(ai, ai, 0xAA), b2));
        row = _mm_add_ps(row, _mm_mul_ps(_mm_shuffle_ps(ai, ai, 0xFF), b3));
        _mm_storeu_ps(out->m[i], row);
    }
#else
    KWMatrix r;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
        }
    }
    *out = r;
#endif
    return out;
}
