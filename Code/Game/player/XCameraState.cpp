/*
 * Holds the one shared camera state and the easing that moves a value toward its goal. The setters
 * record the goal and, when the call is not transient, the current value too, so a cut takes
 * effect at once, while a transient call leaves a gap between the two that nothing here closes.
 * Only the position setter also carries the proxy item along.
 */
#include "Code/Game/player/XCameraState.h"

#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/world/KWItem.h"

XCameraState g_CameraState;

float ApproachValue(float value, float goal, float rate)
{
    // The frame factor keeps the speed roughly independent of the frame rate, and the cap at 1
    // prevents overshoot: from 0 toward 10 at rate 0.1, factor 1 gives 1 and factor 12 gives
    // exactly 10.
    const float step = rate * g_FrameRate.frameFactor;
    return step >= 1.0f ? goal : value + (goal - value) * step;
}

KWVector ApproachValue(const KWVector& value, const KWVector& goal, float rate)
{
    return {ApproachValue(value.x, goal.x, rate), ApproachValue(value.y, goal.y, rate),
            ApproachValue(value.z, goal.z, rate), ApproachValue(value.w, goal.w, rate)};
}

void XCameraState::MoveProxy(const KWVector& position)
{
    if (!m_pProxyItem) return;
    m_pProxyItem->m_Position = position;
    m_pProxyItem->m_WorldValid = 0;
}

void XCameraState::SetGoalPosition(const KWVector& position, bool transient)
{
    m_GoalPosition = position;
    if (!transient) m_Position = position;
    MoveProxy(position);
}

void XCameraState::SetGoalTarget(const KWVector& target, bool transient)
{
    m_GoalTarget = target;
    if (!transient) m_Target = target;
}

void XCameraState::SetFOV(float degrees, bool transient)
{
    m_GoalFOV = degrees;
    if (!transient) m_FOV = degrees;
}

void XCameraState::SetRoll(float degrees, bool transient)
{
    m_GoalRoll = degrees;
    if (!transient) m_Roll = degrees;
}

void XCameraState::ApplyModifiers(uint16_t flags, float distancePercent, float anglePercent, float fovPercent)
{
    // A clear bit puts its factor back to 1, so nothing lingers from an earlier modifier word.
    m_DistanceFactor = (flags & MOD_DISTANCE) ? 1.0f + distancePercent * 0.01f : 1.0f;
    m_AngleFactor = (flags & MOD_ANGLE) ? 1.0f + anglePercent * 0.01f : 1.0f;
    m_FOVFactor = (flags & MOD_FOV) ? 1.0f + fovPercent * 0.01f : 1.0f;
    m_Switches[0] = (flags & 0x08) ? 1 : 0;
    m_Switches[1] = (flags & 0x04) ? 1 : 0;
    m_Switches[2] = (flags & 0x20) ? 1 : 0;
    m_Switches[3] = (flags & 0x100) ? 1 : 0;
    m_CollisionRadius = (flags & MOD_SMALL_SPHERE) ? kSmallCollisionRadius : kCollisionRadius;
}
