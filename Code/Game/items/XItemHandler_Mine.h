#pragma once
// XItemHandler_Mine: a projectile that comes to rest where it lands; it ends only by
// hitting an item or by its lifetime.
#include "Code/Game/items/XItemHandler_Projectile.h"

class XItemHandler_Mine : public XItemHandler_Projectile {
public:
    XItemHandler_Mine() = default;
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    // Touching the world does not end a mine.
    void OnHitWorld() override {}
};
