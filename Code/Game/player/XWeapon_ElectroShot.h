#pragma once
// XWeapon_ElectroShot: the electro shot. A press starts a burst of up to 5 energy units
// that fires on its own, spending 0.16666667 a frame beside the 0.16666667 of holding;
// letting go early charges twice the rest of the burst at once. The beam is an
// electricity arc whose segment hits every hittable item it touches.
#include "Code/Game/player/XWeapon_Magnet.h"

class XWeapon_ElectroShot : public XWeapon_Magnet {
public:
    static constexpr float kBurstMax = 5.0f, kEnergyStep = 0.16666667f;

    // Charges a remaining burst.
    ~XWeapon_ElectroShot() override;
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    void FireTick() override;
    void AttachBeam() override;
    void ApplyBeamHit() override;

    float m_BurstTimer = 0.0f;  // energy units

private:
    // The player's energy drops by twice the rest of the burst (unless locked); the
    // burst ends.
    void ChargeBurst();
};
