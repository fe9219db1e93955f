#pragma once
// The level's explosion tables, read from the level data when a level loads and
// emptied when it is freed: the explosion kinds (68-byte rows, the kind id first) and
// the drops they throw (32-byte rows, the drop id first). Rows whose first word is -1
// are dropped at load. The explosions read the rows' fields.
#include "Kordwell/core/GrowableArray.h"
#include "Kordwell/core/HashCode.h"

#include <cstdint>

struct XExplosionKindRow {
    static constexpr int kDropCount = 10;
    static constexpr HashCode kNone = 0xFFFFFFFFu;

    HashCode m_Kind;
    int32_t m_Entity;  // the explosion model's entity index
    HashCode m_File;   // the model's geometry file
    HashCode m_Drops[kDropCount];  // drop ids, thrown in this order (-1 none)
    float m_ScatterRadius;         // how far from the explosion the drops land
    uint32_t m_HitTestFlags;       // of the damage
    uint8_t m_ShakeStrength;       // 0: no shake
    uint8_t m_ShakeLength;         // frames; 0: no shake
    uint8_t m_Unused[2];
    HashCode m_DamageMarker;  // the model's locator whose sphere hurts (-1 harmless)
};
static_assert(sizeof(XExplosionKindRow) == 68);

struct XExplosionDropRow {
    // Drop flags of the row, and those the fragment sets at run time.
    enum : uint32_t {
        FLAG_SPIN = 0x01,
        FLAG_EFFECT = 0x02,
        FLAG_PICKUP = 0x04,
        FLAG_DAMAGE = 0x08,
        FLAG_PICKUP_BELOW_START = 0x10,
        FLAG_BOUNCE = 0x20,
        FLAG_FULL_ROTATION = 0x40,
        FLAG_OWN_MODEL = 0x80,
        FLAG_FLY_ON = 0x100,
        FLAG_RANDOM_SIZE = 0x200,
        FLAG_HIT_0x20000 = 0x400,
        FLAG_FADING_OUT = 0x10000,
        FLAG_FADING_IN = 0x20000,
        FLAG_COLLECTED = 0x40000,
        FLAG_ATTRACTED = 0x80000,
        FLAG_FINISHED = 0x100000,
        FLAG_CROWDED = 0x200000,
    };

    HashCode m_Drop;
    int32_t m_Entity;  // the drop model's entity index
    HashCode m_File;
    HashCode m_Effect;      // with FLAG_EFFECT
    HashCode m_EffectFile;  // with FLAG_EFFECT
    HashCode m_Pickup;      // with FLAG_PICKUP
    int16_t m_Value;        // the pickup's value
    uint16_t m_Unused;
    uint32_t m_Flags;
};
static_assert(sizeof(XExplosionDropRow) == 32);

using XExplosionKindTable = GrowableArray<XExplosionKindRow>;
using XExplosionDropTable = GrowableArray<XExplosionDropRow>;

extern XExplosionKindTable g_ExplosionKinds;
extern XExplosionDropTable g_ExplosionDrops;

// The first row of the kind or drop id; null when there is none.
const XExplosionKindRow* FindExplosionKind(HashCode kind);
const XExplosionDropRow* FindExplosionDrop(HashCode drop);
