#pragma once
// XItemHandler_ElectroBombArc: one beam of the electricity explosion, two tapered
// jittering bolts with a script item at the start only.
#include "Code/Game/player/XItemHandler_ElectricityArc.h"

class XItemHandler_ElectroBombArc : public XItemHandler_ElectricityArc {
public:
    static constexpr HashCode kStartScript = 0x0400001C;

    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    // The base handler's set-up, then the start item and the two bolts of slots 0 and 1.
    bool SetUp() override;
};
