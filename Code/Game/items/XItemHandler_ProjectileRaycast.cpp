/*
 * Runs the usual projectile frame and then ends the shot when its ray-cast physics reports
 * arrival. The world contact hook is empty for this class, so arrival takes its place.
 */
#include "Code/Game/items/XItemHandler_ProjectileRaycast.h"

#include <new>

#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemPhysics_ProjectileRayCast.h"

const KWClassRecord XItemHandler_ProjectileRaycast::s_Class = {
    &XItemHandler_Projectile::s_Class, "XItemHandler_ProjectileRaycast",
    int32_t(sizeof(XItemHandler_ProjectileRaycast)), &XItemHandler_ProjectileRaycast::Create, nullptr};

void* XItemHandler_ProjectileRaycast::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_ProjectileRaycast));
    return mem ? new (mem) XItemHandler_ProjectileRaycast() : nullptr;
}

bool XItemHandler_ProjectileRaycast::Update()
{
    XItemHandler_Projectile::Update();
    XItem* item = GetItem();
    KWItemPhysics* physics = item ? item->m_pPhysics : nullptr;
    if (!physics) return false;
    if (!IsKindOf(physics, &XItemPhysics_ProjectileRayCast::s_Class)) return true;
    auto* shot = static_cast<XItemPhysics_ProjectileRayCast*>(physics);
    if (!shot->m_Arrived) return true;
    const KWVector d = NormaliseIfLonger4(shot->m_Velocity, 0.00001f);
    // Must come before Expire, which places the explosion at the item. A shot flying along x that
    // arrived at x 10 with radius 0.25 explodes at 9.75.
    item->SetPosition(item->m_Position + d * -shot->m_Shape.GetSphereRadius());
    Expire();
    return true;
}
