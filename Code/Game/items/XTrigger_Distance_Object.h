#pragma once
// XTrigger_Distance_Object (type 58): a distance trigger whose activator is the nearest
// item of game item list 7 (word 2 = 0) or the nearest magnetic box (kind 80) of game
// item list 10 (word 2 = 1).
#include "Code/Game/items/XTrigger_Distance.h"

class XTrigger_Distance_Object : public XTrigger_Distance {
public:
    static constexpr int32_t kMagneticBoxKind = 80;

    const KWClassRecord* GetClass() const override { return &s_Class; }
    XItem* FindActivator(bool horizontal, float& d) override;

    static void* Create();
    static const KWClassRecord s_Class;
};
