/*
 * Builds device textures from stored images and steps their scrolling and frame animation. Apply
 * calls Upload when there is no device texture, and Update calls it with reload set when the frame
 * changes. Upload creates the texture and has UploadLevel copy each level, or goes to CreateBlank
 * for a render target. A failed upload leaves m_pDeviceTexture null, so the next Apply tries
 * again.
 */
#include "Kordwell/pc/PCTexture.h"

#include <cstring>
#include <new>

#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/pc/PCDisplay.h"
#include "Kordwell/pc/PCStateCache.h"
#include "Platform/Address32.h"

using namespace PCDev;

namespace {

// Gives null when there is no display or it is of another class, so callers test the result.
PCDisplay* Display() { return dynamic_cast<PCDisplay*>(g_Display); }

// Comparing with v / 2 keeps p from overflowing. 300 gives 256, and 0 gives 1.
uint32_t FloorPowerOfTwo(uint32_t v)
{
    uint32_t p = 1;
    while (p <= v / 2) p *= 2;
    return p;
}

}  // namespace

PCTexture::PCTexture() = default;

PCTexture::~PCTexture()
{
    ReleaseDeviceTexture();
    if (m_pBlankBlock) MemFree(m_pBlankBlock);
}

uint32_t PCTexture::DeviceFormat(uint32_t formatIndex)
{
    static const uint32_t formats[KWTextureImage::kFormatCount] = {kFmtR5G6B5, kFmtA1R5G5B5, kFmtDXT1,    kFmtDXT1,
                                                                   kFmtDXT2,   kFmtA4R4G4B4, kFmtA8R8G8B8};
    // An index past the table falls back to the 32-bit format.
    return formatIndex < KWTextureImage::kFormatCount ? formats[formatIndex] : kFmtA8R8G8B8;
}

void PCTexture::ReleaseDeviceTexture()
{
    if (!m_pDeviceTexture) return;
    // A stage that still shows this texture must be set again (a new texture may come
    // back at the same address).
    if (PCDisplay* d = Display())
        if (d->m_pStageTexture == m_pDeviceTexture) d->m_pStageTexture = nullptr;
    if (g_Device) g_Device->ReleaseTexture(m_pDeviceTexture);
    m_pDeviceTexture = nullptr;
}

void PCTexture::ReleaseDeviceResources() { ReleaseDeviceTexture(); }

void PCTexture::ReleaseDevice() { ReleaseDeviceResources(); }

void PCTexture::Apply()
{
    if (!m_pDeviceTexture) Upload(false);
    if (PCDisplay* d = Display()) d->SetStageTexture(m_pDeviceTexture);
    if (m_pRecord && m_pImage && g_Device) {
        // The largest level sampled from, kept to the levels the texture has.
        const uint32_t levels = m_pDeviceTexture ? g_Device->GetLevelCount(m_pDeviceTexture) : 1;
        float v = m_pImage->m_LargestLevel;
        // Written as a negated test so that a NaN becomes 0 too, before the conversion to an
        // integer.
        if (!(v >= 0.0f)) v = 0.0f;
        // With 4 levels a stored value of 5 becomes 3, the last level.
        if (v > float(levels - 1)) v = float(levels - 1);
        SetSamplerStateCached(0, SAMP_MAXMIPLEVEL, uint32_t(v));
    }
}

// Scrolling comes first and goes on while kPaused is set; that flag stops only the frame animation
// below.
void PCTexture::Update(float step)
{
    if (!m_pRecord || !m_pImage) return;
    const float factor = g_FrameRate.scaledAOverRate;
    const int16_t speeds[2] = {m_pImage->m_ScrollU, m_pImage->m_ScrollV};
    for (int k = 0; k < 2; ++k) {
        // An axis with no stored speed stays still unless the override flag lets m_ScrollSpeed
        // apply by itself.
        if (!speeds[k] && !(m_Flags & kScrollOverride)) continue;
        float& o = m_ScrollOffset[k];
        o += factor * m_ScrollSpeed[k] * step;
        // A single correction is enough while one call moves the offset by less than 1: 0.98 plus
        // 0.05 wraps to 0.03.
        if (o < 0.0f) o += 1.0f;
        if (o > 1.0f) o -= 1.0f;
    }
    // A frame count of 0 shows image 0 only, as 1 does.
    const uint8_t count = m_pImage->m_FrameCount;
    if (count <= 1 || (m_Flags & kPaused)) return;
    const uint8_t anim = m_pRecord->AnimFlags();
    if ((m_Flags & kAtFirst) && (anim & KWTextureRecord::kHoldFirst) && !(m_Flags & kStepRequested)) {
        m_Flags |= kPaused;
        return;
    }
    // The 0.05 makes up for truncation: a factor of 0.96 counts as 1 instead of 0.
    m_FrameTimer = uint8_t(m_FrameTimer + int(factor + 0.05f));
    const uint32_t rate = m_pImage->m_Rate;
    const float rs = float(rate) * step;
    // A rate of 15 with step 1 gives a period of 4 timer counts. A rate of 0 skips the timer and
    // changes the frame on each call, while a step of 0 with a nonzero rate holds the frame.
    const int period = rs != 0.0f ? int(60.0f / rs) : 0;
    if (rate == 0 || (period != 0 && int(m_FrameTimer) >= period)) {
        m_Frame = uint8_t(m_Frame + 1 >= count ? 0 : m_Frame + 1);
        Upload(true);
        // A requested step is used up by one frame change, so a hold on the first or last frame
        // can take effect again.
        m_Flags &= uint8_t(~(kStepRequested | kAtFirst));
        if (m_Frame == 0) m_Flags |= kAtFirst;
        m_FrameTimer = 0;
        if (m_Frame == count - 1)
            m_Flags |= kAtLast;
        else
            m_Flags &= uint8_t(~kAtLast);
    }
    // Tested after the step, so the animation pauses in the same call that reaches the last frame.
    if ((m_Flags & kAtLast) && (anim & KWTextureRecord::kHoldLast) && !(m_Flags & kStepRequested))
        m_Flags |= kPaused;
}

bool PCTexture::CreateBlank(int32_t width, int32_t height, uint32_t format, uint32_t flags)
{
    // One block holds the record and its image; made again it is reused.
    if (!m_pBlankBlock) {
        m_pBlankBlock = static_cast<uint8_t*>(MemAlloc(sizeof(KWTextureRecord) + sizeof(KWTextureImage)));
        if (!m_pBlankBlock) return false;
    }
    auto* record = reinterpret_cast<KWTextureRecord*>(m_pBlankBlock);
    auto* image = reinterpret_cast<KWTextureImage*>(m_pBlankBlock + sizeof(KWTextureRecord));
    // Upload passes in values from the very record wiped here, which works because the parameters
    // are copies.
    std::memset(m_pBlankBlock, 0, sizeof(KWTextureRecord) + sizeof(KWTextureImage));
    record->m_Image = Platform::ToAddr32(image);
    record->m_Width = uint16_t(width);
    record->m_Height = uint16_t(height);
    record->m_FlagsWord = flags;
    image->m_Width = uint16_t(width);
    image->m_Height = uint16_t(height);
    image->m_One = 1;
    image->m_FrameCount = 1;
    image->m_One8 = 1;
    image->m_Rate = 1;
    image->m_Levels = 1;
    image->m_Format = format == 16 ? 1 : 6;
    image->m_LargestLevel = 0.0f;
    m_pRecord = record;
    m_pImage = image;
    m_Blank = 1;
    // The record and image stay bound on this failure, so Upload can make the texture later from
    // the stored size.
    if (!g_Device || width <= 0 || height <= 0) return false;
    PCDisplay* d = Display();
    // The render target takes the back buffer's format; the format argument only chooses the index
    // stored in the image.
    const uint32_t backFormat = d ? d->m_BackBufferFormat : kFmtA8R8G8B8;
    ReleaseDeviceTexture();
    CheckResult(g_Device->CreateTextureUsage(uint32_t(width), uint32_t(height), 1, USAGE_RENDERTARGET, backFormat,
                                             POOL_DEFAULT, &m_pDeviceTexture));
    return m_pDeviceTexture != nullptr;
}

void PCTexture::FreeBlank()
{
    if (m_pBlankBlock) {
        // Only pointers into this block are cleared; a record bound from elsewhere stays.
        if (m_pRecord == reinterpret_cast<KWTextureRecord*>(m_pBlankBlock)) m_pRecord = nullptr, m_pImage = nullptr;
        MemFree(m_pBlankBlock);
        m_pBlankBlock = nullptr;
    }
    ReleaseDeviceTexture();
}

bool PCTexture::UploadLevel(uint32_t level, const uint8_t* source, uint32_t storedWidth, uint32_t storedHeight,
                            uint32_t format)
{
    // The device level may be smaller than the stored one, so its real size decides how much is
    // copied.
    uint32_t w = 0, h = 0;
    g_Device->GetSurfaceSize(g_Device->GetTextureSurface(m_pDeviceTexture, level), &w, &h);
    void* bits = nullptr;
    int32_t pitch = 0;
    if (g_Device->LockRect(m_pDeviceTexture, level, &bits, &pitch) != kOk || !bits) return false;
    auto* dst = static_cast<uint8_t*>(bits);
    const uint32_t device = DeviceFormat(format);
    if (IsBlockFormat(device)) {
        if (w == storedWidth && h == storedHeight) {
            // The level in one piece (a level smaller than a block fills part of it).
            std::memcpy(dst, source, KWTextureImage::LevelBytes(format, w, h));
        } else {
            // The top-left blocks of the stored level, a row of blocks at a time.
            const uint32_t blockBytes = device == kFmtDXT1 ? 8 : 16;
            const uint32_t storedRow = (storedWidth / 4) * blockBytes;
            // For a DXT1 level stored 300 wide and a device level 256 wide, the source advances
            // 600 bytes per block row and 512 are copied.
            const uint32_t row = (w / 4) * blockBytes < storedRow ? (w / 4) * blockBytes : storedRow;
            for (uint32_t y = 0; y < h / 4; ++y)
                std::memcpy(dst + size_t(y) * uint32_t(pitch), source + size_t(y) * storedRow, row);
        }
    } else {
        const uint32_t bpp = PixelBytes(device);
        const uint32_t rows = h < storedHeight ? h : storedHeight;
        // Crops to the smaller width without scaling. Source rows advance by the stored width and
        // device rows by the pitch, which may be wider.
        const uint32_t bytes = (w < storedWidth ? w : storedWidth) * bpp;
        for (uint32_t y = 0; y < rows; ++y)
            std::memcpy(dst + size_t(y) * uint32_t(pitch), source + size_t(y) * storedWidth * bpp, bytes);
    }
    CheckResult(g_Device->UnlockRect(m_pDeviceTexture, level));
    return true;
}

void PCTexture::Upload(bool reload)
{
    PCDisplay* d = Display();
    if ((d && d->m_Suspended) || !g_Device) return;
    if (m_pDeviceTexture) {
        if (!reload) return;
        ReleaseDeviceTexture();
    }
    if (m_Blank) {
        if (m_pRecord) CreateBlank(m_pRecord->m_Width, m_pRecord->m_Height, 32, m_pRecord->m_FlagsWord);
        return;
    }
    if (!m_pRecord || !m_pImage) return;
    const KWTextureImage& image = *m_pImage;
    const uint32_t format = DeviceFormat(image.m_Format);
    uint32_t width = image.m_Width, height = image.m_Height;
    if (g_Device->CreateTextureUsage(width, height, image.m_Levels, 0, format, POOL_MANAGED, &m_pDeviceTexture) !=
        kOk) {
        m_pDeviceTexture = nullptr;
        // Second try for devices that refuse the exact size: 300 by 200 becomes 256 by 128, and
        // UploadLevel then keeps the top-left part.
        const uint32_t w2 = FloorPowerOfTwo(width), h2 = FloorPowerOfTwo(height);
        if (!width || !height ||
            g_Device->CreateTextureUsage(w2, h2, image.m_Levels, 0, format, POOL_MANAGED, &m_pDeviceTexture) != kOk) {
            m_pDeviceTexture = nullptr;
            return;
        }
    }
    if (!(m_Flags & kScrollOverride) && (image.m_ScrollU || image.m_ScrollV)) {
        // A stored speed of 300 becomes 0.01.
        m_ScrollSpeed[0] = float(image.m_ScrollU) * (1.0f / 30000.0f);
        m_ScrollSpeed[1] = float(image.m_ScrollV) * (1.0f / 30000.0f);
    }
    const uint8_t* table = image.FrameTable();
    // The table lets several frames share one stored image; without it the frame number is the
    // image index.
    const uint32_t index = table ? table[m_Frame] : m_Frame;
    const uint8_t* source = image.ImageData(index);
    // An image of offset 0 has nothing to show.
    if (!source) {
        ReleaseDeviceTexture();
        return;
    }
    const uint32_t levels = g_Device->GetLevelCount(m_pDeviceTexture);
    for (uint32_t l = 0; l < levels; ++l) {
        // Each level halves the size but never goes below 1: 8 by 2 is followed by 4 by 1, 2 by 1
        // and 1 by 1.
        const uint32_t sw = image.m_Width >> l ? image.m_Width >> l : 1;
        const uint32_t sh = image.m_Height >> l ? image.m_Height >> l : 1;
        if (!UploadLevel(l, source, sw, sh, image.m_Format)) {
            ReleaseDeviceTexture();
            return;
        }
        // Levels lie one after another, so the step uses the stored size even when the device
        // level is smaller.
        source += KWTextureImage::LevelBytes(image.m_Format, sw, sh);
    }
}
