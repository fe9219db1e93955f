#pragma once
// The current level's geometry-file hash code, kept by the level flow (set when a
// level starts loading). Until the level flow lands it is simply settable.
#include "Kordwell/core/HashCode.h"

HashCode GetCurrentLevelCode();
void SetCurrentLevelCode(HashCode code);
