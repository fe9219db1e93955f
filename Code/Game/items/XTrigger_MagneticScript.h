#pragma once
// XTrigger_MagneticScript (map trigger type 81): a scripted item whose script plays only
// while a beam gadget holds it (word 1 non-zero: the electro shot, game lists 0x9000;
// else the magnet, game lists 0x1400). Word 0 bit 0x100 lights the item. Everything
// else, the saved script time included, is the script trigger's.
#include "Code/Game/items/XTrigger_Script.h"

class XTrigger_MagneticScript : public XTrigger_Script {
public:
    static constexpr uint32_t kLight = 0x100;

    const KWClassRecord* GetClass() const override { return &s_Class; }
    // Makes the item once (no script callbacks; none made: no activation).
    void Activate() override;

    static void* Create();
    static const KWClassRecord s_Class;
};
