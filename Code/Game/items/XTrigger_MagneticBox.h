#pragma once
// XTrigger_MagneticBox (map trigger type 80): places a box that the player's magnet
// pulls. Word 0: 0x1 a physical box (platform physics with gravity, environment lists
// 1 and 2), 0x100 the physics adds the external push to its velocity, 0x200 light the
// item. The box keeps its moved place through continue points (a 28-byte record).
#include "Code/Game/items/XTrigger.h"

class XTrigger_MagneticBox : public XTrigger {
public:
    enum : uint32_t { OPT_PHYSICAL = 0x1, OPT_PUSHED = 0x100, OPT_LIGHT = 0x200 };

    const KWClassRecord* GetClass() const override { return &s_Class; }
    // Makes the box once (none made: no activation).
    void Activate() override;
    int32_t SaveState(XBinaryBuffer& buffer) override { return SaveStateWithByte(buffer, 0); }
    bool LoadState(XBinaryBuffer& buffer, int32_t size, int32_t restoreArg) override;
    bool HasState() override { return true; }

    static void* Create();
    static const KWClassRecord s_Class;
};
