#pragma once
// XTrigger_Counter: counts 0x100 messages and fires its outputs when the count reaches
// parameter word 0; 0x200 counts down (not below 0), 0x1000 resets. It has no item and
// takes no part in the distance bands. State block: the 24-byte base and the count.
#include "Code/Game/items/XTrigger.h"

class XTrigger_Counter : public XTrigger {
public:
    static constexpr int32_t kStateSize = 28;

    const KWClassRecord* GetClass() const override { return &s_Class; }
    void Init(const KWTriggerRecord& record, uint16_t zoneCode, int16_t mapIndex) override;
    uint32_t UpdateRange(int32_t band, float distanceSq) override;
    uint32_t ReceiveMessage(uint32_t message, KWTrigger* sender) override;
    int32_t SaveState(XBinaryBuffer& buffer) override;
    bool LoadState(XBinaryBuffer& buffer, int32_t size, int32_t restoreArg) override;
    bool HasState() override { return true; }

    static void* Create();
    static const KWClassRecord s_Class;

    int32_t m_Count = 0;
};
