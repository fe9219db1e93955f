/*
 * Fires scrap when the control is released, with the shot chosen by how long it was held. Update
 * counts the cooldown and the held frames, settles the price in scrap and calls Fire, whose result
 * tells it whether an upgrade shot really went off. Scrap is removed only after that answer,
 * because a charged release without an upgrade costs just one.
 */
#include "Code/Game/player/XWeapon_ScrapGun.h"

#include "Code/Game/hud/XHud.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/player/FireScrapShot.h"
#include "Code/Game/player/FireScrapSpread.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Code/Game/player/XWeaponSlotTable.h"

#include <algorithm>
#include <new>

namespace {
constexpr HashCode kShotAnim = 0x09000101;
constexpr int32_t kScrapCounter = 1;
}  // namespace

const KWClassRecord XWeapon_ScrapGun::s_Class = {&XWeapon::s_Class, "XWeapon_ScrapGun",
                                                 int32_t(sizeof(XWeapon_ScrapGun)), &XWeapon_ScrapGun::Create,
                                                 nullptr};

void* XWeapon_ScrapGun::Create()
{
    void* mem = MemAlloc(sizeof(XWeapon_ScrapGun));
    return mem ? new (mem) XWeapon_ScrapGun() : nullptr;
}

int32_t XWeapon_ScrapGun::GetScrapGunUpgradeIndex()
{
    XItemHandler_Player* player = g_PlayerHandler;
    if (!player) return -1;
    // The lowest index wins: a player with upgrades 1 and 3 gets 1.
    for (int32_t i = 0; i < 4; ++i)
        if (player->m_Upgrades.GetCount(kUpgrades[i]) > 0) return i;
    return -1;
}

bool XWeapon_ScrapGun::SetUpWeapon(XItem* item, uint8_t slot)
{
    if (!XWeapon::SetUpWeapon(item, slot)) return false;
    m_UpgradeIndex = GetScrapGunUpgradeIndex();
    m_HoldCounter = 0;
    return true;
}

bool XWeapon_ScrapGun::HasAmmunition() { return g_PlayerHandler && g_PlayerHandler->m_Pickups.GetCount(kScrap) >= 1; }

bool XWeapon_ScrapGun::Update()
{
    // Set to 3 by a shot, the counter reads 2 and then 1 on the next two updates, which ignore all
    // input; the third reaches 0 and goes on.
    if (m_Cooldown > 0 && --m_Cooldown >= 1) return true;
    if (m_InputBits & INPUT_HELD) ++m_HoldCounter;
    if (!(m_InputBits & INPUT_RELEASED)) return true;
    XItemHandler_Player* player = g_PlayerHandler;
    if (!g_PlayerItem || !player) return false;
    // Strictly greater, so the eleventh held frame is the first that charges.
    bool charged = m_HoldCounter > kChargeFrames;
    const int32_t scrap = player->m_Pickups.GetCount(kScrap);
    int32_t shots = 1;
    if (charged) {
        if (scrap >= 3)
            shots = 3;
        else
            charged = false;
    }
    // With no scrap this gives 0 and leads to the empty pose.
    shots = std::min(shots, scrap);
    if (shots >= 1) {
        SetHeldModelState(POSE_FIRING);
        m_HitTest.m_Sequence = XAttackHitTest::s_Sequence++;
        m_Cooldown = kCooldownFrames;
        // A charged release with 3 scrap but no upgrade fired a plain shot, so the price drops
        // from 3 to 1.
        if (!Fire(charged)) shots = std::min(1, scrap);
        player->m_Pickups.Remove(kScrap, shots);
        if (g_Hud) g_Hud->PopUpCounter(kScrapCounter);
    } else {
        SetHeldModelState(POSE_EMPTY);
    }
    m_HoldCounter = 0;
    return true;
}

bool XWeapon_ScrapGun::Fire(bool charged)
{
    // Looked up afresh at each charged shot, so an upgrade gained since set-up counts at once.
    const int32_t upgrade = charged ? GetScrapGunUpgradeIndex() : -1;
    const bool carried = (m_SlotFlags & XWeaponSlotTable::SLOT_CARRIED) != 0;
    XItemHandler_Player* player = g_PlayerHandler;
    XItem* target = !carried && player ? player->m_pAimTarget : nullptr;
    const uint32_t sequence = XAttackHitTest::s_Sequence++;
    switch (upgrade) {
    case 1: FireScrapSpread(m_pOwner, sequence, target, carried); break;
    case 0:
    case 2:
    case 3: FireScrapShot(m_pOwner, sequence, target, carried, uint8_t(upgrade)); break;
    default: FireScrapShot(m_pOwner, sequence, target, carried, kScrapShotPlain); break;
    }
    if (!carried && player && (player->m_MoveState == 2 || player->m_MoveState == 3))
        player->RequestAnimation(kShotAnim);
    return upgrade != -1;
}
