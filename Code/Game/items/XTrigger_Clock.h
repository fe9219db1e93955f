#pragma once
// XTrigger_Clock (map trigger type 37): places a clock (XItemHandler_Clock) whose ticking
// loop plays while on. Words: 0 low byte starts on; 1 clock options (0x1 frozen: it
// does not follow the world's time of day; 0x2 digital; 0x100 stretch the hands to their
// lengths). Messages 0x100 and 0x200 switch it. Record: 28 bytes with the on/off byte.
#include "Code/Game/items/XTrigger_Script.h"

class XTrigger_Clock : public XTrigger_Script {
public:
    enum : uint32_t { OPT_FROZEN = 0x1, OPT_DIGITAL = 0x2, OPT_STRETCH_HANDS = 0x100 };
    static constexpr int32_t kSoundTick = 0, kSoundLoop = 2;

    const KWClassRecord* GetClass() const override { return &s_Class; }
    void Init(const KWTriggerRecord& record, uint16_t zoneCode, int16_t mapIndex) override;
    void Activate() override;
    uint32_t ReceiveMessage(uint32_t message, KWTrigger* sender) override;
    int32_t SaveState(XBinaryBuffer& buffer) override { return SaveStateWithByte(buffer, m_On); }
    bool LoadState(XBinaryBuffer& buffer, int32_t size, int32_t restoreArg) override
    {
        (void)restoreArg;
        return LoadStateWithByte(buffer, size, "XTrigger_Clock", m_On);
    }
    uint8_t* GetTimerFlag() override { return &m_On; }
    // Index 2 the running loop; the others none (a linked object-audio trigger may name
    // them).
    HashCode GetSoundId(int32_t index) override;

    static void* Create();
    static const KWClassRecord s_Class;

    uint8_t m_On = 0;
};
