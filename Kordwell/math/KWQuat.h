#pragma once
// KWQuat: four floats {x, y, z, w}, w the scalar part. A rotation by angle a about
// the unit axis u is (u sin(a/2), cos(a/2)). The product a * b is the Hamilton
// product: the rotation b first, then a.
#include "Kordwell/math/KWEulerOrder.h"
#include "Kordwell/math/KWVector.h"

struct KWMatrix;

struct KWQuat {
    float x, y, z, w;

    static KWQuat Identity() { return {0.0f, 0.0f, 0.0f, 1.0f}; }

    // A 4-float rotation value read through its selector (KWEulerOrder).
    static KWQuat FromRotation(const KWVector& value, KWEulerOrder order);
    // Axis (x, y, z) as given, angle in w.
    static KWQuat FromAxisAngle(const KWVector& axisAngle);
    // The rotation of the matrix's 3 x 3 part.
    static KWQuat FromMatrix(const KWMatrix& m);
    // A rotation built from two directions (see the source for the exact rule).
    static KWQuat FromDirections(const KWVector& u, const KWVector& v);
    // Spherical interpolation along the shorter arc; t = 0 gives q0.
    static KWQuat Slerp(const KWQuat& q0, const KWQuat& q1, float t);

    KWMatrix ToMatrix() const;
    // Conjugate divided by the squared length; the identity for a zero quaternion.
    KWQuat Inverse() const;
    // Unit axis in x, y, z and the angle in w; axis (1, 0, 0), angle 0 for no rotation.
    KWVector ToAxisAngle() const;
    // The rotation as a value of the given selector (through the matrix).
    KWVector ToEuler(KWEulerOrder order) const;
    // v rotated by this quaternion; w of the result is 0.
    KWVector RotateVector(const KWVector& v) const;
};
static_assert(sizeof(KWQuat) == 16);

inline KWQuat operator*(const KWQuat& a, const KWQuat& b)
{
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
            a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}
