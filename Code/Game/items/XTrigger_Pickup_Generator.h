#pragma once
// Stand-in for the pickup generator's trigger (the magnets-and-bridge issue builds it):
// it holds the generator's budget (parameter word 1) and the amount made so far, which
// XItemHandler_PickupGenerator keeps within the budget.
#include "Code/Game/items/XTrigger.h"

#include <cstdint>

class XTrigger_Pickup_Generator : public XTrigger {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create() { return CreateOf<XTrigger_Pickup_Generator>(); }
    static const KWClassRecord s_Class;

    uint32_t GetBudget() const { return m_Parameters[1]; }
    // The amount made so far; it stays at 255 once reached.
    uint8_t m_Made = 0;
};
