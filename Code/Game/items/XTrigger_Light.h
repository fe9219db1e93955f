#pragma once
// XTrigger_Light (map trigger type 38): places a scripted light (XItemHandler_Light)
// whose script pose follows the on/off byte. Word 0's low byte starts it on; messages
// 0x100 and 0x200 switch it. Record: 28 bytes with the on/off byte.
#include "Code/Game/items/XTrigger_Script.h"

class XTrigger_Light : public XTrigger_Script {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    void Init(const KWTriggerRecord& record, uint16_t zoneCode, int16_t mapIndex) override;
    // Makes the light's item (once); the base activation only with an item.
    void Activate() override;
    uint32_t ReceiveMessage(uint32_t message, KWTrigger* sender) override;
    int32_t SaveState(XBinaryBuffer& buffer) override { return SaveStateWithByte(buffer, m_On); }
    bool LoadState(XBinaryBuffer& buffer, int32_t size, int32_t restoreArg) override
    {
        (void)restoreArg;
        return LoadStateWithByte(buffer, size, "XTrigger_Light", m_On);
    }
    uint8_t* GetTimerFlag() override { return &m_On; }

    static void* Create();
    static const KWClassRecord s_Class;

    uint8_t m_On = 0;
};
