#pragma once
// The mission table (hash type 0x54): each mission's state, 0 none, 1 active,
// 2 completed, 3 closed; additions are capped at 4.
#include "Code/Game/app/XInventoryTable.h"

// A mission definition (16 bytes of geometry file 0x0100007d, entity 0x1400000d).
struct XMissionDefinition {
    HashCode m_Id;
    HashCode m_CounterItem;  // the pickup whose count tracks the mission
    int32_t m_Icon;      // the HUD icon model (-1 none)
    int32_t m_NameText;
};
static_assert(sizeof(XMissionDefinition) == 16);

class XMissionTable : public XInventoryTable {
public:
    enum : int32_t { kActive = 1, kCompleted = 2, kClosed = 3, kCap = 4 };

    XMissionTable() : XInventoryTable("XMissionStatusData") {}
    void SetDefinitions(const GrowableArray<XMissionDefinition>* definitions) { m_pDefinitions = definitions; }
    const XMissionDefinition* FindDefinition(HashCode id) const;

    int32_t GetMaxCount(HashCode id) override { return HasDefinition(id) ? kCap : -1; }
    int32_t CanAdd(HashCode id, int32_t n) override;
    int32_t Add(HashCode id, int32_t n) override;
    int32_t Set(HashCode id, int32_t value) override;
    int32_t Remove(HashCode id, int32_t n) override;
    bool HasDefinition(HashCode id) const override { return FindDefinition(id) != nullptr; }

    // Appends every mission in state 1.
    void ListActiveMissions(GrowableArray<HashCode>& list) const;
    // The definition's counter item; -1 for -1 or an unknown mission.
    HashCode GetCounterItem(HashCode mission) const;
    // The first mission counted by the item; -1 when none.
    HashCode GetMissionForItem(HashCode item) const;
    // The mission's progress from the player's table of its counter item; false without
    // a player or a table. Mission 0x5400000b reads the HUD's counter object: the
    // total, and total - done - 1 as current; without one, 99 of 99.
    static constexpr HashCode kCountedMission = 0x5400000b;
    bool GetProgress(HashCode mission, int32_t& current, int32_t& target) const;
    // Set to 1, 2 or 3, then the HUD rebuilds its inventory views; true when Set gave
    // 1 or 4, false for an unknown mission.
    bool ActivateMission(HashCode mission) { return SetState(mission, kActive); }
    bool CompleteMission(HashCode mission) { return SetState(mission, kCompleted); }
    bool CloseMission(HashCode mission) { return SetState(mission, kClosed); }

protected:
    uint32_t StoredValue(uint32_t value) const override { return value & 0xFF; }

private:
    bool SetState(HashCode mission, int32_t state);

    const GrowableArray<XMissionDefinition>* m_pDefinitions = nullptr;
};
