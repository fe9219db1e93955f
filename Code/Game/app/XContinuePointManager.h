#pragma once
// A continue point: game variables (32-bit values under keys of hash type 0x58), the
// saved trigger state of a level, the player's inventory tables and the geometry files
// and sub-files resident when it was taken. It writes itself as the continue-point
// stream, XContinuePointStream (blocks of a 16-byte header and data, ended by a marker
// word; little-endian, written field by field), into an XBinaryBuffer and reads it back:
// the stream has no type of its own.
//
// The stream is outside input (save files): every length and count is checked against
// the bytes left before anything is allocated for it, and a stream that ends inside a
// block leaves the manager cleared.
//
// The trigger-state gather runs a few triggers a frame over the current level's trigger
// table and stores their records as the level's block when it completes.
#include "Code/Game/app/XBinaryBuffer.h"
#include "Code/Game/app/XContinuePointBlock.h"
#include "Code/Game/app/XFilePair.h"
#include "Kordwell/core/GrowableArray.h"
#include "Kordwell/core/HashCode.h"

#include <cstdint>

class XInventoryTable;
struct KWVector;

class XContinuePointManager {
public:
    struct Variable {
        HashCode m_Key;
        uint32_t m_Value;
    };
    // Triggers visited by one gather step.
    static constexpr int32_t kGatherStep = 10;

    XContinuePointManager() = default;
    ~XContinuePointManager();
    XContinuePointManager(const XContinuePointManager&) = delete;
    XContinuePointManager& operator=(const XContinuePointManager&) = delete;

    // Variables, both block lists and both file lists become copies of the other's.
    void CopyFrom(const XContinuePointManager& other);

    // ----- Variables (searched linearly; a missing key gives the default) -----
    uint32_t GetVariable(HashCode key, uint32_t defaultValue) const;
    float GetVariableFloat(HashCode key, float defaultValue) const;
    void SetVariable(HashCode key, uint32_t value);
    void SetVariableFloat(HashCode key, float value);
    int32_t GetVariableCount() const { return m_Variables.GetCount(); }

    // Drops the blocks and the file lists; every variable, or with keepOptions those
    // whose key is not kept (XGameOptions::ListKeptVariableIds). A running gather goes on.
    void Clear(bool keepOptions);
    // Clear, then the continue point names the first level of the level table with an
    // empty levels-reached mask.
    void StartNewGame(bool dropOptions);
    // Stores the variables of a continue point at the entry, position and level (with
    // the player's state), marks the level's row as reached and, with recordFileLists,
    // the geometry files and sub-files resident now.
    void RecordContinuePoint(int32_t entry, const KWVector& position, HashCode level, bool recordFileLists);

    // ----- Trigger-state gather -----
    // Starts gathering the current trigger table for the level (ignored while one runs).
    void StartGather(HashCode levelKey);
    bool IsGathering() const { return m_GatherIndex >= 0; }
    // One step: at most kGatherStep triggers, or all that remain with finish. True when
    // no gather runs or it has just completed.
    bool GatherTriggerState(bool finish);
    // Hands the stored records of the level to the triggers of the current table.
    void LoadTriggerState(HashCode levelKey, int32_t flag);

    // ----- Inventory tables (key 0 pickups, 1 upgrades, 2 missions) -----
    void StoreInventoryTable(XInventoryTable& table, uint32_t key);
    // Reads the block of the key into the table (its read position moves; the block is
    // otherwise untouched). A block of another record size is ignored.
    void RestoreInventoryTable(XInventoryTable& table, uint32_t key) const;

    // On a manager just read from a save image: the persistent pickups and upgrades and
    // the kept options take the live manager's values; trigger state, missions, file
    // lists and other variables stay as stored.
    void MergeFrom(const XContinuePointManager& live);

    // ----- Stream -----
    bool WriteContinuePoint(XBinaryBuffer& buffer) const;
    // Reads a stream; true when the end marker was found (endOffset just after it).
    // The marker is only looked for while more than 4 bytes remain, so the data must
    // extend past it. On failure the manager is left cleared and endOffset is -1.
    bool ReadContinuePoint(const void* data, uint32_t length, int64_t& endOffset);

    void WriteFileLists(XBinaryBuffer& buffer) const;
    bool ReadFileLists(XContinuePointBlock& block);
    bool ReadGeneralData(XContinuePointBlock& block);
    bool ReadInventoryBlock(XContinuePointBlock& block);

    XContinuePointBlock* FindTriggerBlock(HashCode levelKey) const;
    XContinuePointBlock* FindInventoryBlock(uint32_t key) const;
    // Appends a copy of the block (header words and data); returns the copy.
    XContinuePointBlock* AddTriggerBlock(const XContinuePointBlock& block);
    XContinuePointBlock* AddInventoryBlock(const XContinuePointBlock& block);
    int32_t GetTriggerBlockCount() const { return m_TriggerBlocks.GetCount(); }
    int32_t GetInventoryBlockCount() const { return m_InventoryBlocks.GetCount(); }
    XContinuePointBlock* GetTriggerBlock(int32_t i) const { return m_TriggerBlocks[i]; }
    XContinuePointBlock* GetInventoryBlock(int32_t i) const { return m_InventoryBlocks[i]; }
    void ClearTriggerBlocks();
    void ClearInventoryBlocks();
    // Frees both file lists' storage (their grow steps stay).
    void ClearFileLists();

    GrowableArray<Variable> m_Variables{0, 16};
    GrowableArray<XContinuePointBlock*> m_TriggerBlocks{0, 4};
    GrowableArray<XContinuePointBlock*> m_InventoryBlocks{0, 4};
    GrowableArray<HashCode> m_Files{0, 4};
    GrowableArray<XFilePair> m_SubFiles{0, 16};
    HashCode m_GatherLevelKey = 0;
    int32_t m_GatherIndex = -1;
    XBinaryBuffer m_GatherScratch;

private:
    static XContinuePointBlock* AddBlock(GrowableArray<XContinuePointBlock*>& list, const XContinuePointBlock& block);
    static void ClearBlocks(GrowableArray<XContinuePointBlock*>& list);

    // One trigger's record while gathering (storage kept between triggers).
    XBinaryBuffer m_TriggerRecord;
};

// The live continue point of the game.
extern XContinuePointManager g_ContinuePointManager;
