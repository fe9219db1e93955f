#pragma once
// The player's upgrade table: weapon parts bring their weapon, and the four exclusive
// upgrades replace each other.
#include "Code/Game/app/XUpgradeTable.h"

class XPlayerUpgradeTable : public XUpgradeTable {
public:
    void OnChanged(HashCode id, int32_t change) override;
};
