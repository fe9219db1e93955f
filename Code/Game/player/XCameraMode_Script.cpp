/*
 * Copies the script camera's lens and world matrix into the shared camera state on each update:
 * row 3 gives the position, row 2 the view direction and the ZXY rotation's z the roll. Without a
 * camera, Update leaves the state alone.
 */
#include "Code/Game/player/XCameraMode_Script.h"

#include "Code/Game/player/XCameraState.h"
#include "Kordwell/anim/KWItemAnimator_Camera.h"
#include "Kordwell/math/KWMatrix.h"

#include <cmath>
#include <numbers>

namespace {
constexpr float kDegrees = 180.0f / std::numbers::pi_v<float>;
}

void XCameraMode_Script::Activate(bool transient)
{
    m_Transient = transient ? 1 : 0;
    // Measured before Update overwrites both goals; its transient branch needs the old length.
    m_Distance = Length4(g_CameraState.m_GoalPosition - g_CameraState.m_GoalTarget);
    Update();
}

void XCameraMode_Script::Update()
{
    if (!m_pCamera) return;
    XCameraState& s = g_CameraState;
    const bool transient = m_Transient != 0;
    // The lens: the second camera value over twice the first (the defaults give 53 degrees).
    const float a = m_pCamera->m_Value1, c = m_pCamera->m_Value2;
    s.SetFOV(2.0f * std::atan(c / (2.0f * a)) * kDegrees, transient);
    const KWMatrix& m = m_pCamera->m_WorldMatrix;
    KWVector position = m.GetRow(3);
    position.w = 0.0f;
    s.SetGoalPosition(position, transient);
    s.SetGoalTarget(position + m.GetRow(2), transient);
    s.SetRoll(m.ToRotation(KW_EULER_ZXY).z * kDegrees, transient);
    if (transient) {
        // Keeps the direction but puts the target m_Distance away, the spacing the goals had at
        // activation.
        const KWVector gap = NormaliseIfLonger4(s.m_GoalTarget - s.m_GoalPosition, 0.0f);
        s.m_GoalTarget = s.m_GoalPosition + gap * m_Distance;
    }
}
