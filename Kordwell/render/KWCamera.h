#pragma once
// Stand-in for the cameras until they land: what the item environment's view begin
// reads of a camera (its position and target) and the one operation it calls
// (UpdateDisplay: view, projection and frustum become current).
#include "Kordwell/core/KWMemory.h"
#include "Kordwell/math/KWVector.h"

#include <cstdint>

class KWCameraBase : public KWObject {
public:
    virtual ~KWCameraBase() = default;
    virtual void UpdateDisplay(int32_t value) = 0;

    KWVector m_Position{0, 0, -100, 0};
    KWVector m_Target{0, 0, 0, 0};
};

class KWCamera : public KWCameraBase {};
