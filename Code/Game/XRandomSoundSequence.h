#pragma once
// Stand-in for an ambient sound sequence (the game-side sound issue builds it).
#include "Code/Game/XStandInLog.h"

class XRandomSoundSequence {
public:
    void Clear() { XStandInLog::Note("ClearAmbient"); }
};
