#pragma once
// XTrigger_BossSewer (map trigger type 20): a latched trigger that spawns the sewer boss on
// its first successful activation (distance or message) and keeps it; 0x100 starts the
// boss's fight, 0x200 ends a running one and 0x1000 sends the boss back to its machine.
// Its parameter word 0 names the fight's path.
//
// On its way it clears the boss reference of its linked cannons; a cannon that an unload
// deleted before it is no longer in the manager's array and is left alone.
#include "Code/Game/items/XTrigger.h"
#include "Kordwell/core/HashCode.h"

class XItemHandler_BossSewer;

class XTrigger_BossSewer : public XTrigger {
public:
    static constexpr HashCode kBossFile = 0x0100009F, kBossEntity = 0x0300000E;

    ~XTrigger_BossSewer() override;
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    void Init(const KWTriggerRecord& record, uint16_t zoneCode, int16_t mapIndex) override;
    // The boss when there is one; otherwise spawns it. The active bit stays clear.
    void Activate() override;
    uint32_t ReceiveMessage(uint32_t message, KWTrigger* sender) override;

    // The boss's handler; null without item or handler.
    XItemHandler_BossSewer* GetHandler() const;
    // Spawns the boss item; false when its file, item, handler or physics cannot be had.
    bool SpawnBoss();
};
