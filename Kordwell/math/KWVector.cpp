/*
 * Multiplies row vectors by matrices and normalises them; the pointer forms of the transforms
 * build on TransformVector4 with w set to 1, 0 or the input's own.
 */
#include "Kordwell/math/KWVector.h"

#include "Kordwell/math/KWMatrix.h"

KWVector TransformVector4(const KWVector& v, const KWMatrix& m)
{
    return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0] + v.w * m.m[3][0],
            v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1] + v.w * m.m[3][1],
            v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2] + v.w * m.m[3][2],
            v.x * m.m[0][3] + v.y * m.m[1][3] + v.z * m.m[2][3] + v.w * m.m[3][3]};
}

KWVector* Vec3Normalize(KWVector* out, const KWVector* v)
{
    const float len = Length3(*v);
    const float inv = len > 0.0f ? 1.0f / len : 0.0f;
    // All three results are ready before the first store, so out may be v itself.
    const float x = v->x * inv, y = v->y * inv, z = v->z * inv;
    out->x = x;
    out->y = y;
    out->z = z;
    return out;
}

KWVector* Vec3Transform(KWVector* out, const KWVector* v, const KWMatrix* m)
{
    *out = TransformVector4({v->x, v->y, v->z, 1.0f}, *m);
    return out;
}

KWVector* Vec3TransformNormal(KWVector* out, const KWVector* v, const KWMatrix* m)
{
    // A w of 0 leaves the translation row out; the temporary keeps out->w untouched.
    const KWVector r = TransformVector4({v->x, v->y, v->z, 0.0f}, *m);
    out->x = r.x;
    out->y = r.y;
    out->z = r.z;
    return out;
}

KWVector* Vec4Transform(KWVector* out, const KWVector* v, const KWMatrix* m)
{
    *out = TransformVector4(*v, *m);
    return out;
}
