#pragma once
// XTrigger_DisplayMessage (type 68): on message 0x100 the HUD shows the text of
// parameter word 0 for word 1 frames (at 60 a second); nothing while a menu mode (1-3)
// is on top or without a text. No item.
#include "Code/Game/items/XTrigger.h"

class XTrigger_DisplayMessage : public XTrigger {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    uint32_t ReceiveMessage(uint32_t message, KWTrigger* sender) override;

    static void* Create();
    static const KWClassRecord s_Class;
};
