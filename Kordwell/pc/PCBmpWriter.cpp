/*
 * Streams the picture through a single row buffer behind a header built in memory, so no second
 * copy of the image is needed.
 */
#include "Kordwell/pc/PCBmpWriter.h"

#include <cstdio>
#include <vector>

static void Put16(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

static void Put32(uint8_t* p, uint32_t v)
{
    Put16(p, v);
    Put16(p + 2, v >> 16);
}

bool WriteBmpFile(const char* path, const uint32_t* argb, uint32_t width, uint32_t height)
{
    // The side limit also keeps the 32-bit sizes from overflowing: 16384 x 16384 needs 805306368
    // bytes.
    if (!path || !argb || !width || !height || width > 0x4000 || height > 0x4000) return false;
    // Rows are padded to a multiple of 4 bytes: width 5 needs 15 and gets 16, the last staying
    // zero from the buffer's initial fill.
    const uint32_t rowBytes = (width * 3 + 3) & ~3u;
    const uint32_t imageBytes = rowBytes * height;
    uint8_t header[54] = {};
    header[0] = 'B';
    header[1] = 'M';
    Put32(header + 2, 54 + imageBytes);
    Put32(header + 10, 54);
    Put32(header + 14, 40);
    Put32(header + 18, width);
    Put32(header + 22, height);
    Put16(header + 26, 1);
    Put16(header + 28, 24);
    Put32(header + 34, imageBytes);
    Put32(header + 38, 2835);
    Put32(header + 42, 2835);
    std::vector<uint8_t> row(rowBytes, 0);
    FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    bool ok = std::fwrite(header, 1, sizeof header, f) == sizeof header;
    for (uint32_t y = height; ok && y-- > 0;) {
        const uint32_t* src = argb + size_t(y) * width;
        for (uint32_t x = 0; x < width; ++x) {
            row[x * 3 + 0] = uint8_t(src[x]);
            row[x * 3 + 1] = uint8_t(src[x] >> 8);
            row[x * 3 + 2] = uint8_t(src[x] >> 16);
        }
        ok = std::fwrite(row.data(), 1, rowBytes, f) == rowBytes;
    }
    // Closing comes first in the expression so that it happens even after a failed write; a failed
    // final flush also counts.
    ok = (std::fclose(f) == 0) && ok;
    return ok;
}
