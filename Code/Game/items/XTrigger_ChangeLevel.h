#pragma once
// XTrigger_ChangeLevel (type 62): on message 0x100 records a continue point at its own
// position, then restarts the running level at the entry of parameter word 1 (keeping
// the gathered trigger states) or, for another level (word 0), drops the stored trigger
// blocks and file lists and ends the demo. Word 2: bit 0x1 counts it as an exit even to
// the running level, bit 0x100 keeps its flags block in continue points. No item; it
// takes no part in the distance bands.
#include "Code/Game/items/XTrigger.h"

class XTrigger_ChangeLevel : public XTrigger {
public:
    static constexpr HashCode kNoLevel = 0x01000000;
    static constexpr uint32_t kCountsAsExit = 0x1, kKeepsState = 0x100;

    const KWClassRecord* GetClass() const override { return &s_Class; }
    uint32_t UpdateRange(int32_t band, float distanceSq) override
    {
        (void)band, (void)distanceSq;
        return kNothing;
    }
    uint32_t ReceiveMessage(uint32_t message, KWTrigger* sender) override;
    int32_t SaveState(XBinaryBuffer& buffer) override { return SaveFlags(buffer); }
    bool LoadState(XBinaryBuffer& buffer, int32_t size, int32_t restoreArg) override
    {
        return LoadFlags(buffer, size, restoreArg);
    }
    bool HasState() override { return (m_Parameters[2] & kKeepsState) != 0; }

    // The target level (none for 0x01000000 and -1) and the entry there.
    HashCode GetTargetLevel() const { return m_Parameters[0]; }
    int32_t GetTargetEntry() const { return int32_t(m_Parameters[1]); }
    // Whether it leads away from the running level or counts as an exit anyway.
    bool IsExit() const;

    static void* Create();
    static const KWClassRecord s_Class;
};
