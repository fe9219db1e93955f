#pragma once
// KWDynamicBufferRing: which of the display's 16 dynamic vertex buffers CPU-modified
// mesh vertices go into next. Cycling through them means the device never has to wait
// for a buffer that an earlier draw of the frame still reads.
#include <cstdint>

struct KWDynamicBufferRing {
    static constexpr uint32_t kSlots = 16;
    // The current slot; advances, wrapping from 15 to 0.
    static uint32_t Next();
    static uint32_t s_Slot;
};
