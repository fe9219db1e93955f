#pragma once
// XTrigger_FixSwitch (type 79): a switch that must be repaired before it works. The
// player's repair move advances its repair time; once the time passes the repair
// duration (parameter word 2, seconds) the switch is repaired and, when on, fires its
// outputs. Message 0x1000 breaks it again. Options in parameter word 4. Record: the
// 24-byte base, on/off, repair time and repair-needed flag (36 bytes).
#include "Code/Game/items/XTrigger_Interact.h"

class XTrigger_FixSwitch : public XTrigger_Interact {
public:
    static constexpr int32_t kStateSize = 36;

    const KWClassRecord* GetClass() const override { return &s_Class; }
    void Init(const KWTriggerRecord& record, uint16_t zoneCode, int16_t mapIndex) override;
    // 0x100 and 0x200 as every device; 0x1000 breaks the switch again.
    uint32_t ReceiveMessage(uint32_t message, KWTrigger* sender) override;
    int32_t SaveState(XBinaryBuffer& buffer) override;
    bool LoadState(XBinaryBuffer& buffer, int32_t size, int32_t restoreArg) override;
    uint32_t GetOptions() const override { return m_Parameters[4]; }
    bool CanInteract() override { return m_RepairNeeded != 0; }

    // The repair duration in seconds (parameter word 2).
    float GetRepairDuration() const { return GetParameter(2); }
    // The repair fraction the time gives: time / duration clamped to 0..1, 0 for a
    // duration not above 0.
    float GetRepairFraction() const;
    // One frame of repair; returns the progress (see the source).
    float AdvanceRepair();

    static void* Create();
    static const KWClassRecord s_Class;

    uint8_t m_RepairNeeded = 1;
    float m_RepairTime = 0.0f;
};
