#pragma once
// Stand-in for the live continue-point manager (the game-data issue builds it): game
// variables under 0x58 keys, the trigger-state gather run a step a frame, and the
// stored inventory blocks.
#include "Code/Game/XInventoryTable.h"
#include "Code/Game/XMissionTable.h"
#include "Kordwell/core/HashCode.h"

#include <cstdint>

class XContinuePointManager {
public:
    static constexpr int kMaxVariables = 64;

    uint32_t GetVariable(HashCode key, uint32_t defaultValue) const;
    void SetVariable(HashCode key, uint32_t value);
    // Forgets everything of the game played so far.
    void StartNewGame();
    // Starts a gather of the current level's trigger state (steps set by the caller).
    void StartGather(int32_t steps) { m_GatherSteps = steps; }
    bool IsGathering() const { return m_GatherSteps > 0; }
    // One step of the gather.
    void GatherTriggerState();
    // Restores a table's records from the stored block under key (0 or 1).
    void RestoreInventoryTable(XInventoryTable& table, uint32_t key);
    // Restores the mission table from the stored block under key 2.
    void RestoreMissionTable(XMissionTable& table);

    struct Variable {
        HashCode m_Key;
        uint32_t m_Value;
    };
    Variable m_Variables[kMaxVariables] = {};
    int32_t m_VariableCount = 0;
    int32_t m_GatherSteps = 0;
    // The stored pickup and upgrade blocks, and the mission block.
    XInventoryTable m_Stored[2];
    XMissionTable m_StoredMissions;
};

extern XContinuePointManager g_ContinuePointManager;
