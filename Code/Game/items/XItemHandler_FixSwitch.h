#pragma once
// XItemHandler_FixSwitch: the handler of a switch that must be repaired (type 79). While
// the player, with this switch as the interaction target, is in the repair move past its
// start-up, the trigger's repair advances; the script shows the repair fraction as a
// pose between labels 0 and 1 and is held there (the animator no longer steps it).
#include "Code/Game/items/XItemHandler_Interactive.h"

class XTrigger_FixSwitch;

class XItemHandler_FixSwitch : public XItemHandler_Interactive {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    // The repair step, then the interactive offer; false without the trigger, a player
    // handler or a first animator.
    bool UpdateActive() override;
    // While a refresh is needed: the pose of the trigger's repair fraction.
    bool UpdateDormant() override;

    // Holds the script at the pose of fraction f (see the source).
    void ShowFraction(float f);
    // The switch was broken again: the next update shows its pose afresh.
    void Break() { m_RefreshNeeded = true; }

    float m_ShownFraction = 0.0f;
    bool m_RefreshNeeded = true;
    bool m_JumpNeeded = true;

private:
    XTrigger_FixSwitch* GetFixTrigger() const;
};
