#include "Code/Game/player/ScrapShotLaunch.h"

#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemPhysics_Projectile.h"
#include "Code/Game/items/XItemPhysics_ProjectileRayCast.h"
#include "Kordwell/math/KWLocatorRecord.h"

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
    auto* handler = static_cast<XItemHandler_Projectile*>(shot->m_pHandler);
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
    if (!owner || owner->GetLocator(marker, &record, 0, nullptr) == 0) return false;
    out = record.m_Position;
    return true;
}

}  // namespace ScrapShot
