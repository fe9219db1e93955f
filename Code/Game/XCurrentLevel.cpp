#include "Code/Game/XCurrentLevel.h"

namespace {
HashCode s_CurrentLevel = 0;
}

HashCode GetCurrentLevelCode() { return s_CurrentLevel; }
void SetCurrentLevelCode(HashCode code) { s_CurrentLevel = code; }
