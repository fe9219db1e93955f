#pragma once
// XItemHandler_Switch: the handler of a switch (type 32): the interactive device as it is.
#include "Code/Game/items/XItemHandler_Interactive.h"

class XItemHandler_Switch : public XItemHandler_Interactive {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;
};
