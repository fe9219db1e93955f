#pragma once
// XTrigger_BossExecutive (map trigger type 15): places one part of the executive boss.
// Its item is made from the trigger's own entity and file with the boss part handler,
// physics and the part's model; a part that cannot be completed is deleted at once. The
// executive boss controller gathers the parts of its linked triggers.
#include "Code/Game/items/XTrigger.h"

class XTrigger_BossExecutive : public XTrigger {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    void Activate() override;

private:
    // Deletes the half-made part item.
    void DropItem();
};
