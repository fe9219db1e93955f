#pragma once
// XTrigger_ArcadeMachine (map trigger type 85): places the arcade machine (word 0 the
// game: 1 crane, 2 reels) and advances its game by one step for each on message
// (0x100) the machine accepts. Starting a crane game costs the player one scrap;
// without one HUD message 0x45000074 is shown and no game starts.
#include "Code/Game/items/XTrigger.h"

class XItemHandler_ArcadeMachine;

class XTrigger_ArcadeMachine : public XTrigger {
public:
    static constexpr HashCode kScrap = 0x47000001;
    static constexpr int32_t kNoScrapText = 0x45000074;

    const KWClassRecord* GetClass() const override { return &s_Class; }
    // Makes the machine once, binds its script's callbacks and gives it the game id
    // (none made: no activation).
    void Activate() override;
    uint32_t ReceiveMessage(uint32_t message, KWTrigger* sender) override;

    XItemHandler_ArcadeMachine* GetMachine() const;

    static void* Create();
    static const KWClassRecord s_Class;
};
