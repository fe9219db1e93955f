/*
 * Holds one row per weapon slot and maps collected items to slots. A row gives a weapon its bone,
 * models, file, stance, flags and class, which XWeapon reads through GetRow.
 */
#include "Code/Game/player/XWeaponSlotTable.h"

#include "Code/Game/player/XWeapon.h"
#include "Code/Game/player/XWeapon_ElectroShot.h"
#include "Code/Game/player/XWeapon_Magnet.h"
#include "Code/Game/player/XWeapon_ScrapGun.h"
#include "Code/Game/player/XWeapon_WatchBotControlStick.h"

namespace {
// Marks an absent value: AttachModel returns null for such a model, and SetUpWeapon leaves the
// stance alone.
constexpr HashCode N = 0xFFFFFFFFu;
constexpr HashCode kFile = 0x01000002;
constexpr HashCode kHand = 0x0e000014, kStick = 0x0e000011;
constexpr HashCode kPlain = 0x09000002, kArmed = 0x0900008a;
}  // namespace

// A row's position is its slot number, so rows must not be reordered: GetWeaponSlotForItem returns
// these positions as plain numbers, and ShowCarrierGunModel relies on row 9. Row 5 has no weapon
// class, so code that creates a weapon from a row must allow for null.
const XWeaponSlotRow XWeaponSlotTable::s_Rows[kRows] = {
    {kHand, {0x04000065, 0x04000065, 0x04000065, N, N}, kFile, -1, kPlain, 0, 30.0f, &XWeapon::s_Class},
    {kHand, {0x04000037, 0x04000034, 0x04000038, 0x040001e7, 0x0400021e}, kFile, 0x08000002, kArmed, 3, 15.0f,
     &XWeapon_Magnet::s_Class},
    {kHand, {0x0400003f, 0x04000040, 0x04000041, 0x040001e6, 0x0400021f}, kFile, 0x08000003, kArmed, 3, 15.0f,
     &XWeapon_ElectroShot::s_Class},
    {kHand, {0x0400005c, 0x0400005d, 0x0400005e, 0x0400005f, 0x04000220}, kFile, -1, kArmed, 1, 15.0f,
     &XWeapon_ScrapGun::s_Class},
    {kHand, {0x0400006e, 0x0400006e, 0x0400006e, 0x0400006e, N}, kFile, 0x08000001, N, 0, 30.0f,
     &XWeapon_WatchBotControlStick::s_Class},
    {kStick, {0x02000010, 0x02000010, 0x02000010, 0x02000010, N}, kFile, 0x08000001, N, 0, 30.0f, nullptr},
    {kHand, {0x040000b7, 0x040000b9, 0x040000b8, N, N}, kFile, 0x08000004, N, 1, 30.0f, &XWeapon::s_Class},
    {kHand, {0x0400009d, 0x0400009d, 0x0400009d, 0x040001e9, 0x04000222}, kFile, 0x08000002, kPlain, 7, 15.0f,
     &XWeapon_Magnet::s_Class},
    {kHand, {0x0400009b, 0x0400009b, 0x0400009b, 0x040001e8, 0x04000221}, kFile, 0x08000003, kPlain, 7, 15.0f,
     &XWeapon_ElectroShot::s_Class},
    {kHand, {0x0400009c, 0x0400009c, 0x0400009c, 0x040001ea, 0x04000223}, kFile, -1, kPlain, 5, 15.0f,
     &XWeapon_ScrapGun::s_Class},
};

// The flag starts at 1 and is cleared for slots 1 and 2. An unknown item gives slot 0, the bare
// hand, with the flag still 1.
uint8_t GetWeaponSlotForItem(HashCode item, uint8_t& gaugeOff)
{
    gaugeOff = 1;
    switch (item) {
    case kMagnetItem: gaugeOff = 0; return 1;
    case kElectroShotItem: gaugeOff = 0; return 2;
    case kScrapGunItem: return 3;
    case kControlStickItem: return 4;
    case kHookGadgetItem: return 6;
    default: return 0;
    }
}
