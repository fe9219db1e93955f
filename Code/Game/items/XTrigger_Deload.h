#pragma once
// XTrigger_Deload (type 64): when the player comes within range, or on message 0x100,
// releases the loaded level geometry files of parameter words 1..7.
#include "Code/Game/items/XTrigger_RangeActivated.h"

class XTrigger_Deload : public XTrigger_RangeActivated {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    uint32_t ReceiveMessage(uint32_t message, KWTrigger* sender) override;
    bool IsActivatorInRange() override { return IsPlayerInRange(); }
    void OnActivatorEntered() override;

    static void* Create();
    static const KWClassRecord s_Class;
};
