/*
 * Fills in a light's fields and marks it dirty when its position or range changes. InitSpot builds
 * on InitPoint, which clears the direction and the spot mark, so it writes its own values after
 * that call.
 */
#include "Kordwell/render/KWLight.h"

#include <cmath>
#include <cstring>

void KWLight::InitPoint(uint32_t packedColour, float firstRange, float range)
{
    m_PackedColour = packedColour;
    UpdateColourFloats();
    m_Position = {0.0f, 0.0f, 0.0f, 0.0f};
    m_Direction = {0.0f, 0.0f, 0.0f, 0.0f};
    m_FirstRange = firstRange;
    m_Range = range;
    m_Directed = 0;
    m_Dirty = 1;
}

void KWLight::InitSpot(uint32_t packedColour, const KWVector& direction, float firstRange, float range)
{
    InitPoint(packedColour, firstRange, range);
    m_Direction = direction;
    m_Directed = 1;
}

void KWLight::SetPosition(const KWVector& position)
{
    constexpr float kStill = 0.001f;
    // Measured from the stored position, so small moves add up: of steps of 0.0004 in x, two are
    // ignored and the third, 0.0012 away, is stored.
    if (std::fabs(position.x - m_Position.x) < kStill && std::fabs(position.y - m_Position.y) < kStill &&
        std::fabs(position.z - m_Position.z) < kStill && std::fabs(position.w - m_Position.w) < kStill)
        return;
    m_Position = position;
    m_Dirty = 1;
}

void KWLight::UpdateColourFloats()
{
    uint8_t bytes[4];
    std::memcpy(bytes, &m_PackedColour, sizeof bytes);
    for (int i = 0; i < 4; ++i) m_Colour[i] = float(bytes[i]) * (1.0f / 255.0f);
}

void KWLight::SetRange(float range)
{
    if (range == m_Range) return;  // false for a NaN on either side
    m_Range = range;
    m_Dirty = 1;
}
