#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "Kordwell/math/KWAngle.h"
#include "Kordwell/math/KWLocatorRecord.h"
#include "Kordwell/math/KWMatrix.h"
#include "Kordwell/math/KWQuat.h"

namespace {

constexpr float kPi = 3.14159265f;

void ExpectMatrixNear(const KWMatrix& a, const KWMatrix& b, float tol)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(a.m[i][j], b.m[i][j], tol) << "element " << i << j;
}

void ExpectVectorNear(const KWVector& a, const KWVector& b, float tol)
{
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
    EXPECT_NEAR(a.w, b.w, tol);
}

// The single-axis rotations of the row-vector convention, written out independently.
KWMatrix Rx(float a)
{
    const float c = std::cos(a), s = std::sin(a);
    return {{{1, 0, 0, 0}, {0, c, s, 0}, {0, -s, c, 0}, {0, 0, 0, 1}}};
}
KWMatrix Ry(float a)
{
    const float c = std::cos(a), s = std::sin(a);
    return {{{c, 0, -s, 0}, {0, 1, 0, 0}, {s, 0, c, 0}, {0, 0, 0, 1}}};
}
KWMatrix Rz(float a)
{
    const float c = std::cos(a), s = std::sin(a);
    return {{{c, s, 0, 0}, {-s, c, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
}

// The documented product of each Euler order, first axis leftmost.
KWMatrix EulerProduct(int order, const KWVector& a)
{
    switch (order) {
    case 2: return Rz(a.z) * Ry(a.y) * Rx(a.x);
    case 3: return Ry(a.y) * Rz(a.z) * Rx(a.x);
    case 4: return Rz(a.z) * Rx(a.x) * Ry(a.y);
    case 5: return Rx(a.x) * Rz(a.z) * Ry(a.y);
    case 6: return Ry(a.y) * Rx(a.x) * Rz(a.z);
    default: return Rx(a.x) * Ry(a.y) * Rz(a.z);
    }
}

// The axis whose angle each order takes from an arcsine (0 = x, 1 = y, 2 = z).
int MiddleAxis(int order)
{
    static const int kMiddle[8] = {0, 0, 1, 2, 0, 2, 0, 1};
    return kMiddle[order];
}

}  // namespace

TEST(KWMathRotation, EveryOrderMatchesItsProductAndTheQuaternion)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> angle(-kPi, kPi);
    for (int order = 0; order <= 9; ++order) {
        for (int n = 0; n < 50; ++n) {
            KWVector v = {angle(rng), angle(rng), angle(rng), angle(rng)};
            if (order == 1) {  // a unit axis and an angle
                const float len = Length3(v);
                v = {v.x / len, v.y / len, v.z / len, v.w};
            } else if (order == 0 || order > 7) {  // a unit quaternion
                v = v * (1.0f / Length4(v));
            }
            const auto sel = static_cast<KWEulerOrder>(order);
            const KWMatrix m = KWMatrix::FromRotation(v, sel);
            ExpectMatrixNear(KWQuat::FromRotation(v, sel).ToMatrix(), m, 2e-5f);
            if (order >= 2 && order <= 7) ExpectMatrixNear(m, EulerProduct(order, v), 2e-5f);
        }
    }
    // Selector 2 with (0, 0, pi/2) maps the x axis to the y axis.
    const KWMatrix m = KWMatrix::FromRotation({0, 0, kPi / 2, 0}, KW_EULER_ZYX);
    ExpectVectorNear(TransformVector4({1, 0, 0, 0}, m), {0, 1, 0, 0}, 1e-6f);
}

TEST(KWMathRotation, EulerExtractionRecoversNonSingularAngles)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> outer(-kPi + 0.05f, kPi - 0.05f), middle(-1.4f, 1.4f);
    for (int order = 2; order <= 7; ++order) {
        for (int n = 0; n < 100; ++n) {
            float a[3] = {outer(rng), outer(rng), outer(rng)};
            a[MiddleAxis(order)] = middle(rng);
            const KWVector v = {a[0], a[1], a[2], 0};
            const auto sel = static_cast<KWEulerOrder>(order);
            ExpectVectorNear(KWMatrix::FromRotation(v, sel).ToRotation(sel), v, 1e-3f);
            ExpectVectorNear(KWQuat::FromRotation(v, sel).ToEuler(sel), v, 1e-3f);
        }
    }
    // Selectors with no order of their own extract order 2.
    const KWVector v = {0.3f, -0.4f, 0.5f, 0};
    ExpectVectorNear(KWMatrix::FromRotation(v, KW_EULER_ZYX).ToRotation(static_cast<KWEulerOrder>(9)), v, 1e-5f);
}

TEST(KWMathRotation, SingularBranchRebuildsTheSameRotation)
{
    for (int order = 2; order <= 7; ++order) {
        for (float sign : {1.0f, -1.0f}) {
            float a[3] = {0.7f, -0.3f, 1.1f};
            a[MiddleAxis(order)] = sign * kPi / 2;
            const auto sel = static_cast<KWEulerOrder>(order);
            KWMatrix m = KWMatrix::FromRotation({a[0], a[1], a[2], 0}, sel);
            // Force the key element to exactly +-1 as a gimbal-locked matrix holds it.
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    if (std::fabs(std::fabs(m.m[i][j]) - 1.0f) < 1e-5f) m.m[i][j] = m.m[i][j] > 0 ? 1.0f : -1.0f;
            const KWVector e = m.ToRotation(sel);
            EXPECT_NEAR(std::fabs((&e.x)[MiddleAxis(order)]), kPi / 2, 1e-6f) << "order " << order;
            ExpectMatrixNear(KWMatrix::FromRotation(e, sel), m, 1e-5f);
        }
    }
    // An exactly gimbal-locked matrix (key element exactly +-1, the elements that vanish
    // exactly 0) built from one named angle of 0.6: the singular columns give that angle
    // back, pi/2 with the middle angle's sign, and exactly 0 for the angle not named.
    static const int kNamed[8] = {0, 0, 0, 0, 1, 1, 2, 2};
    for (int order = 2; order <= 7; ++order) {
        for (float sign : {1.0f, -1.0f}) {
            float a[3] = {0.0f, 0.0f, 0.0f};
            a[kNamed[order]] = 0.6f;
            a[MiddleAxis(order)] = sign * kPi / 2;
            const auto sel = static_cast<KWEulerOrder>(order);
            KWMatrix m = KWMatrix::FromRotation({a[0], a[1], a[2], 0}, sel);
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) {
                    float& x = m.m[i][j];
                    if (std::fabs(x) < 1e-6f) x = 0.0f;
                    if (std::fabs(std::fabs(x) - 1.0f) < 1e-6f) x = x > 0 ? 1.0f : -1.0f;
                }
            const KWVector e = m.ToRotation(sel);
            const float* got = &e.x;
            for (int axis = 0; axis < 3; ++axis) {
                if (axis == MiddleAxis(order)) {
                    EXPECT_FLOAT_EQ(got[axis], sign * 1.5707964f) << "order " << order << " sign " << sign;
                } else if (axis == kNamed[order]) {
                    EXPECT_NEAR(got[axis], 0.6f, 1e-5f) << "order " << order << " sign " << sign;
                } else {
                    EXPECT_EQ(got[axis], 0.0f) << "order " << order << " sign " << sign;
                }
            }
            EXPECT_EQ(e.w, 0.0f);
        }
    }
    // m20 exactly 1 in order 2: z = 0, y = pi/2, x from m01 and m11.
    KWMatrix m = Ry(kPi / 2) * Rx(0.6f);
    m.m[2][0] = 1.0f;
    const KWVector e = m.ToRotation(KW_EULER_ZYX);
    EXPECT_NEAR(e.x, 0.6f, 1e-5f);
    EXPECT_FLOAT_EQ(e.y, 1.5707964f);
    EXPECT_EQ(e.z, 0.0f);
}

TEST(KWMathQuat, ConversionsAndSlerp)
{
    // FromMatrix in each of its branches: half-turns about every axis have trace -1.
    const KWQuat turns[] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0.6f, 0.8f, 0, 0}, {0.1f, 0.2f, 0.3f, 0.927362f}};
    for (const KWQuat& q : turns) {
        const KWQuat r = KWQuat::FromMatrix(q.ToMatrix());
        ExpectMatrixNear(r.ToMatrix(), q.ToMatrix(), 1e-5f);
        EXPECT_GE(r.w, 0.0f);
    }
    // The written-out single-axis matrices give (axis sin(a/2), cos(a/2)), turned to
    // w >= 0: past a third of a turn the trace is negative and the largest diagonal
    // element picks the axis.
    for (int axis = 0; axis < 3; ++axis) {
        for (float angle : {0.5f, 2.6f, -2.6f, 4.0f}) {
            SCOPED_TRACE(testing::Message() << "axis " << axis << " angle " << angle);
            const KWMatrix m = axis == 0 ? Rx(angle) : axis == 1 ? Ry(angle) : Rz(angle);
            const float flip = std::cos(angle / 2) < 0 ? -1.0f : 1.0f;
            KWVector want = {0, 0, 0, flip * std::cos(angle / 2)};
            (&want.x)[axis] = flip * std::sin(angle / 2);
            const KWQuat r = KWQuat::FromMatrix(m);
            ExpectVectorNear({r.x, r.y, r.z, r.w}, want, 1e-5f);
        }
    }
    // Rotating a vector agrees with the matrix.
    const KWQuat q = KWQuat::FromRotation({0.3f, 1.2f, -0.7f, 0}, KW_EULER_ZXY);
    const KWVector v = {1.5f, -2, 0.25f, 1};
    KWVector mv = TransformVector4({v.x, v.y, v.z, 0}, q.ToMatrix());
    ExpectVectorNear(q.RotateVector(v), mv, 1e-5f);
    // Axis-angle round trip, the no-rotation answer and the inverse of zero.
    const KWVector aa = KWQuat::FromAxisAngle({0, 0.6f, 0.8f, 1.0f}).ToAxisAngle();
    ExpectVectorNear(aa, {0, 0.6f, 0.8f, 1.0f}, 1e-5f);
    ExpectVectorNear(KWQuat::Identity().ToAxisAngle(), {1, 0, 0, 0}, 0);
    const KWQuat zi = KWQuat{0, 0, 0, 0}.Inverse();
    EXPECT_EQ(zi.w, 1.0f);
    const KWQuat p = q * q.Inverse();
    ExpectVectorNear({p.x, p.y, p.z, p.w}, {0, 0, 0, 1}, 1e-6f);

    // Slerp: q with -q returns q (unchanged when q is exactly of unit length); a
    // quarter turn halves.
    const KWQuat unit = {0.5f, -0.5f, 0.5f, 0.5f};
    const KWQuat s = KWQuat::Slerp(unit, {-0.5f, 0.5f, -0.5f, -0.5f}, 0.5f);
    EXPECT_EQ(std::memcmp(&s, &unit, sizeof s), 0);
    const KWQuat sq = KWQuat::Slerp(q, {-q.x, -q.y, -q.z, -q.w}, 0.5f);
    ExpectVectorNear({sq.x, sq.y, sq.z, sq.w}, {q.x, q.y, q.z, q.w}, 1e-6f);
    const KWQuat a = KWQuat::Identity(), b = KWQuat::FromAxisAngle({0, 0, 1, kPi / 2});
    const KWQuat h = KWQuat::Slerp(a, b, 0.5f);
    ExpectVectorNear(h.ToAxisAngle(), {0, 0, 1, kPi / 4}, 1e-5f);
    // The shorter arc: b given with the opposite sign gives the same rotation.
    const KWQuat hn = KWQuat::Slerp(a, KWQuat{-b.x, -b.y, -b.z, -b.w}, 0.5f);
    ExpectMatrixNear(hn.ToMatrix(), h.ToMatrix(), 1e-5f);
}

// Half-turns have w exactly 0 and are not negated: only a negative w turns the sign.
// Each matrix is exact; the answer is (axis, 0) with the axis as written.
TEST(KWMathQuat, FromMatrixKeepsTheSignOfAHalfTurn)
{
    const KWQuat halfTurns[] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0.6f, 0.8f, 0, 0}, {0, -0.6f, 0.8f, 0}};
    for (const KWQuat& q : halfTurns) {
        SCOPED_TRACE(testing::Message() << "axis " << q.x << " " << q.y << " " << q.z);
        const KWQuat r = KWQuat::FromMatrix(q.ToMatrix());
        ExpectVectorNear({r.x, r.y, r.z, r.w}, {q.x, q.y, q.z, 0}, 1e-6f);
    }
}

// Slerp between two unit quaternions with every component non-zero: q0 at t = 0, q1 at
// t = 1, their normalised sum half-way, and a quarter of the way the rotation a quarter
// of the angle from q0. q1 given negated (a negative dot product) gives the same answers.
TEST(KWMathQuat, SlerpFollowsTheArcBetweenGeneralQuaternions)
{
    const KWQuat q0 = KWQuat::FromRotation({0.4f, -0.9f, 0.3f, 0}, KW_EULER_ZYX);
    const KWQuat q1 = KWQuat::FromRotation({-1.1f, 0.5f, 1.3f, 0}, KW_EULER_XYZ);
    ASSERT_GT(q0.x * q1.x + q0.y * q1.y + q0.z * q1.z + q0.w * q1.w, 0.0f);
    for (const float* c : {&q0.x, &q1.x})
        for (int i = 0; i < 4; ++i) ASSERT_GT(std::fabs(c[i]), 0.02f) << i;
    KWVector mid = {q0.x + q1.x, q0.y + q1.y, q0.z + q1.z, q0.w + q1.w};
    mid = mid * (1.0f / Length4(mid));
    // A quarter of the way: q0 then a quarter of the relative turn q0^-1 q1.
    const KWVector rel = (q0.Inverse() * q1).ToAxisAngle();
    const KWQuat quarter = q0 * KWQuat::FromAxisAngle({rel.x, rel.y, rel.z, rel.w / 4});
    for (float sign : {1.0f, -1.0f}) {
        SCOPED_TRACE(testing::Message() << "sign " << sign);
        const KWQuat b = {sign * q1.x, sign * q1.y, sign * q1.z, sign * q1.w};
        const KWQuat at0 = KWQuat::Slerp(q0, b, 0.0f), at1 = KWQuat::Slerp(q0, b, 1.0f);
        const KWQuat half = KWQuat::Slerp(q0, b, 0.5f), atQuarter = KWQuat::Slerp(q0, b, 0.25f);
        ExpectVectorNear({at0.x, at0.y, at0.z, at0.w}, {q0.x, q0.y, q0.z, q0.w}, 1e-6f);
        ExpectVectorNear({at1.x, at1.y, at1.z, at1.w}, {q1.x, q1.y, q1.z, q1.w}, 1e-6f);
        ExpectVectorNear({half.x, half.y, half.z, half.w}, mid, 1e-6f);
        ExpectVectorNear({atQuarter.x, atQuarter.y, atQuarter.z, atQuarter.w},
                         {quarter.x, quarter.y, quarter.z, quarter.w}, 1e-5f);
    }
}

TEST(KWMathQuat, FromDirections)
{
    // Nearly parallel directions give (u, 0); a zero input gives the identity.
    const KWQuat par = KWQuat::FromDirections({0, 2, 0, 0}, {0, 1, 0.001f, 0});
    ExpectVectorNear({par.x, par.y, par.z, par.w}, {0, 1, 0, 0}, 1e-6f);
    const KWQuat id = KWQuat::FromDirections({0, 0, 0, 0}, {1, 0, 0, 0});
    ExpectVectorNear({id.x, id.y, id.z, id.w}, {0, 0, 0, 1}, 0);
    // Otherwise the rotation whose x axis is u and whose z axis is u x v.
    const KWQuat r = KWQuat::FromDirections({1, 0, 0, 0}, {0.6f, 0.8f, 0, 0});
    const KWMatrix m = r.ToMatrix();
    ExpectVectorNear(m.GetRow(0), {1, 0, 0, 0}, 1e-6f);
    ExpectVectorNear(m.GetRow(2), {0, 0, 1, 0}, 1e-6f);
    // Rows u, w x u and u x v, from directions of any length: u = z, v between x and z.
    const KWMatrix turned = KWQuat::FromDirections({0, 0, 3, 0}, {2, 0, 2, 0}).ToMatrix();
    ExpectVectorNear(turned.GetRow(0), {0, 0, 1, 0}, 1e-6f);
    ExpectVectorNear(turned.GetRow(1), {1, 0, 0, 0}, 1e-6f);
    ExpectVectorNear(turned.GetRow(2), {0, 1, 0, 0}, 1e-6f);
    // A direction exactly 0.00001 long is used as it is, not normalised: with v = y the
    // rows are (0.00001, 0, 0), y and z, whose trace 2.00001 gives w = sqrt(3.00001) / 2.
    const KWQuat tiny = KWQuat::FromDirections({1e-5f, 0, 0, 0}, {0, 1, 0, 0});
    ExpectVectorNear({tiny.x, tiny.y, tiny.z, tiny.w}, {0, 0, 0, 0.8660268f}, 1e-6f);
}

TEST(KWMathMatrix, Inverses)
{
    KWMatrix singular = KWMatrix::Identity();
    singular.SetRow(2, {1, 1, 0, 0});
    singular.SetRow(1, {2, 2, 0, 0});
    singular.SetRow(0, {0, 0, 0, 0});
    ExpectMatrixNear(singular.Inverse(), KWMatrix::Zero(), 0);

    KWMatrix general = KWMatrix::FromRotation({0.3f, 0.2f, -1.1f, 0}, KW_EULER_YXZ) * KWMatrix::Scaling(2, 3, 0.5f);
    general.SetRow(3, {4, -5, 6, 1});
    general.m[0][3] = 0.25f;
    ExpectMatrixNear(general * general.Inverse(), KWMatrix::Identity(), 1e-5f);
    // A projective fourth column: every cofactor counts.
    KWMatrix projective = general;
    projective.m[1][3] = -0.5f;
    projective.m[2][3] = 0.75f;
    projective.m[3][3] = 2.0f;
    ExpectMatrixNear(projective * projective.Inverse(), KWMatrix::Identity(), 1e-5f);
    ExpectMatrixNear(projective.Inverse() * projective, KWMatrix::Identity(), 1e-5f);

    KWMatrix rigid = KWMatrix::FromRotation({1.0f, -0.5f, 0.25f, 0}, KW_EULER_XYZ);
    rigid.SetRow(3, {3, 2, 1, 1});
    ExpectMatrixNear(rigid * rigid.InverseRigid(), KWMatrix::Identity(), 1e-5f);

    // Transpose3x3 clears the fourth column and keeps row 3; Transpose is the full transpose.
    const KWMatrix t = general.Transpose3x3();
    EXPECT_EQ(t.m[0][3], 0.0f);
    EXPECT_EQ(t.m[1][0], general.m[0][1]);
    ExpectVectorNear(t.GetRow(3), general.GetRow(3), 0);
    EXPECT_EQ(general.Transpose().m[3][0], general.m[0][3]);
}

TEST(KWMathMatrix, Inverse3x3TransposesOnlyRotations)
{
    // A rotation, also with rounding drift: exactly the transpose.
    KWMatrix rot = KWMatrix::FromRotation({0.4f, 1.3f, -2.0f, 0}, KW_EULER_ZYX);
    rot.SetRow(3, {7, 8, 9, 1});
    rot.m[1][3] = 0.5f;
    KWMatrix drifted = rot;
    drifted.m[0][0] *= 1.00001f;
    drifted.m[2][1] += 2e-6f;
    for (const KWMatrix& m : {rot, drifted}) {
        const KWMatrix inv = m.Inverse3x3(), tr = m.Transpose3x3();
        EXPECT_EQ(std::memcmp(&inv, &tr, sizeof inv), 0);
    }
    // Determinant 1 but not a rotation: the true inverse, fourth column 0, row 3 kept.
    KWMatrix squash = KWMatrix::Scaling(2, 0.5f, 1) * rot;
    const KWMatrix inv = squash.Inverse3x3();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            float p = 0;
            for (int k = 0; k < 3; ++k) p += squash.m[i][k] * inv.m[k][j];
            EXPECT_NEAR(p, i == j ? 1.0f : 0.0f, 1e-5f);
        }
    for (int i = 0; i < 3; ++i) EXPECT_EQ(inv.m[i][3], 0.0f);
    ExpectVectorNear(inv.GetRow(3), squash.GetRow(3), 0);
    // A singular 3 x 3 part gives zeros there.
    KWMatrix flat = KWMatrix::Scaling(1, 1, 0);
    const KWMatrix z = flat.Inverse3x3();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_EQ(z.m[i][j], 0.0f);
}

// Rows that miss being orthogonal by exactly the tolerance (1e-4) are not a rotation:
// Inverse3x3 gives the true inverse, not the transpose, whichever pair of rows it is.
TEST(KWMathMatrix, Inverse3x3RowsSkewedByExactlyTheToleranceAreInvertedInFull)
{
    const struct {
        KWVector r0, r1, r2;
    } cases[] = {
        {{1, 0, 0, 0}, {1e-4f, 1, 0, 0}, {0, 0, 1, 0}},
        {{1, 0, 0, 0}, {0, 1, 0, 0}, {1e-4f, 0, 1, 0}},
        {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 1e-4f, 1, 0}},
    };
    for (const auto& c : cases) {
        KWMatrix m = KWMatrix::Identity();
        m.SetRow(0, c.r0);
        m.SetRow(1, c.r1);
        m.SetRow(2, c.r2);
        const KWMatrix inv = m.Inverse3x3();
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                float p = 0;
                for (int k = 0; k < 3; ++k) p += m.m[i][k] * inv.m[k][j];
                EXPECT_NEAR(p, i == j ? 1.0f : 0.0f, 1e-6f) << "element " << i << j;
            }
    }
}

TEST(KWMathMatrix, BasisFromDirectionAndScales)
{
    KWMatrix m = KWMatrix::Identity();
    m.SetRow(3, {1, 2, 3, 1});
    m.m[0][3] = 5;
    // Straight up along the up vector: the alternative up is used.
    m.SetBasisFromDirection({0, 4, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0});
    ExpectVectorNear(m.GetRow(2), {0, 1, 0, 0}, 1e-6f);
    ExpectVectorNear(m.GetRow(0), {-1, 0, 0, 5}, 1e-6f);  // alternative up x direction
    ExpectVectorNear(m.GetRow(3), {1, 2, 3, 1}, 0);
    EXPECT_NEAR(Dot3(m.GetRow(0), m.GetRow(1)), 0, 1e-6f);

    ExpectVectorNear(KWMatrix::Scaling(2, 3, 4).GetAxisScales(), {2, 3, 4, 0}, 1e-6f);
}

TEST(KWMathAngle, DeltaAndLerp)
{
    EXPECT_NEAR(AngleDelta(6.0f, 0.5f), 0.78318f, 1e-4f);
    EXPECT_NEAR(AngleDelta(0.5f, 6.0f), -0.78318f, 1e-4f);
    EXPECT_NEAR(AngleDelta(-0.25f, 0.25f), 0.5f, 1e-5f);
    EXPECT_NEAR(AngleDelta(1.0f, 1.0f + 4 * kPi), 0.0f, 1e-4f);
    EXPECT_NEAR(std::fabs(AngleLerp(3.0f, -3.0f, 0.5f)), kPi, 1e-3f);
    EXPECT_NEAR(AngleLerp(0.5f, 1.5f, 0.25f), 0.75f, 1e-6f);
    EXPECT_NEAR(AngleLerp(3.0f, -3.0f, 1.0f), -3.0f, 1e-5f);
    const float x = AngleLerp(3.1f, -2.9f, 0.9f);
    EXPECT_GT(x, -kPi);
    EXPECT_LE(x, kPi);
}

TEST(KWMathLocator, TransformsMoveAndScaleTheRecord)
{
    KWLocatorRecord rec{};
    rec.m_Position = {1, 0, 0, 1};
    rec.m_Rotation = KWQuat::FromAxisAngle({0, 1, 0, 0.5f});
    rec.m_Size[0] = 1.5f;
    rec.m_Size[1] = 0.5f;
    rec.m_Kind = KWLocatorRecord::kKindCapsule;

    // Rigid: rotation composed after the record's, sizes kept.
    const KWQuat turn = KWQuat::FromAxisAngle({0, 0, 1, kPi / 2});
    KWMatrix rigid = turn.ToMatrix();
    rigid.SetRow(3, {10, 0, 0, 1});
    KWLocatorRecord a = rec;
    a.Transform(rigid);
    ExpectVectorNear(a.m_Position, {10, 1, 0, 0}, 1e-5f);
    ExpectMatrixNear(a.m_Rotation.ToMatrix(), (turn * rec.m_Rotation).ToMatrix(), 1e-5f);
    EXPECT_FLOAT_EQ(a.m_Size[0], 1.5f);

    // Uniform scale 2: sizes doubled, the rotation freed of the scale.
    KWMatrix scaled = KWMatrix::Scaling(2, 2, 2) * rigid;
    KWLocatorRecord b = rec;
    b.Transform(scaled);
    ExpectVectorNear(b.m_Position, {10, 2, 0, 0}, 1e-5f);
    ExpectMatrixNear(b.m_Rotation.ToMatrix(), (turn * rec.m_Rotation).ToMatrix(), 1e-5f);
    EXPECT_FLOAT_EQ(b.m_Size[0], 3.0f);
    EXPECT_FLOAT_EQ(b.m_Size[1], 1.0f);

    // Non-uniform scale (1, 3, 2): sizes follow the largest axis scale, whichever axis holds it.
    KWLocatorRecord g = rec;
    g.Transform(KWMatrix::Scaling(1, 3, 2) * rigid);
    ExpectMatrixNear(g.m_Rotation.ToMatrix(), (turn * rec.m_Rotation).ToMatrix(), 1e-5f);
    EXPECT_FLOAT_EQ(g.m_Size[0], 4.5f);
    EXPECT_FLOAT_EQ(g.m_Size[1], 1.5f);

    // From a placement relative to a reference point.
    KWLocatorRecord c{};
    c.FromPlacement(rec, {1, 0, 0, 0}, rigid);
    ExpectVectorNear(c.m_Position, {10, 0, 0, 1}, 1e-5f);
    KWLocatorRecord d{};
    rec.m_Id = 77;
    rec.m_Flags = 9;
    d.InitFrom(rec, {0.5f, 2, 3, 1});
    ExpectVectorNear(d.m_Position, {0.5f, -2, -3, 0}, 0);
    EXPECT_EQ(d.m_Id, 77);
    EXPECT_EQ(d.m_Kind, KWLocatorRecord::kKindCapsule);
    EXPECT_EQ(d.m_Flags, 0);

    // Capsule along the rotation's y axis; sphere from size 0.
    KWLocatorRecord e{};
    e.m_Position = {0, 5, 0, 1};
    e.m_Rotation = KWQuat::Identity();
    e.m_Size[0] = 2;
    e.m_Size[1] = 0.5f;
    KWVector start, delta, centre;
    float radius;
    e.ToCapsule(&start, &delta, &radius);
    ExpectVectorNear(start, {0, 3, 0, 1}, 0);
    ExpectVectorNear(delta, {0, 4, 0, 0}, 0);
    EXPECT_EQ(radius, 0.5f);
    e.ToSphere(&centre, &radius);
    EXPECT_EQ(radius, 2.0f);
}

TEST(KWMathD3D, ProjectionsAndViewAgainstHandComputedMatrices)
{
    KWMatrix p;
    EXPECT_EQ(MatrixPerspectiveFovLH(&p, kPi / 2, 2.0f, 1.0f, 101.0f), &p);
    ExpectMatrixNear(p, {{{0.5f, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1.01f, 1}, {0, 0, -1.01f, 0}}}, 1e-6f);
    // Depth 0 at the near plane, 1 at the far plane.
    KWVector n, f;
    const KWVector pn = {0, 0, 1, 1}, pf = {0, 0, 101, 1};
    Vec4Transform(&n, &pn, &p);
    Vec4Transform(&f, &pf, &p);
    EXPECT_NEAR(n.z / n.w, 0.0f, 1e-6f);
    EXPECT_NEAR(f.z / f.w, 1.0f, 1e-6f);

    KWMatrix o;
    EXPECT_EQ(MatrixOrthoLH(&o, 4, 2, 1, 3), &o);
    ExpectMatrixNear(o, {{{0.5f, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0.5f, 0}, {0, 0, -0.5f, 1}}}, 1e-6f);

    KWMatrix v;
    const KWVector eye = {0, 0, -5, 1}, at = {0, 0, 0, 1}, up = {0, 1, 0, 0};
    EXPECT_EQ(MatrixLookAtLH(&v, &eye, &at, &up), &v);
    ExpectMatrixNear(v, {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 5, 1}}}, 1e-6f);
    // Looking along +x from (1, 2, 3): x axis of view = -z of world.
    const KWVector eye2 = {1, 2, 3, 1}, at2 = {5, 2, 3, 1};
    MatrixLookAtLH(&v, &eye2, &at2, &up);
    ExpectMatrixNear(v, {{{0, 0, 1, 0}, {0, 1, 0, 0}, {-1, 0, 0, 0}, {3, -2, -1, 1}}}, 1e-6f);

    KWMatrix a = KWMatrix::FromRotation({0.1f, 0.2f, 0.3f, 0}, KW_EULER_ZYX), b = KWMatrix::Scaling(1, 2, 3), ab;
    MatrixMultiply(&ab, &a, &b);
    ExpectMatrixNear(ab, a * b, 0);
    MatrixMultiply(&a, &a, &b);  // in place
    ExpectMatrixNear(a, ab, 0);
    KWMatrix t;
    MatrixTranspose(&t, &ab);
    EXPECT_EQ(t.m[0][1], ab.m[1][0]);
}

TEST(KWMathD3D, VectorFunctions)
{
    // The Vec3 forms leave w of the output alone.
    KWVector out = {9, 9, 9, 42};
    const KWVector v = {3, 0, 4, 7};
    Vec3Normalize(&out, &v);
    ExpectVectorNear(out, {0.6f, 0, 0.8f, 42}, 1e-6f);
    const KWVector zero = {0, 0, 0, 0};
    Vec3Normalize(&out, &zero);
    ExpectVectorNear(out, {0, 0, 0, 42}, 0);

    KWMatrix m = KWMatrix::Scaling(2, 2, 2);
    m.SetRow(3, {1, 1, 1, 1});
    Vec3Transform(&out, &v, &m);
    ExpectVectorNear(out, {7, 1, 9, 1}, 1e-6f);
    out.w = 42;
    Vec3TransformNormal(&out, &v, &m);
    ExpectVectorNear(out, {6, 0, 8, 42}, 1e-6f);
    Vec4Transform(&out, &v, &m);
    ExpectVectorNear(out, {13, 7, 15, 7}, 1e-6f);
    // Every element of a full matrix counts: out = u.x row 0 + u.y row 1 + u.z row 2 + u.w row 3.
    const KWMatrix full = {{{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}}};
    const KWVector u = {1, -2, 3, 0.5f};
    Vec4Transform(&out, &u, &full);
    ExpectVectorNear(out, {24.5f, 27, 29.5f, 32}, 1e-5f);
}

// The vector product against the plain sums, on random matrices with zeros of
// both signs among the elements: bit for bit, with the output in a separate
// matrix and in place of either input.
TEST(KWMathD3D, MatrixMultiplyMatchesThePlainSumsOnRandomInputs)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-100.0f, 100.0f);
    std::uniform_int_distribution<int> kind(0, 9);
    auto element = [&] { const int k = kind(rng); return k == 0 ? 0.0f : k == 1 ? -0.0f : k == 2 ? 1.0f : u(rng); };
    for (int trial = 0; trial < 2000; ++trial) {
        KWMatrix a, b, expected;
        for (auto& row : a.m)
            for (float& x : row) x = element();
        for (auto& row : b.m)
            for (float& x : row) x = element();
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                expected.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] +
                                   a.m[i][3] * b.m[3][j];
        KWMatrix r, inA = a, inB = b;
        MatrixMultiply(&r, &a, &b);
        MatrixMultiply(&inA, &inA, &b);
        MatrixMultiply(&inB, &a, &inB);
        ASSERT_EQ(std::memcmp(&r, &expected, sizeof r), 0) << trial;
        ASSERT_EQ(std::memcmp(&inA, &expected, sizeof r), 0) << trial;
        ASSERT_EQ(std::memcmp(&inB, &expected, sizeof r), 0) << trial;
    }
}
