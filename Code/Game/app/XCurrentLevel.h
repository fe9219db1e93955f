#pragma once
// The current level's geometry-file hash code: the game application's current level,
// read for code that has no application at hand (0 while there is no application).
#include "Kordwell/core/HashCode.h"

HashCode GetCurrentLevelCode();
