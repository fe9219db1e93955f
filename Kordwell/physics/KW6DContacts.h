#pragma once
// Input records of the six-degree-of-freedom bodies' contact operations.
//
// KW6DResponseContact: one contact for KW6DParticleBase::ContactResponse.
// KW6DBodyContact / KW6DBodyContactSet: the contacts between two bodies that
// KWItemPhysics::CollideBody turns into constraints of the physics world.
#include "Kordwell/math/KWVector.h"

#include <cstdint>

class KWItemPhysics;

struct KW6DResponseContact {
    KWVector m_Point{0, 0, 0, 0};      // world space
    KWVector m_BodyPoint{0, 0, 0, 0};  // the same point in body space
    KWVector m_Normal{0, 1, 0, 0};     // unit, out of the surface towards the body
    uint32_t m_Word = 0;
    uint32_t m_ShapeNumber = 0;        // the body's shape
    float m_Weight = 1.0f;             // scales the penetration of point masses
};

struct KW6DBodyContact {
    KWVector m_PointA{0, 0, 0, 0};  // on the body that collides
    KWVector m_PointB{0, 0, 0, 0};  // on the other body
    uint32_t m_Values[2] = {0, 0};  // copied into body-body constraints
    float m_Depth = 0.0f;
    uint32_t m_Word = 0;
};

struct KW6DBodyContactSet {
    KWItemPhysics* m_pOther = nullptr;
    KW6DBodyContact* m_pContacts = nullptr;
    uint32_t m_Count = 0;
    uint8_t m_Handled = 0;
};
