#pragma once
// XItemHandler_ArcadeMachine: the coin-operated games of the arcade machine item. Game
// 1 is a crane the player sweeps along two axes and drops, winning 10 scrap four times
// in ten; game 2 spins three reels that slow one after another and click into one of
// eight positions. The arcade trigger gives the game id and adds one game step for
// each on message the machine accepts (CanAdvance); the geometry script creates the
// moving parts through its entries and waits on the game step.
#include "Code/Game/items/XItemHandler_Interactive.h"
#include "Kordwell/core/GrowableArray.h"
#include "Kordwell/math/KWVector.h"

#include <cstdint>

class KWGeoFile;
class KWItemAnimator;

class XItemHandler_ArcadeMachine : public XItemHandler_Interactive {
public:
    enum : int32_t { kCraneGame = 1, kReelGame = 2 };

    const KWClassRecord* GetClass() const override { return &s_Class; }
    ~XItemHandler_ArcadeMachine() override;
    static void* Create();
    static const KWClassRecord s_Class;

    static constexpr HashCode kWaitEvent = 0x16000034;
    static constexpr HashCode kCraneEntry = 0x15000058, kPrizeEntryA = 0x15000059, kPrizeEntryB = 0x1500005A;
    static constexpr HashCode kFirstReelEntry = 0x1500005B, kLastReelEntry = 0x1500005D;
    static constexpr HashCode kFirstMarker = 0x10000020;
    static constexpr HashCode kScrap = 0x47000001;
    static constexpr int32_t kPrize = 10;
    static constexpr int32_t kWonText = 0x45000076, kLostText = 0x45000075;
    // Flags of the crane game.
    enum : int32_t { kDirection = 0, kWon = 1 };

    // By game id: the crane's or the reels' markers; other ids need none.
    bool SetUp() override;
    // The machine offers no interaction.
    bool UpdateActive() override { return true; }
    // The crane's and the reels' parts and the crane's prize entries.
    int OnScriptEntryStart(XItem* item, void* channel, const void* script, const void* entry) override;
    // The crane's wait on its game step; every other event as the script's.
    int HandleEvent(const uint8_t* record, uintptr_t value, KWTrigger* trigger) override;
    // Set-up until the markers are found, then the game's frame.
    void UpdateScript() override;
    void OnLabelReached() override {}

    // Whether the trigger's on message advances the game: game 1 in steps 0-2 (the
    // direction flag is reset), game 2 in step 0.
    bool CanAdvance();
    // An animator of the entity of the file on the machine item; null when none can be
    // made.
    KWItemAnimator* CreatePart(KWGeoFile* file, HashCode entity);
    bool SetUpCraneGame();
    bool SetUpReelGame();
    void UpdateCraneGame();
    void UpdateReelGame();

private:
    // The first n marker positions (0x10000020 on) into the points; false when one is
    // missing.
    bool TakeMarkers(int32_t n);
    void TurnReel(int32_t i);
    void PayOut();

public:

    GrowableArray<KWVector> m_Points{0, 16};
    GrowableArray<uint8_t> m_Flags{0, 0};
    GrowableArray<float> m_ReelSpeeds{0, 0};
    GrowableArray<KWItemAnimator*> m_Parts{0, 0};
    int32_t m_GameId = 0;
    uint32_t m_GameStep = 0;
    uint32_t m_Counter = 0;
    bool m_Ready = false;
};
