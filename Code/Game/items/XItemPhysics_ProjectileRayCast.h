#pragma once
// XItemPhysics_ProjectileRayCast: a shot decided by ray casts. CastShot looks along the
// line of fire once at launch and records where the map stops it; each frame the shot
// casts a ray over its step against the items and ends on the first hit, or on the
// recorded impact point once the step reaches it. The world's collision step skips it.
#include "Code/Game/items/XItemPhysics_Projectile.h"

class XItemPhysics_ProjectileRayCast : public XItemPhysics_Projectile {
public:
    // Squared distance within which an item hit at launch ends the shot at once.
    static constexpr float kNearItemSq = 2.25f;

    XItemPhysics_ProjectileRayCast();
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    // The ray-cast flight (no gravity).
    bool Update() override;
    // Keeps the shot out of the world's collision step.
    bool Prepare() override;
    // Where the shot from the start toward the target ends.
    void CastShot(const KWVector& start, const KWVector& target);

    KWVector m_ImpactPoint{0, 0, 0, 0};
    uint8_t m_HasImpact = 0;  // the map stops the shot at the impact point
    uint8_t m_Arrived = 0;    // the shot has reached what stops it

private:
    // The shot ends at the point: arrived, the item placed there.
    void Arrive(const KWVector& point);
};
