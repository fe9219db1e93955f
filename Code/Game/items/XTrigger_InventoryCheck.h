#pragma once
// XTrigger_InventoryCheck (map trigger type 77): fires its outputs when the player comes
// within |word 0| tenths of a unit and holds enough of a pickup (word 1, count word 2)
// and, when word 3 names one, that gadget. Word 4 bit 0x1: once passed the check stays
// passed (it never tests again) and its state is saved.
#include "Code/Game/items/XTrigger_RangeActivated.h"

class XTrigger_InventoryCheck : public XTrigger_RangeActivated {
public:
    static constexpr uint32_t kKeepPassed = 0x1;

    const KWClassRecord* GetClass() const override { return &s_Class; }
    void Init(const KWTriggerRecord& record, uint16_t zoneCode, int16_t mapIndex) override;
    bool IsActivatorInRange() override { return IsPlayerInRange(); }
    // The inventory test (players only).
    void OnActivatorEntered() override;
    void ClearTriggered() override;
    bool HasState() override { return (m_Parameters[4] & kKeepPassed) != 0; }

    static void* Create();
    static const KWClassRecord s_Class;

    uint8_t m_Passed = 0;
};
