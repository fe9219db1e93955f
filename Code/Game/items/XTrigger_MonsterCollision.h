#pragma once
// XTrigger_MonsterCollision (map trigger type 40): a collision volume from the trigger's
// own geometry file and entity; a character trigger linked to it on link 6 gives its
// character's physics this item as its only collision geometry.
#include "Code/Game/items/XTrigger.h"

class XTrigger_MonsterCollision : public XTrigger {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    // Makes the item when it has none (plain handler, environment list mask 2, no game
    // lists, priority 20), then the base activation.
    void Activate() override;

    static void* Create();
    static const KWClassRecord s_Class;
};
