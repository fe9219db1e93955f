/*
 * Keeps the camera behind and above a subject and steers it past obstacles. Activate picks a
 * starting distance, elevation and free spot; Update reads where the proxy item got to, turns that
 * into a yaw, bends it by heading limits, guide, stick and offsets, and places a wished position.
 * Probes adjust the wish, and DriveProxy turns the gap into the proxy's velocity, so physics
 * decides how far the camera moves. Approach eases the visible camera. The steps share m_Query,
 * whose contents are those of the latest Probe, and the blocked and searching flags, which carry
 * over between frames.
 */
#include "Code/Game/player/XCameraMode_Follow.h"

#include "Code/Game/app/XGameApp.h"
#include "Code/Game/app/XGameControls.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Code/Game/items/XPath.h"
#include "Code/Game/player/XCameraState.h"
#include "Code/Game/player/XCameraSubject.h"
#include "Code/Game/player/XItemHandler_Camera.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/math/KWAngle.h"
#include "Kordwell/world/KWItem.h"
#include "Kordwell/world/KWItemEnv.h"
#include "Kordwell/world/KWItemPhysics.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kDegrees = kPi / 180.0f;
constexpr float kMaxElevation = 88.0f;
constexpr float kStickDeadSq = 0.001f, kInputDead = 0.001f;
// In degrees these are 80 and 12; the turn is 0.008 radians per unit of frame factor.
constexpr float kHeadingWithin = 1.3962634f, kHeadingAway = 0.20943952f, kHeadingTurn = 0.008f;
constexpr float kPreset20Offset = 0.34906584f;
constexpr float kPlacementStep = 0.38397244f;
constexpr int kPlacementTries = 9;
constexpr float kRingAngle = 0.20943952f;
constexpr float kMinDistance = 1.0f;
constexpr float kOffsetRate = 0.1f;
constexpr float kPathMovedSq = 0.1f;
constexpr float kProxyStillSq = 0.1f;

// Presets with their own behaviour.
constexpr int32_t kPresetBobA = 10, kPresetBobB = 15, kPresetSway = 13, kPresetLeanA = 17, kPresetLeanB = 19;
constexpr int32_t kPresetWithinA = 8, kPresetWithinB = 29, kPresetAwayA = 11, kPresetAwayB = 28;
constexpr int32_t kPresetOffHeading = 20, kPresetNoIdle = 22;

bool IsStandardPreset(int32_t p) { return p == 1 || p == 27 || p == 14 || p == 17 || p == 19; }
bool IsClosePreset(int32_t p) { return p == 22 || p == 24 || p == 25 || p == 26; }

float Yaw(const KWVector& d) { return std::atan2(d.x, d.z); }
float Wrap(float a) { return AngleDelta(0.0f, a); }
// Corrects by one turn at most, which is enough because the phases grow by small steps from a
// value already in range.
float WrapPhase(float a) { return a > kPi ? a - 2.0f * kPi : (a < -kPi ? a + 2.0f * kPi : a); }
float HorizontalLength(const KWVector& v) { return std::sqrt(v.x * v.x + v.z * v.z); }
// The length takes in w as well; a zero vector comes back unchanged instead of being divided by
// zero.
KWVector Normalised(const KWVector& v)
{
    const float length = Length4(v);
    return length > 0.0f ? v * (1.0f / length) : v;
}
// Eases a value above `high` to it and one below `low` to it.
float EaseInto(float value, float low, float high)
{
    if (value > high) return ApproachValue(value, high, kOffsetRate);
    if (value < low) return ApproachValue(value, low, kOffsetRate);
    return value;
}
// A positive angle adds to Yaw(v): (0, 0, 1) turned by 90 degrees becomes (1, 0, 0).
KWVector RotateAboutY(const KWVector& v, float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    return {v.x * c + v.z * s, v.y, v.z * c - v.x * s, v.w};
}
XItemPhysics* ProxyPhysics() { return g_CameraState.m_pProxyPhysics; }
bool ProxyTouches()
{
    const XItemPhysics* physics = ProxyPhysics();
    return physics && physics->m_Flags2 != 0;
}
KWVector Focus(const XCameraPreset& preset)
{
    return g_CameraSubject.m_Focus + KWVector{0.0f, preset[XCameraPreset::kHeight], 0.0f, 0.0f};
}

}  // namespace

XCameraMode_Follow::XCameraMode_Follow(XItemHandler_Camera* handler, int32_t preset) : XCameraMode(handler, preset) {}

// A negative heading turns the guide off, because GuideYaw tests it first. With a null path the
// heading itself is the guide.
void XCameraMode_Follow::SetFollowPath(float heading, bool guideA, bool guideB, bool guideC, XPath* path)
{
    m_StartHeading = heading;
    m_GuideFlags[0] = guideA, m_GuideFlags[1] = guideB, m_GuideFlags[2] = guideC;
    m_pGuidePath = path;
}

bool XCameraMode_Follow::IsPassable(uint16_t material)
{
    // Bits 3 to 6 hold the kind: 0x4B masks to 0x48 and lets the camera through. Bit 0x4000 does
    // so for every kind.
    const uint16_t kind = material & 0x78;
    return kind == 0x48 || kind == 0x20 || (material & 0x4000);
}

// Tests the map first and the items only when the map gives no hit. The hit stays in m_Query until
// the next call, so a caller that needs the fraction must read it at once. A hit on passable
// material returns false although m_Query still holds it.
bool XCameraMode_Follow::Probe(const KWVector& start, const KWVector& delta)
{
    ++m_ProbeCount;
    m_Query.Init(start, delta, 0, 0, 0, 0);
    KWItemEnv* env = KWItemEnv::GetInstance();
    if (!env) return false;
    env->RayQueryMap(&m_Query, 0);
    if (!m_Query.IsHit()) env->RayQueryItems(&m_Query);
    return m_Query.IsHit() && !IsPassable(m_Query.m_FaceHit.GetMaterial());
}

// The floor keeps the camera off the target: a distance of 4 with an offset of -3.5 gives 1, not
// 0.5.
float XCameraMode_Follow::FollowDistance() const { return std::max(kMinDistance, m_Distance + m_DistanceOffset); }

// ----- Activation -----

void XCameraMode_Follow::Activate(bool transient)
{
    XCameraState& s = g_CameraState;
    const int32_t previous = m_pHandler ? m_pHandler->m_PreviousMode : 0;
    m_CameFromFollow = (previous == XItemHandler_Camera::MODE_SCRIPT || previous == XItemHandler_Camera::MODE_FOLLOW);
    g_CameraSubject.Update();

    // These are cleared before PlacementSearch, which runs StickAndOffsets and reads the blend,
    // the recentring flag and the distance offset; leftovers from an earlier activation would
    // displace the starting spot.
    m_BlockedStickX = m_BlockedStickY = 0.0f;
    m_AppliedOffset = m_BlendStart = 0.0f;
    m_OffsetBlend = 1.0f;
    m_StickBlocked = m_Touching = 0;
    m_DistanceOffset = 0.0f;
    m_Recentring = m_Searching = m_HighSearch = 0;
    m_SearchYawOffset = 0.0f;

    const XCameraPreset& p = Preset();
    // A transient change keeps the present distance so that the view can ease over. Otherwise the
    // first activation starts at three quarters: a preset distance of 8 with factor 1 gives 6, and
    // Update lets it out once the subject moves.
    if (transient)
        m_Distance = Length3(s.m_Position - s.m_Target);
    else
        m_Distance = s.m_DistanceFactor * p[XCameraPreset::kDistance] * (m_FirstActivation ? 0.75f : 1.0f);
    m_Elevation = s.m_AngleFactor * p[XCameraPreset::kElevation];
    s.SetRoll(0.0f, transient);
    s.SetFOV(s.m_FOVFactor * p[XCameraPreset::kFOV], transient);
    // Has to be set before the search, which orbits the goal target.
    s.SetGoalTarget(Focus(p), transient);

    s.SetGoalPosition(PlacementSearch(transient), transient);
    m_Recentring = 0;
    // The search runs IdleOrbit through StickAndOffsets and may have added idle time, so the count
    // starts afresh after it.
    m_IdleTime = 0.0f;
    m_IdleOrbit = 0;
    m_Lean.Reset(10);
}

// Looks for a spot with a free line to the target. The wanted yaw comes from the guide if it has
// one, else from the current view when transient, else from the subject's heading; preset 20
// replaces the last two with its own angle and distance. If no try is free, the direction with the
// longest free line is used, at a shortened distance.
KWVector XCameraMode_Follow::PlacementSearch(bool transient)
{
    XCameraState& s = g_CameraState;
    if (!g_CameraSubject.m_pItem) return {0, 1, 0, 0};
    const float heading = g_CameraSubject.m_Rotation.y;
    float yaw = heading;
    if (!GuideYaw(&yaw)) {
        if (transient) yaw = Yaw(s.m_Target - s.m_Position);
        if (m_PresetIndex == kPresetOffHeading) {
            yaw = heading - kPreset20Offset;
            m_Distance = Preset()[XCameraPreset::kDistance];
        }
    }
    float elevation = m_Elevation;
    StickAndOffsets(&yaw, &elevation);
    const float pitch = std::clamp(elevation, -kMaxElevation, kMaxElevation) * kDegrees;
    const KWVector target = s.m_GoalTarget;
    const float distance = FollowDistance();

    float offset = 0.0f, bestOffset = 0.0f, bestFraction = -1.0f;
    KWVector point{};
    for (int i = 0; i < kPlacementTries; ++i) {
        // Yaw is the direction of view, so the camera stands at yaw plus half a turn.
        point = OrbitPoint(target, yaw + offset + kPi, pitch, distance);
        if (!Probe(target, point - target)) return point;
        if (m_Query.m_HitFraction > bestFraction) bestFraction = m_Query.m_HitFraction, bestOffset = offset;
        // The tries swing from side to side in growing steps of 22 degrees: 0, 22, -44, 66, -88
        // and so on to -176, which covers the circle in nine probes.
        offset = (offset > 0.0f ? -1.0f : 1.0f) * (std::fabs(offset) + kPlacementStep);
    }
    // Every try was blocked right at the target, so no direction is better and the last point
    // tried is returned.
    if (bestFraction <= 0.0f) return point;
    // Just short of the hit, but never nearer than the follow distance's floor (a
    // negative distance would put the camera on the far side of the target).
    m_Distance = std::max(kMinDistance, bestFraction * distance - s.m_CollisionRadius);
    // With no distance offset, a fraction of 0.5 on a line of 8 and a radius of 0.5 gives 3.5. The
    // shortened m_Distance stays until Update eases it back while the subject moves.
    return OrbitPoint(target, yaw + bestOffset + kPi, pitch, FollowDistance());
}

// Gives the yaw the level asks for, or returns false and leaves the caller's yaw alone. Flag 0
// limits the guide to frames where a probe was blocked; flag 2 limits it to a camera that came
// from the script or follow mode, and then uses the start heading even if there is a path.
bool XCameraMode_Follow::GuideYaw(float* yaw)
{
    if (m_StartHeading < 0.0f) return false;
    if (m_GuideFlags[0] && !(m_PathBlocked || m_PlusBlocked || m_MinusBlocked)) return false;
    if (m_GuideFlags[2]) {
        if (!m_CameFromFollow) return false;
        *yaw = Wrap(m_StartHeading);
        return true;
    }
    if (!m_pGuidePath) {
        *yaw = Wrap(m_StartHeading);
        return true;
    }
    const XCameraState& s = g_CameraState;
    KWVector nearest{};
    float t = 0.0f;
    m_pGuidePath->Project(g_CameraSubject.m_Focus, &nearest, &t);
    const KWVector direction = Normalised(m_pGuidePath->GetDirectionAt(t));
    const KWVector view = Normalised(s.m_GoalTarget - s.m_GoalPosition);
    // The sign picks the way along the path that leads behind the view: with a distance of 6 and
    // no offset it moves -6 when the path runs with the view and +6 when it runs against it. The
    // half turn below converts that camera place into a view direction.
    const float move = Dot4(direction, view) >= 0.0f ? m_DistanceOffset - m_Distance : m_DistanceOffset + m_Distance;
    const KWVector at = m_pGuidePath->GetPositionAt(m_pGuidePath->AdvanceByDistance(t, move));
    *yaw = Yaw(at - s.m_GoalTarget) + kPi;
    return true;
}

// ----- The frame -----

void XCameraMode_Follow::Update()
{
    XCameraState& s = g_CameraState;
    const XCameraPreset& p = Preset();
    m_FirstActivation = 0;
    RecentreButton();
    // Distance and elevation return to the preset only while the subject moves, so a spot
    // shortened by the search is kept while it stands still.
    if (g_CameraSubject.m_Moved) {
        m_Distance = ApproachValue(m_Distance, s.m_DistanceFactor * p[XCameraPreset::kDistance],
                                   p[XCameraPreset::kFollowRate]);
        m_Elevation = ApproachValue(m_Elevation, s.m_AngleFactor * p[XCameraPreset::kElevation],
                                    p[XCameraPreset::kFollowRate]);
    }
    // Starting from where the proxy got to, not from last frame's wish, lets collisions feed back
    // into the yaw.
    if (s.m_pProxyItem) s.m_GoalPosition = s.m_pProxyItem->m_Position;
    m_FrameStartPosition = s.m_GoalPosition;
    s.m_GoalTarget = Focus(p);

    float yaw = Yaw(s.m_GoalTarget - s.m_GoalPosition);
    // The heading limits and the guide hold the view only while the stick rests: a
    // turning stick (last frame's) turns it.
    if (g_CameraSubject.m_pItem && !m_StickActive) {
        yaw = HeadingLimits(yaw);
        GuideYaw(&yaw);
    }
    float elevation = m_Elevation;
    const KWVector proxyAt = s.m_pProxyItem ? s.m_pProxyItem->m_Position : s.m_GoalPosition;
    const KWVector near = proxyAt - s.m_GoalTarget;
    const float nearSq = Dot4(near, near), closest = 4.0f * s.m_DistanceFactor;
    // Raises the camera when it gets too close. The limit is compared with a squared distance:
    // with factor 1 it acts below 2 units, and at 1 unit it adds (4 - 1) x 10 = 30 degrees.
    if (nearSq < closest) elevation += (closest - nearSq) * 10.0f;

    s.m_GoalFOV = s.m_FOVFactor * p[XCameraPreset::kFOV];
    s.m_GoalRoll = 0.0f;
    StickAndOffsets(&yaw, &elevation);
    m_Touching = (ProxyTouches() && m_StickActive) ? 1 : 0;
    s.m_GoalPosition = OrbitPoint(s.m_GoalTarget, yaw + kPi,
                                  std::clamp(elevation, -kMaxElevation, kMaxElevation) * kDegrees, FollowDistance());
    // The order counts: preset effects shift the wish before it is probed, the probes set the
    // flags that the occlusion response reads, and the proxy is driven last, from the finished
    // wish.
    PresetEffects();
    SideProbes();
    OcclusionResponse();
    DistanceOffsetRecovery();
    DriveProxy();
    // The wish now lives in the proxy's velocity. Putting the goal back makes Approach ease toward
    // a place the proxy has reached rather than one that may lie behind a wall.
    s.m_GoalPosition = m_FrameStartPosition;
}

// Presets 8 and 29 keep the view within 80 degrees of the heading: a view 100 degrees off comes
// back to 80. Presets 11 and 28 keep it at least 12 degrees off, and beyond 90 degrees turn it
// back slowly instead of at once.
float XCameraMode_Follow::HeadingLimits(float yaw) const
{
    const float heading = g_CameraSubject.m_Rotation.y;
    const float away = AngleDelta(heading, yaw);
    if (m_PresetIndex == kPresetWithinA || m_PresetIndex == kPresetWithinB) {
        if (away > kHeadingWithin) return yaw - (away - kHeadingWithin);
        if (away < -kHeadingWithin) return yaw - (away + kHeadingWithin);
    } else if (m_PresetIndex == kPresetAwayA || m_PresetIndex == kPresetAwayB) {
        if (std::fabs(away) < kHeadingAway) return heading + (away < 0.0f ? -kHeadingAway : kHeadingAway);
        if (std::fabs(away) > kPi * 0.5f)
            return yaw + (away > 0.0f ? -1.0f : 1.0f) * kHeadingTurn * g_FrameRate.frameFactor;
    }
    return yaw;
}

void XCameraMode_Follow::Approach()
{
    XCameraMode::Approach();
    if (m_PresetIndex != kPresetLeanB) return;
    XCameraState& s = g_CameraState;
    // Preset 19 follows horizontally without lag; height, field of view and roll are still eased.
    s.m_Position.x = s.m_GoalPosition.x, s.m_Position.z = s.m_GoalPosition.z;
    s.m_Target.x = s.m_GoalTarget.x, s.m_Target.z = s.m_GoalTarget.z;
}

void XCameraMode_Follow::RecentreButton()
{
    XGameApp* app = XGameApp::Get();
    XGameControls* controls = app ? app->GetInputDevice() : nullptr;
    if (!controls || !controls->JustPressed(kActionCameraAlign) || m_Recentring || m_PresetIndex == kPresetOffHeading)
        return;
    const KWVector found = PlacementSearch(false);
    // Set after the search, since StickAndOffsets inside it would otherwise act on the flag with
    // the old yaw. Only the direction of the found spot is kept, as the goal of the turn.
    m_Recentring = 1;
    m_RecentreYaw = Yaw(found - g_CameraSubject.m_Focus) + kPi;
}

// ----- Stick and offsets -----

void XCameraMode_Follow::StickAndOffsets(float* yaw, float* elevation)
{
    const XCameraState& s = g_CameraState;
    const float f = g_FrameRate.frameFactor;
    float x = 0.0f, y = 0.0f;
    ReadStick(false, false, &x, &y);
    m_YawInput = x, m_PitchInput = y;
    // The limit is on the squared length, so a deflection of about 0.03 at frame factor 1 already
    // counts as active.
    m_StickActive = x * x + y * y > kStickDeadSq ? 1 : 0;

    // The automatic turn behind the subject.
    if (m_Recentring && (g_CameraSubject.m_Moved || std::fabs(x) > kInputDead || std::fabs(y) > kInputDead ||
                         m_Searching || m_Touching || m_PlusBlocked || m_MinusBlocked))
        m_Recentring = 0;
    if (m_Recentring && !ProxyTouches() && m_DistanceOffset < 0.0f)
        m_DistanceOffset = std::min(0.0f, m_DistanceOffset + 0.05f * f);
    bool turn = m_Recentring != 0;
    float goalYaw = m_RecentreYaw;
    if (!turn && m_PresetIndex == kPresetOffHeading && g_CameraSubject.m_pItem)
        turn = true, goalYaw = g_CameraSubject.m_Rotation.y - kPreset20Offset;
    // The automatic turn is fed in as stick input, so it goes through the same blocking and
    // scaling as the player's. It is proportional to the angle left and so slows down near the
    // goal.
    if (turn) m_YawInput = 2.0f * f * AngleDelta(goalYaw, *yaw);

    BlockedStick(&m_YawInput, &m_PitchInput);
    IdleOrbit();
    ElevationOffsets();
    if (g_CameraSubject.m_Moved || m_StickActive || m_OffsetState == OFFSET_CLOSE)
        m_OffsetBlend = std::min(1.0f, m_OffsetBlend + 0.02f * f);
    OffsetStateStep();
    const float goal = m_OffsetState == OFFSET_NONE ? 0.0f
                       : m_OffsetState == OFFSET_B  ? m_ElevationOffsetB
                                                    : m_ElevationOffset;
    // OffsetStateStep runs just before this and on a change sets the blend to 0 and the start to
    // the offset then applied, so nothing jumps. Halfway from 10 to 20 the offset is 15.
    m_AppliedOffset = m_BlendStart + (goal - m_BlendStart) * m_OffsetBlend;

    *elevation = std::clamp(*elevation + m_AppliedOffset, -kMaxElevation, kMaxElevation);
    // The turn slows for steep views: both 65 and -20 degrees give a factor of 0.8.
    float turnFactor = 1.0f;
    if (*elevation > 45.0f)
        turnFactor = 1.0f - (*elevation - 45.0f) * 0.01f;
    else if (*elevation < 0.0f)
        turnFactor = 1.0f + *elevation * 0.01f;
    const float z = Preset()[XCameraPreset::kStickX] * m_YawInput * -0.02f;
    if (z != 0.0f && !s.m_Switches[1]) *yaw += turnFactor * z;
}

// Remembers which way the stick pushed when the camera was blocked and drops input that keeps
// pushing that way. Letting go or reversing clears the memory. Sideways input is dropped only if a
// fresh probe still hits; vertical input is dropped without one.
void XCameraMode_Follow::BlockedStick(float* x, float* y)
{
    const XCameraState& s = g_CameraState;
    const bool sideBlocked = m_PlusBlocked || m_MinusBlocked;
    if ((m_PlusBlocked && m_MinusBlocked) || m_PathBlocked || m_Touching) {
        if (*x != 0.0f) m_BlockedStickX = *x > 0.0f ? 1.0f : -1.0f;
        if (*y != 0.0f) m_BlockedStickY = *y > 0.0f ? 1.0f : -1.0f;
    }
    if (m_BlockedStickX != 0.0f && *x * m_BlockedStickX > 0.0f) {
        // Shifts the line from target to camera by one collision radius toward the side the stick
        // would take it, so the probe tests where the camera is about to go.
        const KWVector v = m_Side * (*x > 0.0f ? -s.m_CollisionRadius : s.m_CollisionRadius);
        const KWVector from = s.m_GoalTarget + v;
        if (Probe(from, s.m_GoalPosition + v - from)) *x = 0.0f;
    } else {
        m_BlockedStickX = 0.0f;
        if (!sideBlocked) m_BlockedStickY = 0.0f;
    }
    if (m_BlockedStickY != 0.0f && *y * m_BlockedStickY > 0.0f) {
        *y = 0.0f;
        // DistanceOffsetRecovery reads this and draws the camera nearer while the player pushes
        // against the obstacle.
        m_StickBlocked = 1;
    } else {
        m_BlockedStickY = 0.0f;
    }
    if (m_BlockedStickX == 0.0f && m_BlockedStickY == 0.0f && !m_Touching) m_StickBlocked = 0;
}

// After a rest, circles the player slowly, once a ring around the target has proved free. Movement
// or input resets the timer and the ring check, and that includes the input made by the automatic
// turn.
void XCameraMode_Follow::IdleOrbit()
{
    const XCameraState& s = g_CameraState;
    const float f = g_FrameRate.frameFactor;
    const bool idle = g_CameraSubject.m_Kind == XCameraSubject::KIND_PLAYER && !g_CameraSubject.m_Moved &&
                      m_YawInput == 0.0f && m_PitchInput == 0.0f && m_PresetIndex != kPresetNoIdle;
    if (!idle) {
        m_IdleTime = 0.0f;
        m_IdleOrbit = 0;
        return;
    }
    m_IdleTime += f / 60.0f;
    if (!m_IdleOrbit && m_IdleTime >= kIdleOrbitSeconds) {
        m_IdleOrbit = m_OrbitAllowed = 1;
        m_RingStep = m_RingProbe = 0;
    }
    if (!m_IdleOrbit) return;
    if (m_RingStep < kRingSteps) {
        const float r = s.m_CollisionRadius + 3.0f;
        const KWVector n = Normalised(s.m_GoalTarget - s.m_GoalPosition);
        const auto ring = [&](float a) {
            // The ring is level and lies at the height of the present view line: with r = 3.5 and
            // n.y = -0.5 it is 1.75 above the target.
            return s.m_GoalTarget + KWVector{r * std::cos(a), -r * n.y, r * std::sin(a), 0.0f};
        };
        const float a = float(m_RingStep) * kRingAngle;
        const KWVector at = ring(a);
        const KWVector lift{0.0f, 1.25f * s.m_CollisionRadius, 0.0f, 0.0f};
        bool blocked = false;
        // One probe per call spreads the cost over many frames. Each ring step takes three: along
        // the ring to the next point, then from below and from above the point to the target.
        if (m_RingProbe == 0)
            blocked = Probe(at, ring(a + kRingAngle) - at);
        else {
            const KWVector from = m_RingProbe == 1 ? at - lift : at + lift;
            blocked = Probe(from, s.m_GoalTarget - from);
        }
        if (blocked) {
            // One hit rules the orbit out until the idle state is reset; the step is set to its
            // end so that no more probes are spent.
            m_OrbitAllowed = 0;
            m_RingStep = kRingSteps;
        } else if (++m_RingProbe == 3) {
            m_RingProbe = 0;
            ++m_RingStep;
        }
        return;
    }
    if (!m_OrbitAllowed) return;
    if (m_Distance + m_DistanceOffset > 3.0f) m_DistanceOffset -= 0.01f * f;
    // This does not end the idle state, because StickAndOffsets reloads the input from the stick
    // before the next idle test.
    m_YawInput = f * m_Distance * 0.008f;
}

// Turns vertical stick input into a lift in degrees, kept in one of two offsets chosen by switch
// 2. A standing subject allows -45 to 80. A moving one allows 0 to 20 for the first offset, while
// the second eases to 0 and ignores the stick.
void XCameraMode_Follow::ElevationOffsets()
{
    const XCameraState& s = g_CameraState;
    const bool moved = g_CameraSubject.m_Moved != 0;
    const float e = Preset()[XCameraPreset::kStickY] * m_PitchInput * -0.03f;
    if (!s.m_Switches[2]) {
        if (e != 0.0f && !s.m_Switches[0]) {
            m_StickActive = 1;
            m_ElevationOffset += e;
            m_ElevationOffset = moved ? std::clamp(m_ElevationOffset, 0.0f, 20.0f)
                                      : std::clamp(m_ElevationOffset, -45.0f, 80.0f);
        }
        // Eases only to the nearest end of 0 to 20, so a lift of 15 stays while one of 60 sinks to
        // 20.
        if (e == 0.0f && (moved || !m_StickActive)) m_ElevationOffset = EaseInto(m_ElevationOffset, 0.0f, 20.0f);
        return;
    }
    if (moved)
        m_ElevationOffsetB = ApproachValue(m_ElevationOffsetB, 0.0f, kOffsetRate);
    else if (e != 0.0f) {
        m_StickActive = 1;
        m_ElevationOffsetB = std::clamp(m_ElevationOffsetB + e, -45.0f, 80.0f);
    } else if (!m_StickActive)
        m_ElevationOffsetB = EaseInto(m_ElevationOffsetB, 0.0f, 20.0f);
}

// Makes at most one change of state per call, so some changes pass through OFFSET_OWN: from a
// close preset to preset 11 with switch 2 clear, the state goes to OFFSET_OWN and on the next call
// to OFFSET_NONE.
void XCameraMode_Follow::OffsetStateStep()
{
    const bool bit20 = g_CameraState.m_Switches[2] != 0;
    const int32_t p = m_PresetIndex;
    int32_t next = m_OffsetState;
    switch (m_OffsetState) {
    case OFFSET_OWN:
        // Each later test overrides the one before: a close preset (never a standard
        // one) keeps the stick's own offset whatever the modifier says.
        if (!IsStandardPreset(p)) next = OFFSET_NONE;
        if (bit20) next = OFFSET_B;
        if (IsClosePreset(p)) next = OFFSET_CLOSE;
        break;
    case OFFSET_NONE:
        if (IsStandardPreset(p)) next = bit20 ? OFFSET_B : OFFSET_OWN;
        break;
    case OFFSET_B:
        // As from state 0, the later test overrides the earlier: without the modifier any
        // preset but 22 goes back to the stick's own offset, whence state 0 picks again.
        if (p == kPresetNoIdle) break;
        if (!IsStandardPreset(p)) next = OFFSET_NONE;
        if (!bit20) next = OFFSET_OWN;
        break;
    default:
        if (!IsClosePreset(p)) next = OFFSET_OWN;
        break;
    }
    if (next == m_OffsetState) return;
    m_OffsetState = next;
    m_OffsetBlend = 0.0f;
    m_BlendStart = m_AppliedOffset;
}

// ----- Step 9 -----

void XCameraMode_Follow::PresetEffects()
{
    XCameraState& s = g_CameraState;
    const float f = g_FrameRate.frameFactor;
    const int32_t p = m_PresetIndex;
    if (p == kPresetBobA || p == kPresetBobB || p == kPresetSway) {
        if (p != kPresetSway) {
            // Bob and sway advance at slightly different rates, about 3.5 and 3.7 seconds a cycle,
            // so they drift against each other and the motion does not look repeated.
            m_BobPhase = WrapPhase(m_BobPhase + 0.03f * f);
            s.m_GoalPosition.y += 0.5f * std::sin(m_BobPhase);
        }
        m_SwayPhase = WrapPhase(m_SwayPhase + 0.02823f * f);
        s.m_GoalRoll = (p == kPresetSway ? 2.0f : 4.0f) * std::sin(m_SwayPhase);
    } else if (p == kPresetLeanA || p == kPresetLeanB) {
        const float lean = std::clamp(g_CameraSubject.m_Rotation.z / kDegrees, -80.0f, 80.0f);
        const float heading = g_CameraSubject.m_Rotation.y;
        const KWVector d = Normalised(s.m_GoalTarget - s.m_GoalPosition);
        // The lean is weighted by how far the view runs along the heading: full from behind, none
        // from the side, reversed from the front. The average smooths sudden changes.
        m_Lean.Push(lean * Dot4(d, KWVector{std::sin(heading), 0.0f, std::cos(heading), 0.0f}));
        s.m_GoalRoll = m_Lean.Average();
    }
}

void XCameraMode_Follow::SideProbes()
{
    const XCameraState& s = g_CameraState;
    // With switch 3 set, the flags must be cleared as well as the probes skipped, or old hits
    // would go on steering the camera.
    if (s.m_Switches[3]) {
        m_PlusBlocked = m_MinusBlocked = m_PathBlocked = 0;
        return;
    }
    const KWVector d = Normalised(s.m_GoalTarget - s.m_GoalPosition);
    m_Side = {-d.z, 0.0f, d.x, 0.0f};
    const KWVector path = s.m_GoalPosition - s.m_Position;
    // Looks for an obstacle between the visible camera and its goal, but only when they are more
    // than about 0.3 units apart.
    m_PathBlocked = (Dot4(path, path) > kPathMovedSq && Probe(s.m_Position, path)) ? 1 : 0;
    // Moves both ends of the side probe by 0.4 the way the pitch input points: down for positive
    // input, up for negative.
    float bias = 0.0f;
    if (m_StickActive && m_PitchInput > 0.0f) bias = 0.4f;
    if (m_StickActive && m_PitchInput < 0.0f) bias = -0.4f;
    const KWVector down{0.0f, bias, 0.0f, 0.0f};
    // One side is probed per frame and the other keeps its last result, so a new obstacle on both
    // sides takes two frames to show.
    m_ProbeSide ^= 1;
    const float sign = m_ProbeSide ? -1.0f : 1.0f;  // minus side, then plus side
    const KWVector from = s.m_GoalTarget + m_Side * (sign * g_CameraSubject.m_Radius * 0.8f) - down;
    const KWVector to = s.m_GoalPosition + m_Side * (sign * s.m_CollisionRadius * 0.5f) - down;
    const bool blocked = Probe(from, to - from);
    const float fraction = m_Query.m_HitFraction;
    if (sign < 0.0f)
        m_MinusBlocked = blocked, m_MinusFraction = fraction;
    else
        m_PlusBlocked = blocked, m_PlusFraction = fraction;
    if (blocked) {
        // Uses the pairing of BlockedStick, where positive x goes with the minus side: a hit there
        // stores +1.
        m_BlockedStickX = -sign;
        if (m_StickActive) m_StickBlocked = 1;
    }
}

void XCameraMode_Follow::OcclusionResponse()
{
    XCameraState& s = g_CameraState;
    const KWVector away = s.m_Position - s.m_GoalTarget;
    // 2.25 is 1.5 squared: with a distance of 6, a touching proxy is sent to the goal once the
    // visible camera is more than 9 units from the target.
    if (Dot4(away, away) > 2.25f * m_Distance * m_Distance && ProxyTouches()) {
        s.MoveProxy(s.m_GoalPosition);
        return;
    }
    const bool moved = g_CameraSubject.m_Moved != 0;
    if (!((m_PlusBlocked && m_MinusBlocked) || m_PathBlocked)) {
        if (m_Searching && !m_PlusBlocked && !m_MinusBlocked && !ProxyTouches()) m_Searching = 0;
        if (moved || !m_StickActive) {
            // With one side blocked the goal slides toward the other, further the earlier the hit
            // came: frame factor 1, radius 0.5 and fraction 0.25 give 0.25 x 0.75, about 0.19.
            const float k = g_FrameRate.frameFactor * s.m_CollisionRadius * 0.5f;
            if (m_PlusBlocked)
                s.m_GoalPosition = s.m_GoalPosition - m_Side * (k * (1.0f - m_PlusFraction));
            else if (m_MinusBlocked)
                s.m_GoalPosition = s.m_GoalPosition + m_Side * (k * (1.0f - m_MinusFraction));
        }
    } else if (!(m_StickActive && !moved) && !m_Searching) {
        m_Searching = 1;
        const KWVector last = g_CameraSubject.m_Position - g_CameraSubject.m_PreviousPosition;
        // A subject whose last move was more vertical than horizontal gets the high search, with
        // fixed steps of 45 degrees; otherwise steps start at 10 and grow by 5.
        m_HighSearch = last.y * last.y > last.x * last.x + last.z * last.z ? 1 : 0;
        m_SearchStep = m_HighSearch ? 45.0f : 10.0f;
        m_SearchStepGrowth = m_HighSearch ? 0.0f : 5.0f;
        m_SearchTries = 1;
        // The tiny value carries only a sign. SearchClearYaw flips it before the first step, so
        // each new search begins on the side chosen here.
        m_SearchYawOffset = m_SearchYawOffset >= 0.0f ? -0.0001f : 0.0001f;
    }
    if (m_Searching) SearchClearYaw(m_HighSearch ? 4 : 1);
}

void XCameraMode_Follow::SearchClearYaw(int32_t tries)
{
    XCameraState& s = g_CameraState;
    float guide = 0.0f;
    // A guide replaces the search: the camera goes straight to the guide's side without a probe.
    // Flag 1 also drops the distance offset and uses the full distance.
    if (GuideYaw(&guide)) {
        float distance = HorizontalLength(s.m_GoalPosition - s.m_GoalTarget);
        if (m_GuideFlags[1]) {
            m_DistanceOffset = 0.0f;
            distance = m_Distance;
        }
        const float height = s.m_GoalPosition.y + (m_HighSearch ? 0.4f * distance : 0.0f);
        s.m_GoalPosition = s.m_GoalTarget + KWVector{std::sin(guide + kPi) * distance, 0.0f,
                                                     std::cos(guide + kPi) * distance, 0.0f};
        s.m_GoalPosition.y = height;
        return;
    }
    // Both sides have been tried past half a turn, so the search stops moving the goal.
    if (std::fabs(m_SearchYawOffset) > kPi) return;
    for (int32_t i = 0; i < tries; ++i) {
        const float savedOffset = m_SearchYawOffset, savedStep = m_SearchStep;
        const int32_t savedTries = m_SearchTries;
        m_SearchYawOffset = -m_SearchYawOffset;
        // Odd tries mirror the angle and even ones widen it: 10, -10, 25, -25, 45, -45 degrees in
        // a normal search. The offset carries on next frame if no try is free.
        if (++m_SearchTries % 2 == 0) {
            m_SearchYawOffset += (m_SearchYawOffset < 0.0f ? -m_SearchStep : m_SearchStep) * kDegrees;
            m_SearchStep += m_SearchStepGrowth;
        }
        KWVector v = RotateAboutY(s.m_GoalPosition - s.m_GoalTarget, m_SearchYawOffset);
        if (m_HighSearch) v.y += 0.4f * HorizontalLength(v);
        if (!Probe(s.m_GoalTarget, v)) {
            s.m_GoalPosition = s.m_GoalTarget + v;
            // Restoring the state makes the next frame test the same angle first, so a clear view
            // is held instead of moving on to a wider one.
            m_SearchYawOffset = savedOffset, m_SearchStep = savedStep, m_SearchTries = savedTries;
            return;
        }
    }
}

void XCameraMode_Follow::DistanceOffsetRecovery()
{
    const XCameraState& s = g_CameraState;
    const float f = g_FrameRate.frameFactor;
    const float m = std::max(1.0f, 3.0f - s.m_FOVFactor);
    // Draws the camera in while distance plus offset is above the minimum, which is 2 for a field
    // of view factor of 1.
    if ((m_StickBlocked || m_Touching) && m - m_Distance < m_DistanceOffset) {
        m_DistanceOffset -= f * s.m_DistanceFactor * 0.08f;
    } else if (!m_StickActive && g_CameraSubject.m_Moved && m_DistanceOffset < 0.0f) {
        // Recovery follows the subject's travel rather than time: a gap of 0.3 gives back 0.15.
        const KWVector gap = g_CameraSubject.m_PreviousPosition - g_CameraSubject.m_Focus;
        m_DistanceOffset = std::min(0.0f, m_DistanceOffset + 0.5f * HorizontalLength(gap));
    }
    if (m_Recentring && m_DistanceOffset < 0.0f) m_DistanceOffset = std::min(0.0f, m_DistanceOffset + 0.2f * f);
}

void XCameraMode_Follow::DriveProxy()
{
    const XCameraState& s = g_CameraState;
    XItemPhysics* physics = ProxyPhysics();
    if (!physics) return;
    const float f = g_FrameRate.frameFactor;
    physics->m_Shape.SetSphereRadius(s.m_CollisionRadius);
    // The physics step moves by velocity x F / 60: this velocity covers the gap in one
    // frame at any frame rate.
    physics->m_Velocity = (s.m_GoalPosition - m_FrameStartPosition) * (60.0f / f);
    if (s.m_Switches[3]) {
        physics->m_Velocity.x = physics->m_Velocity.z = 0.0f;
        physics->m_Flags |= KWItemPhysics::FLAG_NO_RESOLVE;
    } else {
        physics->m_Flags &= uint16_t(~KWItemPhysics::FLAG_NO_RESOLVE);
    }
    if (m_PresetIndex == kPresetLeanB) {
        physics->m_GameFlags = (physics->m_GameFlags & ~XItemPhysics::GAME_SWEEP) | XItemPhysics::GAME_NO_STEP_LIMIT;
    } else {
        // The mode is kept until the proxy is nearly still, so the looser limit of a high search
        // outlasts the search and lets the camera finish its move.
        if (g_CameraSubject.m_Kind == XCameraSubject::KIND_BALL)
            m_ProxyMode = PROXY_BALL;
        else if (m_HighSearch && m_Searching)
            m_ProxyMode = PROXY_HIGH_SEARCH;
        if (m_ProxyMode == PROXY_BALL) {
            physics->m_GameFlags |= XItemPhysics::GAME_SWEEP | XItemPhysics::GAME_NO_STEP_LIMIT;
        } else {
            physics->m_GameFlags &= ~(XItemPhysics::GAME_SWEEP | XItemPhysics::GAME_NO_STEP_LIMIT);
            // The limit grows with the frame factor up to 0.99: at factor 2 it is 0.6 normally,
            // and for a high search 1.2 is cut to 0.99.
            physics->m_StepLimit = std::min(0.99f, (m_ProxyMode == PROXY_HIGH_SEARCH ? 0.6f : 0.3f) * f);
        }
    }
    if (Dot4(physics->m_Velocity, physics->m_Velocity) < kProxyStillSq) m_ProxyMode = PROXY_FREE;
}
