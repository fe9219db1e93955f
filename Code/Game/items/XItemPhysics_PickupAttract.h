#pragma once
// Stand-in for the pull physics of a pickup flying to its collector (the item-effects
// issue builds it): it keeps only the item it pulls toward, which a hidden pickup's
// collection reads.
#include "Code/Game/items/XItemPhysics.h"

class XItem;

class XItemPhysics_PickupAttract : public XItemPhysics {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    XItem* m_pTarget = nullptr;
};
