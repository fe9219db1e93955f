/*
 * Applies the side effects of the player's pickups: counter pop-ups, healing, a granted upgrade
 * and the item views on the HUD. The two hooks adjust or refuse a change, while OnChanged reacts
 * to one. HUD and owner are checked separately, so either may be null.
 */
#include "Code/Game/app/XPlayerInventoryItemTable.h"

#include "Code/Game/hud/XHud.h"
#include "Code/Game/player/XItemHandler_Player.h"

namespace {

constexpr HashCode kScrapDoubler = 0x4700001c;

bool ShowsItem(HashCode id)
{
    return (id >= 0x4700000e && id <= 0x47000016) || (id >= 0x47000025 && id <= 0x4700002a) || id == 0x4700002c;
}

}  // namespace

void XPlayerInventoryItemTable::OnChanged(HashCode id, int32_t change)
{
    (void)change;
    XHud* hud = g_Hud;
    XItemHandler_Player* owner = m_pOwner;
    switch (id) {
    case kScrap:
        if (hud) hud->PopUpCounter(1);
        return;
    case 0x47000002:
        if (hud) hud->PopUpCounter(3);
        return;
    case 0x47000003:
        if (owner) {
            // Heals a quarter of the maximum and caps the sum: with a maximum of 100, health 60
            // becomes 85 and health 90 becomes 100, not 115.
            const float healed = owner->m_Health + owner->m_MaxHealth * 0.25f;
            owner->m_Health = healed < owner->m_MaxHealth ? healed : owner->m_MaxHealth;
        }
        return;
    case 0x47000023:
        if (owner) owner->m_Health = owner->m_MaxHealth;
        return;
    case 0x4700002d:
        if (owner) owner->m_Upgrades.Add(0x4800001e, 1);
        if (hud && !g_HudNoCounter2PopUp) hud->PopUpCounter(2);
        return;
    default:
        if (ShowsItem(id) && hud) {
            hud->RefreshInventoryViews();
            hud->PopUpItem(id);
        }
    }
}

bool XPlayerInventoryItemTable::CanAddHook(HashCode id, const XInventoryStatus* record, int32_t& amount, int32_t& result)
{
    (void)record, (void)result;
    // The amount is a reference, so the caller sees the doubled figure: 5 scrap becomes 10 while a
    // doubler record exists.
    if (id == kScrap && FindRecord(kScrapDoubler)) amount *= 2;
    return true;
}

bool XPlayerInventoryItemTable::CanRemoveHook(HashCode id, const XInventoryStatus* record, int32_t amount,
                                              int32_t& result)
{
    (void)record, (void)amount, (void)result;
    return !(id == kScrap && m_pKeepScrap && *m_pKeepScrap);
}
