#pragma once
// XWeapon_Magnet: the magnet beam. While the fire control is held and the player has
// gadget energy it spends 0.13333334 a frame (not scaled by the frame rate), finds a
// target in front of the owner, draws a magnetic arc to it and hands its hit test over
// to it; a pickup in the cone is offered to the player's pull instead.
#include "Code/Game/items/XAttackHitTest.h"
#include "Code/Game/player/XWeapon.h"
#include "Kordwell/math/KWVector.h"

class XItemHandler_Player;

class XWeapon_Magnet : public XWeapon {
public:
    static constexpr float kBeamRange = 15.0f, kBeamHalfAngle = 0.7853982f;
    static constexpr float kEnergyPerFrame = 0.13333334f;
    // The start marker of the beam, the carried variant's aim markers, the aim marker of
    // a target.
    static constexpr HashCode kBeamStart = 0x10000011, kCarrierAimFrom = 0x10000017, kCarrierAimTo = 0x10000018,
                              kTargetAim = 0x10000027;

    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    bool Update() override;
    void FireTick() override;
    void AimBeam(int list) override;
    // The arc item of the beam (the watch-bot file's item with the arc class).
    virtual void AttachBeam();
    // Hands the hit test over to the target.
    virtual void ApplyBeamHit();

    // The best item of the game item list in the owner's cone: the nearest; a pickup is
    // replaced by any other candidate however far. Null when none.
    XItem* FindBeamTarget(int list, float range, float minimum, float halfAngle) const;
    // Stores the ends and passes them to the beam item's arc.
    void SetBeamEnds(const KWVector& start, const KWVector& end, bool firstFrame);

    XAttackHitTest m_HitTest;
    XItem* m_pTarget = nullptr;
    KWVector m_BeamStart = {0, 0, 0, 0};
    KWVector m_BeamEnd = {0, 0, 0, 0};

protected:
    // Creates the arc item of the class, or nothing without the watch-bot file.
    void AttachArc(const KWClassRecord* arcClass, const char* requester);
    // The developer health lock stops the drain.
    static bool EnergyLocked();
    // The owner item's handler as a player (the player, or a carrier's), or null.
    XItemHandler_Player* OwnerPlayer() const;
};
