#pragma once
// XTrigger_BossSewerCanon (map trigger type 21): places one cannon of the sewer boss
// fight. Parameter word 1 in word 0 makes it the player's cannon, which any message fires;
// the others serve the boss fight only, which binds them (their boss trigger) and resets,
// arms and fires them.
#include "Code/Game/items/XTrigger.h"

class XItemHandler;
class XItemHandler_BossSewerCanon;
class XTrigger_BossSewer;

class XTrigger_BossSewerCanon : public XTrigger {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    void Activate() override;
    uint32_t ReceiveMessage(uint32_t message, KWTrigger* sender) override;

    bool IsPlayerCanon() const { return m_Parameters[0] == 1; }
    // The cannon's handler; null without item or handler.
    XItemHandler_BossSewerCanon* GetHandler() const;
    // Mode word 0; the handler (null without one).
    XItemHandler_BossSewerCanon* ResetCanon();
    // Mode word 1.
    void ArmCanon();
    // Fires the cannon, as any message does for the player's cannon.
    void FireCanon();
    // The handler of the boss trigger's item; null when the trigger, item or handler is missing.
    XItemHandler* GetTargetHandler() const;

    // The sewer boss trigger whose fight uses this cannon; cleared when that trigger goes.
    XTrigger_BossSewer* m_pBossTrigger = nullptr;
};
