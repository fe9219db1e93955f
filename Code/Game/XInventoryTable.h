#pragma once
// Stand-in for an inventory table (the saves-and-controls issue builds them): counted
// records by id, and the definitions that say which ids exist and with what flags.
// Its operations note themselves in the stand-in record.
#include "Kordwell/core/HashCode.h"

#include <cstdint>

class XBinaryBuffer;

class XInventoryTable {
public:
    static constexpr int kMaxRecords = 32;

    struct Record {
        HashCode m_Id;
        int32_t m_Count;
    };
    struct Definition {
        HashCode m_Id;
        uint32_t m_Flags;
    };

    explicit XInventoryTable(uint32_t tag = 0) : m_Tag(tag) {}
    virtual ~XInventoryTable() = default;

    // The saved form: 8-byte status records {id, value}.
    virtual int32_t GetRecordSize() const { return 8; }
    // Appends every record to the buffer; returns their count.
    virtual int32_t WriteRecords(XBinaryBuffer& buffer);
    // Reads n records at the buffer's read position and adds them.
    virtual bool ReadRecords(XBinaryBuffer& buffer, int32_t n);

    void Clear();
    void RemoveRecordByKey(HashCode id);
    void Add(HashCode id, int32_t count);
    void RemoveAt(int i);
    int GetCount() const { return m_Count; }
    HashCode GetId(int i) const { return m_Records[i].m_Id; }
    // The definition of an id, null when there is none.
    const Definition* FindDefinition(HashCode id) const;

    // Which table this is in the stand-in record (0x47 pickups, 0x48 upgrades).
    uint32_t m_Tag;
    Record m_Records[kMaxRecords] = {};
    int32_t m_Count = 0;
    const Definition* m_pDefinitions = nullptr;
    int32_t m_DefinitionCount = 0;
};
