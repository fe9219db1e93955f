#pragma once
// Reads back the 2D commands a view recorded in its command blocks, in order: image
// (code 1), clip (2), blend (3), sprite (4), rotated sprite (5), quad (6).
#include "Kordwell/render/KWViewWnd.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace TestSupport {

struct ViewCommand {
    uint32_t code = 0;
    KWTexture* texture = nullptr;  // image
    uint8_t imageFlags = 0;        // image: bit 0 point filtering, bit 1 wrapping
    int32_t clip[4] = {};          // clip (screen coordinates)
    uint32_t blend = 0;            // blend: the draw mode
    KWSpriteRect sprite = {};      // sprite and rotated sprite (screen coordinates)
};

inline std::vector<ViewCommand> ReadViewCommands(const KWViewWnd& view)
{
    std::vector<ViewCommand> out;
    for (const KWWnd::CommandBlockHeader* b : view.m_CommandBlocks) {
        if (!b) continue;
        const auto* p = reinterpret_cast<const uint8_t*>(b + 1);
        const uint8_t* end = p + b->used;
        while (p < end) {
            ViewCommand c;
            std::memcpy(&c.code, p, 4);
            size_t size = 0;
            switch (c.code) {
            case 1:
                std::memcpy(&c.texture, p + 4, sizeof c.texture);
                c.imageFlags = p[12];
                size = 16;
                break;
            case 2: {
                int16_t xy[2];
                uint16_t wh[2];
                std::memcpy(xy, p + 4, 4);
                std::memcpy(wh, p + 8, 4);
                c.clip[0] = xy[0], c.clip[1] = xy[1], c.clip[2] = wh[0], c.clip[3] = wh[1];
                size = 12;
                break;
            }
            case 3:
                std::memcpy(&c.blend, p + 4, 4);
                size = 8;
                break;
            case 4:
            case 5:
                std::memcpy(&c.sprite.colour, p + 4, 4);
                std::memcpy(&c.sprite.x, p + 8, 2);
                std::memcpy(&c.sprite.y, p + 10, 2);
                std::memcpy(&c.sprite.w, p + 12, 2);
                std::memcpy(&c.sprite.h, p + 14, 2);
                std::memcpy(&c.sprite.u0, p + 16, 16);
                size = c.code == 4 ? 32 : 40;
                break;
            case 6: size = 4 + 4 * 16; break;
            default: return out;
            }
            out.push_back(c);
            p += size;
        }
    }
    return out;
}

// The sprites among them.
inline std::vector<KWSpriteRect> ReadViewSprites(const KWViewWnd& view)
{
    std::vector<KWSpriteRect> out;
    for (const ViewCommand& c : ReadViewCommands(view))
        if (c.code == 4) out.push_back(c.sprite);
    return out;
}

}  // namespace TestSupport
