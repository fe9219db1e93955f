#pragma once
// XTrigger_Pattern: a group that, while on, steps through a list of 8-bit patterns and
// switches link i on or off by bit i of the current pattern, one pattern per period.
// Parameter word 1 keys the pattern list among the manager's record lists (0 and -1:
// none), word 2 is the period in seconds (at or below 0 with a list: the list's own
// period). Without a list the full pattern 0xFF stands in. It is never dormant and
// cannot be paused.
#include "Code/Game/items/XTrigger_Group.h"

class XPattern;

class XTrigger_Pattern : public XTrigger_Group {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    void Init(const KWTriggerRecord& record, uint16_t zoneCode, int16_t mapIndex) override;
    uint32_t ActivateDormant(int32_t period) override
    {
        (void)period;
        return ActivateNow();
    }
    // The pattern step, every frame while active and on.
    uint32_t ProcessKind() override;
    uint32_t ReceiveMessage(uint32_t message, KWTrigger* sender) override;
    void StartTimer(float seconds) override { (void)seconds; }
    void TimerExpired() override {}
    void ApplyGroupState() override;

    static void* Create();
    static const KWClassRecord s_Class;

    const XPattern* m_pPattern = nullptr;
    float m_Elapsed = 0.0f;
    uint32_t m_Index = 0;
    uint8_t m_PatternByte = 0xFF;

protected:
    const char* StateLabel() const override { return "XTrigger_Pattern"; }

private:
    // Link i gets 0x100 when bit i of the byte is set, else 0x200.
    void ApplyPattern(uint8_t byte);
};
