#pragma once
// Stand-in for the clock trigger (the devices issue builds it): a trigger kind whose
// messages are noted as "ClockMessage" (map index, message); its item, when it has one,
// carries the clock's handler.
#include "Code/Game/items/XTrigger.h"

class XTrigger_Clock : public XTrigger {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    uint32_t ReceiveMessage(uint32_t message, KWTrigger* sender) override;

    static void* Create();
    static const KWClassRecord s_Class;
};
