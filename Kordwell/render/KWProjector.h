#pragma once
// KWProjector: the settings of a projector that the reflection target reads (position,
// target, up vector and the mode byte: 1 perspective, 0 orthographic). The least form
// until the cameras land; they replace it.
#include <cstdint>

#include "Kordwell/core/KWMemory.h"
#include "Kordwell/math/KWVector.h"

class KWProjector : public KWObject {
public:
    KWVector m_Position = {0.0f, 5.0f, 0.0f, 0.0f};
    KWVector m_Target = {0.0f, 0.0f, 0.0f, 0.0f};
    KWVector m_Up = {0.0f, 0.0f, 1.0f, 0.0f};
    uint8_t m_Mode = 1;
};
