#pragma once
// XTrigger_Mission (map trigger type 72): runs one mission of the level. Message 0x100
// starts it (after a briefing screen when asked), further 0x100 messages count down, and
// a countdown timer shows in the HUD and on a linked clock. It ends when the count runs
// out (link 6 gets 0x101, the mission is closed in the player's mission table) or the
// time runs out (link 7, the mission is marked completed). It has no item; it runs every
// frame wherever the player is (its latch puts it in the always-live zone group), and a
// 40-byte state record keeps its countdown across continue points.
//
// Parameter words: 0 mission id, 1 time limit (float seconds, 0 untimed), 2 bonus
// seconds a counted message adds (float), 3 messages that complete it, 4 flags, 5 music.
#include "Code/Game/items/XTrigger.h"

#include <cstdint>

class XTrigger_Mission : public XTrigger {
public:
    static constexpr int32_t kStateRecordSize = 40;
    // Flags (word 4).
    enum : uint32_t {
        FLAG_SHOW_400 = 0x8,                // at the start, HUD element 0x400
        FLAG_SHOW_800 = 0x10,               // at the start, HUD element 0x800
        FLAG_BRIEFING = 0x100,              // the mission screen and game mode 15 come first
        FLAG_END_AT_MAXIMUM = 0x200,        // ends by count once the counter item is full
        FLAG_RUNS_UNDER_MENU = 0x400,       // a timed mission runs on under a menu mode
        FLAG_KEEPS_CURRENT = 0x2000,        // ending leaves the current-mission reference
        FLAG_COUNT_KEEPS_STATE = 0x4000,    // the count ending leaves the mission table
        FLAG_TIMEOUT_KEEPS_STATE = 0x8000,  // the time-out ending leaves the mission table
    };
    static constexpr int32_t kCountLink = 6, kTimeOutLink = 7;
    static constexpr uint32_t kTimerElement = 0x20, kBriefingElement = 0x40;
    static constexpr int32_t kDyingMoveState = 29;

    XTrigger_Mission() = default;
    // The application forgets the mission when it is the current one.
    ~XTrigger_Mission() override;

    const KWClassRecord* GetClass() const override { return &s_Class; }
    // Sets the latch (the mission joins the always-live zone group).
    void Init(const KWTriggerRecord& record, uint16_t zoneCode, int16_t mapIndex) override;
    // One frame of a started mission (the band is ignored); see the source.
    uint32_t UpdateRange(int32_t band, float distanceSq) override;
    // 0x100 starts, counts or ends the mission; 0x200 ends it by time-out.
    uint32_t ReceiveMessage(uint32_t message, KWTrigger* sender) override;
    int32_t SaveState(XBinaryBuffer& buffer) override;
    bool LoadState(XBinaryBuffer& buffer, int32_t size, int32_t restoreArg) override;
    bool HasState() override { return true; }

    void Start();
    // Opens the briefing screen (HUD element 0x40) with this mission as its owner;
    // without the element the briefing counts as done and mode 15 leaves the stack.
    void ShowMissionScreen();
    bool IsMissionRunning() const;
    // Whether the player holds the maximum of the mission's counter item.
    bool IsMissionComplete() const;
    void End();
    // Records the outcome and sends 0x101 along the ending's link.
    void Finish();
    // The briefing screen has ended: the briefing is done and mode 15 leaves the stack.
    void MarkShownAndPopMode();
    // The application's ending of the current mission (level freed or changed): End,
    // then the mission is marked completed.
    void CompleteMission();

    HashCode GetMissionId() const { return m_Parameters[0]; }
    bool HasMissionId() const { return m_Parameters[0] != 0 && m_Parameters[0] != 0x54000000; }
    float GetTimeLimit() const { return GetParameter(1); }
    bool IsTimed() const { return GetTimeLimit() != 0.0f; }
    uint32_t GetFlags() const { return m_Parameters[4]; }

    static void* Create();
    static const KWClassRecord s_Class;

    float m_Remaining = 0.001f;
    int32_t m_Count = 0;
    uint8_t m_Started = 0;
    uint8_t m_BriefingShown = 0;
    uint8_t m_BriefingDone = 0;

private:
    bool HasMusic() const;
    // A counted message: one fewer needed, and the bonus time.
    void Count();
};
