#pragma once
// XWeapon_ScrapGun: fires scrap on the release of the fire control. Held more than 10
// frames with at least 3 scrap and a scrap-gun upgrade it fires the upgrade's shot for
// 3 scrap; otherwise a plain shot for 1. After a shot two frames pass before the next
// release counts.
#include "Code/Game/items/XAttackHitTest.h"
#include "Code/Game/player/XWeapon.h"

class XWeapon_ScrapGun : public XWeapon {
public:
    static constexpr HashCode kScrap = 0x47000001;
    static constexpr HashCode kUpgrades[4] = {0x48000021, 0x48000022, 0x48000023, 0x48000024};
    static constexpr int32_t kChargeFrames = 10, kCooldownFrames = 3;

    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    // The base set-up, then the upgrade index; the hold counter starts at 0.
    bool SetUpWeapon(XItem* item, uint8_t slot) override;
    bool Update() override;
    // The player holds at least one scrap.
    bool HasAmmunition() override;

    // Fires one shot (an upgrade's when charged and an upgrade is held); true only when
    // an upgrade shot was fired.
    bool Fire(bool charged);
    // The index 0-3 of the first scrap-gun upgrade the player holds, else -1.
    static int32_t GetScrapGunUpgradeIndex();

    XAttackHitTest m_HitTest;
    int32_t m_UpgradeIndex = -1;
    int32_t m_HoldCounter = 0;
    int32_t m_Cooldown = 0;
};
