#pragma once
// A camera: looks from its position at its target; the PC camera builds the display's
// view, projection, screen and cull matrices from it.
#include "Kordwell/render/KWCameraBase.h"

class KWCamera : public KWCameraBase {
public:
    // Up (0, 1, 0), position (0, 0, -100), target 0, origin (50, 50), viewport
    // (0, 0, 100, 100) at 60 degrees, clip 200 x 200, near 0.001, far 1000, aspect
    // correction on.
    KWCamera();
};
