/*
 * Steers flying scrap toward a target and then leaves hits, contacts and lifetime to the base
 * frame. After a short delay, Update calls Search whenever there is no lock; Search stores an aim
 * point and sets the lock only if the way there is clear. While locked, the velocity is turned
 * toward that point without changing its speed.
 */
#include "Code/Game/items/XItemHandler_ProjectileHomingScrap.h"

#include <new>

#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/physics/KWCollisionList.h"
#include "Kordwell/world/KWItemEnv.h"

const KWClassRecord XItemHandler_ProjectileHomingScrap::s_Class = {
    &XItemHandler_Projectile::s_Class, "XItemHandler_ProjectileHomingScrap",
    int32_t(sizeof(XItemHandler_ProjectileHomingScrap)), &XItemHandler_ProjectileHomingScrap::Create, nullptr};

namespace {

constexpr float kSearchDelay = 0.15f;  // seconds after launch
constexpr float kSearchRangeSq = 100.0f;
constexpr uint8_t kLockFrames = 10;    // a lock lasts one frame more than this

}  // namespace

void* XItemHandler_ProjectileHomingScrap::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_ProjectileHomingScrap));
    return mem ? new (mem) XItemHandler_ProjectileHomingScrap() : nullptr;
}

void XItemHandler_ProjectileHomingScrap::Search()
{
    const XItem* item = GetItem();
    if (!item) return;
    const XItem* nearest = NearestTarget(item->m_Position, kSearchRangeSq, nullptr, true);
    if (!nearest) return;
    // Aims half a unit above the target's position.
    const KWVector aim = nearest->m_Position + KWVector{0, 0.5f, 0, 0};
    KWItemEnv* env = KWItemEnv::GetInstance();
    if (!env) return;
    // Line of sight (faces of material bit 1 let it through): the map first, then the
    // items.
    KWRayQuery ray;
    ray.Init(item->m_Position, aim - item->m_Position, 0, 0, 0, 2);
    ray.m_StopAtFirstHit = 1;
    env->RayQueryMap(&ray, 0);
    // A blocked view leaves the lock unset, so the search is repeated next frame. Only the nearest
    // target is tried; a visible one farther off is not considered meanwhile.
    if (ray.IsHit()) return;
    env->RayQueryItems(&ray);
    if (ray.IsHit()) return;
    // The point is a copy: a target that moves is not followed until the next search.
    m_AimPoint = aim;
    m_Locked = true;
}

bool XItemHandler_ProjectileHomingScrap::Update()
{
    m_SearchClock += g_FrameRate.frameFactor / 60.0f;
    if (m_SearchClock > kSearchDelay) {
        // Frames are counted only while locked. Expiry clears the lock before the search below, so
        // a new lock can steer in the same frame.
        if (m_Locked && ++m_LockFrames > kLockFrames) {
            m_LockFrames = 0;
            m_Locked = false;
        }
        if (!m_Locked) Search();
        XItem* item = GetItem();
        XItemPhysics* physics = GetPhysics();
        if (m_Locked && item && physics) {
            const float speed = Length3(physics->m_Velocity);
            const KWVector a = Direction3(m_AimPoint - item->m_Position);
            const KWVector v = Direction3(physics->m_Velocity);
            // Halfway between the two unit directions, then scaled back to the old speed: flying
            // along x with the aim along z gives (0.5, 0, 0.5), which becomes about (0.707, 0,
            // 0.707), a turn of 45 degrees.
            physics->m_Velocity = Direction3(v + (a - v) * 0.5f) * speed;
        }
    }
    return XItemHandler_Projectile::Update();
}
