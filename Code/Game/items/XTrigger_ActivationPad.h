#pragma once
// XTrigger_ActivationPad (type 76): an interactive device that the player can use only
// while holding the pad gadget, from 1.5 units. Options in parameter word 2.
#include "Code/Game/items/XTrigger_Interact.h"

class XTrigger_ActivationPad : public XTrigger_Interact {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    uint32_t GetOptions() const override { return m_Parameters[2]; }
    float GetInteractRange() const override { return 1.5f; }
    // True while the player's inventory holds the pad gadget (count above 0).
    bool CanInteract() override;

    static void* Create();
    static const KWClassRecord s_Class;
};
