#pragma once
// The player's progress in items is kept in keyed status tables of 8-byte records
// {id, value}; each table refers to a definition list that says which ids exist and
// with what limits. XInventoryTable is the shared interface and record store; the
// pickup, upgrade and mission tables give the rules, the player's tables add hooks.
//
// The virtual operations keep the order of the tables' operation table. Hooks receive
// the definition's id (equal to the record's id). A hook may change the table (add or
// remove records), so callers never touch a record after running one.
#include "Kordwell/core/GrowableArray.h"
#include "Kordwell/core/HashCode.h"
#include "Kordwell/core/KWMemory.h"

#include <cstdint>

class XBinaryBuffer;

// A status record and its stream form. Pickups keep a count or, for a collection item,
// a set of up to 32 pieces; upgrades and missions keep a state byte (the other three
// bytes are written as zeros).
struct XInventoryStatus {
    HashCode m_Id;
    uint32_t m_Value;
};
static_assert(sizeof(XInventoryStatus) == 8);

class XInventoryTable : public KWObject {
public:
    // Results of CanAdd, Add, AddPiece, Set, Remove and RemovePiece.
    enum : int32_t {
        kFailed = 0,
        kDone = 1,
        kUnknownId = 2,
        kAtMaximum = 3,
        kMaximumReached = 4,
        kNothingToRemove = 5,
        kRemoved = 6,
    };
    static constexpr int32_t kGrowStep = 16;

    explicit XInventoryTable(const char* recordLabel) : m_pRecordLabel(recordLabel) {}
    virtual ~XInventoryTable();                                           // 0
    virtual void CheckRecord(XInventoryStatus& record) { (void)record; }  // 1
    virtual int32_t GetRecordSize() const { return 8; }                   // 2
    // Appends every record (8 bytes each); returns the count.
    virtual int32_t WriteRecords(XBinaryBuffer& buffer);  // 3
    // Reads n records at the buffer's read position and appends each; a defined id's
    // change hook sees the stored value. False when the buffer runs out.
    virtual bool ReadRecords(XBinaryBuffer& buffer, int32_t n);  // 4
    // The stored value or state (0 when absent).
    virtual int32_t GetCount(HashCode id);                                              // 5
    virtual int32_t GetMaxCount(HashCode id) = 0;                                       // 6
    virtual bool HasPiece(HashCode id, int32_t bit) { return (void)id, (void)bit, false; }  // 7
    virtual uint32_t GetRawValue(HashCode id) { return (void)id, 0u; }                   // 8
    virtual int32_t CountPieces(HashCode id);                                           // 9
    virtual bool IsCollection(HashCode id) { return HasDefinition(id) && IsCollectionDefinition(id); }  // 10
    virtual int32_t CanAdd(HashCode id, int32_t n) = 0;                                 // 11
    virtual int32_t Add(HashCode id, int32_t n) = 0;                                    // 12
    virtual int32_t AddPiece(HashCode id, int32_t bit) { return Add(id, bit); }         // 13
    virtual int32_t Set(HashCode id, int32_t value) = 0;                                // 14
    virtual void Clear();                                                               // 15
    // n below 0 removes everything.
    virtual int32_t Remove(HashCode id, int32_t n) = 0;                                 // 16
    virtual int32_t RemovePiece(HashCode id, int32_t bit) { return Remove(id, bit); }   // 17
    // Removes the first record of the id; 1 when found, else 0.
    virtual int32_t RemoveRecordByKey(HashCode id);                                     // 18
    virtual bool IsCollectionDefinition(HashCode id) { return (void)id, false; }        // 19
    virtual void OnChanged(HashCode id, int32_t change) { (void)id, (void)change; }     // 20
    virtual void OnRecordRemoved(HashCode id, int32_t amount) { (void)id, (void)amount; }  // 21
    virtual void OnReduced(HashCode id, int32_t amount) { (void)id, (void)amount; }     // 22
    // May change the amount; false refuses with result (initially 1).
    virtual bool CanAddHook(HashCode id, const XInventoryStatus* record, int32_t& amount, int32_t& result)
    {
        return (void)id, (void)record, (void)amount, (void)result, true;
    }  // 23
    virtual bool CanRemoveHook(HashCode id, const XInventoryStatus* record, int32_t amount, int32_t& result)
    {
        return (void)id, (void)record, (void)amount, (void)result, true;
    }  // 24

    // Whether the definition list has the id.
    virtual bool HasDefinition(HashCode id) const = 0;

    int32_t GetRecordCount() const { return m_Records.GetCount(); }
    const XInventoryStatus& GetRecord(int32_t i) const { return m_Records[i]; }
    void RemoveAt(int32_t i) { m_Records.RemoveRange(i, 1); }
    // The first record of the id, null when absent.
    XInventoryStatus* FindRecord(HashCode id);

protected:
    // Appends {id, value}; the index, or -1 when the record cannot be allocated.
    int32_t AppendRecord(HashCode id, uint32_t value);
    // Padding of the stream form: pickups keep every bit of the value, the state
    // tables only the low byte.
    virtual uint32_t StoredValue(uint32_t value) const { return value; }

    GrowableArray<XInventoryStatus> m_Records{0, kGrowStep};
    const char* m_pRecordLabel;
};
