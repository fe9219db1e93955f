/*
 * Gives a new camera its starting view through the base class's setters, which also derive the
 * focal length, about 86.6.
 */
#include "Kordwell/render/KWCamera.h"

KWCamera::KWCamera()
{
    m_Mode = 1;
    m_Up = {0, 1, 0, 0};
    m_Position = {0, 0, -100, 0};
    m_Target = {0, 0, 0, 0};
    SetOrigin(50, 50);
    const float viewport[4] = {0, 0, 100, 100};
    SetVFOV(viewport, 1.0471976f);
    SetClipSize(200, 200, 0);
    m_NearZ = 0.001f;
    m_FarZ = 1000.0f;
    m_AspectCorrection = 1;
}
