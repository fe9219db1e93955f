/*
 * Turns a platform through its physics' turn velocity, either at a set spin rate or toward the yaw
 * kept by StoreHeading. CanMove and CanMoveTo choose by comparing the squared spin rate with
 * 0.001, and may request a turn as well as answer. The move tests and the easing read the previous
 * turn velocity, which is what the last physics update really did, while new turns are written to
 * the current one. Spin rates are in degrees per second and are converted to radians on use.
 */
#include "Code/Game/items/XPathController_Platform.h"

#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/math/KWAngle.h"

#include <algorithm>
#include <cmath>
#include <new>

const KWClassRecord XPathController_Platform::s_Class = {&XPathController::s_Class, "XPathController_Platform",
                                                         int32_t(sizeof(XPathController_Platform)),
                                                         &XPathController_Platform::Create, nullptr};

void* XPathController_Platform::Create()
{
    void* mem = MemAlloc(sizeof(XPathController_Platform));
    return mem ? new (mem) XPathController_Platform() : nullptr;
}

void XPathController_Platform::ComputeHeading()
{
    if (m_pPath) XPathController::ComputeHeading();
}

void XPathController_Platform::StoreHeading(const KWVector& direction)
{
    // A direction along +z gives yaw 0, one along +x gives pi/2.
    if (m_Flags & FLAG_10) m_HeadingYaw = std::atan2(direction.x, direction.z);
}

float XPathController_Platform::SpinSq() const
{
    return m_SpinRate[0] * m_SpinRate[0] + m_SpinRate[1] * m_SpinRate[1] + m_SpinRate[2] * m_SpinRate[2];
}

bool XPathController_Platform::CanMove()
{
    XItemPhysics* physics = GetGamePhysics();
    if (!physics) return true;
    const float s = SpinSq();
    if (s > 0.001f) {
        if (!(m_Flags & FLAG_20)) return true;
        // Degrees per second of the last update's turn.
        const KWVector turned = physics->m_PreviousTurnVelocity * (g_FrameRate.frameFactor * 60.0f * 57.295776f);
        // Both sides are squared, so only the size of the turn counts, not its sense. At a frame
        // factor of 1, a last turn of 0.017453 radians becomes 60 degrees per second, 3600
        // squared, which satisfies a spin rate of 60 about one axis.
        return s - 0.001f <= Dot3(turned, turned);
    }
    if (m_Flags & FLAG_10) TurnToward(physics, false);
    // The limit is a turn of 0.001 radians squared. It looks at the last update, so the turn
    // requested just above counts only after the physics has run.
    if (m_Flags & FLAG_20) return Dot3(physics->m_PreviousTurnVelocity, physics->m_PreviousTurnVelocity) < 0.000001f;
    return true;
}

bool XPathController_Platform::CanMoveTo()
{
    XItemPhysics* physics = GetGamePhysics();
    if (physics && SpinSq() < 0.001f && (m_Flags & FLAG_10)) TurnToward(physics, true);
    return true;
}

// Correct only for inputs in (-3 pi, 3 pi], since a single turn is added or removed; 4.0 becomes
// about -2.283.
float XPathController_Platform::WrapYaw(float a)
{
    constexpr float kPi = 3.14159265f;
    if (a > kPi) return a - 2.0f * kPi;
    if (a <= -kPi) return a + 2.0f * kPi;
    return a;
}

float XPathController_Platform::TurnToHeading() const
{
    constexpr float kPi = 3.14159265f;
    const float target = m_HeadingYaw + (m_Reversing ? kPi : 0.0f);
    // Dividing by the frame factor spreads the angle over the frame: 0.1 radians left at a factor
    // of 2 gives 0.05. The item must exist, which TurnToward checks first.
    return WrapYaw(AngleDelta(m_pItem->m_Rotation.y, target)) * (1.0f / g_FrameRate.frameFactor);
}

float XPathController_Platform::LimitTurn(float turn, bool forced) const
{
    if (forced || (m_Flags & FLAG_HEADING)) return turn;
    // At this limit a quarter turn takes about 90 frame units.
    return std::clamp(turn, -kOneDegree, kOneDegree);
}

void XPathController_Platform::TurnToward(XItemPhysics* physics, bool forced)
{
    if (!physics || !m_pItem) return;
    physics->m_TurnVelocity.y = LimitTurn(TurnToHeading(), forced);
}

void XPathController_Platform::ApplySpinDown(XItemPhysics* physics)
{
    const float none[3] = {0.0f, 0.0f, 0.0f};
    EaseSpin(physics, none);
}

void XPathController_Platform::EaseSpin(XItemPhysics* physics, const float rate[3])
{
    if (!physics) return;
    // A rate of 60 with rateF at 60 gives 0.01745 radians a frame.
    const float perFrame = kOneDegree / g_FrameRate.rateF;
    const float target[3] = {rate[0] * perFrame, rate[1] * perFrame, rate[2] * perFrame};
    // The physics clears its turn velocity after every update, so the easing starts from
    // the turn the last update made (its previous turn velocity, per frame unit; times
    // the frame factor, per frame) and sets the turn velocity afresh every frame.
    const float f = g_FrameRate.frameFactor;
    const KWVector& last = physics->m_PreviousTurnVelocity;
    const float current[3] = {last.x * f, last.y * f, last.z * f};
    bool equal = std::fabs(last.w - 1.0f) < 0.001f;
    for (int i = 0; i < 3; ++i) equal = equal && std::fabs(current[i] - target[i]) < 0.001f;
    float next[3];
    bool close = true;
    for (int i = 0; i < 3; ++i) {
        // With a smoothing of 0.25, a current turn of 0 and a target of 0.02, the next turn is
        // 0.005 and the one after 0.00875; a smoothing of 1 gets there in one step.
        next[i] = equal ? current[i] : current[i] + m_SpeedSmoothing * (target[i] - current[i]);
        close = close && std::fabs(next[i] - target[i]) < 0.001f;
    }
    KWVector& turn = physics->m_TurnVelocity;
    float* out[3] = {&turn.x, &turn.y, &turn.z};
    // The snap needs every axis close, so no axis jumps ahead of the others. Dividing by the frame
    // factor undoes the scaling applied to the last turn above.
    for (int i = 0; i < 3; ++i) *out[i] = (close && !equal ? target[i] : next[i]) / f;
    turn.w = 1.0f;
}

void XPathController_Platform::SpinFor(XItemPhysics* physics, float factor)
{
    if (!physics) return;
    // The factor counts frame units: 60 degrees per second with a factor of 4 gives about 0.0698
    // radians at once, without easing.
    const float f = kOneDegree / 60.0f * factor;
    physics->m_TurnVelocity = {m_SpinRate[0] * f, m_SpinRate[1] * f, m_SpinRate[2] * f, 1.0f};
}
