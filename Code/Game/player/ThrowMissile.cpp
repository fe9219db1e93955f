/*
 * Makes a projectile at the thrower's marker and sends it on an arc at a point; the two public
 * functions differ only in entity id, handler class and hit-test flags. The order of steps in
 * Throw matters: the marker is found, the item made and launched, a short ray checked, and only
 * then is the physics aimed, from wherever the missile ended up.
 */
#include "Code/Game/player/ThrowMissile.h"

#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemPhysics_Projectile.h"
#include "Code/Game/player/ScrapShotLaunch.h"
#include "Code/Game/player/XItemHandler_ElectroBombMissile.h"
#include "Code/Game/player/XItemHandler_ScramblerMissile.h"
#include "Kordwell/physics/KWCollisionList.h"
#include "Kordwell/world/KWItemEnv.h"

#include <cmath>

namespace {

constexpr HashCode kThrowMarker = 0x1000000B;
constexpr HashCode kPrimaryExplosion = 0x0400004C;
constexpr float kLifetime = 5.0f, kRadius = 0.4f;
// The ray that keeps a missile from starting inside a wall before the thrower.
constexpr float kClearRay = 1.0f;

XItem* Throw(XItem* thrower, HashCode entity, const KWClassRecord* handlerClass, uint32_t hitTestFlags,
             uint32_t sequence, const KWVector& target, float clearance, float gravity)
{
    // The marker first: a missile made without it would only be deleted again.
    KWVector start{};
    if (!ScrapShot::Marker(thrower, kThrowMarker, start)) return nullptr;
    XItem* missile =
        XItemHandler_Projectile::Create(ScrapShot::kFile, entity, handlerClass, &XItemPhysics_Projectile::s_Class);
    if (!missile) return nullptr;
    auto* handler = static_cast<XItemHandler_Projectile*>(missile->m_pHandler);
    const float heading = thrower->m_Rotation.y;
    // Only the low 16 bits of the sequence reach the handler: 0x12345 arrives as 0x2345.
    handler->Launch(start, {0, 0, 0, 0}, 0.0f, {0, heading, 0, 0}, thrower, uint16_t(sequence), kLifetime, kRadius, 0,
                    kPrimaryExplosion, XItemHandler_Projectile::kNoExplosion, gravity, hitTestFlags, {0, 0, 0, 0});

    KWRayQuery ray;
    // The ray starts on the thrower's own axis, at the marker's height, so a wall standing between
    // the thrower and the marker is found even when the marker already lies beyond it.
    const KWVector from = {thrower->m_Position.x, start.y, thrower->m_Position.z, thrower->m_Position.w};
    ray.Init(from, KWVector{std::sin(heading), 0.0f, std::cos(heading), 0.0f} * kClearRay, 0, 0, 0, 2);
    ray.m_StopAtFirstHit = 1;
    if (KWItemEnv* env = KWItemEnv::GetInstance()) {
        env->RayQueryMap(&ray, 0);
        env->RayQueryItems(&ray);
    }
    // The arc has to be worked out from the missile's real start: after a hit that is the hit
    // point, and aiming from the marker would miss the target.
    KWVector aimFrom = start;
    if (ray.IsHit()) {
        aimFrom = ray.GetHitPoint();
        missile->SetPosition(aimFrom);
    }
    static_cast<XItemPhysics_Projectile*>(missile->m_pPhysics)->AimAt(aimFrom, target, clearance, 0.0f);
    return missile;
}

}  // namespace

XItem* ThrowScramblerMissile(XItem* thrower, uint32_t sequence, const KWVector& target, float clearance, float gravity)
{
    return Throw(thrower, 0x04000247, &XItemHandler_ScramblerMissile::s_Class, XItemHandler_ScramblerMissile::kThrownHits,
                 sequence, target, clearance, gravity);
}

XItem* ThrowElectroBomb(XItem* thrower, uint32_t sequence, const KWVector& target, float clearance, float gravity)
{
    return Throw(thrower, 0x04000248, &XItemHandler_ElectroBombMissile::s_Class, 0x400000u, sequence, target,
                 clearance, gravity);
}
