#pragma once
// XTrigger_Lift: the trigger of a lift that a path controller moves. Parameter word 2
// holds its options (0x800: the lift plays its start, stop and moving sounds); it supplies
// those sounds by index, and is told the path and the point its lift stands at when the
// lift's controller switches paths.
//
// Stand-in until the bosses-and-hazards issue: the sounds are parameter words 4 to 7 by
// index (0 start, 1 stop, 2 moving loop, 3 standing loop), and the path and point it is
// told are noted in the stand-in record ("LiftPath", "LiftPoint"). It is in no type-table
// row.
#include "Code/Game/items/XTrigger.h"

class XTrigger_Lift : public XTrigger {
public:
    // Option of parameter word 2: the lift plays its sounds.
    static constexpr uint32_t kOptionSounds = 0x800;

    const KWClassRecord* GetClass() const override { return &s_Class; }
    HashCode GetSoundId(int32_t index) override;
    void SetPathOverride(HashCode path) override;
    void SetPathPoint(int32_t point) override;

    static void* Create();
    static const KWClassRecord s_Class;
};
