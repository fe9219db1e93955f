/*
 * Aims the camera at a point the preset's height above the subject's focus, refreshing target and
 * field of view on each update; no position is set here, and roll is zeroed only on activation.
 */
#include "Code/Game/player/XCameraMode_Look.h"

#include "Code/Game/player/XCameraState.h"
#include "Code/Game/player/XCameraSubject.h"

namespace {
KWVector LookPoint(const XCameraPreset& preset)
{
    return g_CameraSubject.m_Focus + KWVector{0.0f, preset[XCameraPreset::kHeight], 0.0f, 0.0f};
}
}  // namespace

void XCameraMode_Look::Update()
{
    g_CameraState.m_GoalFOV = Preset()[XCameraPreset::kFOV];
    g_CameraState.m_GoalTarget = LookPoint(Preset());
}

void XCameraMode_Look::Activate(bool transient)
{
    g_CameraState.SetGoalTarget(LookPoint(Preset()), transient);
    g_CameraState.SetRoll(0.0f, transient);
    g_CameraState.SetFOV(Preset()[XCameraPreset::kFOV], transient);
}
