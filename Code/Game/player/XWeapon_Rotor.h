#pragma once
// XWeapon_Rotor: a weapon whose held model spins about its x axis, 15 degrees a frame,
// while it shows the idle pose.
#include "Code/Game/player/XWeapon.h"

class XWeapon_Rotor : public XWeapon {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    bool Update() override;

    float m_SpinAngle = 0.0f;  // radians
};
