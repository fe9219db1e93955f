#pragma once
// The query records items pass to their animators: contact (a moving sphere) and sphere
// queries (the least form items need until collision exists); ray and shadow-cast
// queries are the collision list's records.
#include "Kordwell/math/KWVector.h"
#include "Kordwell/physics/KWCollisionList.h"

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

