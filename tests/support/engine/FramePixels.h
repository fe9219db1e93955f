#pragma once
// Reading back the frame the program's own display has just drawn (the flow harness
// with its real display): how many text-white or dark pixels a screen rectangle holds.
#include "Kordwell/pc/PCDevice.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace TestSupport {

// Pixels of the back buffer inside the rectangle {x, y, w, h} whose colour (0xRRGGBB)
// `counts`; -1 without a device.
template <class Counts>
int PixelsIn(const int32_t rect[4], Counts counts)
{
    PCSurface* back = g_Device ? g_Device->GetBackBuffer() : nullptr;
    if (!back) return -1;
    uint32_t w = 0, h = 0;
    g_Device->GetSurfaceSize(back, &w, &h);
    std::vector<uint32_t> px(size_t(w) * h);
    if (g_Device->ReadSurface(back, px.data()) != PCDev::kOk) return -1;
    int n = 0;
    for (int32_t y = std::max(0, rect[1]); y < std::min(int32_t(h), rect[1] + rect[3]); ++y)
        for (int32_t x = std::max(0, rect[0]); x < std::min(int32_t(w), rect[0] + rect[2]); ++x)
            if (counts(px[size_t(y) * w + size_t(x)] & 0xFFFFFFu)) ++n;
    return n;
}

// The HUD's white text: all three channels above 0xA0.
inline int LitPixelsIn(const int32_t rect[4])
{
    return PixelsIn(rect, [](uint32_t c) { return ((c >> 16) & 0xFF) > 0xA0 && ((c >> 8) & 0xFF) > 0xA0 && (c & 0xFF) > 0xA0; });
}

// A dark ground that white text reads on: all three channels below 0x40.
inline int DarkPixelsIn(const int32_t rect[4])
{
    return PixelsIn(rect, [](uint32_t c) { return ((c >> 16) & 0xFF) < 0x40 && ((c >> 8) & 0xFF) < 0x40 && (c & 0xFF) < 0x40; });
}

}  // namespace TestSupport
