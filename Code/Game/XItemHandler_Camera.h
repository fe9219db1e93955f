#pragma once
// Stand-in for the game camera's handler (the camera issue builds it): the timed shake
// of the current camera mode, noted in the stand-in record, and the item the camera
// follows.
#include "Kordwell/math/KWVector.h"

class KWItem;

class XItemHandler_Camera {
public:
    // Shakes the current camera mode with the amplitude for the time in seconds.
    void StartTimedShake(const KWVector& amplitude, float seconds);

    KWVector m_ShakeAmplitude = {0, 0, 0, 0};
    float m_ShakeSeconds = 0.0f;
    // The item the camera looks at, or null.
    KWItem* m_pFocusItem = nullptr;
};

// The current camera's handler; null when there is none.
extern XItemHandler_Camera* g_CameraHandler;
// The camera item (its handler is g_CameraHandler); null outside a level.
extern KWItem* g_CameraItem;
