#pragma once
// Stand-in for the mission trigger (the trigger issue builds it): its completion and the
// end of its briefing countdown.
#include "Code/Game/items/XTrigger.h"

#include <cstdint>

class XTrigger_Mission : public XTrigger {
public:
    void CompleteMission();
    // The mission's briefing countdown has played: it is marked shown and game mode 15
    // leaves the mode stack.
    void MarkShownAndPopMode();
};
