#pragma once
// XHudMapIcon: one icon of the inventory's map: its kind (0 the player's arrow, 1 to 5
// by what it stands for), the trigger it follows, its place in the map's world space
// and, for the player's arrow, its heading.
#include "Kordwell/math/KWVector.h"

#include <cstdint>

class KWTrigger;

struct XHudMapIcon {
    int32_t kind = 0;
    // The trigger the icon stands for (null for the player's arrow).
    KWTrigger* source = nullptr;
    KWVector position{0, 0, 0, 0};
    uint8_t hidden = 0;
    float heading = 0.0f;
};
