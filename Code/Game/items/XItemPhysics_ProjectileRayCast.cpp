/*
 * Flies a shot in a straight line and ends it where a ray says it stops. CastShot belongs at
 * launch: it either ends the shot on a close item or stores the map's impact point. Update then
 * tests each step against that point and against the items. Both ways of ending go through Arrive,
 * which sets m_Arrived and places the item on the point.
 */
#include "Code/Game/items/XItemPhysics_ProjectileRayCast.h"

#include <new>

#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/physics/KWCollisionList.h"
#include "Kordwell/world/KWItem.h"
#include "Kordwell/world/KWItemEnv.h"

const KWClassRecord XItemPhysics_ProjectileRayCast::s_Class = {
    &XItemPhysics_Projectile::s_Class, "XItemPhysics_ProjectileRayCast",
    int32_t(sizeof(XItemPhysics_ProjectileRayCast)), &XItemPhysics_ProjectileRayCast::Create, nullptr};

namespace {

// The shot's ray queries skip faces whose material word has bit 1.
constexpr uint32_t kShotExcludeMask = 2;

float DistanceSq(const KWVector& a, const KWVector& b)
{
    const KWVector d = a - b;
    return Dot3(d, d);
}

}  // namespace

XItemPhysics_ProjectileRayCast::XItemPhysics_ProjectileRayCast() { m_Flags |= PHYS_UNCLAMPED; }

void* XItemPhysics_ProjectileRayCast::Create()
{
    void* mem = MemAlloc(sizeof(XItemPhysics_ProjectileRayCast));
    return mem ? new (mem) XItemPhysics_ProjectileRayCast() : nullptr;
}

bool XItemPhysics_ProjectileRayCast::Prepare()
{
    // Set here as well as in the constructor, so that clearing the flags in between does not bring
    // the collision step back.
    m_Flags |= PHYS_UNCLAMPED;
    return true;
}

void XItemPhysics_ProjectileRayCast::Arrive(const KWVector& point)
{
    m_Arrived = 1;
    if (m_pOwner) m_pOwner->SetPosition(point);
}

bool XItemPhysics_ProjectileRayCast::Update()
{
    KWItem* owner = m_pOwner;
    if (!owner) return true;
    const float f = g_FrameRate.frameFactor;
    const KWVector d{m_Velocity.x * f / 60.0f, m_Velocity.y * f / 60.0f, m_Velocity.z * f / 60.0f, 0.0f};
    // Squared lengths are compared, which saves the roots. A step of 2 with the impact 1.5 away
    // gives 4 > 2.25, so the shot is placed on the point instead of beyond it.
    if (m_HasImpact && Dot3(d, d) > DistanceSq(m_ImpactPoint, owner->m_Position)) {
        Arrive(m_ImpactPoint);
        return true;
    }
    KWRayQuery query;
    // The ray covers exactly this frame's displacement, so a fast shot cannot jump over an item
    // between two positions.
    query.Init(owner->m_Position, d, 0, 0, 0, 0);
    if (KWItemEnv* env = KWItemEnv::GetInstance()) env->RayQueryItems(&query);
    if (query.IsHit()) {
        // The item's hit point replaces the map's, so m_ImpactPoint holds the place where the shot
        // really ended.
        m_ImpactPoint = query.GetHitPoint();
        Arrive(m_ImpactPoint);
        return true;
    }
    owner->SetPosition(owner->m_Position + d);
    const KWVector turn = m_TurnVelocity * f;
    owner->SetRotation(owner->m_Rotation + KWVector{turn.x, turn.y, turn.z, 0.0f});
    return true;
}

void XItemPhysics_ProjectileRayCast::CastShot(const KWVector& start, const KWVector& target)
{
    KWItemEnv* env = KWItemEnv::GetInstance();
    if (!env) return;
    const KWVector line = target - start;
    KWRayQuery query;
    query.Init(start, line, 0, 0, 0, kShotExcludeMask);
    env->RayQueryItems(&query);
    // The limit of 2.25 is squared, which means 1.5 units from the start.
    if (query.IsHit() && DistanceSq(query.GetHitPoint(), start) <= kNearItemSq) {
        // An item right in front of the muzzle: the shot ends at once, on the nearer of
        // that item and the map.
        env->RayQueryMap(&query, 0);
        m_ImpactPoint = query.GetHitPoint();
        Arrive(m_ImpactPoint);
        return;
    }
    // Otherwise the map decides where the flight ends; items on the way end it earlier
    // during the flight.
    query.Init(start, line, 0, 0, 0, kShotExcludeMask);
    // The query was started afresh, so a hit on a farther item from the first cast cannot pass for
    // the map's.
    env->RayQueryMap(&query, 0);
    // Without a map hit no impact point is recorded here, and the flight goes on until an item
    // stops it.
    if (query.IsHit()) {
        m_HasImpact = 1;
        m_ImpactPoint = query.GetHitPoint();
    }
}
