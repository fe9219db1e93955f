#pragma once
// The sewer boss cannons' shots. Both fly as plain projectiles and differ only in what
// their explosion leaves behind: the slime shot a slime puddle on the floor under it
// (when it lies on the ground), the monster shot a monster of its kind and variant.
#include "Code/Game/items/XItemHandler_Projectile.h"

#include <cstdint>

class XItemHandler_SlimeProjectile : public XItemHandler_Projectile {
public:
    static constexpr HashCode kSlimeFile = 0x01000073, kSlimeScript = 0x040001F5;

    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    void GenerateExplosion(bool endOfLife) override;
    // The puddle at the floor under the point (0.4 above the shot); null without a floor,
    // the file or the item.
    XItem* CreatePuddle();
};

class XItemHandler_MonsterProjectile : public XItemHandler_Projectile {
public:
    // The behaviour flags a released monster gets: attacks without the global spacing,
    // never held by the nav mesh.
    static constexpr uint32_t kReleasedFlags = 0x30000;

    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    void GenerateExplosion(bool endOfLife) override;
    // The monster at the shot's place and yaw; null when it cannot be made.
    XItem* ReleaseMonster();

    int32_t m_SpawnKind = -1;
    int32_t m_SpawnVariant = -1;
};
