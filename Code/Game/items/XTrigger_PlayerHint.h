#pragma once
// XTrigger_PlayerHint: what the slide-under passage and the alert icon share (no class
// record of its own). Each keeps an item without geometry whose kind word names the hint,
// so that the player can take it as its interaction target, and an on byte that messages
// 0x100 and 0x200 switch (only once the item exists) and that group triggers toggle.
#include "Code/Game/items/XTrigger.h"

#include <cstdint>

class XTrigger_PlayerHint : public XTrigger {
public:
    // The bare item (once), owned by this trigger, then the base activation.
    void Activate() override;
    uint32_t ReceiveMessage(uint32_t message, KWTrigger* sender) override;
    uint8_t* GetTimerFlag() override { return &m_On; }

    uint8_t m_On = 0;

protected:
    // The kind word of the hint's item.
    virtual int32_t ItemKind() const = 0;
    // The horizontal squared distance and the absolute height difference from the
    // point to this trigger.
    void Measure(const KWVector& point, float& horizontalSq, float& height) const;
};
