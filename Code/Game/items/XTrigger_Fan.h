#pragma once
// XTrigger_Fan (map trigger type 25): places an upward fan. Its lift is its own strength
// (parameter word 2 x 0.1) plus the boost of every linked booster that is on; messages
// 0x100 and 0x200 switch it, with its start, stop and loop sounds under option 0x1. Words:
// 2 strength x 10 (float), 3 low byte starts on, 4 options (0x1 sounds, 0x100 light the
// item). The on/off byte is saved in a 28-byte record.
#include "Code/Game/items/XTrigger.h"

class XTrigger_Fan : public XTrigger {
public:
    enum : uint32_t { OPT_SOUNDS = 0x1, OPT_LIGHT_ITEM = 0x100 };
    enum : int32_t { SOUND_START = 0, SOUND_STOP = 1, SOUND_LOOP = 2, SOUND_IDLE = 3 };
    static constexpr uint32_t kAnswer = 3;

    const KWClassRecord* GetClass() const override { return &s_Class; }
    void Init(const KWTriggerRecord& record, uint16_t zoneCode, int16_t mapIndex) override;
    void PostLink() override;
    void Activate() override;
    uint32_t ReceiveMessage(uint32_t message, KWTrigger* sender) override;
    int32_t SaveState(XBinaryBuffer& buffer) override { return SaveStateWithByte(buffer, m_On); }
    bool LoadState(XBinaryBuffer& buffer, int32_t size, int32_t restoreArg) override
    {
        (void)restoreArg;
        return LoadStateWithByte(buffer, size, "XTrigger_Fan", m_On);
    }
    bool HasState() override { return true; }
    uint8_t* GetTimerFlag() override { return &m_On; }
    HashCode GetSoundId(int32_t index) override;

    // Own strength plus the linked boosters that are on, up to the first empty link;
    // stored and returned.
    float GetLift();
    virtual uint8_t GetStartOn() const { return uint8_t(m_Parameters[3] & 0xFF); }
    virtual uint32_t GetOptions() const { return m_Parameters[4]; }

    static void* Create();
    static const KWClassRecord s_Class;

    uint8_t m_On = 0;
    float m_TotalLift = 0.0f;
    uint8_t m_HasLinks = 0;

protected:
    // The handler class of the fan's item.
    virtual const KWClassRecord* HandlerClass() const;
};
