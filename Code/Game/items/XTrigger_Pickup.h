#pragma once
// XTrigger_Pickup (map trigger types 41 to 55): places a collectable item whose pickup
// id and amount its type chooses, remembers whether it was collected (through continue
// points, in a 28-byte state record) and, with parameter word 7 bit 0x10, makes it
// appear again once the player has run out of that pickup.
#include "Code/Game/items/XTrigger.h"

#include <cstdint>

class XTrigger_Pickup : public XTrigger {
public:
    static constexpr int32_t kStateRecordSize = 28;
    // Parameter word 7 options.
    enum : uint32_t {
        OPT_PHYSICS = 0x4,
        OPT_AT_MAP_POSITION = 0x8,
        OPT_RESPAWN = 0x10,
        OPT_IGNORE_SAVED = 0x20,
    };

    const KWClassRecord* GetClass() const override { return &s_Class; }
    // The pickup id and the inner-radius bonus by the type; not collected.
    void Init(const KWTriggerRecord& record, uint16_t zoneCode, int16_t mapIndex) override;
    // The pickup item from its definition's file; null when the id has no definition or
    // its file cannot be had.
    XItem* SpawnItem(uint32_t a, uint32_t b) override;
    void Activate() override;
    // Every 30th call runs the dormant step.
    uint32_t ProcessKind() override;
    // A respawning pickup the player has none of is made collectable again.
    uint32_t ProcessDormant() override;
    // Message 0x1000 clears collected.
    uint32_t ReceiveMessage(uint32_t message, KWTrigger* sender) override;
    void TrackItemPosition() override;
    int32_t SaveState(XBinaryBuffer& buffer) override;
    bool LoadState(XBinaryBuffer& buffer, int32_t size, int32_t restoreArg) override;
    bool HasState() override { return true; }

    // The pickup id a type gives (word 0 chooses among type 41's eight; -1 outside them).
    static HashCode PickupIdOfType(int32_t type, uint32_t word0);
    // The amount handed to the pickup handler.
    int32_t GetAmount() const;

    static void* Create();
    static const KWClassRecord s_Class;

    HashCode m_PickupId = 0xFFFFFFFFu;
    uint8_t m_Collected = 0;
    uint32_t m_ProcessCount = 0;
};
