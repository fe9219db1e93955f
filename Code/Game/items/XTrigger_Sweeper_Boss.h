#pragma once
// XTrigger_Sweeper_Boss (map trigger type 18): places one sweeper machine of the final
// fight. On activation (by distance, or when the fight's controller binds it with 0x100)
// it spawns the machine with its three script animators (the body, the main state
// machine's closed script and the hatch's closed script) and shows the final boss bar.
#include "Code/Game/items/XTrigger.h"
#include "Kordwell/core/HashCode.h"

class XItemHandler_Sweeper_Boss;

class XTrigger_Sweeper_Boss : public XTrigger {
public:
    static constexpr uint32_t kBossBar = 0x200;

    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    // Spawns the machine when there is none (an item without a machine handler is
    // deleted), then the base activation.
    void Activate() override;
    // 0x100 activates the trigger.
    uint32_t ReceiveMessage(uint32_t message, KWTrigger* sender) override;

    XItemHandler_Sweeper_Boss* GetHandler() const;
};
