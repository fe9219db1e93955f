#pragma once
// Stand-in for the watch-bot's handler (the watch-bot issue builds it): a character
// handler with a class record of its own, so that the player variant table can name it,
// its current mode with that mode's velocity (the anchor vector a switch is aimed
// along), and the switch it works (noted in the stand-in record).
#include "Code/Game/items/XItemHandler_Character.h"
#include "Kordwell/math/KWVector.h"

class XItem;

class XItemHandler_WatchBot : public XItemHandler_Character {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    // Takes the switch when free (no other switch in hand) and m_AcceptsSwitches; noted
    // as "UseSwitch" (the answer).
    bool UseSwitch(XItem* switchItem);
    // Forgets the switch when it is the one in hand.
    void ClearSwitchTarget(XItem* switchItem);
    const KWVector& GetModeVelocity() const { return m_ModeVelocity; }

    int32_t m_Mode = 0;
    KWVector m_ModeVelocity = {0, 0, 1, 0};
    XItem* m_pSwitch = nullptr;
    bool m_AcceptsSwitches = true;
};
