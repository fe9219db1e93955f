#pragma once
// XTrigger_AvoidRadius (map trigger type 93): an area the AI characters keep out of (the
// AI manager collects these triggers at level load). It has no item, and the range bands
// never activate it.
#include "Code/Game/items/XTrigger.h"

class XTrigger_AvoidRadius : public XTrigger {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    // Answers 0x80000000 without running the timer or any band step.
    uint32_t UpdateRange(int32_t band, float distanceSq) override
    {
        (void)band, (void)distanceSq;
        return kNothing;
    }

    static void* Create();
    static const KWClassRecord s_Class;
};
