#pragma once
// The shot of a gun carried by a vehicle or turret: a ray-cast shot from the owner's muzzle
// toward the target, or along the camera's line of sight without one. Its explosions do
// not shake the camera.
#include <cstdint>

class XItem;

// The shot; null when the owner has no muzzle or the shot cannot be made.
XItem* FireCarrierShot(XItem* owner, uint16_t sequence, XItem* target);
