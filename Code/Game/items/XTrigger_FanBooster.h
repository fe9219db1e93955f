#pragma once
// XTrigger_FanBooster (map trigger type 26): adds its boost (parameter word 0 x 0.1) to
// the fans linked to it while on. Message 0x100 switches it on; it switches itself off
// after its on time (word 1, milliseconds; below 1: it stays on). No item. The on/off
// byte is saved in a 28-byte record (the on time is not).
#include "Code/Game/items/XTrigger.h"

class XTrigger_FanBooster : public XTrigger {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    void Init(const KWTriggerRecord& record, uint16_t zoneCode, int16_t mapIndex) override;
    uint32_t ProcessKind() override;
    uint32_t ReceiveMessage(uint32_t message, KWTrigger* sender) override;
    int32_t SaveState(XBinaryBuffer& buffer) override { return SaveStateWithByte(buffer, m_On); }
    bool LoadState(XBinaryBuffer& buffer, int32_t size, int32_t restoreArg) override
    {
        (void)restoreArg;
        return LoadStateWithByte(buffer, size, "XTrigger_FanBooster", m_On);
    }
    bool HasState() override { return true; }
    uint8_t* GetTimerFlag() override { return &m_On; }
    // The boost it adds while on.
    float GetBoost() const;

    static void* Create();
    static const KWClassRecord s_Class;

    uint8_t m_On = 0;
    float m_OnTime = 0.0f;  // milliseconds
};
