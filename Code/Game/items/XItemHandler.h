#pragma once
// XItemHandler: the base of the game's item behaviours. The item layer calls the zone
// change here; the behaviours themselves come with the item handlers.
#include "Kordwell/world/KWItemHandler.h"

#include <cstdint>

class XItemHandler : public KWItemHandler {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    ~XItemHandler() override = default;
    // Slot 49: the item moved into another zone; the code it had before (map index << 8
    // | zone index, -1 outside every zone).
    virtual void OnZoneChange(int16_t previousCode) { (void)previousCode; }

    static const KWClassRecord s_Class;
};
