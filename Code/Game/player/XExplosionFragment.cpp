/*
 * Runs one piece thrown out by an explosion: it flies, bounces, fades, can hit things on its way
 * and can turn into a pickup or be drawn to the player. Launch places the item and arms the hit
 * test, and Update then drives the rest, handing contacts to OnContact. m_DropFlags carries the
 * state between the methods. Finish and Retire both end the fragment, but only Finish tries to
 * leave an uncollected pickup behind; once FLAG_FINISHED is set, Update does nothing.
 */
#include "Code/Game/player/XExplosionFragment.h"

#include "Code/Game/app/XExplosionTables.h"
#include "Code/Game/app/XInventoryItemTable.h"
#include "Code/Game/app/XInventoryTable.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemPhysics_PickupAttract.h"
#include "Code/Game/items/XItemPhysics_Projectile.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Kordwell/anim/KWItemAnimator_Script.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/core/KWMemory.h"
#include "Kordwell/core/KWTimer.h"

#include <algorithm>
#include <new>

namespace {

using Drop = XExplosionDropRow;
// At a frame factor of 1 a full fade takes 17 steps, because 16 x 0.06 is only 0.96.
constexpr float kFadeRate = 0.06f;
// Below this drop under its start a fragment has fallen off its ledge.
constexpr float kFallLimit = 2.0f;
constexpr int32_t kPickupDelayFrames = 30;
// Squared distance, so collection starts within about 0.63 units.
constexpr float kCollectRangeSq = 0.4f;
constexpr float kRestSpeedSq = 1.0f;
constexpr float kSpinStopSpeed = 0.4f;

bool IsScript(const KWItemAnimator* animator) { return IsKindOf(animator, &KWItemAnimator_Script::s_Class); }

}  // namespace

uint8_t XExplosionFragment::s_PhaseCounter = 0;

const KWClassRecord XExplosionFragment::s_Class = {&XItemHandler_Script::s_Class, "XExplosionFragment",
                                                   int32_t(sizeof(XExplosionFragment)), &XExplosionFragment::Create,
                                                   nullptr};

void* XExplosionFragment::Create()
{
    void* mem = MemAlloc(sizeof(XExplosionFragment));
    return mem ? new (mem) XExplosionFragment() : nullptr;
}

// Returns null once the pickup attraction has replaced the flight physics, which is how contact
// and damage handling stop for an attracted fragment.
XItemPhysics* XExplosionFragment::Flight() const
{
    const XItem* item = GetItem();
    KWItemPhysics* physics = item ? item->m_pPhysics : nullptr;
    if (!IsKindOf(physics, &XItemPhysics::s_Class) || IsKindOf(physics, &XItemPhysics_PickupAttract::s_Class))
        return nullptr;
    return static_cast<XItemPhysics*>(physics);
}

void XExplosionFragment::Launch(const KWVector& start, XItem* ignored, float radius, float gravity,
                                uint32_t hitTestFlags)
{
    XItem* item = GetItem();
    XItemPhysics* physics = Flight();
    if (!item || !physics) return;
    item->SetPosition(start);
    item->SetRotation({0, 0, 0, 0});
    physics->m_Velocity = {0, 0, 0, 0};
    physics->m_FallSpeed = 0.0f;
    physics->m_Gravity = gravity;
    physics->SetSphereShape(radius);
    m_HitTest.Begin(0, 0.0f, item, ignored, hitTestFlags);
    m_Sequence = XAttackHitTest::s_Sequence++;
    m_HitTest.m_Sequence = m_Sequence;
}

bool XExplosionFragment::Update()
{
    XItem* item = GetItem();
    if (!item || (m_DropFlags & Drop::FLAG_FINISHED)) return true;
    UpdateScript();
    m_Effects.Update();
    if (++m_Frames >= kMaxFrames) {
        Finish();
        return true;
    }
    // Fetched after the script step, since HandleEvent can delete the physics and an earlier
    // pointer would dangle.
    XItemPhysics* flight = Flight();
    if (flight && flight->m_ContactCount != 0) {
        OnContact();
        if (m_DropFlags & Drop::FLAG_FINISHED) return true;
    }
    // True on one frame in 30 for a given m_Phase below 30; the fall, crowding and pickup checks
    // below run only then.
    const bool onPhase = g_Timer.m_FrameCount % 30 == m_Phase;
    const bool pickup = (m_DropFlags & Drop::FLAG_PICKUP) != 0;
    if (onPhase) {
        if (item->m_Position.y < m_Start.y - kFallLimit) {
            // Starting at y 10, a fragment at y 7.9 ends here. Its pickup goes back to the start
            // point with the flag set, and is lost without it because Retire makes none.
            if (pickup && (m_DropFlags & Drop::FLAG_PICKUP_BELOW_START)) BecomePickup(m_Start);
            Retire();
            return true;
        }
        if (pickup && (m_DropFlags & Drop::FLAG_CROWDED)) {
            BecomePickup({item->m_Position.x, m_Start.y, item->m_Position.z, item->m_Position.w});
            Retire();
            return true;
        }
    }

    const float f = g_FrameRate.frameFactor;
    // Fragments that are not pickups begin to fade at their first counted bounce.
    if (!pickup && m_Bounces > 0) m_DropFlags |= Drop::FLAG_FADING_OUT;
    // FLAG_FADING_IN wins over FLAG_FADING_OUT, so a fragment told to fade in again climbs back to
    // 1 in the other branch.
    if ((m_DropFlags & Drop::FLAG_FADING_OUT) && !(m_DropFlags & Drop::FLAG_FADING_IN)) {
        const float fade = item->m_TargetFade - f * kFadeRate;
        item->SetFadeLevel(fade);
        if (fade <= 0.0f) {
            Finish();
            return true;
        }
    } else {
        item->SetFadeLevel(std::min(1.0f, item->m_TargetFade + f * kFadeRate));
    }

    if (m_DropFlags & Drop::FLAG_SPIN) item->SetRotation(item->m_Rotation + m_Spin * f);
    if ((m_DropFlags & Drop::FLAG_DAMAGE) && flight) {
        const KWVector v = flight->m_Velocity;
        // Vertical speed is split between v.y and m_FallSpeed, so both count toward the threshold
        // of 1.
        const float up = v.y + flight->m_FallSpeed;
        if (v.x * v.x + v.z * v.z + up * up > 1.0f) {
            m_HitTest.m_pHitItem = nullptr;
            m_HitTest.TestShapeAt(item->m_Position, flight->m_Shape);
            if (m_HitTest.m_pHitItem) {
                Finish();
                return true;
            }
        }
    }
    if (!onPhase || !pickup) return true;

    // The flag is set only when AttractPickup accepts, so a refusal is tried again on the
    // fragment's next phase frame.
    if (m_Frames > kPickupDelayFrames && !(m_DropFlags & Drop::FLAG_ATTRACTED) && g_PlayerHandler && PlayerTakes() &&
        g_PlayerHandler->AttractPickup(item, 0, 0, false))
        m_DropFlags |= Drop::FLAG_ATTRACTED;
    if ((m_DropFlags & Drop::FLAG_ATTRACTED) && !(m_DropFlags & Drop::FLAG_COLLECTED) &&
        IsKindOf(item->m_pPhysics, &XItemPhysics_PickupAttract::s_Class)) {
        const KWVector off = static_cast<XItemPhysics_PickupAttract*>(item->m_pPhysics)->GetOffsetToGoal();
        if (off.x * off.x + off.y * off.y + off.z * off.z < kCollectRangeSq) {
            if (XInventoryTable* table = g_PlayerHandler ? g_PlayerHandler->GetInventoryTable(m_Pickup) : nullptr) {
                if (IsCollectionPickup(m_Pickup))
                    table->AddPiece(m_Pickup, m_Value);
                else
                    table->Add(m_Pickup, m_Value);
            }
            Collect();
        }
    }
    return true;
}

bool XExplosionFragment::PlayerTakes() const
{
    if (IsCollectionPickup(m_Pickup)) return true;
    XInventoryTable* table = g_PlayerHandler ? g_PlayerHandler->GetInventoryTable(m_Pickup) : nullptr;
    const int32_t answer = table ? table->CanAdd(m_Pickup, m_Value) : 0;
    return answer == 1 || answer == 4;
}

void XExplosionFragment::OnContact()
{
    XItem* item = GetItem();
    XItemPhysics* flight = Flight();
    if (!item || !flight) return;
    const KWVector n = flight->m_ContactNormal;
    bool bounced = false;
    if ((m_DropFlags & Drop::FLAG_BOUNCE) && (n.x != 0.0f || n.y != 0.0f || n.z != 0.0f)) {
        const float bounce = flight->m_Reserved[2];
        KWVector v = flight->m_Velocity;
        // Example with v.y 0, fall speed -10, bounce 0.5 and an upward normal: v.y becomes -7,
        // then -3.5; the reflection turns it into 3.5, which is stored as the new m_FallSpeed.
        v.y += 0.7f * flight->m_FallSpeed;
        v = v * bounce;
        m_Spin = m_Spin * bounce;
        const float along = v.x * n.x + v.y * n.y + v.z * n.z;
        v = v - n * (2.0f * along);
        flight->m_FallSpeed = std::max(v.y, 0.0f);
        if (v.y < kSpinStopSpeed) m_Spin = {0, 0, 0, 0};
        // The vertical part now lives in m_FallSpeed, so leaving it here would count it twice.
        v.y = 0.0f;
        const float speedSq = v.x * v.x + flight->m_FallSpeed * flight->m_FallSpeed + v.z * v.z;
        if (speedSq < kRestSpeedSq) {
            v = {0, 0, 0, 0};
            flight->m_FallSpeed = 0.0f;
        } else {
            bounced = true;
        }
        flight->m_Velocity = v;
        ++m_Bounces;
    }
    // A bounce, an attraction or contact without ground keeps the fragment alive; it comes to rest
    // only on ground, when the rebound is below speed 1 or no bounce was worked out.
    if ((m_DropFlags & Drop::FLAG_ATTRACTED) || bounced || !(flight->m_Flags2 & XItemPhysics::CONTACT_GROUND)) return;
    if ((m_DropFlags & Drop::FLAG_PICKUP) && !(m_DropFlags & Drop::FLAG_COLLECTED)) BecomePickup(RestingPoint());
    Retire();
}

void XExplosionFragment::Finish()
{
    if (m_DropFlags & Drop::FLAG_FINISHED) return;
    if ((m_DropFlags & Drop::FLAG_PICKUP) && !(m_DropFlags & Drop::FLAG_COLLECTED)) BecomePickup(RestingPoint());
    Retire();
}

// No pickup is made here, so callers that want one must call BecomePickup first. The item is only
// killed, and the flag stops Update from touching it again.
void XExplosionFragment::Retire()
{
    if (XItem* item = GetItem()) item->Kill();
    m_Effects.RemoveAll(true);
    m_DropFlags |= Drop::FLAG_FINISHED;
}

KWVector XExplosionFragment::RestingPoint()
{
    XItem* item = GetItem();
    const XItemPhysics* flight = Flight();
    if (!flight) return item ? item->m_Position : KWVector{0, 0, 0, 0};
    KWVector at = (flight->m_Flags2 & XItemPhysics::CONTACT_GROUND) ? flight->m_ContactPoint : item->m_Position;
    // A spinning piece that keeps its whole rotation as a pickup rests on its lowest point,
    // not on its sphere.
    KWBox bounds{};
    if ((m_DropFlags & Drop::FLAG_SPIN) && (m_DropFlags & Drop::FLAG_FULL_ROTATION) &&
        item->GetBounds(&bounds, 0)) {
        // With the position at y 5 and the lowest point at 4.7, the pickup is raised by 0.3.
        at.y += item->m_Position.y - bounds.m_Min.y;
        return at;
    }
    at.y += flight->m_Shape.GetSphereRadius();
    return at;
}

bool XExplosionFragment::BecomePickup(const KWVector& at)
{
    XItem* item = GetItem();
    if (!item) return false;
    // Without FLAG_FULL_ROTATION only the turn about y survives, so the pickup stands upright.
    const KWVector rotation = (m_DropFlags & Drop::FLAG_FULL_ROTATION) ? item->m_Rotation
                                                                        : KWVector{0, item->m_Rotation.y, 0, 0};
    XItem* pickup = SpawnPickup(at, rotation, m_Pickup, m_Value, -1, int32_t(item->m_GeoRef.m_Code));
    if (!pickup) return false;
    KWItemAnimator* own = item->GetFirstAnimator();
    KWItemAnimator* its = pickup->GetFirstAnimator();
    if (!its) {
        // A pickup without an animator is removed again, so a false result leaves no item behind.
        pickup->Kill();
        return false;
    }
    // Copying the script time lets the pickup carry on from the same point of the animation.
    if (IsScript(own) && IsScript(its)) its->SetTime(own->GetTime());
    return true;
}

void XExplosionFragment::Collect()
{
    // Set before anything else so that a later Finish does not leave a pickup for a piece already
    // taken.
    m_DropFlags |= Drop::FLAG_COLLECTED;
    XItem* item = GetItem();
    if (!item) return;
    if (!IsScript(item->GetFirstAnimator())) {
        item->Kill();
        SpawnModelItemHere(kCollectBurst, item->m_GeoRef.m_pFile);
    } else {
        // The collect animation starts at the first label after frame 0.
        SeekToLabel(m_Labels.FindNextIndex(0));
    }
}

int XExplosionFragment::HandleEvent(const uint8_t* record, uintptr_t value, KWTrigger* trigger)
{
    const XItemHandlerEvent e(record);
    if (e.Id() == kEventFadeIn && e.Arg(0) == 11) {
        // A waiting script holds until the fragment fades out; then it fades in again.
        if (!(m_DropFlags & Drop::FLAG_FADING_OUT)) return 1;
        m_DropFlags |= Drop::FLAG_FADING_IN;
        return 0;
    }
    if (e.Id() == kEventDropFlight) {
        XItem* item = GetItem();
        if (e.Arg(0) == 0 && item && item->m_pPhysics &&
            !IsKindOf(item->m_pPhysics, &XItemPhysics_PickupAttract::s_Class)) {
            KWItemPhysics* physics = item->m_pPhysics;
            // Detached first so the item never points at freed physics; the attracting kind is
            // kept because collection depends on it.
            item->SetPhysics(nullptr);
            delete physics;
        }
        return 0;
    }
    return XItemHandler_Script::HandleEvent(record, value, trigger);
}
