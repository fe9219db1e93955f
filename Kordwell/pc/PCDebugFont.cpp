#include "Kordwell/pc/PCDebugFont.h"

// Each printable code's cell holds a 10 x 10 frame inside its 12 x 12 cell (space
// stays empty), so that every glyph is visible and its extent can be checked.
static uint8_t s_Bits[256 * 16];
static bool s_Built = false;

static void SetPixel(int x, int y)
{
    // y counts from the top; the bitmap stores the bottom row first.
    const int row = 255 - y;
    s_Bits[row * 16 + x / 8] |= uint8_t(0x80 >> (x % 8));
}

const uint8_t* DebugFontBits()
{
    if (s_Built) return s_Bits;
    for (int code = 33; code <= 182; ++code) {
        const int i = code - 32;
        const int cx = (i % 10) * 12, cy = (i / 10) * 12;
        for (int k = 1; k <= 10; ++k) {
            SetPixel(cx + k, cy + 1);
            SetPixel(cx + k, cy + 10);
            SetPixel(cx + 1, cy + k);
            SetPixel(cx + 10, cy + k);
        }
    }
    s_Built = true;
    return s_Bits;
}
