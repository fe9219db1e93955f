// The AI character's movement and navigation: finding and tracking its nav-mesh
// triangle, pushing it back inside the mesh, measuring how far it got, turning and
// walking for the behaviour states, and steering around the avoid-radius areas.
#include "Code/Game/ai/XAIManager.h"
#include "Code/Game/ai/XItemHandler_AI_Character.h"
#include "Code/Game/ai/XNavMeshList.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Code/Game/items/XTrigger_AI_Character.h"
#include "Code/Game/items/XTrigger_AvoidRadius.h"
#include "Kordwell/anim/KWItemAnimator_Anim.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/math/KWAngle.h"

#include <cmath>

namespace {

// Finds the character's place on a navigation mesh, holds it there, and turns and walks it for the
// behaviour states. FindNavMesh picks the mesh, TrackTriangle follows the triangle under the
// character, and KeepOnNavMesh uses both to push the item off the edges and lift it to the
// surface. MoveForward bends the desired heading around avoid areas, turns towards it and then
// sets the walk rate or the velocity. The parts meet in m_Triangle, where -1 means unknown and
// disables the mesh correction, and in m_DesiredHeading.
constexpr float kPi = 3.14159265f;
constexpr float kHalfPi = 1.57079633f;
constexpr float kDegrees = 57.2957795f;
constexpr float kDiag = 0.70710677f;
// The probe directions, in the order they are traced.
constexpr float kProbeDirections[XItemHandler_AI_Character::kProbeCount][2] = {
    {0, 1}, {kDiag, kDiag}, {1, 0}, {-kDiag, kDiag}, {0, -1}, {kDiag, -kDiag}, {-1, 0}, {-kDiag, -kDiag}};

// A frame factor of 1 stands for a sixtieth of a second, so rates multiplied by this are per
// second.
float FrameStep() { return g_FrameRate.frameFactor / 60.0f; }

float ClampTurn(float e, float rate)
{
    const float limit = rate * FrameStep();
    return e > limit ? limit : e < -limit ? -limit : e;
}

}  // namespace

XNavMesh* XItemHandler_AI_Character::GetNavMesh() const
{
    return m_NavMesh != 0 ? g_NavMeshList.FindNavMesh(HashCode(m_NavMesh)) : nullptr;
}

void XItemHandler_AI_Character::FindNavMesh()
{
    if (!m_UsesNavMesh) {
        m_NavMesh = 0;
        return;
    }
    XTrigger_AI_Character* spawner = GetSpawner();
    // Both 0 and -1 mean the spawner names no mesh. When it does name one, the triangle and region
    // are left alone, and a triangle of -1 makes TrackTriangle search the whole mesh.
    if (spawner && spawner->m_NavMesh != 0 && spawner->m_NavMesh != -1) {
        m_NavMesh = spawner->m_NavMesh;
        return;
    }
    KWVector at{0, 0, 0, 0};
    GetGroundPosition(&at);
    int32_t triangle = -1, region = -1;
    m_NavMesh = int32_t(g_NavMeshList.FindTriangleAt(at, &triangle, &region));
    m_Triangle = triangle;
    m_Region = region;
}

void XItemHandler_AI_Character::TrackTriangle()
{
    XNavMesh* mesh = GetNavMesh();
    XItem* item = GetItem();
    if (!mesh || !item) {
        m_Triangle = -1;
        return;
    }
    KWVector at{0, 0, 0, 0};
    GetGroundPosition(&at);
    // Only the height comes from the ground position. Taking x and z from the item makes a
    // correction just applied by PushOffMeshEdges count at once.
    at.x = item->m_Position.x;
    at.z = item->m_Position.z;
    int32_t found = m_Triangle;
    // The cheapest test goes first: the current triangle, then its neighbours, and the whole mesh
    // only when those fail.
    if (found == -1) {
        found = mesh->FindTriangleAt(at);
    } else if (!mesh->TestPointInTriangle(at, found)) {
        found = mesh->TestPointInNeighbours(at, found);
        if (found < 0) found = mesh->FindTriangleAt(at);
    } else {
        return;
    }
    // When nothing is found the last triangle and region are kept, so later probes still have a
    // starting point.
    if (found < 0) return;
    m_Triangle = found;
    m_Region = mesh->GetRegionOfTriangle(found);
}

KWVector XItemHandler_AI_Character::PushOffMeshEdges(float radius)
{
    KWVector sum{0, 0, 0, 0};
    XNavMesh* mesh = GetNavMesh();
    XItem* item = GetItem();
    if (!mesh || !item || m_Triangle < 0 || !mesh->GetEntity()) return sum;
    // Each probe starts from the position the earlier ones have already corrected, so the order of
    // the directions affects the result in corners.
    for (int i = 0; i < kProbeCount; ++i) {
        const KWVector probe{kProbeDirections[i][0] * radius, 0, kProbeDirections[i][1] * radius, 0};
        KWVector reached{0, 0, 0, 0};
        const bool inside =
            mesh->TraceMove(item->m_Position, item->m_Position + probe, &reached, m_Triangle, &m_ProbeRecords[i],
                            m_IgnoresRegion != 0);
        m_ProbeBlocked[i] = inside ? 0 : 1;
        if (inside) continue;
        // The correction is the part of the probe that did not fit. With a probe of 0.75 along x
        // and a reached point 0.5 away, it is -0.25, which moves the item back until the probe
        // just fits.
        KWVector correction = (reached - item->m_Position) - probe;
        correction.y = 0.0f;
        correction.w = 0.0f;
        sum = sum + correction;
        item->m_Position = item->m_Position + correction;
        // The next trace starts in m_Triangle, which must match the moved position.
        TrackTriangle();
    }
    return sum;
}

void XItemHandler_AI_Character::KeepOnNavMesh()
{
    XNavMesh* mesh = GetNavMesh();
    XItem* item = GetItem();
    if (!mesh || !item || m_Triangle < 0 || !mesh->GetEntity()) return;
    m_PushBack = PushOffMeshEdges(m_ProbeRadius);
    float height = 0.0f;
    // The item is only lifted, never lowered: with the mesh at 2.0, an item at 1.9 goes to 2.0 and
    // one at 2.5 stays where it is.
    if (m_Triangle >= 0 && mesh->GetTriangleHeight(item->m_Position, m_Triangle, &height) &&
        height > item->m_Position.y) {
        item->m_Position.y = height;
        // The physics' vertical speed is its fall speed. A character held on the mesh has
        // no map contacts, so nothing else grounds it: left falling, gravity would build
        // up from frame to frame and sink it ever deeper before each lift.
        if (auto* physics = static_cast<XItemPhysics*>(item->m_pPhysics))
            if (physics->m_FallSpeed < 0.0f) physics->m_FallSpeed = 0.0f;
    }
}

void XItemHandler_AI_Character::UpdateNavMeshHold()
{
    XItem* item = GetItem();
    // A character that does not use the mesh leaves here with its hold flag untouched, neither set
    // nor cleared.
    if (!m_UsesNavMesh || !item || !item->m_pPhysics) return;
    auto* physics = static_cast<XItemPhysics*>(item->m_pPhysics);
    if (m_NavMesh != 0 && m_Triangle >= 0 && !(m_BehaviourFlags & BF_NO_NAV_HOLD))
        physics->m_GameFlags |= kNavHoldFlag;
    else
        physics->m_GameFlags &= ~kNavHoldFlag;
}

void XItemHandler_AI_Character::MeasureMovement()
{
    XItem* item = GetItem();
    if (!item) return;
    const float dx = m_StepVelocity.x, dz = m_StepVelocity.z;
    const float mx = item->m_Position.x - m_PreviousPosition.x, mz = item->m_Position.z - m_PreviousPosition.z;
    const float asked = std::sqrt(dx * dx + dz * dz);
    // This compares the step stored by the previous call with the distance covered since, so it
    // must come before both are overwritten below. A step of 0.1 that moved 0.025 gives 0.75; free
    // movement gives 0 and a full stop gives 1. Steps of 0.001 or less count as unblocked, which
    // also avoids dividing by zero.
    m_BlockedRatio = asked > 0.001f ? std::sqrt((dx - mx) * (dx - mx) + (dz - mz) * (dz - mz)) / asked : 0.0f;
    const auto* physics = static_cast<const XItemPhysics*>(item->m_pPhysics);
    const KWVector v = physics ? physics->m_Velocity : KWVector{0, 0, 0, 0};
    const float f = FrameStep();
    m_StepVelocity = KWVector{v.x * f, v.y * f, v.z * f, 0};
    m_PreviousPosition = item->m_Position;
}

// ----- Turning and walking -----

void XItemHandler_AI_Character::TurnTowardsHeading(float turnRate)
{
    XItem* item = GetItem();
    if (!item) return;
    // A rate of exactly -1 asks for the character's default.
    const float rate = turnRate == -1.0f ? m_DefaultTurnRate : turnRate;
    const float e = AngleDelta(item->m_Rotation.y, m_DesiredHeading);
    if (NeedsTurnOnSpot(e)) {
        TurnOnSpot(e, rate, kTurnAnim);
        return;
    }
    if (std::fabs(e) > 0.001f) SetHeading(item->m_Rotation.y + ClampTurn(e, rate));
}

bool XItemHandler_AI_Character::NeedsTurnOnSpot(float headingError)
{
    if (!(m_BehaviourFlags & BF_TURN_ON_SPOT)) return false;
    const float degrees = std::fabs(headingError) * kDegrees;
    // The two thresholds keep the mode from flickering: an error of 20 degrees does not start a
    // turn on the spot, but one begun at 40 goes on through 20 until it drops below 5. MoveForward
    // reads the same flag.
    if (!m_TurningOnSpot && degrees > 30.0f)
        m_TurningOnSpot = 1;
    else if (m_TurningOnSpot && degrees < 5.0f)
        m_TurningOnSpot = 0;
    return m_TurningOnSpot != 0;
}

void XItemHandler_AI_Character::TurnOnSpot(float headingError, float turnRate, HashCode animation)
{
    XItem* item = GetItem();
    // With turn animations this method only picks the clip by the sign of the error and does not
    // write the heading.
    if (m_BehaviourFlags & BF_TURN_ANIMATIONS) {
        RequestChannelAnimation(headingError < 0.0f ? kTurnLeftAnim : kTurnRightAnim, AI_Controller::kMainChannel);
        return;
    }
    RequestChannelAnimation(animation, AI_Controller::kMainChannel);
    if (item) SetHeading(item->m_Rotation.y + ClampTurn(headingError, turnRate));
}

void XItemHandler_AI_Character::MoveForward(float speed, float turnRate)
{
    // This may change m_DesiredHeading, so it has to run before the turn.
    SteerAroundAvoidAreas();
    TurnTowardsHeading(turnRate);
    // Going on would request the walk and replace the turn animation.
    if (m_TurningOnSpot) return;
    // A walk entered from another animation starts from 0 and builds up again.
    if (m_CurrentAnim != kWalkAnim) m_WalkSpeed = 0.0f;
    const float step = FrameStep();
    // The speed changes by at most 1 per second and stops exactly at the target, so going from 0
    // to 1 takes about 60 frames at frame factor 1.
    if (m_WalkSpeed < speed)
        m_WalkSpeed = m_WalkSpeed + step > speed ? speed : m_WalkSpeed + step;
    else if (m_WalkSpeed > speed)
        m_WalkSpeed = m_WalkSpeed - step < speed ? speed : m_WalkSpeed - step;
    RequestChannelAnimation(kWalkAnim, AI_Controller::kMainChannel);
    // The rate is only accepted while the walk is the current animation, hence the request first.
    SetWalkPlaybackRate(m_WalkSpeed);
    if (m_VelocityDriven) DriveAtSpeed(m_WalkSpeed);
}

void XItemHandler_AI_Character::SetWalkPlaybackRate(float rate)
{
    if (m_CurrentAnim != kWalkAnim) return;
    if (KWItemAnimator_Anim* anim = GetAnimAnimator()) anim->m_Speed = rate;
}

void XItemHandler_AI_Character::DriveAtSpeed(float fraction)
{
    XItem* item = GetItem();
    if (!item || !item->m_pPhysics) return;
    // Sorting the bounds lets the clamp work when the minimum is the larger one. With 2 and 6, a
    // fraction of 0.5 gives 4, and 1.5 gives 8, which is cut to 6.
    const float lo = m_MinSpeed < m_MaxSpeed ? m_MinSpeed : m_MaxSpeed;
    const float hi = m_MinSpeed < m_MaxSpeed ? m_MaxSpeed : m_MinSpeed;
    float v = m_MinSpeed + (m_MaxSpeed - m_MinSpeed) * fraction;
    v = v < lo ? lo : v > hi ? hi : v;
    const float yaw = item->m_Rotation.y, factor = g_FrameRate.frameFactor;
    auto* physics = static_cast<XItemPhysics*>(item->m_pPhysics);
    // Yaw 0 points along positive z. The vertical velocity is overwritten with 0 as well.
    physics->m_Velocity.x = std::sin(yaw) * v * factor;
    physics->m_Velocity.y = 0.0f;
    physics->m_Velocity.z = std::cos(yaw) * v * factor;
}

void XItemHandler_AI_Character::SetHeading(float angle)
{
    XItem* item = GetItem();
    if (!item) return;
    // Adding the difference instead of storing the angle lets the yaw run on without a jump when
    // it passes a full turn.
    item->m_Rotation.y += AngleDelta(item->m_Rotation.y, angle);
    item->m_WorldValid = 0;
}

// ----- Avoid-radius areas -----

float XItemHandler_AI_Character::TangentHalfAngle(float r, float d)
{
    // For r = 1 and d = 2 this is asin(0.5), 30 degrees. The ratio test covers distances so close
    // to r that the division rounds to 1.
    if (d > r) {
        const float ratio = r / d;
        return ratio >= 1.0f ? kHalfPi : std::asin(ratio);
    }
    // On the centre the direction is undefined: any heading counts as towards it
    // (this also covers r = 0 with d = 0, which would divide 0 by 0).
    if (r <= 0.0f) return kPi;
    // Halfway to the centre this gives 135 degrees. At d = r it gives 90, the same as the limit
    // from outside, so the angle does not jump at the edge.
    return (1.0f - d / r) * kHalfPi + kHalfPi;
}

void XItemHandler_AI_Character::SteerAroundAvoidAreas()
{
    XItem* item = GetItem();
    if (!item) return;
    for (XTrigger_AvoidRadius* area : g_AIManager.m_AvoidAreas) {
        if (!area || (area->m_State & KWTrigger::STATE_DISABLED)) continue;
        // An area whose first link has no item is passed over; an area without that link still
        // counts.
        if (KWTrigger* link = area->GetLink(0))
            if (!link->GetItem()) continue;
        // The radii are stored in tenths: 25 means 2.5.
        const float outer = float(area->GetParameterWord(0)) / 10.0f;
        const float inner = float(area->GetParameterWord(1)) / 10.0f;
        const float dx = area->m_Position.x - item->m_Position.x, dy = area->m_Position.y - item->m_Position.y,
                    dz = area->m_Position.z - item->m_Position.z;
        const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
        if (!(distance < outer)) continue;
        const float a = std::atan2(dx, dz);
        const float d = AngleDelta(a, m_DesiredHeading);
        // The area lies more than 90 degrees off the desired heading, so the character is not
        // heading for it.
        if (std::fabs(d) > kHalfPi) continue;
        const float w = std::fabs(TangentHalfAngle(inner, distance));
        // The heading already clears the inner circle.
        if (std::fabs(d) > w) continue;
        float side = d;
        // With this option the side follows the area's own yaw relative to the heading instead of
        // the nearer edge.
        if (area->GetParameterWord(2) == 1) side = AngleDelta(m_DesiredHeading, area->m_Rotation.y);
        // The new heading runs along the circle's tangent. With a = 0 and w = 0.5, a heading of
        // 0.2 becomes 0.5 and one of -0.2 becomes -0.5. The first area that needs a turn ends the
        // search, so list order decides between overlapping ones.
        m_DesiredHeading = side < 0.0f ? a - w : a + w;
        return;
    }
}

void XItemHandler_AI_Character::SetPhysicsFlag4(bool on)
{
    XItem* item = GetItem();
    if (!item || !item->m_pPhysics) return;
    if (on)
        item->m_pPhysics->m_Flags |= 0x4;
    else
        item->m_pPhysics->m_Flags &= ~uint16_t(0x4);
}

void XItemHandler_AI_Character::SetGrounded(bool on)
{
    XItem* item = GetItem();
    // The state is recorded even when there is no physics to change. The physics bit is its
    // inverse: grounded clears the no-gravity flag.
    m_Grounded = on ? 1 : 0;
    if (!item || !item->m_pPhysics) return;
    if (on)
        item->m_pPhysics->m_Flags &= ~uint16_t(XItemPhysics::PHYS_NO_GRAVITY);
    else
        item->m_pPhysics->m_Flags |= XItemPhysics::PHYS_NO_GRAVITY;
}

void XItemHandler_AI_Character::ScaleItem(float factor)
{
    if (XItem* item = GetItem()) {
        // The factor applies to the current scale, so calls add up: 1.1 twice gives 1.21.
        item->m_Scale.x *= factor;
        item->m_Scale.y *= factor;
        item->m_Scale.z *= factor;
    }
}
