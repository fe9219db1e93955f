/*
 * Keeps a shot alive through several impacts by spending from one shared allowance, m_Bounces.
 * Each frame handles a world contact first, through Bounce, and otherwise tests for an item,
 * through JumpFrom. Both keep the speed and change the direction, and both call Expire when the
 * allowance runs out.
 */
#include "Code/Game/items/XItemHandler_ProjectileRicochet.h"

#include <new>

#include "Code/Game/app/XGameSound.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemPhysics.h"

const KWClassRecord XItemHandler_ProjectileRicochet::s_Class = {
    &XItemHandler_Projectile::s_Class, "XItemHandler_ProjectileRicochet",
    int32_t(sizeof(XItemHandler_ProjectileRicochet)), &XItemHandler_ProjectileRicochet::Create, nullptr};

namespace {

// Squared reach of the jump to the next target.
constexpr float kJumpRangeSq = 400.0f;

}  // namespace

void* XItemHandler_ProjectileRicochet::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_ProjectileRicochet));
    return mem ? new (mem) XItemHandler_ProjectileRicochet() : nullptr;
}

void XItemHandler_ProjectileRicochet::Bounce(XItemPhysics* physics)
{
    XItem* item = GetItem();
    const KWVector v = physics->m_Velocity;
    const float speed = Length3(v);
    const KWVector& n = physics->m_ContactNormal;
    const float dot = Dot3(n, v);
    // A positive product means the shot is already moving away from the face, so there is nothing
    // to reflect and it ends.
    if (dot > 0.0f) {
        Expire();
        return;
    }
    // Mirrors the velocity in the face: with normal (0, 1, 0), (3, -4, 0) has product -4 and
    // becomes (3, 4, 0), still at speed 5.
    const KWVector reflected = Direction3(v - n * (2.0f * dot));
    physics->m_Velocity = reflected * speed;
    // Moves the shot 0.4 units along its new course, away from the face it struck.
    item->SetPosition(item->m_Position + reflected * 0.4f);
    // From 3.0, with no items hit, the sixth contact brings this to 0 and ends the shot.
    m_Bounces -= 0.5f;
    if (m_Bounces > 0.0f) {
        PlaySoundAt(item->m_Position, kBounceSound, m_ImpactVolume, nullptr, int32_t(m_ImpactPitch));
        m_ImpactVolume -= 31;
        m_ImpactPitch += 1400.0f;
    } else {
        Expire();
    }
}

bool XItemHandler_ProjectileRicochet::JumpFrom(XItem* hit, XItemPhysics* physics)
{
    XItem* item = GetItem();
    const float speed = Length3(physics->m_Velocity);
    m_Bounces -= 1.0f;
    // From 3.0, with no world bounces, two hits lead to a jump and the third ends the shot.
    if (!(m_Bounces > 0.0f)) {
        Expire();
        return false;
    }
    // The item just hit is skipped, or it would be the nearest again. NPCs and fish are not spared
    // here.
    if (const XItem* target = NearestTarget(item->m_Position, kJumpRangeSq, hit, false)) {
        physics->m_Velocity = Direction3(target->m_Position + KWVector{0, 0.5f, 0, 0} - item->m_Position) * speed;
    } else {
        // No target: the shot turns aside, its x and z swapped.
        const KWVector u = Direction3(physics->m_Velocity);
        physics->m_Velocity = KWVector{u.z, u.y, u.x, 0.0f} * speed;
    }
    return true;
}

bool XItemHandler_ProjectileRicochet::Update()
{
    XItem* item = GetItem();
    XItemPhysics* physics = GetPhysics();
    if (!item || !physics) return true;
    // A contact takes up the whole frame: no item is tested and the lifetime is not counted down.
    if (physics->m_ContactCount > 0) {
        Bounce(physics);
        return true;
    }
    // Must be read before TestHit, which clears it. Comparing the two makes an item that the shot
    // is still touching count once, not every frame.
    const XItem* previous = m_HitTest.m_pHitItem;
    XItem* hit = TestHit();
    if (!hit || hit == previous) {
        // Nothing new was hit: a fresh attack lets items be hit again later.
        m_HitTest.m_Sequence = XAttackHitTest::s_Sequence++;
    } else if (!JumpFrom(hit, physics)) {
        return true;
    }
    if (m_ProjectileFlags & PROJ_RELIGHT) UpdateLighting(0, true);
    CountDownLifetime();
    return true;
}
