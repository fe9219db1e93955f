#pragma once
// XItemHandler_Npc_Pollo: the non-player character of variant 11. It behaves as every
// non-player character; only its class is its own.
#include "Code/Game/ai/XItemHandler_Npc.h"

class XItemHandler_Npc_Pollo : public XItemHandler_Npc {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;
};
