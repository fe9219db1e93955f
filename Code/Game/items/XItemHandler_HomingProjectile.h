#pragma once
// XItemHandler_HomingProjectile: a projectile that steers toward a target item after a
// delay, turning its yaw and pitch by at most its turn rate and flying at its launch
// speed. A target that has left the world is ignored (the shot flies straight on).
#include "Code/Game/items/XItemHandler_Projectile.h"

class XItemHandler_HomingProjectile : public XItemHandler_Projectile {
public:
    XItemHandler_HomingProjectile() = default;
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    // The base launch; the speed is kept for the steering.
    void Launch(const KWVector& start, const KWVector& direction, float speed, const KWVector& rotation,
                XItem* shooter, uint16_t sequence, float lifetime, float radius, uint8_t flags,
                HashCode primaryExplosion, HashCode endExplosion, float gravity, uint32_t hitTestFlags,
                const KWVector& spin) override;
    // The base frame, then the steering.
    bool Update() override;
    // The target, the turn rate (radians per second), the delay before steering starts
    // (seconds) and the height added to the target's.
    void SetTarget(XItem* target, float turnRate, float delay, float aimHeight);

    XItem* m_pTarget = nullptr;
    float m_Speed = 0.0f;
    float m_TurnRate = 0.0f;
    float m_Delay = 0.0f;
    float m_AimHeight = 0.0f;
};
