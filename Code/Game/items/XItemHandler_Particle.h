#pragma once
// XItemHandler_Particle: the plain handler of the particle items that item effects
// create; it is the base handler under a class record of its own.
#include "Code/Game/items/XItemHandler.h"

class XItemHandler_Particle : public XItemHandler {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;
};
