#pragma once
// XItemHandler_MagneticArc: the magnet's beam, a wobbling arc with a spiral wound round it
// and no script items.
#include "Code/Game/player/XItemHandler_ElectricityArc.h"

class XItemHandler_MagneticArc : public XItemHandler_ElectricityArc {
public:
    static constexpr uint32_t kMagneticColour = 0x464080FFu;

    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    // The base handler's set-up, then the wobbling arc (slot 0) and the spiral (second arc).
    bool SetUp() override;
};
