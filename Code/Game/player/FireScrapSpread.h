#pragma once
// The scrap gun's spread: three pellets fanned 5 degrees apart round the line of a scrap
// shot, each with its own attack number.
#include <cstdint>

class XItem;

// The pellets made (0 to 3): the fan stops at the first that cannot be made, or at once
// when the owner lacks its muzzle (or, carried, its barrel marker). The word is not read.
int FireScrapSpread(XItem* owner, uint32_t word, XItem* target, uint8_t carried);
