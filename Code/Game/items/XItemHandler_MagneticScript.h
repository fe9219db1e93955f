#pragma once
// XItemHandler_MagneticScript: a scripted item whose script plays only in the frames in
// which the player's beam gadget holds it (the electro shot when the trigger's word 1
// is non-zero, else the magnet), and freezes where it is when the beam lets go. A label
// reached while the trigger's word 0 has bit 0x1 releases it for good: from then on it
// plays freely.
#include "Code/Game/items/XItemHandler_Script.h"

class XItemHandler_MagneticScript : public XItemHandler_Script {
public:
    static constexpr uint32_t kReleasingLabels = 0x1;
    static constexpr HashCode kLabelEvent = 0x1600000D;

    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    // Steps the script only while held or released, then the plain handler update (no
    // script switch, no hit flags).
    bool Update() override;
    // A label keeps its time and may release the script; other events as the script's.
    int HandleEvent(const uint8_t* record, uintptr_t value, KWTrigger* trigger) override;

    bool m_Waiting = true;
};
