#include "Code/Game/player/XItemHandler_Camera.h"

#include "Code/Game/app/XStandInLog.h"
#include "Code/Game/items/XPath.h"

#include <bit>

XItemHandler_Camera* g_CameraHandler = nullptr;
KWItem* g_CameraItem = nullptr;

namespace {
XItemHandler_Camera s_CameraItem;
}

XItemHandler_Camera* XItemHandler_Camera::CreateCameraItem(uint32_t word0, uint32_t word1, uint8_t priority)
{
    XStandInLog::Note("CreateCameraItem", word0 << 16 | word1, priority);
    s_CameraItem = XItemHandler_Camera();
    s_CameraItem.m_HandlerWords[0] = word0;
    s_CameraItem.m_HandlerWords[1] = word1;
    s_CameraItem.m_Priority = priority;
    g_CameraHandler = &s_CameraItem;
    return g_CameraHandler;
}

void XItemHandler_Camera::DestroyCameraItem()
{
    if (g_CameraHandler == &s_CameraItem) g_CameraHandler = nullptr;
}

void XItemHandler_Camera::StartTimedShake(const KWVector& amplitude, float seconds)
{
    XStandInLog::Note("CameraShake");
    m_ShakeAmplitude = amplitude;
    m_ShakeSeconds = seconds;
}

void XItemHandler_Camera::Update() { XStandInLog::Note("CameraUpdate"); }

void XItemHandler_Camera::SetScriptCamera(const void* script, KWItem* item, const void* entry, KWItem* owner)
{
    XStandInLog::Note("SetScriptCamera");
    m_pScript = script;
    m_pScriptItem = item;
    m_pScriptEntry = entry;
    m_pScriptOwner = owner;
}

void XItemHandler_Camera::ActivateCurrentMode() { XStandInLog::Note("ActivateCurrentMode", uint32_t(m_Mode)); }

void XItemHandler_Camera::SelectModePreset(int32_t mode, int32_t preset)
{
    XStandInLog::Note("SelectModePreset", uint32_t(mode), uint32_t(preset));
    if (mode >= 0 && mode < kModes) m_ModePresets[mode] = preset;
}

void XItemHandler_Camera::SetFollowPath(float heading, bool guideA, bool guideB, bool guideC, HashCode path)
{
    (void)guideA, (void)guideB, (void)guideC;
    m_FollowHeading = heading;
    m_FollowPath = path;
    XStandInLog::Note("SetFollowPath", std::bit_cast<uint32_t>(heading), path);
}

// ----- Camera triggers' hold on the camera -----

HashCode XItemHandler_Camera::GetSplinePathId() const { return m_pSplinePath ? m_pSplinePath->GetId() : kNoSplinePath; }

void XItemHandler_Camera::SetModeDistance(float distance)
{
    XStandInLog::Note("SetModeDistance", std::bit_cast<uint32_t>(distance));
    if (distance > 0.0f) m_ModeDistance = distance;
}

void XItemHandler_Camera::SetSplinePath(XPath* path, int32_t offset, bool chooseDirection, bool lookAhead, bool roll,
                                        bool keepOffset, bool transient)
{
    m_pSplinePath = path;
    m_SplineOffset = offset;
    const bool switches[5] = {chooseDirection, lookAhead, roll, keepOffset, transient};
    for (int i = 0; i < 5; ++i) m_SplineSwitches[i] = switches[i];
    XStandInLog::Note("SetSplinePath", GetSplinePathId(), uint32_t(offset));
}

void XItemHandler_Camera::SetModifiers(uint16_t flags, float distancePercent, float anglePercent, float fovPercent)
{
    m_ModifierFlags = flags;
    m_ModifierPercents[0] = distancePercent;
    m_ModifierPercents[1] = anglePercent;
    m_ModifierPercents[2] = fovPercent;
    XStandInLog::Note("SetModifiers", flags, std::bit_cast<uint32_t>(distancePercent));
}
