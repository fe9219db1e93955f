#pragma once
// XTrigger_BallBoost (map trigger type 84): a boost pad for the player's ball. On every
// range test with the player within |word 0| tenths of a unit (squared bound plus 1.0)
// the pad is applied to the player; each time the ball takes it the trigger sends
// itself 0x100, which the pad item's script can wait for.
#include "Code/Game/items/XTrigger_RangeActivated.h"

class XTrigger_BallBoost : public XTrigger_RangeActivated {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    // Makes the pad's item once (none made: no activation).
    void Activate() override;
    bool IsActivatorInRange() override { return IsPlayerInRange(1.0f); }
    void OnActivatorEntered() override;
    // Never marked: the pad applies on every range test in range.
    void MarkTriggered() override {}

    static void* Create();
    static const KWClassRecord s_Class;
};
