#pragma once
// XWeapon_WatchBotControlStick: the watch-bot's control stick. Besides the held model
// it shows a second model (slot row 5's entity at the owner's marker 0x0e000011),
// removed with the stick.
#include "Code/Game/player/XWeapon.h"

class XWeapon_WatchBotControlStick : public XWeapon {
public:
    static constexpr HashCode kSecondMarker = 0x0e000011, kSecondModel = 0x02000010;

    // Removes the second model.
    ~XWeapon_WatchBotControlStick() override;
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    // The base set-up, then the second model (the player file looked up, not loaded);
    // false without its marker or model.
    bool SetUpWeapon(XItem* item, uint8_t slot) override;
    bool Unequip() override;
    void ForgetModels() override;

    KWItemAnimator* m_pSecondModel = nullptr;

private:
    void RemoveSecondModel();
};
