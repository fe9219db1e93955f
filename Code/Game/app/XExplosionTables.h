#pragma once
// The level's explosion tables, read from the level data when a level loads and
// emptied when it is freed: the explosion kinds (68-byte rows, the kind id first) and
// the drops they throw (32-byte rows, the drop id first). Rows whose first word is -1
// are dropped at load. The explosions read the rows' fields.
#include "Kordwell/core/GrowableArray.h"

#include <cstdint>

struct XExplosionKindRow {
    uint32_t m_Words[17];
};
static_assert(sizeof(XExplosionKindRow) == 68);

struct XExplosionDropRow {
    uint32_t m_Words[8];
};
static_assert(sizeof(XExplosionDropRow) == 32);

using XExplosionKindTable = GrowableArray<XExplosionKindRow>;
using XExplosionDropTable = GrowableArray<XExplosionDropRow>;

extern XExplosionKindTable g_ExplosionKinds;
extern XExplosionDropTable g_ExplosionDrops;
