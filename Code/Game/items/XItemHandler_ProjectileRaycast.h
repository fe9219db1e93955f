#pragma once
// XItemHandler_ProjectileRaycast: the handler of ray-cast shots
// (XItemPhysics_ProjectileRayCast). Touching the world does not end it; once its physics
// has arrived at what stops the shot, the item is backed off the surface by its radius
// and expires there.
#include "Code/Game/items/XItemHandler_Projectile.h"

class XItemHandler_ProjectileRaycast : public XItemHandler_Projectile {
public:
    XItemHandler_ProjectileRaycast() = default;
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    // The base frame, then the arrival; false without physics.
    bool Update() override;
    void OnHitWorld() override {}
};
