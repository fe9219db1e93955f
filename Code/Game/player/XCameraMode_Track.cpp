/*
 * Keeps the camera at a preset height above the subject's position and turns the subject with the
 * view. Update first carries position, goal and proxy along with the subject, then either aims or
 * waits for the camera to reach its goal, and last writes m_Yaw, which Activate took from the
 * subject, back to it.
 */
#include "Code/Game/player/XCameraMode_Track.h"

#include "Code/Game/hud/XHud.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Code/Game/player/XCameraState.h"
#include "Code/Game/player/XCameraSubject.h"
#include "Code/Game/player/XItemHandler_Camera.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Kordwell/world/KWItem.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr float kStickYawScale = 0.0003f, kStickPitchScale = 0.2f;

KWVector Eye(const XCameraPreset& preset)
{
    return g_CameraSubject.m_Position + KWVector{0.0f, preset[XCameraPreset::kHeight], 0.0f, 0.0f};
}
}  // namespace

void XCameraMode_Track::FreeProxy()
{
    if (g_CameraState.m_pProxyPhysics) g_CameraState.m_pProxyPhysics->m_Flags |= XItemPhysics::PHYS_UNCLAMPED;
}

void XCameraMode_Track::Activate(bool transient)
{
    XCameraState& s = g_CameraState;
    m_Yaw = g_CameraSubject.m_Rotation.y;
    m_Pitch = 0.0f;
    // Taken before the goals are replaced, so the aim point keeps the former view distance.
    m_Distance = Length4(s.m_GoalTarget - s.m_GoalPosition);
    s.SetGoalPosition(Eye(Preset()), transient);
    s.SetGoalTarget(OrbitPoint(s.m_GoalPosition, m_Yaw, m_Pitch, m_Distance), transient);
    s.SetRoll(0.0f, transient);
    s.SetFOV(Preset()[XCameraPreset::kFOV], transient);
}

void XCameraMode_Track::Update()
{
    XCameraState& s = g_CameraState;
    if (g_Hud) g_Hud->m_CrossHairOn = 1;
    s.m_GoalFOV = s.m_FOVFactor * Preset()[XCameraPreset::kFOV];
    if (g_CameraSubject.m_pItem && !g_GameItemEnv.ValidateItem(g_CameraSubject.m_pItem) && m_pHandler)
        m_pHandler->SetTargetItem(nullptr, false);
    // Read only now, since SetTargetItem above may have changed the subject's item.
    KWItem* subject = g_CameraSubject.m_pItem;
    if (subject) subject->m_Flags &= uint16_t(~KWItem::FLAG_VISIBLE);

    const KWVector moved = g_CameraSubject.m_Position - g_CameraSubject.m_PreviousPosition;
    // Position and goal shift by the same amount, so the subject's movement leaves the gap tested
    // below unchanged: 3 units apart stay 3 apart.
    s.m_Position = s.m_Position + moved;
    s.m_GoalPosition = s.m_GoalPosition + moved;
    s.MoveProxy(s.m_Position);
    FreeProxy();

    if (m_PresetIndex == kAimPreset || m_PresetIndex == kHookAimPreset) {
        AimInput();
        s.m_GoalTarget = OrbitPoint(s.m_GoalPosition, m_Yaw, m_Pitch, m_Distance);
    } else {
        const KWVector gap = s.m_GoalPosition - s.m_Position;
        // The move-in stage ends here, when the squared gap falls below kArrivedSq; until then the
        // stick is not read.
        if (Dot4(gap, gap) < kArrivedSq && m_pHandler)
            m_pHandler->SelectModePreset(XItemHandler_Camera::MODE_TRACK,
                                         m_PresetIndex == kMoveInPreset ? kAimPreset : kHookAimPreset);
    }
    if (subject) {
        subject->m_Rotation.y = m_Yaw;
        subject->m_WorldValid = 0;
    }
}

void XCameraMode_Track::AimInput()
{
    const XItem* held = g_PlayerHandler ? g_PlayerHandler->GetWeaponHeldItem(1) : nullptr;
    if (held) {
        const KWVector d = held->m_Position - g_CameraState.m_Position;
        // With a held item the pitch points at it and m_Yaw stays as it was; 3 up and 4 across
        // give about 0.64 radians before the limit.
        m_Pitch = std::min(std::atan2(d.y, std::sqrt(d.x * d.x + d.z * d.z)), kMaxHeldPitch);
    } else {
        float x = 0.0f, y = 0.0f;
        ReadStick(true, true, &x, &y);
        if (x != 0.0f) m_Yaw += x * Preset()[XCameraPreset::kStickX] * kStickYawScale;
        if (y != 0.0f) m_Pitch = std::min(m_Pitch - y * Preset()[XCameraPreset::kStickY] * kStickPitchScale, kMaxPitch);
    }
    // Both branches share this lower limit; each has its own upper one.
    m_Pitch = std::max(m_Pitch, -kMaxHeldPitch);
}

bool XCameraMode_Track::PlaceCarriedItem() { return true; }
