#pragma once
// Stand-in for the trigger manager (the trigger issue builds it): messages to triggers.
#include <cstdint>

class XTrigger_Mission;

class XTriggerManager {
public:
    // Delivers a message word (0x100 on, 0x200 off, 0x101 on and enable).
    void SendMessage(XTrigger_Mission* trigger, uint32_t message);
};

extern XTriggerManager g_TriggerManager;
