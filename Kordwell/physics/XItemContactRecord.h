#pragma once
// XItemContactRecord: the record of one contact between two items in the game's
// item-versus-item collision pass. Each side is filled by its item's physics
// (KWItemPhysics::FillContact, with m_Side naming the side being filled); the pass
// then sets the normal and depth and lets the side named by m_Side respond
// (KWItemPhysics::RespondToContact). The normal points from the other side towards
// the side named by m_Side.
#include "Kordwell/math/KWMatrix.h"
#include "Kordwell/math/KWVector.h"

#include <cstdint>

class KWItem;
class KWCollisionShape;

struct XItemContactSide {
    KWItem* m_pItem = nullptr;
    const KWCollisionShape* m_pShape = nullptr;
    const KWMatrix* m_pWorldMatrix = nullptr;
    KWVector m_Position{0, 0, 0, 0};
    float m_Radius = 0.0f;
    float m_Weight = 0.0f;
    uint16_t m_ContactTag = 0;
    uint16_t m_Flags = 0;
    uint8_t m_Filled = 0;
};

struct XItemContactRecord {
    XItemContactSide m_Sides[2];
    KWVector m_Normal{0, 0, 0, 0};
    float m_Depth = 0.0f;
    uint8_t m_Side = 0;  // 0 or 1: the side being filled or answering

    XItemContactSide& This() { return m_Sides[m_Side & 1]; }
    XItemContactSide& Other() { return m_Sides[(m_Side & 1) ^ 1]; }
};
