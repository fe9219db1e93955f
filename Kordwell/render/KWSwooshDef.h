#pragma once
// KWSwooshDef: a swoosh trail's definition, the 100-byte data record a swoosh entry of
// a geometry file names (used in place). The two table words start as self-relative
// offsets and hold 32-bit addresses once the file is linked.
#include "Kordwell/core/KWDataExtent.h"
#include "Platform/Address32.h"

#include <cstdint>

struct KWSwooshDef {
    uint32_t m_Unused0[2];
    float m_Duration;        // seconds over which the age runs from 0 to 100
    float m_UStep;           // texture u per ring slot
    float m_VExtent;         // texture v across all edges
    uint32_t m_RingSize;     // default sample count
    uint32_t m_BlendFlags;   // 0x8 blend code 8, else 0x10 code 16, else 32
    uint32_t m_Taper;        // 1: width ramp
    float m_HeadWidth;
    float m_TailWidth;
    float m_CentreFraction;  // 0 first edge, 1 last edge
    uint32_t m_AlphaRamp;    // 1: alpha ramp
    float m_AlphaA;          // 0-255
    float m_AlphaB;
    uint32_t m_ColourRamp;   // 1: colour ramp
    float m_ColourA[3];      // red, green, blue, 0-255
    float m_ColourB[3];
    uint32_t m_EdgeCount;    // locators
    uint32_t m_Locators;     // edge-count locator references (u32)
    uint32_t m_Colours;      // edge-count colours {r, g, b, a} (f32, 0-255)
    uint32_t m_Texture;      // index into the file's texture pool

    static constexpr uint32_t kSize = 100;

    const uint32_t* Locators() const { return Platform::FromAddr32<const uint32_t>(m_Locators); }
    const float* Colour(uint32_t edge) const { return Platform::FromAddr32<const float>(m_Colours) + 4 * size_t(edge); }
    // 8, 16 or 32 by the blend flags.
    int32_t BlendCode() const { return (m_BlendFlags & 0x8) ? 8 : (m_BlendFlags & 0x10) ? 16 : 32; }

    // Links the record at `record` inside `part`: a fresh record (previous address 0)
    // turns its offsets into addresses; a record linked before at `previous` (the image
    // moved since) moves its addresses by as much. Null when the record is sound, else
    // what is wrong: the record lies outside the part or is misaligned, it has no edge,
    // a table lies outside the part, or the texture is not below the file's count.
    static const char* Link(void* record, const KWDataExtent& part, uint32_t textureCount, uint32_t previous);
};
static_assert(sizeof(KWSwooshDef) == KWSwooshDef::kSize);
