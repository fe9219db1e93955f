#pragma once
// XTrigger_Hazard (map trigger type 24): places a scripted hazard that hurts while on,
// standing still or travelling along a path. Words: 0 the hazard's mode (low byte, for
// the handler); 1 low byte starts on; 2 the path (none: it stands still); 3 options
// (below); 4 the arcs' texture and 5 the attack style (read by the handler). Messages
// 0x100 and 0x200 switch it on and off whatever its state; its record keeps the on/off
// byte (28 bytes).
#include "Code/Game/items/XTrigger_Script.h"

class XItemHandler_Hazard;

class XTrigger_Hazard : public XTrigger_Script {
public:
    enum : uint32_t { OPT_GRAVITY = 0x1, OPT_LIST2 = 0x100, OPT_SOUNDS = 0x200, OPT_OFF_LABEL = 0x400 };
    // The script label a hazard with OPT_OFF_LABEL jumps to when switched off.
    static constexpr HashCode kOffLabel = 0x56000007;

    const KWClassRecord* GetClass() const override { return &s_Class; }
    void Init(const KWTriggerRecord& record, uint16_t zoneCode, int16_t mapIndex) override;
    void Activate() override;
    float DistanceSquaredTo(const KWVector& point, bool useDelegate) override;
    uint32_t ReceiveMessage(uint32_t message, KWTrigger* sender) override;
    int32_t SaveState(XBinaryBuffer& buffer) override { return SaveStateWithByte(buffer, m_On); }
    bool LoadState(XBinaryBuffer& buffer, int32_t size, int32_t restoreArg) override
    {
        (void)restoreArg;
        return LoadStateWithByte(buffer, size, "XTrigger_Hazard", m_On);
    }
    uint8_t* GetTimerFlag() override { return &m_On; }
    HashCode GetSoundId(int32_t index) override;

    XItemHandler_Hazard* GetHandler() const;

    static void* Create();
    static const KWClassRecord s_Class;

    uint8_t m_On = 0;
};
