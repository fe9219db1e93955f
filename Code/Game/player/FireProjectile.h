#pragma once
// The table projectiles that monsters fire: a kind of the level's projectile-kind table
// launched from the owner's start locator toward its aim locator (else along its heading),
// with the kind's class, spread, sound, homing or lob.
#include "Kordwell/core/HashCode.h"

#include <cstdint>

class XItem;

// False when the kind has no row, there is no owner or the projectile cannot be made. An
// owner without the start locator fires from its own position along its heading.
bool FireProjectile(XItem* owner, HashCode kind, uint16_t sequence, HashCode startLocator, HashCode aimLocator,
                    float speed, XItem* target);
