#pragma once
// KWAnimFrameRecord: the decoded keys of one frame of an anim. The records of a block
// of frames are allocated together; each is this header followed by the bone
// rotations (one per bone), the translations (one per translation channel) and the
// float channels, at the offsets its anim gives (KWGeoAnim::RecordLayout).
#include <cstdint>

#include "Kordwell/core/KWBitSet128.h"
#include "Kordwell/math/KWQuat.h"
#include "Kordwell/math/KWVector.h"

struct KWAnimFrameRecord {
    uint8_t m_BonesDecoded;     // nonzero once bones were decoded
    uint8_t m_ChannelsDecoded;  // nonzero once the float channels were decoded
    int16_t m_Axes;             // root-motion axes applied to bone 0 (-1 = none yet)
    uint32_t m_Pad[3];
    KWBitSet128 m_Decoded;      // bones decoded
    KWVector m_RootTranslation; // full root (root offset added), used for motion
    KWQuat m_RootRotation;

    // Where the arrays after the header start, for an anim's counts.
    struct Layout {
        uint32_t m_Translations;  // byte offset
        uint32_t m_Channels;      // byte offset
        uint32_t m_Size;          // bytes of one record (a multiple of 16)
    };
    static Layout LayoutFor(uint32_t bones, uint32_t translations, uint32_t channels)
    {
        const uint32_t t = uint32_t(sizeof(KWAnimFrameRecord)) + 16 * bones;
        const uint32_t c = t + 16 * translations;
        return {t, c, (c + 4 * channels + 15) & ~15u};
    }

    KWQuat* Rotations() { return reinterpret_cast<KWQuat*>(this + 1); }
    KWVector* Translations(const Layout& l) { return reinterpret_cast<KWVector*>(reinterpret_cast<uint8_t*>(this) + l.m_Translations); }
    float* Channels(const Layout& l) { return reinterpret_cast<float*>(reinterpret_cast<uint8_t*>(this) + l.m_Channels); }
    void Reset()
    {
        m_BonesDecoded = 0;
        m_ChannelsDecoded = 0;
        m_Axes = -1;
        m_Decoded = KWBitSet128();
    }
};
static_assert(sizeof(KWAnimFrameRecord) == 64);
