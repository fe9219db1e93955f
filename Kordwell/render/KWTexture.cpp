/*
 * Reads texture images in place through self-relative offsets, checks that they stay inside their
 * part, and binds them to texture objects. The accessors test no bounds themselves, so Check has
 * to pass before data from a file is used through them. Device work is left to the derived class
 * through Upload.
 */
#include "Kordwell/render/KWTexture.h"

#include <cmath>
#include <cstring>

#include "Platform/Address32.h"

namespace {

uint32_t ChainLength(uint32_t w, uint32_t h)
{
    uint32_t n = 1;
    // The longer side sets the length: 256 x 64 halves 8 times down to 1, which makes 9 levels.
    for (uint32_t m = w > h ? w : h; m > 1; m >>= 1) ++n;
    return n;
}

bool Inside(const uint8_t* p, size_t size, const uint8_t* begin, const uint8_t* end)
{
    const auto a = reinterpret_cast<uintptr_t>(p), b = reinterpret_cast<uintptr_t>(begin),
               e = reinterpret_cast<uintptr_t>(end);
    // Comparing the size with the room left, once a <= e is known, avoids a sum that could
    // overflow.
    return a >= b && a <= e && size <= e - a;
}

}  // namespace

uint32_t KWTextureImage::LevelBytes(uint32_t format, uint32_t w, uint32_t h)
{
    switch (format) {
    case 2:
    // This is plain pixel arithmetic without rounding up: a 4 x 4 level counts 8 bytes and a 1 x 1
    // level 0.
    case 3: return w * h / 2;
    case 4: return w * h;
    case 6: return w * h * 4;
    default: return w * h * 2;
    }
}

const uint8_t* KWTextureImage::FrameTable() const
{
    if (!m_FrameTable) return nullptr;
    return SelfRelative<const uint8_t>(&m_FrameTable, m_FrameTable);
}

const uint8_t* KWTextureImage::ImageData(uint32_t n) const
{
    // The array is declared with one slot, so later ones are reached by address: image 2 has its
    // slot at byte 40 + 8 = 48.
    const uint8_t* slot = SelfRelative<const uint8_t>(this, offsetof(KWTextureImage, m_Images) + 4 * int64_t(n));
    int32_t offset;
    std::memcpy(&offset, slot, 4);
    return offset ? SelfRelative<const uint8_t>(slot, offset) : nullptr;
}

uint32_t KWTextureImage::LevelCount() const { return m_Levels ? m_Levels : ChainLength(m_Width, m_Height); }

const char* KWTextureImage::Check(const uint8_t* begin, const uint8_t* end) const
{
    const auto* self = reinterpret_cast<const uint8_t*>(this);
    // The fixed fields must be known to lie inside before any of them is read; the slots are
    // tested one by one below.
    if (!Inside(self, offsetof(KWTextureImage, m_Images), begin, end)) return "a texture image lies outside its part";
    if (m_Format >= kFormatCount) return "a texture image has an unknown format";
    // Sides are 16-bit, so this allows at most 16 levels and keeps the shifts below at 15 or less.
    if (m_Levels > ChainLength(m_Width, m_Height)) return "a texture image has more levels than its size";
    if (!std::isfinite(m_LargestLevel)) return "a texture image's largest level is not a number";
    // Frame 0 shows image 0 even when the frame count says 0.
    const uint32_t frames = m_FrameCount ? m_FrameCount : 1;
    const uint8_t* table = FrameTable();
    if (table && !Inside(table, frames, begin, end)) return "a texture image's frame table lies outside its part";
    const uint32_t levels = LevelCount();
    for (uint32_t f = 0; f < frames; ++f) {
        // Without a table, frame f shows image f.
        const uint32_t n = table ? table[f] : f;
        const uint8_t* slot = SelfRelative<const uint8_t>(this, offsetof(KWTextureImage, m_Images) + 4 * int64_t(n));
        if (!Inside(slot, 4, begin, end)) return "a texture image's slot lies outside its part";
        const uint8_t* data = ImageData(n);
        if (!data) continue;
        uint64_t bytes = 0;
        for (uint32_t l = 0; l < levels; ++l) {
            // A side stops at 1 while the other goes on halving: 8 x 2 in format 4 runs 8 x 2, 4 x
            // 1, 2 x 1, 1 x 1, in all 16 + 4 + 2 + 1 = 23 bytes.
            const uint32_t w = m_Width >> l ? m_Width >> l : 1, h = m_Height >> l ? m_Height >> l : 1;
            bytes += LevelBytes(m_Format, w, h);
        }
        if (!Inside(data, size_t(bytes), begin, end)) return "a texture image's levels lie outside its part";
    }
    return nullptr;
}

KWTexture::KWTexture() = default;

void KWTexture::SetRecord(KWTextureRecord* record)
{
    KWTextureImage* image = record ? Platform::FromAddr32<KWTextureImage>(record->m_Image) : nullptr;
    const bool changed = image != m_pImage;
    m_pRecord = record;
    m_pImage = image;
    // Upload runs even when the image is the same, with false, and comes after both pointers are
    // stored so that the override finds the new binding.
    Upload(changed);
}

void KWTexture::OverrideScroll()
{
    m_Flags |= kScrollOverride;
    m_ScrollSpeed[0] = m_ScrollSpeed[1] = 0.0f;
}

void KWTexture::RestoreScroll()
{
    if (m_pImage && (m_pImage->m_ScrollU || m_pImage->m_ScrollV)) {
        // A stored speed of 300 becomes 0.01 per step.
        m_ScrollSpeed[0] = float(m_pImage->m_ScrollU) * (1.0f / 30000.0f);
        m_ScrollSpeed[1] = float(m_pImage->m_ScrollV) * (1.0f / 30000.0f);
    }
    m_Flags &= uint8_t(~kScrollOverride);
}

uint8_t KWTexture::GetFrameCount() const { return m_pImage ? m_pImage->m_FrameCount : 1; }
