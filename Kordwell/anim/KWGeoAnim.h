#pragma once
// Animation objects used in place inside geometry files: KWGeoBaseAnim (class code
// 0x100) and KWGeoAnim (0x102), 156 bytes. Their data operation answers from byte 64.
//   4  cache entry (run-time)        12 owning geometry file (run-time, 32-bit address)
//   8  key-data size (run-time)      16 part index of its entry (run-time)
// KWGeoAnim's Link takes the entry's second {offset, address} pair as its key data and
// the entry's word at byte 24 as the key-data size, creates its cache entry, and
// uploads the key data at once when it lies in a sub-file part (whose bytes are in
// memory) or registers the range for streaming (main part). Unlink releases the entry.
#include <cstdint>

#include "Kordwell/anim/KWAnimCache.h"
#include "Kordwell/world/KWGeoCommonObject.h"

struct KWGeoAnim {
    KWGeoCommonObject m_Base;
    KWAnimCacheRef m_Cache;
    uint32_t m_File;
    uint32_t m_Part;
    uint8_t m_Anim[136];

    static constexpr int32_t kBaseClassCode = 0x100;
    static constexpr int32_t kClassCode = 0x102;
    static const KWClassRecord s_BaseClass;
    static const KWClassRecord s_Class;
    static const KWGeoCommonOps s_BaseOps;
    static const KWGeoCommonOps s_Ops;
    static bool InstallBase(void* object, uint32_t space, int32_t registryIndex);
    static bool Install(void* object, uint32_t space, int32_t registryIndex);
};
static_assert(sizeof(KWGeoAnim) == 156);
