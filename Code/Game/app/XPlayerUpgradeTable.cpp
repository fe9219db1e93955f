/*
 * Enforces the links between upgrades when one changes, by adding or removing other records of the
 * same table.
 */
#include "Code/Game/app/XPlayerUpgradeTable.h"

#include "Code/Game/hud/XHud.h"

void XPlayerUpgradeTable::OnChanged(HashCode id, int32_t change)
{
    (void)change;
    if (id >= 0x4800000e && id <= 0x4800001d) {
        // One of the sixteen weapon parts: the weapon comes with it.
        Add(0x48000009, 1);
        if (g_Hud) g_Hud->PopUpCounter(6);
    } else if (id == 0x48000025) {
        // The range includes 0x48000025, so this upgrade clears the four exclusive ones and then
        // its own record.
        for (HashCode other = 0x48000021; other <= 0x48000025; ++other) RemoveRecordByKey(other);
    } else if (id >= 0x48000021 && id <= 0x48000024) {
        for (HashCode other = 0x48000021; other <= 0x48000024; ++other)
            if (other != id) RemoveRecordByKey(other);
    }
}
