#pragma once
// Stand-in for the executive boss fight's controller trigger (the bosses-and-hazards
// issue builds it): its class record, so that the HUD's executive bar can find it among
// the level's triggers, and the count of hits the boss took in this fight.
#include "Code/Game/items/XTrigger.h"

#include <cstdint>

class XTrigger_BossExecController : public XTrigger {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    int32_t m_Hits = 0;
};
