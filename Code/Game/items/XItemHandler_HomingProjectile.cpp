/*
 * Steers a projectile in flight. Each update runs the base projectile first, then waits out the
 * delay, then turns the item toward its target by a limited angle and rewrites the physics
 * velocity from the new heading. Launch supplies the speed and SetTarget everything else, so both
 * are needed before steering can work.
 */
#include "Code/Game/items/XItemHandler_HomingProjectile.h"

#include <cmath>
#include <new>

#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/math/KWAngle.h"

const KWClassRecord XItemHandler_HomingProjectile::s_Class = {
    &XItemHandler_Projectile::s_Class, "XItemHandler_HomingProjectile", int32_t(sizeof(XItemHandler_HomingProjectile)),
    &XItemHandler_HomingProjectile::Create, nullptr};

void* XItemHandler_HomingProjectile::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_HomingProjectile));
    return mem ? new (mem) XItemHandler_HomingProjectile() : nullptr;
}

void XItemHandler_HomingProjectile::Launch(const KWVector& start, const KWVector& direction, float speed,
                                           const KWVector& rotation, XItem* shooter, uint16_t sequence,
                                           float lifetime, float radius, uint8_t flags, HashCode primaryExplosion,
                                           HashCode endExplosion, float gravity, uint32_t hitTestFlags,
                                           const KWVector& spin)
{
    XItemHandler_Projectile::Launch(start, direction, speed, rotation, shooter, sequence, lifetime, radius, flags,
                                    primaryExplosion, endExplosion, gravity, hitTestFlags, spin);
    m_Speed = speed;
}

void XItemHandler_HomingProjectile::SetTarget(XItem* target, float turnRate, float delay, float aimHeight)
{
    m_pTarget = target;
    m_TurnRate = turnRate;
    m_Delay = delay;
    m_AimHeight = aimHeight;
}

bool XItemHandler_HomingProjectile::Update()
{
    XItemHandler_Projectile::Update();
    const float f = g_FrameRate.frameFactor;
    // The delay is in seconds: 0.5 lasts about 30 updates at a frame factor of 1. The small
    // threshold treats a rounding remainder as finished.
    if (m_Delay > 0.001f) {
        m_Delay -= f / 60.0f;
        return true;
    }
    XItem* item = GetItem();
    XItemPhysics* physics = GetPhysics();
    // The stored pointer may outlive its item, so it is checked again on each update before use.
    const XItem* target = m_pTarget ? g_GameItemEnv.ValidateItem(m_pTarget) : nullptr;
    if (!item || !physics || !target) return true;

    KWVector d = target->m_Position - item->m_Position;
    d.y += m_AimHeight;
    // Turns radians per second into radians for this update: a rate of 3 at a frame factor of 1
    // gives 0.05.
    const float largest = m_TurnRate / (60.0f / f);
    const auto turn = [largest](float from, float to) {
        return from + std::fmax(-largest, std::fmin(largest, AngleDelta(from, to)));
    };
    const KWVector& r = item->m_Rotation;
    const float yaw = turn(r.y, std::atan2(d.x, d.z));
    // The arctangent measures from straight up, so a level target gives 0 after the subtraction
    // and one directly overhead gives -1.57. Negative pitch therefore points up, which is why the
    // sine is negated below.
    const float pitch = turn(r.x, std::atan2(std::sqrt(d.x * d.x + d.z * d.z), d.y) - 1.5707964f);
    const KWVector direction{std::sin(yaw), -std::sin(pitch), std::cos(yaw), d.w};
    // The horizontal part alone already has length 1, so without normalising, a climbing or diving
    // shot would fly faster than m_Speed.
    physics->m_Velocity = NormaliseIfLonger4(direction, 0.00001f) * m_Speed;
    item->SetRotation({pitch, yaw, r.z, r.w});
    return true;
}
