#pragma once
// What every scrap-gun shot shares: the file its models come from, its explosions, spin
// and trail, and the launch with those values (shooter the player item, rotation the
// owner's heading).
#include "Code/Game/items/XItemHandler_Projectile.h"

class XItem;

namespace ScrapShot {

constexpr HashCode kFile = 0x0100005D;
constexpr HashCode kPrimaryExplosion = 0x040000A0, kEndExplosion = 0x0400015C;
constexpr HashCode kTrail = 0x19000006;
// The owner's shot markers: the muzzle, and a point further along a carried gun's barrel.
constexpr HashCode kMuzzle = 0x10000017, kBarrel = 0x10000018;

// The projectile of the entity with a ray-cast or plain flight; null when it cannot be
// made.
XItem* Create(HashCode entity, const KWClassRecord* handlerClass, bool rayCast);
// Launches the shot with the common values and gives it its swoosh trail.
void Launch(XItem* shot, const XItem* owner, const KWVector& start, const KWVector& direction, float speed,
            float lifetime, float radius, uint32_t hitTestFlags, uint16_t sequence);
// The unit vector (four components) from the start to the item raised by 0.5.
KWVector ToTarget(const KWVector& start, const XItem* target);
// The owner's marker position; false when it has none.
bool Marker(XItem* owner, HashCode marker, KWVector& out);
// A scrap shot's start (the muzzle) and unit direction: to the target raised by 0.5; without
// one, along a carried gun's barrel (muzzle to barrel marker) or the owner's heading. False
// when a marker it needs is missing.
bool Line(XItem* owner, const XItem* target, bool carried, KWVector& start, KWVector& direction);

}  // namespace ScrapShot
