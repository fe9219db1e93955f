/*
 * Decodes DXT1 and DXT3 images to 32-bit texels and packs single DXT1 blocks. Both decoders share
 * Decode, which walks the 4x4 blocks row by row, has Palette work out four colours for each and
 * picks one per texel by its 2-bit index. The input carries no length, so the caller must supply
 * every block the size calls for, partial edge blocks included.
 */
#include "tests/support/DxtDecoder.h"

#include <cstring>

namespace TestSupport {

namespace {

uint32_t Expand565(uint16_t c)
{
    const uint32_t r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
    // The top bits are repeated below so that full intensity reaches 255: 31 gives 248 | 7, where
    // a plain shift would stop at 248.
    return ((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (b << 3 | b >> 2);
}

uint32_t Mix(uint32_t a, uint32_t b, uint32_t wa, uint32_t wb, uint32_t d)
{
    uint32_t out = 0;
    // Channels are mixed one by one so that no carry crosses between them, and the division rounds
    // down: 255 and 0 weighted 2:1 give 170.
    for (int s = 0; s < 24; s += 8) out |= (((a >> s & 255) * wa + (b >> s & 255) * wb) / d) << s;
    return out;
}

// Colours of a colour block; `fourColour` forces the four-colour form (DXT3).
void Palette(const uint8_t* block, bool fourColour, uint32_t out[4])
{
    uint16_t c0, c1;
    std::memcpy(&c0, block, 2);
    std::memcpy(&c1, block + 2, 2);
    const uint32_t a = Expand565(c0), b = Expand565(c1);
    out[0] = 0xFF000000u | a;
    out[1] = 0xFF000000u | b;
    // The raw 5:6:5 words are compared, and equal colours take the three-colour form.
    if (fourColour || c0 > c1) {
        out[2] = 0xFF000000u | Mix(a, b, 2, 1, 3);
        out[3] = 0xFF000000u | Mix(a, b, 1, 2, 3);
    } else {
        out[2] = 0xFF000000u | Mix(a, b, 1, 1, 2);
        out[3] = 0;
    }
}

std::vector<uint32_t> Decode(const uint8_t* blocks, uint32_t width, uint32_t height, bool dxt3)
{
    std::vector<uint32_t> px(size_t(width) * height);
    // Rounded up, so a width of 5 takes 2 blocks a row.
    const uint32_t bw = (width + 3) / 4, bh = (height + 3) / 4, size = dxt3 ? 16 : 8;
    for (uint32_t by = 0; by < bh; ++by)
        for (uint32_t bx = 0; bx < bw; ++bx) {
            const uint8_t* block = blocks + (size_t(by) * bw + bx) * size;
            const uint8_t* colour = dxt3 ? block + 8 : block;
            uint32_t pal[4];
            Palette(colour, dxt3, pal);
            uint32_t bits;
            std::memcpy(&bits, colour + 4, 4);
            for (uint32_t i = 0; i < 16; ++i) {
                const uint32_t x = bx * 4 + i % 4, y = by * 4 + i / 4;
                // Padding texels of an edge block would otherwise land in the next row or past the
                // end.
                if (x >= width || y >= height) continue;
                uint32_t c = pal[(bits >> (2 * i)) & 3];
                if (dxt3) {
                    // Two texels share an alpha byte, the even one in the low half; times 17
                    // spreads 0..15 over 0..255.
                    const uint32_t a4 = (block[i / 2] >> ((i & 1) * 4)) & 15;
                    c = (c & 0xFFFFFFu) | ((a4 * 17) << 24);
                }
                px[size_t(y) * width + x] = c;
            }
        }
    return px;
}

}  // namespace

std::vector<uint32_t> DecodeDxt1(const uint8_t* blocks, uint32_t width, uint32_t height)
{
    return Decode(blocks, width, height, false);
}

std::vector<uint32_t> DecodeDxt3(const uint8_t* blocks, uint32_t width, uint32_t height)
{
    return Decode(blocks, width, height, true);
}

std::vector<uint8_t> Dxt1Block(uint16_t c0, uint16_t c1, const uint8_t indices[16])
{
    std::vector<uint8_t> b(8);
    std::memcpy(b.data(), &c0, 2);
    std::memcpy(b.data() + 2, &c1, 2);
    uint32_t bits = 0;
    // Texel 0 takes the lowest two bits, as Decode reads them; the mask keeps a larger index out
    // of its neighbours' bits.
    for (int i = 0; i < 16; ++i) bits |= uint32_t(indices[i] & 3) << (2 * i);
    std::memcpy(b.data() + 4, &bits, 4);
    return b;
}

}  // namespace TestSupport
