#pragma once
// XTrigger_Switch_Watchbot (type 90): a switch only the watch-bot works, while the
// player item exists and the player steers the watch-bot (control mode 1).
#include "Code/Game/items/XTrigger_Interact.h"

class XTrigger_Switch_Watchbot : public XTrigger_Interact {
public:
    static constexpr uint8_t kControlWatchBot = 1;

    const KWClassRecord* GetClass() const override { return &s_Class; }
    bool CanInteract() override;

    static void* Create();
    static const KWClassRecord s_Class;
};
