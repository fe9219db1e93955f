/*
 * Turns stick input into a smoothed, clamped yaw and pitch and swings the goal target around an
 * unmoved goal position, at the distance the base class measured.
 */
#include "Code/Game/player/XCameraMode_LookAround.h"

#include "Code/Game/player/XCameraState.h"

#include <algorithm>
#include <cmath>

float XCameraMode_LookAround::Smooth(float smoothed, float input)
{
    if (std::fabs(input) < kDeadZone) input = 0.0f;
    // Easing back or reversing is faster than pushing on: from 0.4, input 1 gives 0.43, while
    // input 0 gives 0.3.
    const float k = (std::fabs(input) < kDeadZone || input * smoothed < 0.0f) ? kFastRate : kSlowRate;
    return smoothed + k * (input - smoothed);
}

void XCameraMode_LookAround::Update()
{
    FreeProxy();
    float x = 0.0f, y = 0.0f;
    ReadStick(true, true, &x, &y);
    m_SmoothYaw = Smooth(m_SmoothYaw, x);
    m_Yaw = std::clamp(m_Yaw + m_SmoothYaw * kYawStep, -kMaxYaw, kMaxYaw);
    m_SmoothPitch = Smooth(m_SmoothPitch, y);
    m_Pitch = std::clamp(m_Pitch - m_SmoothPitch * kPitchStep, kMinLookPitch, kMaxLookPitch);
    g_CameraState.m_GoalTarget = OrbitPoint(g_CameraState.m_GoalPosition, m_Yaw, m_Pitch, m_Distance);
}
