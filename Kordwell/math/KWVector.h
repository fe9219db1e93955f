#pragma once
// KWVector: four floats {x, y, z, w}. Points carry w = 1, directions w = 0.
//
// The engine's conventions are those of Direct3D: row vectors multiplied on the
// right of a matrix (v x M), the translation in the matrix's fourth row, angles
// in radians, single precision throughout. The type is a plain aggregate so that
// it can be part of records used in place inside loaded data.
#include <cmath>

struct KWMatrix;

struct KWVector {
    float x, y, z, w;
};
static_assert(sizeof(KWVector) == 16);

inline KWVector operator+(const KWVector& a, const KWVector& b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }
inline KWVector operator-(const KWVector& a, const KWVector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w}; }
inline KWVector operator*(const KWVector& a, float s) { return {a.x * s, a.y * s, a.z * s, a.w * s}; }

inline float Dot3(const KWVector& a, const KWVector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline float Dot4(const KWVector& a, const KWVector& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
inline float Length3(const KWVector& a) { return std::sqrt(Dot3(a, a)); }
inline float Length4(const KWVector& a) { return std::sqrt(Dot4(a, a)); }

// Cross product of the x, y, z parts; w of the result is 0.
inline KWVector Cross3(const KWVector& a, const KWVector& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}

// Normalised over all four components when longer than `minLength`, else unchanged.
inline KWVector NormaliseIfLonger4(const KWVector& v, float minLength)
{
    const float len = Length4(v);
    return len > minLength ? v * (1.0f / len) : v;
}

// v x M with all four components.
KWVector TransformVector4(const KWVector& v, const KWMatrix& m);

// The vector functions the renderer and the cameras call in the Direct3D
// convention. The "Vec3" forms read and write x, y, z only and leave the output's
// w as it was, as a three-float vector inside a KWVector.
//   Vec3Normalize: x, y, z divided by their length; a zero vector stays zero.
//   Vec3Transform: (x, y, z, 1) x M, all four output components written.
//   Vec3TransformNormal: (x, y, z, 0) x M, x, y, z written.
//   Vec4Transform: (x, y, z, w) x M.
KWVector* Vec3Normalize(KWVector* out, const KWVector* v);
KWVector* Vec3Transform(KWVector* out, const KWVector* v, const KWMatrix* m);
KWVector* Vec3TransformNormal(KWVector* out, const KWVector* v, const KWMatrix* m);
KWVector* Vec4Transform(KWVector* out, const KWVector* v, const KWMatrix* m);
