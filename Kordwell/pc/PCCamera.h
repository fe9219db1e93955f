#pragma once
// The PC camera: builds the display's view, projection, screen and cull matrices and
// the frustum factors from the camera settings.
#include "Kordwell/render/KWCamera.h"

class PCCamera : public KWCamera {
public:
    PCCamera();
    void UpdateDisplay(int32_t value) override;
};

// The raw projection of the last camera update (before its depth scaling); the camera
// also writes the shader pipeline's depth scale g_ProjectionDepthScale (16777215 / far).
extern KWMatrix g_RawProjection;
