#pragma once
// Stand-in for the magnet beam's arc handler (the item-effects issue builds it): an
// electricity arc with a class record of its own.
#include "Code/Game/player/XItemHandler_ElectricityArc.h"

class XItemHandler_MagneticArc : public XItemHandler_ElectricityArc {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;
};
