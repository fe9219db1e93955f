#pragma once
// XTrigger_Timer: 0x100 starts it (from the elapsed time it has), 0x1000 stops and
// rewinds it; while running it counts frame time and, when parameter word 0 (seconds)
// is reached, stops, rewinds and fires its outputs. No item, no distance bands. State
// block: the 24-byte base, the running byte (3 reserved bytes), the elapsed time.
#include "Code/Game/items/XTrigger.h"

class XTrigger_Timer : public XTrigger {
public:
    static constexpr int32_t kStateSize = 32;

    const KWClassRecord* GetClass() const override { return &s_Class; }
    void Init(const KWTriggerRecord& record, uint16_t zoneCode, int16_t mapIndex) override;
    uint32_t UpdateRange(int32_t band, float distanceSq) override;
    uint32_t ReceiveMessage(uint32_t message, KWTrigger* sender) override;
    int32_t SaveState(XBinaryBuffer& buffer) override;
    bool LoadState(XBinaryBuffer& buffer, int32_t size, int32_t restoreArg) override;
    bool HasState() override { return true; }
    uint8_t* GetTimerFlag() override { return &m_Running; }

    static void* Create();
    static const KWClassRecord s_Class;

    uint8_t m_Running = 0;
    float m_Elapsed = 0.0f;
};
