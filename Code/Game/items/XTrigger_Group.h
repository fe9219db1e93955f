#pragma once
// XTrigger_Group: ties the triggers on its links together. They share one distance (the
// nearest of the group and its members), are enabled and latched while the group is in
// range and disabled and unlatched when it leaves, are switched on and off as one (or
// toggled, with bit 0x1 of parameter word 7), and a timed pause of any of them (bit
// 0x100 of word 7) pauses them all. Parameter word 0's low byte: on at start. State
// block: the 24-byte base, the on flag, 3 reserved bytes.
#include "Code/Game/items/XTrigger.h"

class XTrigger_Group : public XTrigger {
public:
    static constexpr int32_t kStateSize = 28;
    // Enable and latch; disable and unlatch.
    static constexpr uint32_t kJoin = MSG_ENABLE | MSG_LATCH, kLeave = MSG_DISABLE | MSG_UNLATCH;

    const KWClassRecord* GetClass() const override { return &s_Class; }
    void Init(const KWTriggerRecord& record, uint16_t zoneCode, int16_t mapIndex) override;
    void ResetAfterRestore() override { ApplyGroupState(); }
    void Enable() override;
    void Disable() override;
    void Activate() override;
    void RemoveItem(bool force) override;
    // The smallest of the group's own distance and its members'; kept as the group
    // distance. A group met again inside its own walk (linked groups that form a cycle)
    // answers its own placement distance.
    float DistanceSquaredTo(const KWVector& point, bool useDelegate) override;
    float DelegateDistanceSquared() override { return m_GroupDistance; }
    uint32_t ReceiveMessage(uint32_t message, KWTrigger* sender) override;
    int32_t SaveState(XBinaryBuffer& buffer) override;
    bool LoadState(XBinaryBuffer& buffer, int32_t size, int32_t restoreArg) override;
    bool HasState() override { return true; }
    uint8_t* GetTimerFlag() override { return &m_On; }
    // Pause: the group and every member go off for `seconds`.
    void StartTimer(float seconds) override;
    // Resume: back on when the group was on before the pause.
    void TimerExpired() override;
    // Binds the members and sends the on/off and enable state to them (at each level
    // start and after a restore).
    virtual void ApplyGroupState();

    static void* Create();
    static const KWClassRecord s_Class;

    uint8_t m_On = 0;
    float m_GroupDistance = 0.0f;

protected:
    bool ToggleMode() const { return (m_Parameters[7] & 0x1) != 0; }
    // Marks every member and makes the group its delegate.
    void BindMembers();
    // Each member with an on flag gets the opposite of it (0x200 when set, else 0x100).
    void ToggleMembers();
    virtual const char* StateLabel() const { return "XTrigger_Group"; }

private:
    uint8_t m_InWalk = 0;
};
