#pragma once
// XItemHandler_ElectroBombMissile: the thrown electro-bomb. It flies as a plain projectile
// and ends in an electricity explosion.
#include "Code/Game/items/XItemHandler_Projectile.h"

class XItemHandler_ElectroBombMissile : public XItemHandler_Projectile {
public:
    XItemHandler_ElectroBombMissile() = default;
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    // Either end: the electricity explosion at the missile, its beams sparing the shooter.
    void GenerateExplosion(bool endOfLife) override;
};
