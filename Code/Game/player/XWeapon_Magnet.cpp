/*
 * Runs a continuous beam weapon. Update calls FireTick, which with a player present either spends
 * energy and aims, or drops the target and the beam. AimBeam keeps or finds m_pTarget, makes sure
 * an arc item exists, works out where the beam ends, then calls SetBeamEnds and ApplyBeamHit.
 * AttachBeam and ApplyBeamHit are virtual, so a derived weapon can reuse the aiming with its own
 * arc and hit. m_pTarget and m_pBeamItem outlive a frame, so AimBeam validates both before using
 * them again.
 */
#include "Code/Game/player/XWeapon_Magnet.h"

#include "Code/Game/app/XGameApp.h"
#include "Code/Game/ai/XItemHandler_AI_Character.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemHandler_Pickup.h"
#include "Code/Game/player/XItemHandler_MagneticArc.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Code/Game/player/XWeaponSlotTable.h"
#include "Kordwell/math/KWAngle.h"
#include "Kordwell/math/KWLocatorRecord.h"
#include "Kordwell/physics/KWCollisionList.h"
#include "Kordwell/world/KWItemEnv.h"

#include <cmath>
#include <new>

namespace {

constexpr uint8_t kKindNpc = 11, kKindFish = 12, kKindPickup = 44, kKindPickupB = 46;
constexpr float kPullRange = 50.0f;
constexpr float kAimPitchLimit = 0.5235988f, kAimHeightLimit = 2.0f;
constexpr float kBehindStart = 0.5f;
// Directions shorter than this stay zero instead of being normalised.
constexpr float kMinLength = 0.00001f;
constexpr uint16_t kMagnetSequence = 998;
constexpr uint32_t kMagnetHitFlag = 0x4000;

bool IsPickup(const XItem* item) { return item->GetKind() == kKindPickup || item->GetKind() == kKindPickupB; }

KWVector Normalised(const KWVector& v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // Written as a negated comparison so that a NaN length also gives the zero vector.
    if (!(length > kMinLength)) return {0, 0, 0, 0};
    return {v.x / length, v.y / length, v.z / length, 0.0f};
}

KWVector Scaled(const KWVector& v, float s) { return {v.x * s, v.y * s, v.z * s, 0.0f}; }

// Negative when the direction points up: one unit up for one unit along gives about -0.785.
float PitchOf(const KWVector& d) { return -std::atan2(d.y, std::sqrt(d.x * d.x + d.z * d.z)); }

// A ray from half a unit behind the start (along the direction) over the delta, against
// the map and then the items; true when something was hit.
bool CastBeamRay(const KWVector& start, const KWVector& direction, const KWVector& delta, KWRayQuery* ray)
{
    // Starting early also catches a surface up to half a unit behind the start. The delta grows by
    // the same amount, so the far end stays put: from x = 10 along +x over 15 units, the ray runs
    // from 9.5 over 15.5 and still ends at 25.
    const KWVector from = start - Scaled(direction, kBehindStart);
    ray->Init(from, delta + Scaled(direction, kBehindStart), 0, 0, 0, 2);
    if (KWItemEnv* env = KWItemEnv::GetInstance()) {
        env->RayQueryMap(ray, 0);
        env->RayQueryItems(ray);
    }
    return ray->IsHit();
}

}  // namespace

const KWClassRecord XWeapon_Magnet::s_Class = {&XWeapon::s_Class, "XWeapon_Magnet", int32_t(sizeof(XWeapon_Magnet)),
                                               &XWeapon_Magnet::Create, nullptr};

void* XWeapon_Magnet::Create()
{
    void* mem = MemAlloc(sizeof(XWeapon_Magnet));
    return mem ? new (mem) XWeapon_Magnet() : nullptr;
}

bool XWeapon_Magnet::EnergyLocked()
{
    XGameApp* app = XGameApp::Get();
    const uint8_t* lock = app ? app->GetDeveloperToggle(XGameApp::kToggleHealthLock) : nullptr;
    return lock && *lock;
}

XItemHandler_Player* XWeapon_Magnet::OwnerPlayer() const
{
    KWItemHandler* h = m_pOwner ? m_pOwner->m_pHandler : nullptr;
    return IsKindOf(h, &XItemHandler_Player::s_Class) ? static_cast<XItemHandler_Player*>(h) : nullptr;
}

bool XWeapon_Magnet::Update()
{
    FireTick();
    return true;
}

void XWeapon_Magnet::FireTick()
{
    XItemHandler_Player* player = g_PlayerHandler;
    if (!g_PlayerItem || !player) return;
    // Cleared on each tick and set again by AimBeam while firing, so the item does not stay
    // recorded once the beam stops.
    if (XItemHandler_Player* owner = OwnerPlayer()) owner->m_pWeaponHeldItem = nullptr;
    const bool held = (m_InputBits & INPUT_HELD) != 0;
    if (held && player->m_Energy > 0.0f) {
        if (!EnergyLocked()) player->SetEnergy(player->m_Energy - kEnergyPerFrame);
        AimBeam(10);
        SetHeldModelState(POSE_FIRING);
        return;
    }
    m_pTarget = nullptr;
    KillBeam();
    SetHeldModelState(held ? POSE_EMPTY : POSE_IDLE);
}

// Walks one game list and keeps a running best. The angle is taken in the ground plane around the
// owner's heading, so a half angle of 0.785 allows 45 degrees to each side whatever the height,
// while the distance does include height. Distances are compared squared: a range of 15 admits up
// to 225.
XItem* XWeapon_Magnet::FindBeamTarget(int list, float range, float minimum, float halfAngle) const
{
    KWList* head = g_GameItemEnv.GetGameList(list);
    if (!m_pOwner || !head) return nullptr;
    const KWVector at = m_pOwner->m_Position;
    const float heading = m_pOwner->m_Rotation.y;
    const float minimumSq = minimum * minimum, rangeSq = range * range;
    XItem* best = nullptr;
    float bestSq = 1.0e8f;
    for (KWListNode* node = head->m_pFirst; node; node = node->m_pNext) {
        XItem* item = XItem::FromGameNode(node);
        // A hidden item (placement flag bit 0 clear) is never a beam target.
        if (!item || !(item->m_Flags & KWPlacementItem::FLAG_VISIBLE)) continue;
        const uint8_t kind = item->GetKind();
        if (kind == kKindNpc || kind == kKindFish) continue;
        const KWItemHandler* h = item->m_pHandler;
        if (IsKindOf(h, &XItemHandler_AI_Character::s_Class) &&
            !static_cast<const XItemHandler_AI_Character*>(h)->m_Targetable)
            continue;
        const KWVector d = item->m_Position - at;
        if (std::fabs(AngleDelta(heading, std::atan2(d.x, d.z))) > halfAngle) continue;
        const float sq = d.x * d.x + d.y * d.y + d.z * d.z;
        if (sq < minimumSq || sq > rangeSq) continue;
        // Any other item is preferred to a pickup, whichever comes first in the list.
        if (best && !IsPickup(best) && IsPickup(item)) continue;
        // An item that is no pickup displaces a pickup even when farther: after a pickup at 3
        // units (9), an item at 10 takes over with 100, and later pickups are skipped above.
        if (sq < bestSq || (best && IsPickup(best) && !IsPickup(item))) {
            best = item;
            bestSq = sq;
        }
    }
    return best;
}

void XWeapon_Magnet::AimBeam(int list)
{
    XItemHandler_Player* owner = OwnerPlayer();
    XItem* playerItem = g_PlayerItem;
    if (!m_pOwner || !playerItem || !g_PlayerHandler || !owner) return;
    KWLocatorRecord record;
    if (m_pOwner->GetLocator(kBeamStart, &record, 0, nullptr) == 0) return;
    const KWVector start = {record.m_Position.x, record.m_Position.y, record.m_Position.z, 1.0f};

    // A valid target is kept from frame to frame without a new range or cone check; the search
    // runs only when there is none.
    if (!g_GameItemEnv.ValidateItem(m_pTarget)) m_pTarget = FindBeamTarget(list, kBeamRange, 0.0f, kBeamHalfAngle);
    if (m_pTarget && IsPickup(m_pTarget)) {
        if (auto* pickup = m_pTarget->m_pHandler) {
            if (g_PlayerHandler->AttractPickup(m_pTarget, 0, int32_t(kPullRange), 0) &&
                IsKindOf(pickup, &XItemHandler_Pickup::s_Class))
                static_cast<XItemHandler_Pickup*>(pickup)->m_PickupFlags |= XItemHandler_Pickup::PICKUP_GADGET_PULL;
        }
        // A pickup never stays the beam's target: it has been offered to the pull, and the beam
        // goes straight ahead this frame.
        m_pTarget = nullptr;
    }
    bool firstFrame = false;
    if (!g_GameItemEnv.ValidateItem(m_pBeamItem)) {
        m_pBeamItem = nullptr;
        AttachBeam();
        firstFrame = true;
        if (!m_pBeamItem) {
            owner->m_pWeaponHeldItem = m_pTarget;
            ApplyBeamHit();
            return;
        }
    }

    const float h = m_pOwner->m_Rotation.y;
    // Heading 0 points along +z, matching the atan2(x, z) in FindBeamTarget. This direction also
    // stands when a carrier lacks either aim marker.
    KWVector direction = {std::sin(h), 0.0f, std::cos(h), 0.0f};
    if (m_SlotFlags & XWeaponSlotTable::SLOT_CARRIED) {
        KWLocatorRecord from, to;
        if (m_pOwner->GetLocator(kCarrierAimFrom, &from, 0, nullptr) != 0 &&
            m_pOwner->GetLocator(kCarrierAimTo, &to, 0, nullptr) != 0)
            direction = Normalised(to.m_Position - from.m_Position);
    }

    KWVector end = start;
    bool aimed = false;
    if (m_pTarget) {
        const KWVector d = m_pTarget->m_Position - start;
        // Either limit is enough. With a level direction, a target 1.5 up and 1 away is at 56
        // degrees but passes on height, while one 5 up and 10 away fails on height but passes at
        // about 27 degrees, within the 30 allowed.
        if (std::fabs(AngleDelta(PitchOf(direction), PitchOf(d))) <= kAimPitchLimit ||
            std::fabs(d.y) <= kAimHeightLimit) {
            aimed = true;
            // Without a marker the beam aims one unit above the item's position; with one, halfway
            // between the two, so a marker at height 6 on an item at 4 gives 5.
            KWVector aim = m_pTarget->m_Position + KWVector{0.0f, 1.0f, 0.0f, 0.0f};
            KWLocatorRecord marker;
            if (m_pTarget->GetLocator(kTargetAim, &marker, 0, nullptr) != 0)
                aim = Scaled(marker.m_Position + m_pTarget->m_Position, 0.5f);
            aim.w = 1.0f;
            KWRayQuery ray;
            const KWVector toAim = aim - start;
            const bool hit = CastBeamRay(start, Normalised(toAim), toAim, &ray);
            // The ray may meet a child part of the target, so its root is compared. A hit without
            // an item leaves the root null and counts as an obstruction, which ends the beam there
            // and drops the target.
            KWPlacementItem* root = hit && ray.m_pHitItem ? ray.m_pHitItem->GetRootItem() : nullptr;
            if (hit && root != m_pTarget) {
                end = ray.GetHitPoint();
                m_pTarget = nullptr;
            } else {
                end = aim;
                // The beam still reaches a killed target this frame, but the target is dropped
                // before the hit is applied.
                if (m_pTarget->IsKilled()) m_pTarget = nullptr;
            }
        } else {
            m_pTarget = nullptr;
        }
    }
    if (!aimed) {
        KWRayQuery ray;
        const KWVector delta = Scaled(direction, kBeamRange);
        end = CastBeamRay(start, direction, delta, &ray) ? ray.GetHitPoint() : start + delta;
    }
    // The ends have to be stored before ApplyBeamHit, since an override may test the segment
    // between them, as XWeapon_ElectroShot does.
    SetBeamEnds(start, end, firstFrame);
    owner->m_pWeaponHeldItem = m_pTarget;
    ApplyBeamHit();
}

void XWeapon_Magnet::SetBeamEnds(const KWVector& start, const KWVector& end, bool firstFrame)
{
    m_BeamStart = start;
    m_BeamEnd = end;
    XItem* beam = g_GameItemEnv.ValidateItem(m_pBeamItem);
    KWItemHandler* h = beam ? beam->m_pHandler : nullptr;
    if (IsKindOf(h, &XItemHandler_ElectricityArc::s_Class))
        static_cast<XItemHandler_ElectricityArc*>(h)->SetEndPoints(start, end, firstFrame ? 1 : 0);
}

void XWeapon_Magnet::AttachArc(const KWClassRecord* arcClass, const char* requester)
{
    m_pBeamItem = CreateArcItem(arcClass, requester);
}

void XWeapon_Magnet::AttachBeam() { AttachArc(&XItemHandler_MagneticArc::s_Class, "XWeapon_Magnet::AttachBeam"); }

void XWeapon_Magnet::ApplyBeamHit()
{
    m_HitTest.m_pAttacker = m_pOwner;
    m_HitTest.m_Sequence = kMagnetSequence;
    m_HitTest.m_Flags |= kMagnetHitFlag;
    m_pTarget = g_GameItemEnv.ValidateItem(m_pTarget);
    if (m_pTarget) m_HitTest.HandOverToItem(m_pTarget);
}
