#pragma once
// KWAnimLodEntry: one level of detail of a skeletal animator's table (sorted by
// ascending distance). LOD flags: 0x02 nearest frame only, 0x04 no step blending,
// 0x08 float channels cleared after each controller, 0x80 work restricted to the
// entry's bone set.
#include <cstdint>

#include "Kordwell/core/KWBitSet128.h"

struct KWAnimLodEntry {
    static constexpr uint8_t kNearestFrame = 0x02, kNoStepBlend = 0x04, kClearChannels = 0x08, kRestrictBones = 0x80;

    float m_Distance;
    uint8_t m_Flags;
    uint8_t m_Pad[3];
    KWBitSet128 m_Bones;
};
