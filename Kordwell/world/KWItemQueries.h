#pragma once
// The query records items pass to their animators: contact (a moving sphere), sphere and
// ray queries. The least form items need until collision exists.
#include "Kordwell/core/KWVector.h"

#include <cstdint>

class KWItem;

struct KWContactQuery {
    KWVector m_Centre;
    float m_Radius;
    uint8_t m_Flags;  // bit 1: skip items whose physics is filtered (flag 0x10)
};

struct KWSphereQuery {
    KWVector m_Centre;
    float m_Radius;
};

struct KWRayQuery {
    KWVector m_Start;
    KWVector m_Delta;
    uint8_t m_StopAtFirstHit;
    uint8_t m_Hit;
};

struct KWShadowCastQuery;
