#pragma once
// XTrigger_Door (map trigger type 29): opens and shuts its scripted door by the distance
// of its openers (the player, or the nearest item of chosen game lists), can be locked
// (messages 0x400 and 0x800; a lock asked for while open waits until the door has shut),
// shows its locked message once per approach, and with option 0x1 shuts a map zone
// while the door is shut. The door's handler waits on the open byte in its script.
// Words: 0 low byte starts locked; 1 opening radius x 10 and 2 closing radius x 10
// (floats); 3 openers (0 the player, 1 game list 0, 2 list 1, 3 list 3, 4 lists 0, 1 and
// 3); 4 options (0x1 zone, 0x2 distances in 3-D); 5 the locked message's text id.
// Record: the 24-byte base, open and locked (32 bytes).
#include "Code/Game/items/XTrigger.h"

struct KWMapZoneState;

class XTrigger_Door : public XTrigger {
public:
    static constexpr int32_t kStateSize = 32;
    enum : uint32_t { OPT_ZONE = 0x1, OPT_3D = 0x2 };
    enum : uint32_t { MSG_LOCK = 0x400, MSG_UNLOCK = 0x800 };
    // The camera mode that keeps an open door open (the track mode).
    static constexpr int32_t kCameraTrackMode = 2;
    static constexpr uint32_t kAnswer = 3;

    const KWClassRecord* GetClass() const override { return &s_Class; }
    void Init(const KWTriggerRecord& record, uint16_t zoneCode, int16_t mapIndex) override;
    // Makes the door item (once), brings it in step with the door, shows it.
    void Activate() override;
    // A pending lock is applied, the door shuts and its zone is marked shut.
    void RemoveItem(bool force) override;
    // Near bands: true; else whether the door's zone (without one, its own) is visible.
    bool IsZoneVisible(int32_t band) override;
    uint32_t OnBandFar(float distanceSq, bool condition) override { return OnBandFade(distanceSq, condition); }
    // Every third call runs the door step.
    uint32_t ProcessKind() override;
    // The door step.
    uint32_t ProcessDormant() override;
    uint32_t ReceiveMessage(uint32_t message, KWTrigger* sender) override;
    int32_t SaveState(XBinaryBuffer& buffer) override;
    bool LoadState(XBinaryBuffer& buffer, int32_t size, int32_t restoreArg) override;
    bool HasState() override { return true; }
    uint8_t* GetTimerFlag() override { return &m_Open; }

    // A pending lock becomes the lock (the door has shut).
    void ApplyPendingLock();
    // With option 0x1, a door zone and an item placed in a zone: the zone's shut word
    // follows the door (1 shut, 0 open).
    void SyncZone();
    // Whether an opener is within the radius; whether the camera keeps the door open
    // within it.
    bool IsOpenerWithin(float radius) const;
    bool IsCameraWithin(float radius) const;

    static void* Create();
    static const KWClassRecord s_Class;

    uint8_t m_Open = 0;  // 1 open, 0 shut
    uint8_t m_Locked = 0;
    int32_t m_DoorZone = -1;
    uint8_t m_MessageShown = 0;
    uint8_t m_LockPending = 0;
    // The zone code at the trigger's position (-1: none).
    int16_t m_Zone = -1;
    uint32_t m_ProcessCount = 0;

private:
    KWMapZoneState* DoorZoneState() const;
    void SyncItem();
};
