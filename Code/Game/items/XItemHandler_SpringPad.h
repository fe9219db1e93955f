#pragma once
// XItemHandler_SpringPad: the handler of a spring pad (type 35). Its script's launch event
// throws the item resting on the pad (the rider of the pad's interactive physics) up to
// the height in the trigger's parameter word 2 (1.0 when that is not above 0).
#include "Code/Game/items/XItemHandler_Interactive.h"

class XItemHandler_SpringPad : public XItemHandler_Interactive {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    static constexpr HashCode kEventLaunch = 0x1600002D;
    static constexpr float kDefaultHeight = 1.0f;

    // The launch event with a trigger; every other event as the interactive device's.
    int HandleEvent(const uint8_t* record, uintptr_t value, KWTrigger* trigger) override;
};
