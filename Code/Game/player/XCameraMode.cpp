/*
 * Holds what the camera modes share: the chosen preset, easing toward the goals, the shake, orbit
 * geometry and stick reading. Positions, field of view and roll live in the global g_CameraState
 * rather than in the mode, so a new mode takes over from where the last one left the camera.
 * Update writes goals, Approach moves the current values toward them, and ShakeStep adds its
 * offsets to those current values.
 */
#include "Code/Game/player/XCameraMode.h"

#include "Code/Game/app/XGameApp.h"
#include "Code/Game/app/XGameControls.h"
#include "Code/Game/app/XGameOptions.h"
#include "Code/Game/player/XCameraState.h"
#include "Code/Game/player/XItemHandler_Camera.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/math/KWRandom.h"

#include <cmath>

XCameraMode::XCameraMode(XItemHandler_Camera* handler, int32_t preset) : m_pHandler(handler) { SelectPreset(preset); }

XCameraMode::~XCameraMode() { g_CameraState.m_pProxyPhysics = nullptr; }

void XCameraMode::SelectPreset(int32_t index)
{
    XCameraPreset* preset = m_pHandler ? m_pHandler->GetPreset(index) : nullptr;
    // An index without a preset leaves both the index and the pointer as they were, so the two
    // keep matching.
    if (!preset) return;
    m_PresetIndex = index;
    m_pPreset = preset;
}

void XCameraMode::Update() { g_CameraState.m_GoalFOV = g_CameraState.m_FOVFactor * Preset()[XCameraPreset::kFOV]; }

void XCameraMode::Approach()
{
    const float rate = Preset()[XCameraPreset::kRate];
    XCameraState& s = g_CameraState;
    s.m_Target = ApproachValue(s.m_Target, s.m_GoalTarget, rate);
    s.m_Position = ApproachValue(s.m_Position, s.m_GoalPosition, rate);
    s.m_FOV = ApproachValue(s.m_FOV, s.m_GoalFOV, rate);
    s.m_Roll = ApproachValue(s.m_Roll, s.m_GoalRoll, rate);
}

void XCameraMode::Activate(bool transient)
{
    g_CameraState.SetFOV(g_CameraState.m_FOVFactor * Preset()[XCameraPreset::kFOV], transient);
}

void XCameraMode::StartShake(float duration, const KWVector& amplitudes)
{
    // A duration under 0.01 seconds ends a running shake instead of starting one.
    if (duration < 0.01f) {
        StopShake();
        return;
    }
    m_ShakeDuration = duration;
    m_ShakeTime = 0.0f;
    m_ShakeAmplitude[0] = amplitudes.x, m_ShakeAmplitude[1] = amplitudes.y;
    m_ShakeAmplitude[2] = amplitudes.z, m_ShakeAmplitude[3] = amplitudes.w;
}

void XCameraMode::ShakeStep()
{
    if (!IsShaking()) return;
    m_ShakeTime += g_FrameRate.frameFactor / 60.0f;
    // The weight falls with time: half a second into a two-second shake it is 0.75.
    const float w = 1.0f - m_ShakeTime / m_ShakeDuration;
    XCameraState& s = g_CameraState;
    KWVector d = s.m_Target - s.m_Position;
    const float length = Length3(d);
    // Only x and z are scaled, as y is not used below. Dividing by the full length makes the
    // sideways shake weaker when the view is steep.
    if (length > 0.00001f) d.x /= length, d.z /= length;
    const float side = (2.0f * g_Random.NextFloat() - 1.0f) * m_ShakeAmplitude[0] * w;
    const float vertical = (2.0f * g_Random.NextFloat() - 1.0f) * m_ShakeAmplitude[1] * w;
    const float roll = (2.0f * g_Random.NextFloat() - 1.0f) * m_ShakeAmplitude[2] * w;
    // Target and position get the same offset, so the shake shifts the view without turning it.
    const KWVector offset{d.z * side, vertical, -d.x * side, 0.0f};
    s.m_Target = s.m_Target + offset;
    s.m_Position = s.m_Position + offset;
    s.m_Roll += roll;
}

KWVector XCameraMode::OrbitPoint(const KWVector& point, float yaw, float pitch, float distance)
{
    const float c = std::cos(pitch);
    // Yaw 0 and pitch 0 give a point on the +z side: a distance of 5 adds (0, 0, 5).
    return point + KWVector{c * std::sin(yaw), std::sin(pitch), c * std::cos(yaw), 0.0f} * distance;
}

void XCameraMode::ReadStick(bool bothSticks, bool firstPerson, float* x, float* y)
{
    *x = *y = 0.0f;
    XGameApp* app = XGameApp::Get();
    XGameControls* controls = app ? app->GetInputDevice() : nullptr;
    if (!controls) return;
    const float signX = firstPerson ? g_FirstPersonCameraSign[0] : float(g_CameraSign[0]);
    const float signY = firstPerson ? g_FirstPersonCameraSign[1] : float(g_CameraSign[1]);
    const float f = g_FrameRate.frameFactor;
    *x = controls->AxisValue(kActionCameraLeft, kActionCameraRight) * f * signX;
    *y = controls->AxisValue(kActionCameraUp, kActionCameraDown) * f * signY;
    if (!bothSticks) return;
    const float x2 = controls->AxisValue(kActionMoveLeft, kActionMoveRight) * f * signX;
    const float y2 = controls->AxisValue(kActionMoveForward, kActionMoveBackward) * f * signY;
    // Both sticks carry the same frame factor and signs, so comparing squared lengths picks the
    // one pushed further.
    if (x2 * x2 + y2 * y2 > *x * *x + *y * *y) *x = x2, *y = y2;
}
