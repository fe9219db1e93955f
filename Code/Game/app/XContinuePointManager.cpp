/*
 * Holds a resumable snapshot of the game as key/value words, two lists of owned blocks and two
 * file lists, and turns it into one byte stream and back. RecordContinuePoint fills the variables
 * and file lists, StartGather followed by repeated GatherTriggerState calls fills a trigger block,
 * and StoreInventoryTable fills the inventory blocks. These steps are independent, so
 * WriteContinuePoint puts out whatever is stored at that moment. ReadContinuePoint clears the
 * manager and rebuilds the same lists; LoadTriggerState and RestoreInventoryTable then hand the
 * data back to triggers and tables.
 */
#include "Code/Game/app/XContinuePointManager.h"

#include "Code/Game/app/XGameApp.h"
#include "Code/Game/app/XGameOptions.h"
#include "Code/Game/app/XInventoryItemTable.h"
#include "Code/Game/app/XUpgradeTable.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Code/Game/app/XLevelFiles.h"
#include "Code/Game/app/XLevelTable.h"
#include "Code/Game/items/KWTrigger.h"
#include "Code/Game/items/XTriggerManager.h"
#include "Kordwell/math/KWVector.h"

#include <bit>
#include <cstring>
#include <initializer_list>

XContinuePointManager g_ContinuePointManager;

namespace {

// The keys go into the stream as they are, so a changed value here would make that variable
// unreachable in existing saves.
constexpr HashCode kEntryVariable = 0x58000001;
constexpr HashCode kZeroVariable = 0x58000002;
constexpr HashCode kPositionVariables[3] = {0x58000003, 0x58000004, 0x58000005};
constexpr HashCode kLevelVariable = 0x58000006;
constexpr HashCode kReachedVariable = 0x58000007;
constexpr HashCode kHealthVariable = 0x58000027;
constexpr HashCode kGaugeVariable = 0x58000028;
constexpr HashCode kWeaponVariable = 0x58000029;

void AppendWords(XBinaryBuffer& buffer, std::initializer_list<uint32_t> words)
{
    for (uint32_t w : words) buffer.AppendValue(w);
}

}  // namespace

// An unknown type yields 0xFFFFFFFF; ReadContinuePoint compares the result with the block's magic
// and skips the block by its length when they differ.
uint32_t XContinuePointBlock::MagicOfType(uint32_t type)
{
    switch (type) {
    case kTriggerType: return kTriggerMagic;
    case kGeneralType: return kGeneralMagic;
    case kInventoryType: return kInventoryMagic;
    case kFileListType: return kFileListMagic;
    default: return 0xFFFFFFFFu;
    }
}

// The lists hold raw pointers, so the blocks have to be deleted here; the arrays themselves would
// free no more than the pointers.
XContinuePointManager::~XContinuePointManager()
{
    ClearTriggerBlocks();
    ClearInventoryBlocks();
}

// Blocks are cloned, so the two managers share no block and either can be destroyed first. The
// gather fields are not copied: a gather running here goes on, and one running in the other
// manager is not taken over.
void XContinuePointManager::CopyFrom(const XContinuePointManager& other)
{
    // Copying a manager onto itself would empty each list before it is read.
    if (&other == this) return;
    m_Variables.SetCount(0);
    for (const Variable& v : other.m_Variables) m_Variables.Add(v);
    ClearTriggerBlocks();
    for (XContinuePointBlock* b : other.m_TriggerBlocks) AddTriggerBlock(*b);
    ClearInventoryBlocks();
    for (XContinuePointBlock* b : other.m_InventoryBlocks) AddInventoryBlock(*b);
    m_Files.SetCount(0);
    for (HashCode f : other.m_Files) m_Files.Add(f);
    m_SubFiles.SetCount(0);
    for (const XFilePair& p : other.m_SubFiles) m_SubFiles.Add(p);
}

// ---- Variables ---------------------------------------------------------------------

uint32_t XContinuePointManager::GetVariable(HashCode key, uint32_t defaultValue) const
{
    // The first match wins, and SetVariable writes to the first match too, so the two agree even
    // when ReadGeneralData has added a key twice.
    for (const Variable& v : m_Variables)
        if (v.m_Key == key) return v.m_Value;
    return defaultValue;
}

float XContinuePointManager::GetVariableFloat(HashCode key, float defaultValue) const
{
    // The default passes through the same bit cast as a stored value, so a missing key gives it
    // back unchanged; 1.0f travels as 0x3F800000.
    return std::bit_cast<float>(GetVariable(key, std::bit_cast<uint32_t>(defaultValue)));
}

void XContinuePointManager::SetVariable(HashCode key, uint32_t value)
{
    for (Variable& v : m_Variables)
        if (v.m_Key == key) {
            v.m_Value = value;
            return;
        }
    m_Variables.Add({key, value});
}

void XContinuePointManager::SetVariableFloat(HashCode key, float value)
{
    SetVariable(key, std::bit_cast<uint32_t>(value));
}

// ---- Clearing and recording --------------------------------------------------------

void XContinuePointManager::ClearBlocks(GrowableArray<XContinuePointBlock*>& list)
{
    for (XContinuePointBlock* b : list) delete b;
    list.ClearGrowableArray(true);
}

void XContinuePointManager::ClearTriggerBlocks() { ClearBlocks(m_TriggerBlocks); }
void XContinuePointManager::ClearInventoryBlocks() { ClearBlocks(m_InventoryBlocks); }

void XContinuePointManager::ClearFileLists()
{
    m_Files.ClearGrowableArray(true);
    m_SubFiles.ClearGrowableArray(true);
}

void XContinuePointManager::Clear(bool keepOptions)
{
    ClearTriggerBlocks();
    ClearInventoryBlocks();
    ClearFileLists();
    if (!keepOptions) {
        m_Variables.ClearGrowableArray(true);
        return;
    }
    // Walking backwards keeps the indices still to visit valid after a removal; a forward walk
    // would skip the entry that moves into the freed place.
    for (int i = m_Variables.GetCount() - 1; i >= 0; --i)
        if (!XGameOptions::IsKeptVariable(m_Variables[i].m_Key)) m_Variables.RemoveRange(i, 1);
}

void XContinuePointManager::StartNewGame(bool dropOptions)
{
    // Clear takes the opposite sense: dropOptions true removes every variable, false leaves the
    // kept options.
    Clear(!dropOptions);
    SetVariable(kLevelVariable, GetLevelTableRow(0)->m_Level);
    SetVariable(kReachedVariable, 0);
}

// Leaves the trigger and inventory blocks as they are; those come from the gather and from
// StoreInventoryTable.
void XContinuePointManager::RecordContinuePoint(int32_t entry, const KWVector& position, HashCode level,
                                                bool recordFileLists)
{
    SetVariable(kZeroVariable, 0);
    SetVariable(kLevelVariable, level);
    SetVariable(kEntryVariable, uint32_t(entry));
    SetVariableFloat(kPositionVariables[0], position.x);
    SetVariableFloat(kPositionVariables[1], position.y);
    SetVariableFloat(kPositionVariables[2], position.z);

    if (const XItemHandler_Player* player = g_PlayerHandler) {
        // Health is stored as a share of the maximum, so 75 of 100 becomes 0.75, while m_Energy
        // goes in unscaled.
        SetVariableFloat(kHealthVariable, player->m_Health / player->m_MaxHealth);
        SetVariableFloat(kGaugeVariable, player->m_Energy);
        // A waiting weapon id takes precedence over the current one. An id of -1 becomes
        // 0xFFFFFFFF as an unsigned word, the same value that is stored when there is no player.
        const int32_t weapon = player->m_WaitingWeaponId != -1 ? player->m_WaitingWeaponId : player->m_CurrentWeaponId;
        SetVariable(kWeaponVariable, uint32_t(weapon));
    } else {
        SetVariableFloat(kHealthVariable, 1.0f);
        SetVariableFloat(kGaugeVariable, 1.0f);
        SetVariable(kWeaponVariable, 0xFFFFFFFFu);
    }

    const int32_t row = GetLevelTableIndex(level);
    // Each table row has one bit and the old mask is kept: with row 0 reached (1), row 3 adds 8
    // and gives 9. A negative row leaves the mask unchanged.
    if (row >= 0) SetVariable(kReachedVariable, GetVariable(kReachedVariable, 0) | (1u << row));

    // Cleared even when no lists are recorded, so those of an earlier continue point cannot be
    // written out with this one.
    ClearFileLists();
    if (recordFileLists) CollectLevelFileLists(m_Files, m_SubFiles);
}

// ---- Trigger state ---------------------------------------------------------------------

void XContinuePointManager::StartGather(HashCode levelKey)
{
    // A restart in the middle of a gather would throw away the records collected so far.
    if (IsGathering()) return;
    m_GatherIndex = 0;
    m_GatherLevelKey = levelKey;
    m_GatherScratch.Reset(false);
}

// Visits triggers from m_GatherIndex on and appends each non-empty state to the scratch buffer as
// {size, map index, bytes}. Stored blocks change in the completing call alone, so an unfinished
// gather leaves the earlier state intact. Without finish, 25 triggers take three calls of 10, 10
// and 5, and the third returns true.
bool XContinuePointManager::GatherTriggerState(bool finish)
{
    if (!IsGathering()) return true;
    // The count is read anew in each call, so the walk follows the table if its size changes
    // between steps.
    const int32_t count = g_TriggerManager.GetTriggerCount();
    const int32_t limit = finish ? count : m_GatherIndex + kGatherStep;
    while (m_GatherIndex < count) {
        // The loop tests the count before this limit, so with exactly 20 triggers the second call
        // completes and no empty third one is needed.
        if (m_GatherIndex >= limit) return false;
        KWTrigger* trigger = g_TriggerManager.GetTrigger(m_GatherIndex);
        if (trigger && trigger->HasState()) {
            // The record is built in its own buffer because its size must precede it in the
            // scratch buffer.
            m_TriggerRecord.Reset(false);
            trigger->SaveState(m_TriggerRecord);
            // The record size is what the writer actually appended.
            const int32_t n = m_TriggerRecord.GetSize();
            if (n > 0) {
                // LoadTriggerState passes this map index to GetTrigger, so it must name the same
                // trigger when the state is loaded.
                AppendWords(m_GatherScratch, {uint32_t(n), uint32_t(int32_t(trigger->m_MapIndex))});
                m_GatherScratch.Append(m_TriggerRecord.GetData(), n);
            }
        }
        ++m_GatherIndex;
    }

    XContinuePointBlock* block = FindTriggerBlock(m_GatherLevelKey);
    if (!block) {
        // A gathered continue point keeps the trigger state of one level only.
        ClearTriggerBlocks();
        // The list stores a copy of this local block, so the data and the length are set below
        // through the pointer to that copy.
        XContinuePointBlock fresh;
        fresh.m_Header[XContinuePointBlock::kMagic] = XContinuePointBlock::kTriggerMagic;
        fresh.m_Header[XContinuePointBlock::kKey] = m_GatherLevelKey;
        fresh.m_Header[XContinuePointBlock::kType] = XContinuePointBlock::kTriggerType;
        block = AddTriggerBlock(fresh);
    }
    if (block) {
        // Replaces whatever the block held. If no trigger had any state, an empty block of length
        // 0 is stored, which LoadTriggerState passes over.
        block->m_Buffer.Assign(m_GatherScratch);
        block->m_Buffer.TrimStorage();
        block->m_Header[XContinuePointBlock::kLength] = uint32_t(block->m_Buffer.GetSize());
    }
    // An index of -1 marks the gather as finished and lets StartGather accept the next one.
    m_GatherIndex = -1;
    m_GatherScratch.Reset(true);
    m_TriggerRecord.Reset(true);
    return true;
}

void XContinuePointManager::LoadTriggerState(HashCode levelKey, int32_t flag)
{
    XContinuePointBlock* block = FindTriggerBlock(levelKey);
    if (!block || block->m_Header[XContinuePointBlock::kType] != XContinuePointBlock::kTriggerType ||
        block->m_Buffer.GetSize() == 0)
        return;
    XBinaryBuffer& buffer = block->m_Buffer;
    // An earlier load leaves the position at the end, so it is set back to let the same state be
    // loaded again.
    buffer.SetReadPosition(0);
    while (buffer.Remaining() > 0) {
        uint32_t header[2];
        if (!buffer.ReadInts(header, 2, "Trigger header")) return;
        const uint32_t size = header[0];
        // A record that runs past the data ends the walk.
        if (size > buffer.Remaining()) return;
        // The position after the 8-byte header fixes where the next record begins, however much
        // LoadState consumes: a 12-byte record starting at 8 leads to 20.
        const int32_t start = buffer.GetReadPosition();
        const int32_t index = int32_t(header[1]);
        KWTrigger* trigger = g_TriggerManager.GetTrigger(index);
        if (trigger) trigger->LoadState(buffer, int32_t(size), flag);
        // Accepted or not (or no such trigger), the walk goes on after the record.
        buffer.SetReadPosition(start + int32_t(size));
    }
}

// ---- Inventory -------------------------------------------------------------------------

XContinuePointBlock* XContinuePointManager::FindInventoryBlock(uint32_t key) const
{
    for (XContinuePointBlock* b : m_InventoryBlocks)
        if (b->m_Header[XContinuePointBlock::kTableKey] == key) return b;
    return nullptr;
}

void XContinuePointManager::StoreInventoryTable(XInventoryTable& table, uint32_t key)
{
    XContinuePointBlock* block = FindInventoryBlock(key);
    if (!block) {
        XContinuePointBlock fresh;
        fresh.m_Header[XContinuePointBlock::kTableKey] = key;
        fresh.m_Header[XContinuePointBlock::kRecordSize] = uint32_t(table.GetRecordSize());
        block = AddInventoryBlock(fresh);
        if (!block) return;
    }
    // The old records must go before the new ones are written, or the count set below would not
    // match the data.
    block->m_Buffer.Reset(true);
    // A stored block of another record size is written over in this table's size.
    block->m_Header[XContinuePointBlock::kRecordSize] = uint32_t(table.GetRecordSize());
    block->m_Header[XContinuePointBlock::kRecordCount] = uint32_t(table.WriteRecords(block->m_Buffer));
}

void XContinuePointManager::RestoreInventoryTable(XInventoryTable& table, uint32_t key) const
{
    XContinuePointBlock* block = FindInventoryBlock(key);
    // Without a block of this key and record size the table is left as it was.
    if (!block || block->m_Header[XContinuePointBlock::kRecordSize] != uint32_t(table.GetRecordSize())) return;
    block->m_Buffer.SetReadPosition(0);
    const uint32_t count = block->m_Header[XContinuePointBlock::kRecordCount];
    // A larger count would turn negative in the cast below.
    if (count > uint32_t(INT32_MAX)) return;
    table.ReadRecords(block->m_Buffer, int32_t(count));
}

// Expands both managers' blocks into temporary tables, writes the live counts over the stored ones
// and puts the result back into this manager's blocks. The loops walk the live records, so a
// persistent item missing from the live table keeps its stored count.
void XContinuePointManager::MergeFrom(const XContinuePointManager& live)
{
    auto* app = dynamic_cast<XGameApp*>(g_App);
    const GrowableArray<XPickupDefinition>* pickupDefinitions = app ? app->GetPickupDefinitions() : nullptr;
    const GrowableArray<XUpgradeDefinition>* upgradeDefinitions = app ? app->GetUpgradeDefinitions() : nullptr;

    XInventoryItemTable livePickups, storedPickups;
    livePickups.SetDefinitions(pickupDefinitions);
    storedPickups.SetDefinitions(pickupDefinitions);
    live.RestoreInventoryTable(livePickups, 0);
    RestoreInventoryTable(storedPickups, 0);
    // Twice over: the maximum of some pickups depends on others.
    for (int pass = 0; pass < 2; ++pass)
        for (int32_t i = 0; i < livePickups.GetRecordCount(); ++i) {
            const HashCode id = livePickups.GetRecord(i).m_Id;
            const XPickupDefinition* d = livePickups.FindDefinition(id);
            // The live count is set in place of the stored one, not added to it. The second pass
            // repeats the same calls, so a pickup handled before the one its maximum depends on is
            // set again afterwards.
            if (d && (d->m_Flags & XPickupDefinition::kPersistent)) storedPickups.Set(id, livePickups.GetCount(id));
        }
    StoreInventoryTable(storedPickups, 0);

    XUpgradeTable liveUpgrades, storedUpgrades;
    liveUpgrades.SetDefinitions(upgradeDefinitions);
    storedUpgrades.SetDefinitions(upgradeDefinitions);
    live.RestoreInventoryTable(liveUpgrades, 1);
    RestoreInventoryTable(storedUpgrades, 1);
    for (int32_t i = 0; i < liveUpgrades.GetRecordCount(); ++i) {
        const HashCode id = liveUpgrades.GetRecord(i).m_Id;
        const XUpgradeDefinition* d = liveUpgrades.FindDefinition(id);
        if (d && (d->m_Flags & XUpgradeDefinition::kPersistent)) storedUpgrades.Set(id, liveUpgrades.GetCount(id));
    }
    StoreInventoryTable(storedUpgrades, 1);

    HashCode kept[64];
    const int n = XGameOptions::ListKeptVariableIds(kept, 64);
    // A kept key that the live manager lacks leaves the stored value in place.
    for (int i = 0; i < n; ++i)
        for (const Variable& v : live.m_Variables)
            if (v.m_Key == kept[i]) {
                SetVariable(v.m_Key, v.m_Value);
                break;
            }
}

// ---- Blocks ----------------------------------------------------------------------------

XContinuePointBlock* XContinuePointManager::FindTriggerBlock(HashCode levelKey) const
{
    for (XContinuePointBlock* b : m_TriggerBlocks)
        if (b->m_Header[XContinuePointBlock::kKey] == levelKey) return b;
    return nullptr;
}

// The list owns the returned copy, and the caller keeps its own block. Keys are not compared, so
// two blocks may share one; the Find methods then return the earlier.
XContinuePointBlock* XContinuePointManager::AddBlock(GrowableArray<XContinuePointBlock*>& list,
                                                     const XContinuePointBlock& block)
{
    auto* copy = new XContinuePointBlock();
    if (!copy) return nullptr;
    copy->CopyFrom(block);
    // A negative result means the list did not take the pointer, so the copy is deleted here or it
    // would have no owner.
    if (list.Add(copy) < 0) {
        delete copy;
        return nullptr;
    }
    return copy;
}

XContinuePointBlock* XContinuePointManager::AddTriggerBlock(const XContinuePointBlock& block)
{
    return AddBlock(m_TriggerBlocks, block);
}

XContinuePointBlock* XContinuePointManager::AddInventoryBlock(const XContinuePointBlock& block)
{
    return AddBlock(m_InventoryBlocks, block);
}

// ---- Stream ----------------------------------------------------------------------------

void XContinuePointManager::WriteFileLists(XBinaryBuffer& buffer) const
{
    const uint32_t files = uint32_t(m_Files.GetCount()), subFiles = uint32_t(m_SubFiles.GetCount());
    // The length covers the two counts and both lists: 3 files and 2 sub-files give (3 + 4 + 2) *
    // 4 = 36 bytes.
    AppendWords(buffer, {XContinuePointBlock::kFileListMagic, (files + 2 * subFiles + 2) * 4, 0,
                         XContinuePointBlock::kFileListType, files, subFiles});
    for (HashCode f : m_Files) buffer.AppendValue(uint32_t(f));
    for (const XFilePair& p : m_SubFiles) AppendWords(buffer, {p.m_File, p.m_SubFile});
}

bool XContinuePointManager::WriteContinuePoint(XBinaryBuffer& buffer) const
{
    buffer.Reset(true);
    for (const XContinuePointBlock* b : m_TriggerBlocks) {
        // The stored words serve directly as the stream header, so the length word must already
        // equal the data size, as GatherTriggerState leaves it.
        AppendWords(buffer, {b->m_Header[0], b->m_Header[1], b->m_Header[2], b->m_Header[3]});
        buffer.Append(b->m_Buffer.GetData(), b->m_Buffer.GetSize());
    }
    if (const int32_t n = m_Variables.GetCount()) {
        // Each variable takes 8 bytes, so three give a length of 24; the reader learns how many
        // there are from this length alone.
        AppendWords(buffer, {XContinuePointBlock::kGeneralMagic, uint32_t(8 * n), 0, XContinuePointBlock::kGeneralType});
        for (const Variable& v : m_Variables) AppendWords(buffer, {v.m_Key, v.m_Value});
    }
    for (const XContinuePointBlock* b : m_InventoryBlocks) {
        const uint32_t size = uint32_t(b->m_Buffer.GetSize());
        // The inventory's own 16-byte header counts as data here: five 8-byte records make 40
        // bytes and a length of 56.
        AppendWords(buffer, {XContinuePointBlock::kInventoryMagic, size + XContinuePointBlock::kHeaderSize, 0,
                             XContinuePointBlock::kInventoryType});
        AppendWords(buffer, {b->m_Header[0], b->m_Header[1], b->m_Header[2], b->m_Header[3]});
        buffer.Append(b->m_Buffer.GetData(), int32_t(size));
    }
    if (m_Files.GetCount() || m_SubFiles.GetCount()) WriteFileLists(buffer);
    buffer.AppendValue(XContinuePointBlock::kEndMarker);
    return true;
}

bool XContinuePointManager::ReadGeneralData(XContinuePointBlock& block)
{
    if (block.m_Header[XContinuePointBlock::kType] != XContinuePointBlock::kGeneralType) return false;
    XBinaryBuffer& buffer = block.m_Buffer;
    buffer.SetReadPosition(0);
    while (buffer.Remaining() > 0) {
        Variable v;
        // A variable is two 32-bit words, key first, and is read as one pair. Pairs read before a
        // failure stay: 12 bytes of data give one variable, then the last 4 bytes fail.
        if (!buffer.ReadPairs(&v, 1, "XContinuePointGeneralData")) return false;
        m_Variables.Add(v);
    }
    return true;
}

bool XContinuePointManager::ReadInventoryBlock(XContinuePointBlock& block)
{
    if (block.m_Header[XContinuePointBlock::kType] != XContinuePointBlock::kInventoryType) return false;
    XBinaryBuffer& buffer = block.m_Buffer;
    buffer.SetReadPosition(0);
    // The block from the stream wraps the inventory's header and records; this one receives them
    // unwrapped, in the form StoreInventoryTable builds.
    XContinuePointBlock inventory;
    if (!buffer.ReadBlocks16(inventory.m_Header, 1, "XInventoryDataBlock Header")) return false;
    // The records must fit the block's data (size x count in 64 bits).
    const uint64_t bytes = uint64_t(inventory.m_Header[XContinuePointBlock::kRecordSize]) *
                           inventory.m_Header[XContinuePointBlock::kRecordCount];
    // In 32 bits a record size and count of 0x10000 each would multiply to 0 and pass this test;
    // in 64 bits they give 4294967296 and fail it.
    if (bytes > uint64_t(buffer.Remaining())) {
        // Asks for one byte more than is left, so the overrun goes through the buffer's own check
        // under this name.
        buffer.CheckRead(int64_t(buffer.Remaining()) + 1, "XInventoryDataBlock data");
        return false;
    }
    // The test above bounds the size by what remains, so the cast cannot overflow. Data after the
    // last record is left out.
    inventory.m_Buffer.Append(buffer.GetData() + buffer.GetReadPosition(), int32_t(bytes));
    return AddInventoryBlock(inventory) != nullptr;
}

bool XContinuePointManager::ReadFileLists(XContinuePointBlock& block)
{
    if (block.m_Header[XContinuePointBlock::kType] != XContinuePointBlock::kFileListType) return false;
    XBinaryBuffer& buffer = block.m_Buffer;
    buffer.SetReadPosition(0);
    uint32_t counts[2];
    if (!buffer.ReadPairs(counts, 1, "XContinuePointFileListHeader")) return false;
    // Both counts are checked against the data before either list is resized.
    if (uint64_t(counts[0]) * 4 + uint64_t(counts[1]) * 8 > uint64_t(buffer.Remaining())) {
        buffer.CheckRead(buffer.Remaining() + 1, "Continue point file list");
        return false;
    }
    // The files come first in the data, so the sub-files are read from where they end, and not at
    // all if reading the files fails.
    return buffer.ReadIntArray(m_Files, int32_t(counts[0]), "Continue point file list") &&
           buffer.ReadPairArray(m_SubFiles, int32_t(counts[1]), "Continue point sub file list");
}

bool XContinuePointManager::ReadContinuePoint(const void* data, uint32_t length, int64_t& endOffset)
{
    endOffset = -1;
    XBinaryBuffer stream;
    // A length above INT32_MAX is taken as 0, which the size test below refuses.
    stream.Append(data, int32_t(length > uint32_t(INT32_MAX) ? 0 : length));
    Clear(false);
    if (stream.GetSize() <= 4) return false;
    stream.SetReadPosition(0);
    while (stream.Remaining() > 4) {
        uint32_t marker;
        if (!stream.ReadInts(&marker, 1, "End marker")) break;
        if (marker == XContinuePointBlock::kEndMarker) {
            endOffset = stream.GetReadPosition();
            return true;
        }
        // The word just read may be the magic of a block, so the position goes back 4 bytes to
        // read the whole header.
        stream.SetReadPosition(stream.GetReadPosition() - 4);

        XContinuePointBlock block;
        if (!stream.ReadBlocks16(block.m_Header, 1, "XContinuePointBlock Header")) break;
        const uint32_t type = block.m_Header[XContinuePointBlock::kType];
        const uint32_t dataLength = block.m_Header[XContinuePointBlock::kLength];
        // A length past the data ends the stream, for a skipped block as for a read one.
        if (block.m_Header[XContinuePointBlock::kMagic] != XContinuePointBlock::MagicOfType(type)) {
            if (dataLength > stream.Remaining()) {
                stream.CheckRead(int64_t(dataLength), "XContinuePointBlock Data");
                break;
            }
            stream.SetReadPosition(stream.GetReadPosition() + int32_t(dataLength));
            continue;
        }
        if (!stream.CheckRead(int64_t(dataLength), "XContinuePointBlock Data")) break;
        // Each reader gets its own copy of the data, so it can move that copy's read position
        // without disturbing the walk through the stream.
        block.m_Buffer.Append(stream.GetData() + stream.GetReadPosition(), int32_t(dataLength));
        stream.SetReadPosition(stream.GetReadPosition() + int32_t(dataLength));
        // The readers' results are not used: the stream already stands after this block, and the
        // walk goes on with the next one.
        switch (type) {
        case XContinuePointBlock::kTriggerType: AddTriggerBlock(block); break;
        case XContinuePointBlock::kGeneralType: ReadGeneralData(block); break;
        case XContinuePointBlock::kInventoryType: ReadInventoryBlock(block); break;
        case XContinuePointBlock::kFileListType: ReadFileLists(block); break;
        default: break;
        }
    }
    // Reached after a break or when the data runs out without an end marker; blocks read up to
    // then are dropped, so no partial continue point remains.
    Clear(false);
    return false;
}
