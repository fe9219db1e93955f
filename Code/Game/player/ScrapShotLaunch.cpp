/*
 * Holds the steps that the scrap-gun style shots have in common. A caller finds the muzzle and
 * direction with Line, or with Marker and ToTarget, then calls Create and finally Launch. Finding
 * the markers first matters, because a created item is already an item to be launched or disposed
 * of.
 */
#include "Code/Game/player/ScrapShotLaunch.h"

#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemPhysics_Projectile.h"
#include "Code/Game/items/XItemPhysics_ProjectileRayCast.h"
#include "Kordwell/math/KWLocatorRecord.h"

#include <cmath>

namespace ScrapShot {

XItem* Create(HashCode entity, const KWClassRecord* handlerClass, bool rayCast)
{
    return XItemHandler_Projectile::Create(
        kFile, entity, handlerClass,
        rayCast ? &XItemPhysics_ProjectileRayCast::s_Class : &XItemPhysics_Projectile::s_Class);
}

void Launch(XItem* shot, const XItem* owner, const KWVector& start, const KWVector& direction, float speed,
            float lifetime, float radius, uint32_t hitTestFlags, uint16_t sequence)
{
    // The cast is unchecked: the shot must come from Create with a handler class derived from
    // XItemHandler_Projectile.
    auto* handler = static_cast<XItemHandler_Projectile*>(shot->m_pHandler);
    // The owner supplies just the yaw; the shooter is the player item even when a vehicle or
    // turret is the owner. Gravity is 0, so these shots don't drop.
    handler->Launch(start, direction, speed, {0, owner->m_Rotation.y, 0, 0}, g_PlayerItem, sequence, lifetime,
                    radius, XItemHandler_Projectile::PROJ_END_EXPLODES, kPrimaryExplosion, kEndExplosion, 0.0f,
                    hitTestFlags, {0, 0, 0.2617994f, 0});
    handler->m_Effects.CreateEffect(kTrail, kFile);
}

KWVector ToTarget(const KWVector& start, const XItem* target)
{
    const KWVector aim = target->m_Position + KWVector{0, 0.5f, 0, 0};
    return NormaliseIfLonger4(aim - start, 0.00001f);
}

bool Marker(XItem* owner, HashCode marker, KWVector& out)
{
    KWLocatorRecord record{};
    // A null owner counts as a missing marker, and the output is then left as it was.
    if (!owner || owner->GetLocator(marker, &record, 0, nullptr) == 0) return false;
    out = record.m_Position;
    return true;
}

bool Line(XItem* owner, const XItem* target, bool carried, KWVector& start, KWVector& direction)
{
    // Success here also proves the owner non-null for the heading below.
    if (!Marker(owner, kMuzzle, start)) return false;
    if (target) {
        direction = ToTarget(start, target);
    } else if (!carried) {
        const float heading = owner->m_Rotation.y;
        direction = {std::sin(heading), 0.0f, std::cos(heading), 0.0f};
    } else {
        KWVector barrel{};
        // On this failure the start has already been written, so callers must go by the result and
        // not by the outputs.
        if (!Marker(owner, kBarrel, barrel)) return false;
        direction = NormaliseIfLonger4(barrel - start, 0.00001f);
    }
    return true;
}

}  // namespace ScrapShot
