#pragma once
// The player's pickup table: the HUD reacts to changes, health pickups heal the owner,
// one pickup doubles scrap and a developer toggle can keep scrap from being spent.
#include "Code/Game/app/XInventoryItemTable.h"

class XItemHandler_Player;

class XPlayerInventoryItemTable : public XInventoryItemTable {
public:
    void OnChanged(HashCode id, int32_t change) override;
    bool CanAddHook(HashCode id, const XInventoryStatus* record, int32_t& amount, int32_t& result) override;
    bool CanRemoveHook(HashCode id, const XInventoryStatus* record, int32_t amount, int32_t& result) override;

    XItemHandler_Player* m_pOwner = nullptr;
    // The developer toggle that keeps scrap (null: off).
    const uint8_t* m_pKeepScrap = nullptr;
};
