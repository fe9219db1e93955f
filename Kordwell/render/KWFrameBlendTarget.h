#pragma once
// KWFrameBlendTarget: a visual that shows a blend of two frames. Whoever drives it (an
// impact level of a six-degree-of-freedom body) writes the frame pair and the blend
// and sets the changed bit; the renderer blends the two frames by the byte.
#include <cstdint>

struct KWFrameBlendTarget {
    static constexpr uint8_t kChanged = 0x10;

    uint16_t m_FirstFrame = 0;
    uint16_t m_SecondFrame = 0;
    uint8_t m_Blend = 0;  // 0-255: the share of the second frame
    uint8_t m_Flags = 0;
};
