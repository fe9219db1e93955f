#pragma once
// XItemHandler_PressurePad: the handler of a pressure pad (type 34): the interactive device
// as it is (its trigger gives it the interactive physics that the pad is pressed through).
#include "Code/Game/items/XItemHandler_Interactive.h"

class XItemHandler_PressurePad : public XItemHandler_Interactive {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;
};
