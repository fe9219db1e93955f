#pragma once
// The scrap gun's shots: the plain shot and the upgraded ones (kinds 0, 2 and 3), each from
// the owner's muzzle at the target, along the owner's heading, or along a carried gun's
// barrel, with its swoosh trail; the ray-cast kinds cast their shot at once.
#include <cstdint>

class XItem;

// The shot kinds: the upgrades 0, 2 and 3, and the plain shot. Kind 1 (the spread) is
// FireScrapSpread's.
enum : uint8_t { kScrapShotUpgrade0 = 0, kScrapShotSpread = 1, kScrapShotHoming = 2, kScrapShotRicochet = 3,
                 kScrapShotPlain = 255 };

// The shot; null for kind 1 or an unknown kind, when the owner lacks its muzzle (or, carried,
// its barrel marker), or when the shot cannot be made.
XItem* FireScrapShot(XItem* owner, uint32_t sequence, XItem* target, uint8_t carried, uint8_t kind);
