#pragma once
// XTrigger_Marker_AreaOfInterest (map trigger type 86): an area the player is pointed
// to; the first time the player comes within |word 0| tenths of a unit the marker
// disables itself for good (its state word becomes 0x1). It makes no item.
#include "Code/Game/items/XTrigger_RangeActivated.h"

class XTrigger_Marker_AreaOfInterest : public XTrigger_RangeActivated {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    bool IsActivatorInRange() override { return IsPlayerInRange(); }
    void OnActivatorEntered() override { m_State = STATE_DISABLED; }

    static void* Create();
    static const KWClassRecord s_Class;
};
