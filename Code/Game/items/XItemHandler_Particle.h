#pragma once
// XItemHandler_Particle: the plain handler of the particle items that item effects
// create; it is the base handler under a class record of its own, and it tells the
// effect that made its item when the item goes.
#include "Code/Game/items/XItemHandler.h"

class XEffect_Item;

class XItemHandler_Particle : public XItemHandler {
public:
    // The effect (when it still holds the item) lets go of it: the item environment can
    // delete the item before the effect's list stops the effect.
    ~XItemHandler_Particle() override;
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    XEffect_Item* m_pEffect = nullptr;  // the item effect holding this item, or null
};
