#pragma once
// The pickup table (hash type 0x47): scrap, health, collectable parts and gadgets, with
// the limits of their definitions; and the pickup operations of pickup triggers.
#include "Code/Game/app/XInventoryTable.h"

// A pickup definition (28 bytes of geometry file 0x01000003, entity 0x14000002).
struct XPickupDefinition {
    enum : uint32_t { kCollection = 0x1, kNoMaximum = 0x2, kPersistent = 0x4 };
    HashCode m_Id;
    uint32_t m_Unused4;
    HashCode m_Model;  // default model entity of pickup triggers
    HashCode m_File;   // geometry file of pickup triggers
    uint32_t m_Unused16;
    uint32_t m_Flags;
    int16_t m_Maximum;  // 0 or less: no maximum
    uint16_t m_Unused26;
};
static_assert(sizeof(XPickupDefinition) == 28);

// The pickup table (hash type 0x47): counts, or sets of pieces for collection items.
class XInventoryItemTable : public XInventoryTable {
public:
    static constexpr HashCode kScrap = 0x47000001;

    XInventoryItemTable() : XInventoryTable("XInventoryItemStatusData") {}
    void SetDefinitions(const GrowableArray<XPickupDefinition>* definitions) { m_pDefinitions = definitions; }
    const XPickupDefinition* FindDefinition(HashCode id) const;

    int32_t GetCount(HashCode id) override;
    int32_t GetMaxCount(HashCode id) override;
    bool HasPiece(HashCode id, int32_t bit) override;
    uint32_t GetRawValue(HashCode id) override;
    int32_t CanAdd(HashCode id, int32_t n) override;
    int32_t Add(HashCode id, int32_t n) override;
    int32_t AddPiece(HashCode id, int32_t bit) override;
    int32_t Set(HashCode id, int32_t value) override;
    int32_t Remove(HashCode id, int32_t n) override;
    int32_t RemovePiece(HashCode id, int32_t bit) override;
    bool IsCollectionDefinition(HashCode id) override;
    bool HasDefinition(HashCode id) const override { return FindDefinition(id) != nullptr; }

private:
    // A maximum above 0 without the no-maximum flag.
    static bool IsLimited(const XPickupDefinition& d) { return d.m_Maximum > 0 && !(d.m_Flags & XPickupDefinition::kNoMaximum); }

    const GrowableArray<XPickupDefinition>* m_pDefinitions = nullptr;
};

// The definition of the pickup id in the list; null without a list or a definition.
const XPickupDefinition* FindPickupDefinition(const GrowableArray<XPickupDefinition>* definitions, HashCode id);

// Pickup operations of pickup triggers and explosions.
// The kind code of a pickup: ',' scrap, '-' 0x47000002, '/' the two health pickups; -1.
int32_t GetPickupKindCode(HashCode pickup);
// The model entity of a pickup of a kind at a position, for the game-state byte.
HashCode ChoosePickupModel(HashCode defaultEntity, const float (&position)[3], int32_t kind, uint8_t gameState,
                           HashCode currentLevel);
// The player's table for the id answers IsCollection; false without a player.
bool IsCollectionPickup(HashCode id);
// 20.0 for ',' and '.' in level 0x01000053, and for '4'; else 0.
float GetPickupBonus(int32_t kind, HashCode currentLevel);
