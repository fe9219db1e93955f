#pragma once
// KWAnimStep: one step of an anim controller's step table: the anim (looked up in the
// step's file, or the controller's when the step has none), its resolved code, the
// blend value at which it is reached and its frames (start = end plays the whole anim).
#include <cstdint>

#include "Kordwell/world/KWGeoRef.h"

struct KWAnimStep {
    KWGeoRef m_Anim;
    int32_t m_Resolved = -1;
    float m_BlendValue = 0.0f;
    int16_t m_Start = 0;
    int16_t m_End = 0;
};
