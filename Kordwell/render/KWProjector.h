#pragma once
// A projector: the camera settings of the display's render target; the PC projector
// builds the target's view and projection from them.
#include "Kordwell/render/KWCameraBase.h"

class KWProjector : public KWCameraBase {
public:
    // Up (0, 0, 1), position (0, 5, 0), target 0, viewport (0, 0, 255, 255) at 60
    // degrees, near 0.001, far 1000.
    KWProjector();
    virtual void ReservedProjectorHook() {}
};
