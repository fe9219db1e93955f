#pragma once
// KWLight: one dynamic light (a lamp, a muzzle flash, a glow) as the light manager
// holds it in its blocks. Point lights have a position and a reach; spot lights add
// a direction. The record is plain data so that blocks of them can be allocated and
// cleared as memory.
#include "Kordwell/math/KWVector.h"

#include <cstdint>

struct KWLight {
    KWVector m_Position;     // world space
    KWVector m_Direction;    // spot lights only
    float m_Colour[4];       // red, green, blue, alpha, each 0.0-1.0
    uint32_t m_PackedColour; // bytes in memory order: red, green, blue, alpha
    float m_FirstRange;      // kept for the game's data; the lighting code does not read it
    float m_Range;           // reach; a light of range 0.0 is left out of draw records
    uint8_t m_Directed;      // 1 spot light, 0 point light
    uint8_t m_Dirty;         // its light-set membership must be rebuilt
    uint8_t m_InUse;
    uint8_t m_ZoneOnly;      // belongs only to the zone holding its position

    // Colour from the packed word, position and direction zero, a point light, dirty.
    void InitPoint(uint32_t packedColour, float firstRange, float range);
    // The same as a spot light pointing along the direction.
    void InitSpot(uint32_t packedColour, const KWVector& direction, float firstRange, float range);
    // Moves the light and marks it dirty, unless every component moves by less than 0.001.
    void SetPosition(const KWVector& position);
    void SetDirection(const KWVector& direction) { m_Direction = direction; }
    // Stores the range and marks the light dirty when it differs from the stored one
    // or either is NaN; an equal range changes nothing.
    void SetRange(float range);
    // The colour floats from the packed colour's bytes, each scaled by 1/255.
    void UpdateColourFloats();
};
static_assert(sizeof(KWLight) == 64);
