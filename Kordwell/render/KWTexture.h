#pragma once
// Texture objects: the engine's interface of a texture bound to a texture record of a
// geometry file (or to a blank record made at run time). The object scrolls its
// texture coordinates and plays frame animations; the PC layer's PCTexture keeps the
// device texture and uploads the image of the current frame.
//
// Texture record (28 bytes, the entry of a geometry file's texture table):
//    0 hash code   4 part index and installed bit   6 companion index
//    8 file offset of the image   12 run-time: image address
//   16 width, 18 height (records made at run time)   20 colour word (the floor colour
//      face hits report; not read by the texture code)
//   24 flags word: low 24 bits the texture flags, byte 27 the animation flags
//      (bit 0 hold at the first frame, bit 1 hold at the last frame)
// Texture image:
//    0 width  2 height  4 (1)  6 (0)  8, 10 signed scroll speeds in 1/30000 per step
//   12 frame count  13 (1)  14 rate (frames a second, 0 one per update)  15-17 (0)
//   18 level count (0: the whole chain)  19 format index  20 float largest level
//   24 (0)  28 signed offset of the frame table from this field (0 none)  30-39 not read
//   40 signed offsets of each image's data, each from its own slot (0 none)
// Image data: the levels one after another, largest first, rows without padding.
#include <cstddef>
#include <cstdint>

#include "Kordwell/core/HashCode.h"

struct KWTextureRecord {
    HashCode m_Code;
    uint16_t m_Part;
    uint16_t m_Companion;
    int32_t m_FileOffset;
    uint32_t m_Image;  // run-time: 32-bit address of the image
    uint16_t m_Width;
    uint16_t m_Height;
    uint32_t m_ColourWord;
    uint32_t m_FlagsWord;

    enum : uint32_t {
        kShadowReceiver = 0x8000,
        kSphereMapA = 0x10000,
        kSphereMapB = 0x40000,
        kSphereMapC = 0x80000,
        kClampU = 0x100000,
        kClampV = 0x200000,
    };
    enum : uint8_t { kHoldFirst = 0x01, kHoldLast = 0x02 };
    uint32_t Flags() const { return m_FlagsWord & 0xFFFFFFu; }
    uint8_t AnimFlags() const { return uint8_t(m_FlagsWord >> 24); }
};
static_assert(sizeof(KWTextureRecord) == 28);

struct KWTextureImage {
    uint16_t m_Width;
    uint16_t m_Height;
    uint16_t m_One;
    uint16_t m_Zero;
    int16_t m_ScrollU;
    int16_t m_ScrollV;
    uint8_t m_FrameCount;
    uint8_t m_One8;
    uint8_t m_Rate;
    uint8_t m_Zero3[3];
    uint8_t m_Levels;
    uint8_t m_Format;
    float m_LargestLevel;
    uint32_t m_Zero4;
    int16_t m_FrameTable;
    uint8_t m_Unread[10];
    int32_t m_Images[1];  // one slot a frame image (more follow in files)

    static constexpr int kFormatCount = 7;
    // Bytes of a level of w x h in a format index as the upload steps through them.
    static uint32_t LevelBytes(uint32_t format, uint32_t w, uint32_t h);
    // The frame table, or null.
    const uint8_t* FrameTable() const;
    // The data of image n (its slot's offset), or null for "none".
    const uint8_t* ImageData(uint32_t n) const;
    // The number of levels the data holds (the whole chain for 0).
    uint32_t LevelCount() const;
    // The image's data as the upload reads it lies inside [begin, end): the format,
    // level count and largest-level value are sound, the frame table and every image
    // slot it names and each image's levels lie inside. Null when sound, else what is
    // wrong.
    const char* Check(const uint8_t* begin, const uint8_t* end) const;
};
static_assert(offsetof(KWTextureImage, m_Images) == 40 && sizeof(KWTextureImage) == 44);

class KWTexture {
public:
    enum : uint8_t {
        kScrollOverride = 0x01,
        kPaused = 0x02,
        kStepRequested = 0x04,
        kAtFirst = 0x08,
        kAtLast = 0x10,
    };

    KWTexture();
    virtual ~KWTexture() = default;
    KWTexture(const KWTexture&) = delete;
    KWTexture& operator=(const KWTexture&) = delete;

    virtual void ReleaseDevice() = 0;
    // Makes the texture the one stage 0 draws with.
    virtual void Apply() = 0;
    // Scrolls and animates by one frame step.
    virtual void Update(float step) = 0;
    // A render texture of the size made at run time (format 16 or 32 bits).
    virtual bool CreateBlank(int32_t width, int32_t height, uint32_t format, uint32_t flags) = 0;
    virtual void FreeBlank() = 0;
    virtual void Upload(bool reload) = 0;

    // Binds the record (and its image) and uploads when the image changed.
    void SetRecord(KWTextureRecord* record);
    void OverrideScroll();
    void RestoreScroll();
    uint8_t GetFrameCount() const;
    void PauseAnimation() { m_Flags |= kPaused; }
    void StepAnimation()
    {
        m_Flags &= uint8_t(~kPaused);
        m_Flags |= kStepRequested;
    }

    KWTextureRecord* m_pRecord = nullptr;
    KWTextureImage* m_pImage = nullptr;
    HashCode m_Id = 0;
    uint8_t m_Frame = 0;
    uint8_t m_FrameTimer = 0;
    uint8_t m_Flags = kAtFirst;
    uint8_t m_Spare = 0;
    float m_ScrollSpeed[2] = {0, 0};
    float m_ScrollOffset[2] = {0, 0};
};
