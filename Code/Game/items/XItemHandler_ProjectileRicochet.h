#pragma once
// XItemHandler_ProjectileRicochet: a shot that bounces off the world (half a bounce
// spent each time, with a ringing sound that fades and rises in pitch) and jumps from
// item to item (a whole bounce spent per item hit), toward the nearest target within 20
// units. Its frame replaces the base's whole.
#include "Code/Game/items/XItemHandler_Projectile.h"

class XItemHandler_ProjectileRicochet : public XItemHandler_Projectile {
public:
    static constexpr HashCode kBounceSound = 0x1AF00271;

    XItemHandler_ProjectileRicochet() = default;
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    bool Update() override;

    float m_Bounces = 3.0f;
    int32_t m_ImpactVolume = 100;
    float m_ImpactPitch = 1.0f;

private:
    // The bounce off the world's face along the physics' contact normal.
    void Bounce(XItemPhysics* physics);
    // The jump from the item just hit to the next target; false when the shot ended.
    bool JumpFrom(XItem* hit, XItemPhysics* physics);
};
