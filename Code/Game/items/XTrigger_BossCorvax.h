#pragma once
// XTrigger_BossCorvax (map trigger type 17): the Corvax chase boss exists from the 0x100
// message until 0x200; distance never makes or hides it. The boss is made from its own
// geometry file, sent along the path of parameter word 0 and given character physics.
#include "Code/Game/items/XTrigger.h"
#include "Kordwell/core/HashCode.h"

class XTrigger_BossCorvax : public XTrigger {
public:
    static constexpr HashCode kBossFile = 0x010000B5, kBossEntity = 0x04000273;
    static constexpr float kRadius = 4.0f;

    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    // No distance activation: only the kind's (empty) step runs.
    uint32_t UpdateRange(int32_t band, float distanceSq) override
    {
        (void)band, (void)distanceSq;
        return ProcessKind();
    }
    uint32_t ReceiveMessage(uint32_t message, KWTrigger* sender) override;
    // The boss item at the placement position; null without its file or item.
    XItem* CreateBoss();
};
