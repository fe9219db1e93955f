#pragma once
// XTrigger_Distance (type 57): fires its output links when its activator enters the
// range. Word 1 is the test mode (0 horizontal, 1 3-D, 2 and 3 the same and in front of
// the trigger's heading, other values never in range); word 2 the activator source (0
// the player, 1-3 the nearest item of game item list 0, 1 or 3, 4 the nearest over the
// three); word 3 bit 0x1: once only (leaving does not re-arm), bits 0x1 or 0x100: the
// trigger keeps state in continue points. Message 0x200 re-arms it.
#include "Code/Game/items/XTrigger_RangeActivated.h"

class XTrigger_Distance : public XTrigger_RangeActivated {
public:
    static constexpr uint32_t kOnceOnly = 0x1, kKeepsState = 0x100;

    const KWClassRecord* GetClass() const override { return &s_Class; }
    uint32_t ReceiveMessage(uint32_t message, KWTrigger* sender) override;
    bool HasState() override { return (m_Parameters[3] & (kOnceOnly | kKeepsState)) != 0; }
    bool IsActivatorInRange() override;
    void OnActivatorEntered() override { m_State |= STATE_OUTPUTS_PENDING; }
    void ClearTriggered() override
    {
        if (!(m_Parameters[3] & kOnceOnly)) m_Triggered = 0;
    }
    // The candidate whose squared distance (horizontal or 3-D) is strictly below d, with
    // d lowered to it; null when none is.
    virtual XItem* FindActivator(bool horizontal, float& d);

    // Whether the item lies within 90 degrees either side of the trigger's heading.
    bool IsInFront(const XItem* item) const;

    static void* Create();
    static const KWClassRecord s_Class;

protected:
    // The nearest item of a game item list replaces the result when strictly nearer.
    XItem* TakeNearest(int list, int32_t kind, bool horizontal, float& d, XItem* result) const;
};
