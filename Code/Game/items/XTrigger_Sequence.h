#pragma once
// XTrigger_Sequence: links 0..6 are inputs, link 7 the output. A 0x100 from an input
// trigger marks that input received; when the inputs (the first n links, n the number of
// inputs that have a target) have all been received in link order, link 7's message is
// sent once. An input received while an earlier one is still missing breaks the order:
// every mark is cleared and every input gets 0x200. No item, no distance bands.
#include "Code/Game/items/XTrigger.h"

class XTrigger_Sequence : public XTrigger {
public:
    static constexpr int kInputCount = 7;

    const KWClassRecord* GetClass() const override { return &s_Class; }
    void Init(const KWTriggerRecord& record, uint16_t zoneCode, int16_t mapIndex) override;
    uint32_t UpdateRange(int32_t band, float distanceSq) override;
    uint32_t ReceiveMessage(uint32_t message, KWTrigger* sender) override;

    static void* Create();
    static const KWClassRecord s_Class;

    uint8_t m_Changed = 0;
    uint8_t m_Done = 0;
    uint8_t m_Received[kInputCount] = {};

private:
    // True when the inputs arrived in order and all of them have; a broken order resets.
    bool CheckOrder();
};
