#pragma once
// XItemHandler_Lever: the handler of a lever (type 33). With its trigger's option 0x1 the
// lever is also worked from afar: while the player's gadget in weapon slot 1 holds the
// lever's item, the lever sends message 0x100 to its own trigger.
#include "Code/Game/items/XItemHandler_Interactive.h"

class XItemHandler_Lever : public XItemHandler_Interactive {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    // The gadget hold (1), or the interactive offer; false without a player handler.
    bool UpdateActive() override;
};
