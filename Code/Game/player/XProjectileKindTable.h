#pragma once
// XProjectileKindTable: the projectile kinds that monsters fire, read in place from the
// level's data (56-byte rows of item 0 of the application's projectile-kind handle, checked
// against their part); nothing is copied but the row a caller asks for.
#include "Kordwell/core/HashCode.h"

#include <cstdint>

struct XProjectileKindRow {
    // Flags.
    enum : uint32_t {
        FLAG_GRAVITY = 0x01,   // gravity 9.8 (else none)
        FLAG_HOMING = 0x02,    // XItemHandler_HomingProjectile
        FLAG_LOB = 0x04,       // aimed on an arc at the target
        FLAG_MINE = 0x08,      // XItemHandler_Mine
        FLAG_WIDE_HITS = 0x10, // hit-test flags 0x202000 (else 0x2000)
        FLAG_LEVEL = 0x20,     // no vertical aim
    };
    static constexpr uint32_t kSize = 56;

    HashCode m_Key;
    HashCode m_File;
    HashCode m_Entity;
    HashCode m_PrimaryExplosion;
    HashCode m_Sound;  // looping sound (0 none)
    float m_Speed;
    float m_Lifetime;  // seconds
    float m_Radius;
    uint32_t m_Flags;
    int32_t m_Spread;    // degrees either way
    float m_TurnRate;    // degrees per second
    float m_LobClearance;
    float m_LobSpread;
    float m_HomingDelay;  // seconds
};
static_assert(sizeof(XProjectileKindRow) == XProjectileKindRow::kSize);

class XProjectileKindTable {
public:
    // The first row of the key in the current level's table; false when the table or the
    // row is missing.
    static bool Find(HashCode key, XProjectileKindRow& out);
};
