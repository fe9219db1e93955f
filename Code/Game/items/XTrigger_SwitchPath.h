#pragma once
// XTrigger_SwitchPath (type 67): on message 0x100 gives the trigger on link 0 the path
// of parameter word 0 (none for 0, 0x0B000000 and -1). No item; it takes no part in
// the distance bands.
#include "Code/Game/items/XTrigger.h"

class XTrigger_SwitchPath : public XTrigger {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    uint32_t UpdateRange(int32_t band, float distanceSq) override
    {
        (void)band, (void)distanceSq;
        return kNothing;
    }
    uint32_t ReceiveMessage(uint32_t message, KWTrigger* sender) override;

    static void* Create();
    static const KWClassRecord s_Class;
};
