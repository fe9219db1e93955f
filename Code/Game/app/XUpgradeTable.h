#pragma once
// The upgrade table (hash type 0x48): weapons, gadgets and weapon parts, each held
// (state 1) or not.
#include "Code/Game/app/XInventoryTable.h"

// An upgrade definition (12 bytes of geometry file 0x01000003, entity 0x14000003).
struct XUpgradeDefinition {
    enum : uint32_t { kPersistent = 0x1 };
    HashCode m_Id;
    uint32_t m_Unused4;
    uint32_t m_Flags;
};
static_assert(sizeof(XUpgradeDefinition) == 12);

class XUpgradeTable : public XInventoryTable {
public:
    XUpgradeTable() : XInventoryTable("XUpgradeStatusData") {}
    void SetDefinitions(const GrowableArray<XUpgradeDefinition>* definitions) { m_pDefinitions = definitions; }
    const XUpgradeDefinition* FindDefinition(HashCode id) const;

    int32_t GetMaxCount(HashCode id) override { return HasDefinition(id) ? 1 : -1; }
    int32_t CanAdd(HashCode id, int32_t n) override;
    int32_t Add(HashCode id, int32_t n) override;
    int32_t Set(HashCode id, int32_t value) override;
    int32_t Remove(HashCode id, int32_t n) override;
    bool HasDefinition(HashCode id) const override { return FindDefinition(id) != nullptr; }

protected:
    uint32_t StoredValue(uint32_t value) const override { return value & 0xFF; }

private:
    const GrowableArray<XUpgradeDefinition>* m_pDefinitions = nullptr;
};
