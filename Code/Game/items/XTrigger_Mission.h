#pragma once
// Stand-in for the mission trigger (the trigger issue builds it): its completion.
#include "Code/Game/items/XTrigger.h"

#include <cstdint>

class XTrigger_Mission : public XTrigger {
public:
    void CompleteMission();
};
