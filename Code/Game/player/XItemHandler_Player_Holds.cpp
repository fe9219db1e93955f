// XItemHandler_Player: the holds that are not the ground. Ledges are grabbed from the
// fall, hung from, climbed or dropped; a fan's column floats the player; the watch-bot
// carries the player in a glide; hook strips and rails carry the hanging player along.
#include "Code/Game/ai/XItemHandler_WatchBot.h"
#include "Code/Game/app/XGameControls.h"
#include "Code/Game/app/XGameUtilities.h"
#include "Code/Game/items/KWTrigger.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Code/Game/items/XItemPhysics_Platform.h"
#include "Code/Game/items/XPath.h"
#include "Code/Game/items/XPathController.h"
#include "Code/Game/items/XTrigger_Fan.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Kordwell/anim/KWItemAnimator_Anim.h"
#include "Kordwell/anim/KWItemAnimator_Particle.h"
#include "Kordwell/anim/KWItemCtrl_Anim.h"
#include "Kordwell/anim/KWItemRender_SkinAnim.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/math/KWAngle.h"
#include "Kordwell/math/KWLocatorRecord.h"
#include "Kordwell/math/KWRandom.h"
#include "Kordwell/math/KWSegment.h"
#include "Kordwell/physics/KWCollisionList.h"
#include "Kordwell/physics/KWDistance.h"
#include "Kordwell/physics/KWSphereQuery.h"
#include "Kordwell/render/KWBaseParticleSys.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWItemEnv.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kHalfPi = 1.57079633f;
// A ledge is grabbed within 50 degrees of the facing.
constexpr float kLedgeFacingLimit = 0.87266463f;
constexpr float kFiveDegrees = 0.08726646f, kTenDegrees = 0.17453292f;
// Ledge, hook and rail holds set and clear these two bits as a pair; the fan and the glide touch
// PHYS_NO_GRAVITY alone.
constexpr uint16_t kNoGravityBits = XItemPhysics::PHYS_NO_GRAVITY | XItemPhysics::PHYS_UNCLAMPED;
// Surface flag of a ledge edge of the first type.
constexpr uint16_t kLedgeTypeFlag = 0x8;
constexpr int32_t kNormalPreset = 1, kGlidePreset = 7, kLedgePreset = 8, kFanPreset = 10;

// Ledge grab animations by the state of the grab: {with the ledge type flag, without}.
constexpr HashCode kGrabAnims[4][2] = {
    {0x09000023, 0x09000057},  // any other state
    {0x0900002B, 0x09000058},  // double jump (7)
    {0x0900002C, 0x09000059},  // running jumps (6, 8)
    {0x090000D7, 0x090000D8},  // high fall (57)
};
// One row is drawn at random; the columns follow the grab table, with the ledge type flag first
// and without it second.
constexpr HashCode kLedgeFidgets[3][2] = {{0x09000024, 0x09000062}, {0x09000060, 0x09000063}, {0x09000061, 0x09000064}};
constexpr HashCode kClimbAnim = 0x09000021, kDropAnim = 0x09000022, kDropAnimB = 0x09000056;
constexpr HashCode kFallAnim = 0x0900000E;
constexpr HashCode kFanCatchJumpAnim = 0x090000BC, kFanCatchAnim = 0x0900001B, kFanSteerAnim = 0x0900001D;
constexpr HashCode kGlideStartAnim = 0x09000073, kGlideLostAnim = 0x09000074, kGlideLandAnim = 0x09000075;

// Null for a missing item, an item without physics, or physics of another kind, so a caller that
// tests the result has tested the item as well.
XItemPhysics* HoldPhysicsOf(const XItem* item)
{
    KWItemPhysics* p = item ? item->m_pPhysics : nullptr;
    return p && IsGamePhysics(p) ? static_cast<XItemPhysics*>(p) : nullptr;
}

// The locator's world position; false when the item has no such locator.
bool MarkerPosition(XItem* item, HashCode marker, KWVector* out)
{
    KWLocatorRecord record{};
    // On failure the output is left untouched, so callers must not read it after a false result.
    if (!item || item->GetLocator(marker, &record, 0, nullptr) == 0) return false;
    *out = record.m_Position;
    return true;
}

// A sphere query of the mode against the map, then the items; true when the nearest
// element is of the kind.
bool QueryHold(const KWVector& centre, float radius, uint32_t mode, int32_t kind, KWSphereQuery* query)
{
    query->Init(centre, radius, mode);
    KWItemEnv* env = KWItemEnv::GetInstance();
    if (!env) return false;
    env->SphereQueryMap(query);
    env->SphereQueryItems(query);
    return query->m_Hit.m_ResultKind == kind;
}

// A ledge edge (a polyline segment) near the point.
bool QueryLedge(const KWVector& centre, float radius, KWSphereQuery* query)
{
    return QueryHold(centre, radius, kSphereQueryPolylines, kSphereResultSegment, query);
}

// Null when the query has no hit item or the item is not an XItem; the result goes into
// m_pGrabbedItem, so that value must be expected there.
XItem* HitItem(const KWSphereQuery& query)
{
    KWItem* item = query.GetHitItem();
    return item && IsKindOf(item, &XItem::s_Class) ? static_cast<XItem*>(item) : nullptr;
}

// The heading a ledge faces: its edge direction turned back a quarter.
float LedgeHeading(const KWSphereQuery& query)
{
    // An edge running along +x has the angle pi/2, which gives heading 0, facing +z. The result
    // can go down to -3/2 pi, so it is compared through AngleDelta and not by plain subtraction.
    return std::atan2(query.m_Hit.m_Axis.x, query.m_Hit.m_Axis.z) - kHalfPi;
}

float DistanceSq(const KWVector& a, const KWVector& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

void MoveItem(XItem* item, const KWVector& by)
{
    KWVector p = item->m_Position;
    p.x += by.x, p.y += by.y, p.z += by.z;
    item->SetPosition(p);
}

void TurnBy(XItem* item, float angle)
{
    KWVector r = item->m_Rotation;
    r.y += angle;
    item->SetRotation(r);
}

// One step of a five-frame settle: the item moves by t x (anchor - point) and turns by
// t x the rest of the turn to the heading, t = step / 5; true once five steps are done.
// The offset is measured again every frame, so the point is on the anchor at step five.
bool SettleStep(XItem* item, uint8_t& step, const KWVector& anchor, const KWVector& point, float heading)
{
    // The step counter must be zeroed when a grab starts. A point 1 unit off is left 0.8, 0.48,
    // 0.192, 0.0384 and then 0 units away after the five steps. The fifth step still returns
    // false; the call after it returns true.
    if (step >= 5) return true;
    ++step;
    const float t = float(step) * 0.2f;
    MoveItem(item, (anchor - point) * t);
    TurnBy(item, AngleDelta(item->m_Rotation.y, heading) * t);
    return false;
}

// The stored pointer may outlive its item, so it goes through ValidateItem before anything is read
// from it. Null also covers an item whose handler is not a watch-bot.
XItemHandler_WatchBot* WatchBotOf(XItem* item)
{
    XItem* bot = g_GameItemEnv.ValidateItem(item);
    KWItemHandler* h = bot ? bot->m_pHandler : nullptr;
    return h && IsKindOf(h, &XItemHandler_WatchBot::s_Class) ? static_cast<XItemHandler_WatchBot*>(h) : nullptr;
}

}  // namespace

// ===== Ledges =====

bool XItemHandler_Player::TryLedgeGrab()
{
    XItem* item = GetItem();
    XItemPhysics* physics = HoldPhysicsOf(item);
    // The two ledge searches split on m_FallSpeed: this one goes on at zero or below, PullToLedge
    // from 0.001 up, so they do not both act on the same value. A current fan takes precedence
    // over a ledge.
    if (!physics || physics->m_FallSpeed > 0.0f || m_pCurrentFan) return false;
    const float f = g_FrameRate.frameFactor;
    KWVector grab;
    if (!MarkerPosition(item, kGrabMarker, &grab)) return false;
    KWSphereQuery query;
    // The radius grows with the frame factor, since the player covers more ground between two
    // tests when frames are long.
    if (!QueryLedge(grab, 2.0f * f, &query)) return false;
    m_pGrabbedItem = HitItem(query);
    const float heading = LedgeHeading(query);
    if (std::fabs(AngleDelta(item->m_Rotation.y, heading)) > kLedgeFacingLimit) return false;
    const KWVector point = query.m_Hit.m_ClosestPoint;
    const float dx = point.x - grab.x, dz = point.z - grab.z;
    // The ledge may be up to 1 unit away horizontally, but only 0.4 units vertically at frame
    // factor 1; StartLedgeGrab's settle then closes what is left.
    if (dx * dx + dz * dz > 1.0f || std::fabs(point.y - grab.y) > 0.4f * f) return false;
    // Both hands must rest on the same edge.
    KWVector hits[2];
    const HashCode hands[2] = {kLeftHandMarker, kRightHandMarker};
    for (int i = 0; i < 2; ++i) {
        KWVector hand;
        KWSphereQuery handQuery;
        if (!MarkerPosition(item, hands[i], &hand) || !QueryLedge(hand, 0.5f, &handQuery)) return false;
        hits[i] = handQuery.m_Hit.m_ClosestPoint;
        // The limit is on the squared distance: 0.1 at frame factor 1 allows about 0.32 units
        // between a hand and the edge. The same limit then applies between the two hit points.
        if (DistanceSq(hits[i], hand) > 0.1f * f) return false;
    }
    if (DistanceSq(hits[0], hits[1]) > 0.1f * f) return false;
    // The type is kept as a move flag because the grab, fidget and drop animations are chosen by
    // it, the last two long after this query is gone.
    if (query.m_Hit.m_SurfaceFlags & kLedgeTypeFlag)
        m_MoveFlags |= MOVE_LEDGE_TYPE;
    else
        m_MoveFlags &= ~MOVE_LEDGE_TYPE;
    StartLedgeGrab(point, heading);
    return true;
}

// Steers a falling player toward a ledge of the flagged type without grabbing it: only a
// horizontal velocity is set, and the grab itself is left to TryLedgeGrab.
bool XItemHandler_Player::PullToLedge()
{
    XItem* item = GetItem();
    XItemPhysics* physics = HoldPhysicsOf(item);
    if (!physics || m_JumpSpeed > 0.5f || physics->m_FallSpeed < 0.001f) return false;
    KWVector grab;
    if (!MarkerPosition(item, kGrabMarker, &grab)) return false;
    // The search is centred on the body's axis at the height of the grab marker, so a ledge beside
    // or behind the hands is found too; the heading test then rejects those the player does not
    // face.
    const KWVector centre = {item->m_Position.x, grab.y, item->m_Position.z, 1.0f};
    KWSphereQuery query;
    if (!QueryLedge(centre, 1.0f, &query) || !(query.m_Hit.m_SurfaceFlags & kLedgeTypeFlag)) return false;
    m_pGrabbedItem = HitItem(query);
    if (!(std::fabs(AngleDelta(item->m_Rotation.y, LedgeHeading(query))) < kLedgeFacingLimit)) return false;
    const KWVector& hit = query.m_Hit.m_ClosestPoint;
    // The pull grows with the distance: a ledge 0.5 units away in x gives an x velocity of 3. The
    // assignment also wipes whatever velocity was gathered before, the vertical part included.
    physics->m_Velocity = {(hit.x - centre.x) * 6.0f, 0.0f, (hit.z - centre.z) * 6.0f, 0.0f};
    return true;
}

void XItemHandler_Player::StartLedgeGrab(const KWVector& point, float heading)
{
    // A second start during the grab would restart the animation and zero the step counter, and
    // the settle would not come to its end.
    if (m_MoveState == 21) return;
    int row = 0;
    if (m_MoveState == 7)
        row = 1;
    else if (m_MoveState == 6 || m_MoveState == 8)
        row = 2;
    else if (m_MoveState == 57)
        row = 3;
    // The row comes from the state before the grab, so it must be worked out before m_MoveState is
    // overwritten. From a double jump on a flagged ledge this is row 1, column 0.
    RequestAnimation(kGrabAnims[row][(m_MoveFlags & MOVE_LEDGE_TYPE) ? 0 : 1]);
    m_MoveState = 21;
    SelectCameraPreset(kLedgePreset);
    m_GrabHeading = heading;
    m_AnchorPoint = point;
    m_StepCounter = 0;
    // With gravity left on, the body would sink away from the anchor while it settles and hangs.
    if (XItemPhysics* physics = HoldPhysicsOf(GetItem())) physics->m_Flags |= kNoGravityBits;
}

// Runs the settle that StartLedgeGrab set up, with the anchor kept moving along with its carrier.
// True once the hands are on the ledge; a missing grab marker returns false without using up a
// step.
bool XItemHandler_Player::UpdateLedgeGrab()
{
    XItem* item = GetItem();
    KWVector grab;
    if (!MarkerPosition(item, kGrabMarker, &grab)) return false;
    RideGrabbedItem();
    // A carrier's push moves the anchor with it.
    if (XItemPhysics* physics = HoldPhysicsOf(item)) {
        // Turns a motion per second into this frame's share: a motion of 3 at frame factor 1
        // shifts the anchor by 0.05.
        const float s = g_FrameRate.frameFactor / 60.0f;
        m_AnchorPoint.x += physics->m_Motion.x * s;
        m_AnchorPoint.y += physics->m_Motion.y * s;
        m_AnchorPoint.z += physics->m_Motion.z * s;
    }
    return SettleStep(item, m_StepCounter, m_AnchorPoint, grab, m_GrabHeading);
}

void XItemHandler_Player::UpdateLedgeHang()
{
    // State 25 is the fidget. Its counter is held down for as long as it plays, so the wait for
    // the next fidget starts when the state changes.
    if (m_MoveState == 25) m_Counters[0] = 0;
    XGameControls* controls = GetControls();
    if (!controls || !HoldPhysicsOf(GetItem())) return;
    // The drop is tested before the climb, so it wins when both buttons are pressed in the same
    // frame.
    if (controls->JustPressed(kActionPunch)) {
        SelectCameraPreset(kNormalPreset);
        StartLedgeDrop();
    } else if (controls->JustPressed(kActionJump)) {
        SelectCameraPreset(kNormalPreset);
        m_MoveState = 23;
        RequestAnimation(kClimbAnim);
    } else {
        RideGrabbedItem();
        UpdateLedgeFidget();
    }
}

void XItemHandler_Player::UpdateLedgeFidget()
{
    // The value before the increment is tested: counting from zero, 201 calls return early and the
    // next one plays a fidget.
    const int16_t previous = m_Counters[0]++;
    if (previous <= 200) return;
    const HashCode anim = kLedgeFidgets[g_Random.Next() % 3][(m_MoveFlags & MOVE_LEDGE_TYPE) ? 0 : 1];
    if (int32_t(anim) != m_LastIdleAnim) RequestAnimation(anim);
    m_Counters[0] = 0;
    m_MoveState = 25;
    m_LastIdleAnim = int32_t(anim);
}

// Works in two phases told apart by m_AnimFlags[0]: at 0 the body is drawn up by its hands, at 1
// the hold ends in a small jump. The player goes on riding a moving ledge in both.
void XItemHandler_Player::UpdateLedgeClimb()
{
    RideGrabbedItem();
    XItem* item = GetItem();
    XItemPhysics* physics = HoldPhysicsOf(item);
    if (!physics) return;
    if (m_AnimFlags[0] == 1) {
        // The climb animation has lifted the player: the finish is a small jump.
        m_MoveFlags &= ~MOVE_DESCENDING;
        // The hold bits must go before the jump, or nothing would bring the player down again.
        physics->m_Flags &= uint16_t(~kNoGravityBits);
        physics->SetJumpHeight(m_Young ? 1.5f : 2.5f);
        m_MoveState = 49;
        // A value that neither branch tests for, so the jump is given once and the ledge search
        // does not start again.
        m_AnimFlags[0] = 99;
    } else if (m_AnimFlags[0] == 0) {
        KWVector grab;
        KWSphereQuery query;
        // The ledge is searched anew each frame and the whole offset is applied at once, so the
        // marker stays on the edge. As the animation shifts the marker against the body, it is the
        // body that moves. With no ledge within 1 unit the body stays where it is.
        if (!MarkerPosition(item, kGrabMarker, &grab) || !QueryLedge(grab, 1.0f, &query)) return;
        m_AnchorPoint = query.m_Hit.m_ClosestPoint;
        MoveItem(item, m_AnchorPoint - grab);
    }
}

// Begins the drop only: the hold bits stay set until UpdateDropLanding sees the animation flag, so
// the player does not fall during the let-go animation.
void XItemHandler_Player::StartLedgeDrop()
{
    RequestAnimation((m_MoveFlags & MOVE_LEDGE_TYPE) ? kDropAnim : kDropAnimB);
    m_MoveFlags |= MOVE_DROP;
    m_MoveState = 24;
}

void XItemHandler_Player::UpdateDropLanding()
{
    if (m_AnimFlags[0] == 1) {
        RequestAnimation(kFallAnim);
        if (XItemPhysics* physics = HoldPhysicsOf(GetItem())) physics->m_Flags &= uint16_t(~kNoGravityBits);
        // Clearing the flag makes the release a single event; later calls go straight to the
        // landing check.
        m_AnimFlags[0] = 0;
    }
    CheckLanding();
}

// Carries the player along with whatever is held, for ledges and hook strips alike. It does
// nothing when the held item is gone or has no game physics.
void XItemHandler_Player::RideGrabbedItem()
{
    XItem* item = GetItem();
    XItem* carrier = g_GameItemEnv.ValidateItem(m_pGrabbedItem);
    KWItemPhysics* p = carrier ? carrier->m_pPhysics : nullptr;
    if (!item || !p || !IsGamePhysics(p)) return;
    auto* physics = static_cast<XItemPhysics*>(p);
    // The rider is registered before it is carried, with the same rider kind in both calls; the
    // order matters.
    physics->AddRider(item, XItemPhysics_Platform::kRiderGrab, nullptr);
    physics->CarryRider(item, XItemPhysics_Platform::kRiderGrab, nullptr);
}

// ===== Fan updrafts =====

float XItemHandler_Player::FanColumnTop(KWTrigger* fan)
{
    // A trigger that is not a fan has no lift, so its column ends at its own height. A fan at
    // height 2 with a lift of 5 has its top at 7.
    if (!fan) return 0.0f;
    const float lift = IsKindOf(fan, &XTrigger_Fan::s_Class) ? static_cast<XTrigger_Fan*>(fan)->GetLift() : 0.0f;
    return fan->m_Position.y + lift;
}

// Begins the float when a fan has been entered and the player's state allows it. False can mean
// that the fan was dropped or just that no new catch was started, so m_pCurrentFan has to be read
// to tell the two apart.
bool XItemHandler_Player::CatchFan()
{
    if (m_MoveState == STATE_DYING || m_MoveState == STATE_DYING_AFTER_HIT || !m_pCurrentFan) return false;
    m_UpdraftLostCounter = 0;
    LeaveAimView();
    XItem* item = GetItem();
    if (!item) return false;
    // With the top at 7, a player at 7.6 is too high and the fan is forgotten. States 19 and 20,
    // floating and just released, are exempt, since the bobbing can carry the player over the top.
    if (item->m_Position.y > FanColumnTop(m_pCurrentFan) + 0.5f && m_MoveState != 19 && m_MoveState != 20) {
        m_pCurrentFan = nullptr;
        return false;
    }
    // Here the fan is kept although no catch starts: the glide (14) reads it for its own lift, and
    // 19 and 51 are already in the float, which a restart would disturb.
    if (m_MoveState == 1 || m_MoveState == 14 || m_MoveState == 19 || m_MoveState == 51) return false;
    RequestAnimation(m_MoveState >= 5 && m_MoveState <= 9 ? kFanCatchJumpAnim : kFanCatchAnim);
    m_MoveState = 51;
    SelectCameraPreset(kFanPreset);
    m_FloatSpeed = 0.0f;
    m_IceMomentum = {0, 0, 0, 0};
    // UpdateFanFloat waits for this flag to become 1, so a value left by an earlier animation must
    // be cleared.
    m_AnimFlags[0] = 0;
    return true;
}

// Goes through the catch (51), in which it waits for the animation, to the float (19), in which
// velocities are added each frame. Losing the column or touching the ground leads to ReleaseFan.
void XItemHandler_Player::UpdateFanFloat()
{
    XItem* item = GetItem();
    XItemPhysics* physics = HoldPhysicsOf(item);
    if (!physics) return;
    if (!m_pCurrentFan) {
        // Out of the column: the float holds for a few frames.
        if (m_UpdraftLostCounter++ > 5) ReleaseFan();
        return;
    }
    m_UpdraftLostCounter = 0;
    physics->m_Flags |= XItemPhysics::PHYS_NO_GRAVITY;
    if (m_MoveState == 51) {
        if (m_AnimFlags[0] == 1) {
            // The value 2 marks the event as used. The small lift below takes the player off the
            // ground, since ground contact ends the float from the next call on.
            m_AnimFlags[0] = 2;
            m_MoveFlags |= MOVE_RISING;
            MoveItem(item, {0.0f, 0.1f, 0.0f, 0.0f});
            m_FloatAngle = 0.0f;
            m_FloatSpeed = 0.0f;
            m_MoveState = 19;
        }
        return;
    }
    if (physics->m_Flags2 & XItemPhysics::CONTACT_GROUND) {
        ReleaseFan();
        return;
    }
    // The float is drawn toward the column's top and bobs.
    m_FloatSpeed = ((FanColumnTop(m_pCurrentFan) - item->m_Position.y) * 0.1f + m_FloatSpeed) * 0.94f;
    // From rest 2 units below the top, the float speed becomes (2 x 0.1 + 0) x 0.94 = 0.188. Above
    // the top the first term turns negative and draws the player down, while the 0.94 damps the
    // swing.
    physics->m_Velocity.y += m_FloatSpeed + std::sin(m_FloatAngle) * 0.2f;
    const float sway = std::sin(m_FloatAngle * 0.5f) * 0.2f;
    physics->m_Velocity.x += sway;
    physics->m_Velocity.z += sway;
    // At five degrees a call, one full bob takes 72 calls.
    m_FloatAngle = WrapAngle(m_FloatAngle + kFiveDegrees);
    if (m_StickMagnitude > 0.5f) {
        // The stick sets the share of the remaining turn: full deflection faces the heading at
        // once, 0.6 takes 60 percent of what is left. The push of 3 below follows the stick's
        // heading, not the body's.
        TurnBy(item, AngleDelta(item->m_Rotation.y, m_StickHeading) * m_StickMagnitude);
        physics->AddMoveVector({std::sin(m_StickHeading) * 3.0f, 0.0f, std::cos(m_StickHeading) * 3.0f, 0.0f});
        RequestAnimation(kFanSteerAnim);
    }
}

void XItemHandler_Player::ReleaseFan()
{
    XItemPhysics* physics = HoldPhysicsOf(GetItem());
    if (!physics) return;
    RequestAnimation(kFallAnim);
    // State 20 also lifts the height limit in CatchFan, so the player can be caught again on the
    // way down.
    m_MoveState = 20;
    physics->m_Flags &= uint16_t(~XItemPhysics::PHYS_NO_GRAVITY);
    m_MoveFlags = (m_MoveFlags & ~MOVE_RISING) | MOVE_DROP;
    SelectCameraPreset(kNormalPreset);
    m_pCurrentFan = nullptr;
}

// ===== Watch-bot glide =====

bool XItemHandler_Player::TryWatchBotGlide()
{
    XGameControls* controls = GetControls();
    XItem* item = GetItem();
    XItemPhysics* physics = HoldPhysicsOf(item);
    if (!controls || !physics || !controls->JustPressed(kActionMultiUse)) return false;
    // A refusal holds until the next double jump clears the flag.
    if (m_MoveFlags & MOVE_EDGE_CHECKED) return false;
    // The probe runs to the body's side and up: at heading 0 it goes 1 unit along x and 2.9 units
    // up. A hit there, or a wall already touched, means there is no room for the glide.
    const float side = item->m_Rotation.y + kHalfPi;
    bool blocked = (physics->m_Flags2 & XItemPhysics::CONTACT_WALL) != 0;
    if (!blocked) {
        if (KWItemEnv* env = KWItemEnv::GetInstance()) {
            const KWVector along = {std::sin(side), 2.9f, std::cos(side), 0.0f};
            KWRayQuery ray;
            ray.Init(item->m_Position, along, 0, 0, 0, 2);
            env->RayQueryMap(&ray, 0);
            if (!ray.IsHit()) {
                // The items are tested only when the map gave no hit, with the ray set up afresh
                // so that nothing from the first query remains in it.
                ray.Init(item->m_Position, along, 0, 0, 0, 2);
                env->RayQueryItems(&ray);
            }
            blocked = ray.IsHit();
        }
    }
    if (blocked) {
        m_MoveFlags |= MOVE_EDGE_CHECKED;
        return false;
    }
    m_MoveFlags &= ~MOVE_EDGE_CHECKED;
    m_GlideShuffleSpeed = 0.0f;
    m_RunBlend = 0.0f;
    m_MoveState = 14;
    RequestAnimation(kGlideStartAnim);
    SelectCameraPreset(kGlidePreset);
    physics->m_Flags |= XItemPhysics::PHYS_NO_GRAVITY;
    // The bot must be put into the carry state here, because UpdateGlide takes any other state of
    // this mode as the end of the glide. Without a bot in mode 1 the glide starts all the same.
    if (XItemHandler_WatchBot* bot = WatchBotOf(m_pWatchBotItem); bot && bot->m_Mode == 1)
        if (XWatchBotMode* mode = bot->GetModeObject(1)) mode->SetState(XWatchBotMode::kStateCarry);
    return true;
}

// Replaces gravity with a vertical speed of its own and ends in one of four ways: the bot stops
// carrying, a wall is touched, the button is let go, or the player lands.
void XItemHandler_Player::UpdateGlide()
{
    if (m_MoveState == 55 && m_AnimFlags[0] == 1) m_MoveState = 14;
    if (XItemHandler_WatchBot* bot = WatchBotOf(m_pWatchBotItem)) {
        const XWatchBotMode* mode = bot->GetModeObject(1);
        if (mode && mode->GetState() != XWatchBotMode::kStateCarry) {
            // The watch-bot stopped carrying: the fall starts, the frame runs on.
            RequestAnimation(kGlideLostAnim);
            StartFall();
        }
    }
    XItem* item = GetItem();
    XItemPhysics* physics = HoldPhysicsOf(item);
    if (!physics) return;
    // Cleared every frame so that no fall speed builds up during the glide and a later fall starts
    // from zero.
    physics->m_Gravity = 0.0f;
    physics->m_FallSpeed = 0.0f;
    m_IceMomentum = physics->m_VelocityOut;
    float& vy = physics->m_Velocity.y;
    float v = -1.0f;
    bool inColumn = false;
    if (m_pCurrentFan) {
        inColumn = true;
        // The fan's parameter is a signed height in tenths. A fan at height 2 with the word 50
        // reaches up to 7, so a player at 6 has v = 1, the distance still to climb.
        v = float(int32_t(m_pCurrentFan->GetParameterWord(2))) * 0.1f + m_pCurrentFan->m_Position.y -
            item->m_Position.y;
    }
    // Below the column's top the glide rises at 2; in the half unit above it the speed is damped
    // by a tenth per call; higher up, or outside a column, it sinks at 2. Together these hold the
    // player near the top.
    if (inColumn && v > 0.0f)
        vy = 2.0f;
    else if (inColumn && v > -0.5f)
        vy *= 0.9f;
    else
        vy = -2.0f;
    if (physics->m_Flags2 & XItemPhysics::CONTACT_WALL) {
        m_MoveState = 52;
        RequestAnimation(kGlideLostAnim);
        vy = 0.0f;
        return;
    }
    // The glide lasts while the button is held; missing controls do not end it.
    if (XGameControls* controls = GetControls(); controls && !controls->IsDown(kActionMultiUse)) {
        RequestAnimation(kGlideLostAnim);
        StartFall();
        return;
    }
    float lean = 0.0f;
    if (m_StickMagnitude > 0.001f) {
        // The result is used as a share of the remaining turn, not as an angle. At frame factor 1
        // it is at most 0.1745, so a heading 1 radian off is closed by 0.1745 radians in the call.
        const float a = std::min(m_StickMagnitude, kTenDegrees * g_FrameRate.frameFactor);
        const float d = AngleDelta(item->m_Rotation.y, m_StickHeading) * a;
        TurnBy(item, d);
        lean = d > 0.001f ? 1.0f : d < -0.001f ? -1.0f : 0.0f;
    }
    if (m_MoveState != 55) {
        m_RunBlend += (lean - m_RunBlend) * 0.05f;
        SetLayerBlend(GetAnimAnimator(), 0, m_RunBlend);
    }
    // Closes a tenth of the gap to 4 per call: from 0 the speed goes to 0.4, then 0.76.
    m_GlideShuffleSpeed += (4.0f - m_GlideShuffleSpeed) * 0.1f;
    const float h = item->m_Rotation.y;
    physics->AddMoveVector({std::sin(h) * m_GlideShuffleSpeed, 0.0f, std::cos(h) * m_GlideShuffleSpeed, 0.0f});
    // Landing undoes by hand what TryWatchBotGlide set up, the camera preset and the gravity bit,
    // and forgets the fan so that it does not lift the player again.
    if (CheckLanding()) {
        RequestAnimation(kGlideLandAnim);
        m_MoveState = 35;
        SelectCameraPreset(kNormalPreset);
        physics->m_Flags &= uint16_t(~XItemPhysics::PHYS_NO_GRAVITY);
        m_pCurrentFan = nullptr;
    }
}

// ===== Hook rails =====

namespace {

constexpr HashCode kHookRunGrabAnim = 0x09000082, kHookGrabAnim = 0x09000081, kHookHangAnimLoop = 0x09000079,
                   kHookLetGoAnim = 0x09000083;
constexpr int32_t kHookPreset = 12, kHookSlot = 6;
constexpr uint16_t kHookStripFlag = 0x20;
// The hang point lies this far above the grab marker.
constexpr float kHangRaise = 0.15f;

// Search, settle and travel all measure from this point, so the raise must be applied in one place
// or the anchor and the hand would disagree.
bool HangPoint(XItem* item, KWVector* out)
{
    if (!MarkerPosition(item, XItemHandler_Player::kGrabMarker, out)) return false;
    out->y += kHangRaise;
    return true;
}

// A hook strip near the point: a polygon (or, when edges count, a polygon edge) with the
// strip flag.
bool QueryHookStrip(const KWVector& centre, float radius, bool edges, KWSphereQuery* query)
{
    query->Init(centre, radius, kSphereQueryPolygons);
    KWItemEnv* env = KWItemEnv::GetInstance();
    if (!env) return false;
    env->SphereQueryMap(query);
    env->SphereQueryItems(query);
    // Only the nearest element counts, so a strip behind a nearer surface is not found. The first
    // grab accepts faces alone; travel accepts edges too, so the hand can stay on the strip's rim.
    const int32_t kind = query->m_Hit.m_ResultKind;
    return (kind == kSphereResultPolygon || (edges && kind == kSphereResultPolygonEdge)) &&
           (query->m_Hit.m_SurfaceFlags & kHookStripFlag);
}

}  // namespace

bool XItemHandler_Player::TryHookGrab()
{
    KWVector hang;
    if (!HangPoint(GetItem(), &hang)) return false;
    KWSphereQuery query;
    if (!QueryHookStrip(hang, 0.2f, false, &query)) return false;
    m_pGrabbedItem = HitItem(query);
    StartHookHang(query.m_Hit.m_ClosestPoint);
    // The current weapon must be noted before the hook's slot is equipped, as EndHookHang brings
    // it back from here.
    m_WaitingWeaponId = m_CurrentWeaponId;
    EquipWeaponSlot(kHookSlot);
    return true;
}

void XItemHandler_Player::StartHookHang(const KWVector& point)
{
    XItem* item = GetItem();
    if (!item) return;
    // Read before the state is overwritten: 4, 6 and 8 take the running version of the grab.
    const bool running = m_MoveState == 4 || m_MoveState == 6 || m_MoveState == 8;
    RequestAnimation(running ? kHookRunGrabAnim : kHookGrabAnim);
    m_MoveState = 36;
    m_AnchorPoint = point;
    // The player's own heading is the target, so the settle moves the body but does not turn it.
    m_GrabHeading = item->m_Rotation.y;
    m_RailSpeed = 0.0f;
    m_StepCounter = 0;
    m_HookStartHeading = item->m_Rotation.y;
    if (XItemPhysics* physics = HoldPhysicsOf(item)) physics->m_Flags |= kNoGravityBits;
    // Starting the smoother at the player's position means there is no lag, and so no swing, at
    // the outset.
    m_FollowSmoother.Reset(0.003f, 0.97f, item->m_Position);
    SelectCameraPreset(kHookPreset);
    RideGrabbedItem();
}

bool XItemHandler_Player::SettleHookGrab()
{
    XItem* item = GetItem();
    if (!item) return false;
    // The smoother is kept on the body during the settle, so this movement does not show up later
    // as a swing.
    m_FollowSmoother.SnapTo(item->m_Position);
    KWVector hang;
    if (!HangPoint(item, &hang)) return false;
    return SettleStep(item, m_StepCounter, m_AnchorPoint, hang, m_GrabHeading);
}

void XItemHandler_Player::UpdateHookRail()
{
    UpdateAimView();
    RideGrabbedItem();
    // A finished state 56 passes into the hanging loop (37), while the grab (36) holds everything
    // back until its animation flag is set.
    if (m_MoveState == 56 && m_AnimFlags[0] == 1) {
        RequestAnimation(kHookHangAnimLoop);
        m_MoveState = 37;
    } else if (m_MoveState == 36 && m_AnimFlags[0] != 1) {
        return;
    }
    XGameControls* controls = GetControls();
    if (!controls) return;
    if (controls->JustPressed(kActionJump)) {
        RequestAnimation(kHookLetGoAnim);
        m_MoveState = 38;
        // UpdateHookLetGo waits for the let-go animation to set this to 1; a 1 left over from the
        // grab would end the hang at once.
        m_AnimFlags[0] = 0;
        return;
    }
    XItem* item = GetItem();
    KWVector hang;
    if (!HoldPhysicsOf(item) || !HangPoint(item, &hang)) return;
    const float f = g_FrameRate.frameFactor;
    const float h = item->m_Rotation.y;
    // The speed is eased toward the stick's 0 to 1, so full speed means 6 units a second, or 0.1
    // units a frame at factor 1.
    const float reach = 6.0f * f * m_RailSpeed / 60.0f;
    const KWVector probe = {hang.x + std::sin(h) * reach, hang.y, hang.z + std::cos(h) * reach, 1.0f};
    KWSphereQuery query;
    // The strip is found again ahead; a gap leaves the hand where it is.
    if (QueryHookStrip(probe, 0.5f, true, &query)) {
        m_pGrabbedItem = HitItem(query);
        // This one move does both the travel and the holding on: the hand goes to the point of the
        // strip nearest the probe. At the strip's end that point stops at the rim, and the hand
        // stops with it.
        MoveItem(item, query.m_Hit.m_ClosestPoint - hang);
    }
    // Only a twentieth of the gap is closed per call, so letting the stick go slows the player
    // down gradually.
    m_RailSpeed += (m_StickMagnitude - m_RailSpeed) * 0.05f;
    if (m_StickMagnitude > 0.001f) {
        const float limit = kFiveDegrees * f;
        // At frame factor 1 a quarter turn takes at least 18 frames.
        TurnBy(item, std::clamp(AngleDelta(item->m_Rotation.y, m_StickHeading), -limit, limit));
    }
    m_FollowSmoother.Update(item->m_Position);
    if (m_MoveState == 56) return;
    // The body swings behind the hand as the smoother lags.
    KWItemAnimator_Anim* anim = GetAnimAnimator();
    if (!anim || !anim->GetLayerController(0) || !anim->GetLayerController(1)) return;
    const float dx = m_FollowSmoother.m_Position.x - item->m_Position.x;
    const float dz = m_FollowSmoother.m_Position.z - item->m_Position.z;
    const float length = std::sqrt(dx * dx + dz * dz);
    const float k = std::min(length, 1.0f);
    // The lag's direction is taken relative to the body. At heading 0 with the smoother 0.5 units
    // behind, the angle is half a turn and k is 0.5: layer 0 gets 0 and layer 1 gets -0.5. A
    // sideways lag goes to layer 0 instead.
    const float a = AngleDelta(length > 0.0f ? std::atan2(dx, dz) : 0.0f, item->m_Rotation.y);
    SetLayerBlend(anim, 0, std::sin(a) * k);
    SetLayerBlend(anim, 1, std::cos(a) * k);
    anim->m_Layers[0].m_Weight = 0.5f;
    anim->m_Layers[1].m_Weight = 0.5f;
}

// Two steps in one method: the animation flag ends the hang, which sets MOVE_DESCENDING, and that
// flag opens the landing check from the same call on.
void XItemHandler_Player::UpdateHookLetGo()
{
    if (m_AnimFlags[0] == 1) {
        EndHookHang();
        RequestAnimation(kFallAnim);
    }
    if (m_MoveFlags & MOVE_DESCENDING) CheckLanding();
}

void XItemHandler_Player::EndHookHang()
{
    SelectCameraPreset(kNormalPreset);
    XItem* item = GetItem();
    XItemPhysics* physics = HoldPhysicsOf(item);
    if (!physics) return;
    m_FallStartHeight = item->m_Position.y;
    m_MoveFlags |= MOVE_DESCENDING;
    physics->m_Flags &= uint16_t(~kNoGravityBits);
    // -1 stands for no weapon to bring back.
    if (m_WaitingWeaponId != -1) SelectWeapon(HashCode(m_WaitingWeaponId), 1);
}

// ===== Rail riding =====

namespace {

constexpr int kRailList = 4;
constexpr HashCode kRailCatchJumpAnim = 0x090000BA, kRailCatchAnim = 0x0900006E;
constexpr HashCode kRailEffectFile = 0x0100005D, kRailEffectEntity = 0x1100000F, kRailEffectBone = 0x0E000011;
constexpr HashCode kRailSound = 0x1AF003D2;
constexpr int32_t kRailPreset = 11;
// Below this speed the rail speeds up slowly; braking does not go below it.
constexpr float kRailSlowSpeed = 3.0f;
// 1.5 degrees, the largest turn per call while riding; it is not scaled by the frame factor.
constexpr float kRailTurn = 0.02617994f;

}  // namespace

// Tests the first segment of each rail, so a rail is caught at its start and not halfway along. Of
// those less than 1 unit from the hand the nearest wins, and the path controller is then set on
// it.
bool XItemHandler_Player::CatchRail()
{
    XItem* item = GetItem();
    KWVector hand;
    if (!MarkerPosition(item, kGrabMarker, &hand)) return false;
    const GrowableArray<XPath*>* rails = g_GameItemEnv.m_PathManager.GetList(kRailList);
    if (!rails || !m_pRailController) return false;
    XPath* best = nullptr;
    float bestDistance = 100000000.0f;
    KWVector point{};
    float heading = 0.0f;
    for (int32_t i = 0; i < rails->GetCount(); ++i) {
        XPath* rail = (*rails)[i];
        // The first segment's two points in one lookup; a rail of fewer than two points
        // has none.
        const XPathPoint* p0 = rail ? rail->GetPointRecords(0, 2) : nullptr;
        if (!p0) continue;
        const XPathPoint* p1 = p0 + 1;
        const KWVector start = {p0->x, p0->y, p0->z, 1.0f};
        const KWVector along = {p1->x - p0->x, p1->y - p0->y, p1->z - p0->z, 0.0f};
        float t = 0.0f;
        // At a squared distance of 1 or more the distance is not below 1: no root taken.
        const float d2 = SquaredDistancePointSegment(hand, KWSegment(start, along), &t);
        if (!(d2 < 1.0f)) continue;
        const float d = std::sqrt(d2);
        if (d < 1.0f && d < bestDistance) {
            best = rail;
            bestDistance = d;
            // t is the share of the segment: with a segment 4 units long and t = 0.25 the hand is
            // drawn to a point 1 unit from the start.
            point = start + along * t;
            heading = std::atan2(along.x, along.z);
        }
    }
    if (!best) return false;
    XPathController* controller = m_pRailController;
    // The order matters: the reset comes first so that it cannot undo the item and the path, and
    // the snap needs both in place.
    controller->Reset();
    controller->m_pItem = item;
    const HashCode id = best->GetId();
    controller->AttachPathById(&id);
    controller->SnapToNearestPoint();
    StartRailRide(point, heading);
    return true;
}

void XItemHandler_Player::StartRailRide(const KWVector& point, float heading)
{
    XItem* item = GetItem();
    if (!item) return;
    m_RunBlend = 0.0f;
    RequestAnimation(m_MoveState == 6 || m_MoveState == 7 ? kRailCatchJumpAnim : kRailCatchAnim);
    m_GrabHeading = heading;
    m_MoveState = 32;
    m_AnchorPoint = point;
    m_StepCounter = 0;
    if (XItemPhysics* physics = HoldPhysicsOf(item)) physics->m_Flags |= kNoGravityBits;
    m_RailSpeed = 0.0f;
    SelectCameraPreset(kRailPreset);
    // An effect that still exists is kept, and its sound with it; LeaveRail clears the pointer so
    // that the next ride makes a new one.
    if (m_pRailEffect) return;
    KWItemAnimator_Anim* anim = GetAnimAnimator();
    KWItemRender_SkinAnim* skeleton = anim ? anim->m_pSkeleton : nullptr;
    KWSkinBone* bone = skeleton ? skeleton->FindBone(kRailEffectBone, 0) : nullptr;
    KWGeoFile* file = GetGeoFile(kRailEffectFile);
    KWItemAnimator* effect = bone && file ? CreateItemAnimator(file, kRailEffectEntity) : nullptr;
    // A missing skeleton, bone or file costs the ride its effect and its sound, but the ride goes
    // on.
    if (!effect) return;
    item->AddAnimator(effect);
    effect->m_TransformFlags = 9;
    effect->m_RotationOrder = static_cast<KWEulerOrder>(4);
    // The effect reads the bone's matrix through this pointer and so follows it without a copy per
    // frame. The bone must therefore outlive the effect.
    effect->m_pExternalMatrix = bone->m_pMatrix;
    effect->m_WorldValid = 0;
    m_pRailEffect = effect;
    m_Sounds.AddSound(kRailSound, item->m_Position, 100);
}

// Each frame steers the hand toward the controller's next path point, adjusts the speed and moves
// on to the following point when close. The ride ends at the end of the path or with a jump, both
// through LeaveRail.
void XItemHandler_Player::UpdateRailRide()
{
    if (m_MoveState == 32) {
        if (m_AnimFlags[0] != 1) return;
        m_RunBlend = 0.0f;
        // While the catch state lasts the speed is held to 3 at the start of each call, and
        // neither braking nor the layer blend applies.
        m_RailSpeed = std::min(m_RailSpeed, kRailSlowSpeed);
    }
    SelectCameraPreset(kRailPreset);
    XItem* item = GetItem();
    XGameControls* controls = GetControls();
    XItemPhysics* physics = HoldPhysicsOf(item);
    KWVector hand;
    if (!controls || !physics || !MarkerPosition(item, kGrabMarker, &hand)) return;
    KWVector target;
    if (!m_pRailController || !m_pRailController->GetTargetPoint(&target)) return;
    KWVector v = {target.x - hand.x, target.y - hand.y, target.z - hand.z, 0.0f};
    const float d = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // For a point practically at the hand the raw offset is kept, as dividing by so small a length
    // would blow it up.
    const KWVector u = d > 0.00001f ? v * (1.0f / d) : v;
    const float top = TopRailSpeed();
    // A fiftieth of the top speed per frame at factor 1, so about 50 frames from rest to full
    // speed.
    const float step = top * 0.02f * g_FrameRate.frameFactor;
    float k = 0.05f, m = 1.0f;
    // m is the pose the layer blend heads for, -1 braking and 1 riding, and k is how fast it gets
    // there. Below the slow speed k is halved, but the speed itself grows by the same step.
    if (controls->IsDown(kActionMultiUse) && m_MoveState != 32) {
        k = 0.075f;
        m = -1.0f;
        if (m_RailSpeed > kRailSlowSpeed) m_RailSpeed -= step;
    } else if (m_RailSpeed < top) {
        k = m_RailSpeed < kRailSlowSpeed ? 0.025f : 0.05f;
        m_RailSpeed += step;
    }
    m_RunBlend += k * (m - m_RunBlend);
    if (m_MoveState != 32) SetLayerBlend(GetAnimAnimator(), 0, m_RunBlend);
    TurnBy(item, std::clamp(AngleDelta(item->m_Rotation.y, std::atan2(v.x, v.z)), -kRailTurn, kRailTurn));
    // Within one frame's travel of the point the move is cut to reach it.
    if (m_RailSpeed * g_FrameRate.frameFactor / 60.0f < d)
        physics->m_Velocity = u * m_RailSpeed;
    else
        physics->m_Velocity = v;
    // After the step to the next point the end is tested at once, so the ride does not spend a
    // frame steering toward a point past the path.
    if (d < 0.4f) {
        m_pRailController->AdvanceToNextPoint();
        if (m_pRailController->IsAtEnd(false)) LeaveRail();
    }
    // LeaveRail sets state 34, so this test stops a second leave when the end of the path and the
    // jump fall in the same frame.
    if (m_MoveState != 34 && controls->JustPressed(kActionJump)) LeaveRail();
    // Read after the possible LeaveRail, which removes the effect and nulls the pointer; an
    // earlier copy would dangle.
    KWItemAnimator* effect = m_pRailEffect;
    if (effect && IsKindOf(effect, &KWItemAnimator_Particle::s_Class)) {
        if (KWBaseParticleSys* system = static_cast<KWItemAnimator_Particle*>(effect)->FindParticleSys()) {
            // The particles follow the speed: half the top speed allows 25. The pool sets the
            // upper limit, so a pool of 20 allows 19. At 0 the system is stopped.
            const int32_t count = std::min(int32_t(m_RailSpeed / top * 50.0f), system->m_PoolSize - 1);
            system->m_LiveLimit = count;
            system->m_Stopped = count == 0;
        }
    }
}

// Ends the ride by undoing StartRailRide: hold bits, camera, sound and effect. The rail speed is
// left as it is, because UpdateRailLeave carries the player on with it.
void XItemHandler_Player::LeaveRail()
{
    XItem* item = GetItem();
    XItemPhysics* physics = HoldPhysicsOf(item);
    if (!physics) return;
    RequestAnimation(kFallAnim);
    m_FallStartHeight = item->m_Position.y;
    m_MoveFlags |= MOVE_DESCENDING;
    physics->m_Flags &= uint16_t(~kNoGravityBits);
    m_MoveState = 34;
    SelectCameraPreset(kNormalPreset);
    m_Sounds.StopSound(kRailSound);
    if (KWItemAnimator* effect = m_pRailEffect) {
        // The particle systems are destroyed while the animator still belongs to the item; only
        // then is it removed and the pointer cleared.
        if (IsKindOf(effect, &KWItemAnimator_Particle::s_Class))
            static_cast<KWItemAnimator_Particle*>(effect)->DestroyParticleSystems();
        item->RemoveAnimator(effect);
        m_pRailEffect = nullptr;
    }
}

void XItemHandler_Player::UpdateRailLeave()
{
    XItem* item = GetItem();
    XItemPhysics* physics = HoldPhysicsOf(item);
    if (!physics) return;
    const float h = item->m_Rotation.y;
    // The ride's speed carries on along the body's facing. The vertical part is zeroed each frame,
    // so the descent has to come from the gravity that LeaveRail switched back on.
    physics->m_Velocity = {m_RailSpeed * std::sin(h), 0.0f, m_RailSpeed * std::cos(h), 0.0f};
    // Two percent is lost per call, 10 becoming 9.8 and then 9.604; about 34 calls halve it.
    m_RailSpeed *= 0.98f;
    CheckLanding();
}
