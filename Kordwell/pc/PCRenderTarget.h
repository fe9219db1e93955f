#pragma once
// The display's render target of reflections, shadows and projectors: the least form
// the projector needs until the render target lands (its view and projection built
// from a projector, and its perspective byte).
#include "Kordwell/math/KWMatrix.h"

#include <cstdint>

class KWCameraBase;

class PCRenderTarget {
public:
    // View = look-at from the projector's position to its target with its up vector;
    // projection = perspective from its field of view (aspect 1) and depth range.
    void BuildProjectorMatrices(const KWCameraBase& projector);

    KWMatrix m_View = KWMatrix::Identity();
    KWMatrix m_Projection = KWMatrix::Identity();
    uint8_t m_Active = 0;
    uint8_t m_Perspective = 1;
};

// Scales the projection uniformly so that its far plane maps to 2^24 - 1; returns the
// factor (16777215 / far for a plain perspective), or 0 (matrix unchanged) when the
// projection has no usable depth range.
float ScaleProjectionForDepth(KWMatrix* projection);
