#pragma once
// XItemHandler_RefractionProjectile: a projectile kind with the base's behaviour and a
// block of refraction values that nothing reads; its record and factory exist for level
// data, no code path creates it.
#include "Code/Game/items/XItemHandler_Projectile.h"

class XItemHandler_RefractionProjectile : public XItemHandler_Projectile {
public:
    XItemHandler_RefractionProjectile() = default;
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    uint32_t m_RefractionWords[24] = {};
    float m_RefractionValues[8] = {0.5f, 0.5f, 0.5f, 1.0f, 0.5f, 0.08f, 0.0f, 0.0f};
};
