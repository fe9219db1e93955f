#pragma once
// Stand-in for the magnetic box's handler (the magnets-and-bridge issue builds it): its
// class record, by which interactive devices accept a box as their presser.
#include "Code/Game/items/XItemHandler.h"

class XItemHandler_MagneticBox : public XItemHandler {
public:
    XItemHandler_MagneticBox() = default;
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;
};
