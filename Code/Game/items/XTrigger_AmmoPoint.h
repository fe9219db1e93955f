#pragma once
// XTrigger_AmmoPoint (map trigger type 78): places the ammunition point's item and,
// while the player stays within |word 0| tenths of a unit, offers it to the player as
// the interaction target on every range test; leaving the range withdraws the offer.
// Word 1 bit 0x100 lights the item.
#include "Code/Game/items/XTrigger_RangeActivated.h"

class XTrigger_AmmoPoint : public XTrigger_RangeActivated {
public:
    static constexpr uint32_t kLight = 0x100;

    const KWClassRecord* GetClass() const override { return &s_Class; }
    // Makes the item once (none made: no activation).
    void Activate() override;
    bool IsActivatorInRange() override { return IsPlayerInRange(); }
    void OnActivatorEntered() override;
    // Never marked: the offer is renewed on every range test in range.
    void MarkTriggered() override {}
    void ClearTriggered() override;

    static void* Create();
    static const KWClassRecord s_Class;
};
