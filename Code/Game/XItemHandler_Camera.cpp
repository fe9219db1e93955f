/*
 * Defines the camera globals and stores a shake's amplitude and time, each request overwriting the
 * one before.
 */
#include "Code/Game/XItemHandler_Camera.h"

#include "Code/Game/XStandInLog.h"

XItemHandler_Camera* g_CameraHandler = nullptr;
KWItem* g_CameraItem = nullptr;

void XItemHandler_Camera::StartTimedShake(const KWVector& amplitude, float seconds)
{
    XStandInLog::Note("CameraShake");
    m_ShakeAmplitude = amplitude;
    m_ShakeSeconds = seconds;
}
