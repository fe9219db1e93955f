#pragma once
// Projection helpers shared by the cameras and the reflection target.
#include "Kordwell/math/KWMatrix.h"

// The projection scaled uniformly so that depth fills a 24-bit buffer: factor
// (2^24 - 1) / ((P44 + P34) x (P44 - P43) / (P33 - P34)); for a perspective with far
// plane F that is 16777215 / F. A degenerate projection (zero denominator) is copied.
KWMatrix* ScaleProjectionForDepth(KWMatrix* out, const KWMatrix& projection);
// That factor; 0 for a degenerate projection.
float DepthScaleFactor(const KWMatrix& projection);
// Left-handed perspective: c = cot(fov / 2); rows (c / aspect, 0, 0, 0), (0, c, 0, 0),
// (0, 0, far / (far - near), 1), (0, 0, -near x far / (far - near), 0).
KWMatrix* PerspectiveFov(KWMatrix* out, float fov, float aspect, float zNear, float zFar);
