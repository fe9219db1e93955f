#pragma once
// XTrigger_FloorReflection (type 73): chooses the items a reflecting floor mirrors. Its
// cylinder stands on the placement position: radius |word 0| tenths, height word 1
// (unsigned) tenths. While the player is inside (or there is no player), the main
// list's items inside join item-environment list 3 and the others leave it; whenever
// an item is inside, the floor-reflection height becomes the trigger's y. Its class
// record names XTrigger as the base; it keeps the range-activated fields and state.
#include "Code/Game/items/XTrigger_RangeActivated.h"

class XTrigger_FloorReflection : public XTrigger_RangeActivated {
public:
    // The item-environment list the reflection draws.
    static constexpr uint32_t kReflectionList = 0x8;

    const KWClassRecord* GetClass() const override { return &s_Class; }
    uint32_t ProcessDormant() override;

    static void* Create();
    static const KWClassRecord s_Class;
};
