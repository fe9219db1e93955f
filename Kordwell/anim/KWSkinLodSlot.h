#pragma once
// KWSkinLodSlot: what a skeleton instance keeps for the model one skin slot shows: the
// hidden entity set, the skeleton bones the model needs, the draw caches (one draw
// instance and one skin draw context per leaf entity of the model), the selected and
// the bound model, the bone remap table (one byte a model bone, or null), the frame of
// the last LOD choice and the level reached.
#include <cstdint>

#include "Kordwell/core/KWBitSet128.h"
#include "Kordwell/pc/PCSkinCacheArray.h"
#include "Kordwell/world/KWGeoRef.h"

struct KWSkinLodSlot {
    KWBitSet128 m_Hidden;
    KWBitSet128 m_UsedBones;
    PCSkinCacheArray m_Caches;
    KWGeoRef m_Selected;
    KWGeoRef m_Bound;
    uint8_t* m_pRemap = nullptr;
    int32_t m_FrameStamp = 0;
    int32_t m_Level = 0;
    // Model records whose skin data failed its check against the entities when the
    // model was bound: they are not drawn.
    KWBitSet128 m_BadParts;

    // Both sets, both references (file and code 0, stale), the remap pointer and the
    // level cleared; the frame stamp one frame before the current one.
    void Reset();
    // Frees the remap table and releases the caches, then Reset.
    void Release();
};
