/*
 * Gives a new projector its starting camera settings, with the field of view in radians.
 */
#include "Kordwell/render/KWProjector.h"

KWProjector::KWProjector()
{
    m_Mode = 1;
    m_Up = {0, 0, 1, 0};
    m_Position = {0, 5, 0, 0};
    m_Target = {0, 0, 0, 0};
    const float viewport[4] = {0, 0, 255, 255};
    SetVFOV(viewport, 1.0471976f);
    m_NearZ = 0.001f;
    m_FarZ = 1000.0f;
}
