#pragma once
// The query records items pass to their animators: the contact query (a moving sphere;
// the least form items need until the collision list takes its place); ray and
// shadow-cast queries are the collision list's records, sphere queries the physics
// code's.
#include "Kordwell/math/KWVector.h"
#include "Kordwell/physics/KWCollisionList.h"
#include "Kordwell/physics/KWSphereQuery.h"

#include <cstdint>

class KWItem;

struct KWContactQuery {
    KWVector m_Centre;
    float m_Radius;
    uint8_t m_Flags;  // bit 1: skip items whose physics is filtered (flag 0x10)
};

