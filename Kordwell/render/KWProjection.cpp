/*
 * Builds perspective matrices and rescales projections for a 24-bit depth buffer.
 */
#include "Kordwell/render/KWProjection.h"

#include <cmath>

float DepthScaleFactor(const KWMatrix& p)
{
    const float p33 = p.m[2][2], p34 = p.m[2][3], p43 = p.m[3][2], p44 = p.m[3][3];
    const float d = p33 - p34;
    // With near 1 and far 100, p33 is 100/99, p34 is 1 and p43 is -100/99, so range is (100/99) /
    // (1/99) = 100.
    const float range = d != 0.0f ? (p44 + p34) * (p44 - p43) / d : 0.0f;
    return range != 0.0f && std::isfinite(range) ? 16777215.0f / range : 0.0f;
}

KWMatrix* ScaleProjectionForDepth(KWMatrix* out, const KWMatrix& p)
{
    // Working on a copy lets out and p be the same matrix.
    KWMatrix r = p;
    if (const float k = DepthScaleFactor(p); k != 0.0f)
        for (auto& row : r.m)
            for (float& v : row) v *= k;
    *out = r;
    return out;
}

KWMatrix* PerspectiveFov(KWMatrix* out, float fov, float aspect, float zNear, float zFar)
{
    const float c = std::cos(fov * 0.5f) / std::sin(fov * 0.5f);
    const float q = zFar / (zFar - zNear);
    *out = {{{c / aspect, 0.0f, 0.0f, 0.0f}, {0.0f, c, 0.0f, 0.0f}, {0.0f, 0.0f, q, 1.0f}, {0.0f, 0.0f, -zNear * q, 0.0f}}};
    return out;
}
