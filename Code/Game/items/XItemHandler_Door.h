#pragma once
// XItemHandler_Door: the scripted door. Its geometry script opens and shuts the door and
// waits at its wait events until the open state of its XTrigger_Door lets it go on; the
// trigger keeps the door's zone in step and applies a pending lock once the door has
// shut.
#include "Code/Game/items/XItemHandler_Script.h"

class XItemHandler_Door : public XItemHandler_Script {
public:
    // The door's script events: wait until open, wait until told to shut, the open
    // wait's companion (goes on), the door has shut.
    static constexpr HashCode kEventWaitOpen = 0x16000011, kEventWaitShut = 0x16000012, kEventOpened = 0x16000013,
                              kEventShut = 0x16000014;

    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    // With an owning trigger, the trigger's zone condition of distance band 0.
    bool IsZoneVisible() override;
    // The door events with an XTrigger_Door; every other event as the scripted handler.
    int HandleEvent(const uint8_t* record, uintptr_t value, KWTrigger* trigger) override;
};
