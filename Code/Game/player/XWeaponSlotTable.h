#pragma once
// XWeaponSlotTable: the ten weapon slots. A row names the marker the held model hangs
// at, the models of each pose, the geometry file and sub-file that hold them, the
// owner's stance animation, the slot flags, the lock-on range and the weapon class.
// Rows 7 to 9 are the carried variants of rows 1 to 3; row 5 has no class and is never
// equipped (the control stick takes its bone and model for its second model).
#include "Kordwell/core/HashCode.h"

#include <cstdint>

struct KWClassRecord;

struct XWeaponSlotRow {
    // Held-model indices: the model shown at set-up, then those of poses 2, 5, 3 and 6.
    enum : int { MODEL_SET_UP, MODEL_IDLE, MODEL_POSE5, MODEL_FIRING, MODEL_EMPTY, MODEL_COUNT };
    HashCode m_Bone;                    // bone marker of the owner item, -1 none
    HashCode m_Models[MODEL_COUNT];     // -1 none
    HashCode m_File;                    // the geometry file of the slot's models
    int32_t m_SubFile;                  // sub-file needed before the models are used, -1 none
    HashCode m_Stance;                  // the owner's second animation set, -1 none
    uint32_t m_Flags;                   // XWeaponSlotTable::SLOT_* (one byte)
    float m_LockOnRange;                // reach of the player's lock-on search
    const KWClassRecord* m_pClass;      // the weapon class, null for slot 5
};

class XWeaponSlotTable {
public:
    static constexpr int kRows = 10;
    // Slot flags: the weapon uses the player's lock-on target; a beam weapon; the carried
    // variant (aims and fires from the carrier's markers, no lock-on, no firing animation).
    enum : uint32_t { SLOT_LOCK_ON = 0x1, SLOT_BEAM = 0x2, SLOT_CARRIED = 0x4 };
    // The lock-on range while no weapon is held.
    static constexpr float kDefaultLockOnRange = 30.0f;
    // Carried rows lie this many rows after their own.
    static constexpr uint8_t kCarriedOffset = 6;
    // The row of a slot; null outside the table.
    static const XWeaponSlotRow* GetRow(uint8_t slot) { return slot < kRows ? &s_Rows[slot] : nullptr; }

private:
    static const XWeaponSlotRow s_Rows[kRows];
};

// Item ids of the weapons and gadgets.
constexpr HashCode kMagnetItem = 0x48000003, kElectroShotItem = 0x48000004, kScrapGunItem = 0x48000005,
                   kControlStickItem = 0x48000008, kHookGadgetItem = 0x4800000B;
// The weapon slot of an item id (0, the bare hand, for every id without a weapon of its
// own); gaugeOff := 0 for the two beam weapons (the energy gauge shows), else 1.
uint8_t GetWeaponSlotForItem(HashCode item, uint8_t& gaugeOff);
