#pragma once
// Stand-in for the weapon slots (the weapons issue builds them): the slot of an item id
// and the slot rows' file and sub-file. Until then no item has a slot.
#include "Kordwell/core/HashCode.h"

#include <cstdint>

struct XWeaponSlotRow {
    HashCode m_File;     // the geometry file of the slot's models
    int32_t m_SubFile;   // sub-file needed before the models are used, -1 none
};

class XWeaponSlotTable {
public:
    static constexpr int kRows = 10;
    // The row of a slot; null outside the table.
    static const XWeaponSlotRow* GetRow(uint8_t slot)
    {
        (void)slot;
        return nullptr;
    }
};

// The answer for an item without a weapon slot.
constexpr uint8_t kNoWeaponSlot = 0xFF;
// The weapon slot of an item id, and whether the energy gauge is off for it.
inline uint8_t GetWeaponSlotForItem(HashCode item, uint8_t& gaugeOff)
{
    (void)item;
    gaugeOff = 1;
    return kNoWeaponSlot;
}
