#pragma once
// XItemHandler_Light: a scripted light whose script pose follows its trigger's on/off
// byte through the pose events (label 0 after a restore while on).
#include "Code/Game/items/XItemHandler_Script.h"

class XItemHandler_Light : public XItemHandler_Script {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    // The pose events with a trigger; every other event as the script's. Without a
    // trigger no event is answered.
    int HandleEvent(const uint8_t* record, uintptr_t value, KWTrigger* trigger) override;
};
