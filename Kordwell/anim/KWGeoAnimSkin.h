#pragma once
// Anim-skin objects used in place inside geometry files: KWGeoBaseAnimSkin (class
// code 0x201) and KWGeoAnimSkin (0x200). Their load and unload hooks do nothing but
// check what the lookups here read.
//
// Also the two lookups on a file's anim-skin data: a skin's optional values and the
// level-of-detail chain of the anim-skin entries.
#include <cstdint>

#include "Kordwell/world/KWGeoCommonObject.h"

struct KWGeoRef;
struct KWGeoTableEntry;

struct KWGeoAnimSkin {
    KWGeoCommonObject m_Base;
    uint32_t m_Words[2];
    uint32_t m_OptionalValues;  // 12: presence bits 0-7; bits 8-31 self-relative offset of the 32-bit values

    static constexpr int32_t kClassCode = 0x200;
    static constexpr int32_t kBaseClassCode = 0x201;
    static constexpr uint32_t kMinSize = 16;
    static const KWClassRecord s_BaseClass;
    static const KWClassRecord s_Class;
    static const KWGeoCommonOps s_Ops;
    static bool InstallBase(void* object, uint32_t space, int32_t registryIndex);
    static bool Install(void* object, uint32_t space, int32_t registryIndex);

    // Value n (the k-th table entry, k = presence bits below n); 0 when bit n is clear.
    uint32_t GetOptionalValue(int n) const;

    // The anim-skin entry to draw at `distance`: from the reference's entry, follow the
    // next-level index (low 24 bits of entry byte 20) while the level is below the
    // maximum and, once at the minimum, the distance is not closer than the entry's
    // switch distance (float at byte 24; 0 stops). Null when the file is not loaded or
    // lacks the entry; level receives the level reached.
    static KWGeoTableEntry* FindSkinLod(KWGeoRef* reference, int* level, int minimum, int maximum, float distance);
};
