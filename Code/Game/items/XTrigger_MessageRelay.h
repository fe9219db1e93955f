#pragma once
// XTrigger_MessageRelay: fires its outputs on every 0x100 message. It has no item and
// takes no part in the distance bands; with bit 0x100 of parameter word 0 its flags
// block is kept in the continue point.
#include "Code/Game/items/XTrigger.h"

class XTrigger_MessageRelay : public XTrigger {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    uint32_t UpdateRange(int32_t band, float distanceSq) override
    {
        (void)band, (void)distanceSq;
        return kNothing;
    }
    uint32_t ReceiveMessage(uint32_t message, KWTrigger* sender) override
    {
        (void)sender;
        if (message & MSG_ON) m_State |= STATE_OUTPUTS_PENDING;
        return kNothing;
    }
    int32_t SaveState(XBinaryBuffer& buffer) override { return SaveFlags(buffer); }
    bool LoadState(XBinaryBuffer& buffer, int32_t size, int32_t restoreArg) override
    {
        return LoadFlags(buffer, size, restoreArg);
    }
    bool HasState() override { return (m_Parameters[0] & 0x100) != 0; }

    static void* Create();
    static const KWClassRecord s_Class;
};
