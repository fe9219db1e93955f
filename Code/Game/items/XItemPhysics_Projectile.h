#pragma once
// XItemPhysics_Projectile: the flight of a projectile. Its velocity, turn and fall speed
// persist from frame to frame (gravity only bends the flight; there is no ground
// handling), the world's collision step stops it at what it touches, and the item it
// touched is kept as the hit item. AimAt sets a ballistic arc onto a target.
#include "Code/Game/items/XItemPhysics.h"

class XItemPhysics_Projectile : public XItemPhysics {
public:
    XItemPhysics_Projectile() = default;
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    // The flight: gravity into the fall speed, then the velocity and fall speed moved
    // and the turn velocity turned, all kept.
    bool Update() override;
    void OnItemContact(KWItem* item, KWContact* contact) override
    {
        (void)contact;
        m_pHitItem = item;
    }

    // The velocity and fall speed that carry the projectile from the start to the
    // target, the top of the arc at least `clearance` above the target, the target moved
    // at random within (spread + 1) units first when spread > 0.001. Answers the
    // horizontal speed by which the (unit) horizontal velocity was scaled; a straight
    // shot (no gravity, or no arc that reaches the target) gets the unit direction to
    // the target and answers 1.0.
    float AimAt(const KWVector& start, const KWVector& target, float clearance, float spread);

    KWItem* m_pHitItem = nullptr;

private:
    // The unit direction from the start to the target (four components) as the
    // velocity; 1.0.
    float AimStraight(const KWVector& start, const KWVector& target);
};
