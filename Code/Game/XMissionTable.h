#pragma once
// Stand-in for the mission table (the saves-and-controls issue builds it): missions by
// id with their state (1 active); its operations note themselves in the stand-in record.
#include "Code/Game/XInventoryTable.h"
#include "Kordwell/core/HashCode.h"

#include <cstdint>

class XMissionTable : public XInventoryTable {
public:
    XMissionTable() : XInventoryTable(0x54) {}

    static constexpr int kMaxMissions = 16;

    struct Mission {
        HashCode m_Id;
        int32_t m_State;
    };

    void Clear();
    // Writes the ids of the missions in state 1 (at most max); returns their count.
    int ListActiveMissions(HashCode* out, int max) const;
    void CompleteMission(HashCode id);
    // Saved form: {mission id, state byte, three zero bytes}.
    int32_t WriteRecords(XBinaryBuffer& buffer) override;
    bool ReadRecords(XBinaryBuffer& buffer, int32_t n) override;

    Mission m_Missions[kMaxMissions] = {};
    int32_t m_Count = 0;  // missions held (the base table's records are unused here)
};
