#pragma once
// XTrigger_Fluid (map trigger type 36): places a fluid surface (XItemHandler_Fluid reads
// its parameter words). It activates fully in every dormant band and keeps no state.
#include "Code/Game/items/XTrigger.h"

class XTrigger_Fluid : public XTrigger {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    // Makes the item and its fluid (once), then the base activation (also when the item
    // could not be made).
    void Activate() override;
    uint32_t ActivateDormant(int32_t period) override
    {
        (void)period;
        return ActivateNow();
    }

    static void* Create();
    static const KWClassRecord s_Class;
};
