#pragma once
// XTrigger_Tutorial (map trigger type 92): plays the game's three-step tutorial through
// its first linked cut-scene trigger. The first 0x100 message starts it; each step plays
// its intro, waits (for the gadget in hand, or for the next 0x100 message while reminding
// the player every so many frames to pick up scrap), then plays its outro. The finished
// flag is saved (28-byte record), so a finished tutorial stays silent after a restore.
// The steps pause while a menu or pause mode is on top of the game-mode stack.
#include "Code/Game/items/XTrigger.h"

#include <cstdint>

class XTrigger_Tutorial : public XTrigger {
public:
    enum : int32_t { STEP_INTRO = 0, STEP_WAITING = 1, STEP_REMINDER = 2, STEP_OUTRO = 3 };
    // One row of the tutorial: its kind (1 waits for the gadget, 0 for the next 0x100),
    // mode and condition (mode 1 with condition 3 reminds a kind-0 row's player), the
    // reminder's countdown in frames and the cut-scene override scripts it plays.
    struct Row {
        int32_t m_Kind;
        int32_t m_Mode;
        int32_t m_Condition;
        int32_t m_Countdown;
        int32_t m_Intro;
        int32_t m_Reminder;
        int32_t m_Outro;
    };
    static constexpr int kRowCount = 3;
    static const Row s_Rows[kRowCount];
    static constexpr int32_t kCondition = 3;
    static constexpr HashCode kGadget = 0x48000005, kScrap = 0x47000001;
    static constexpr int32_t kNoScript = -1, kBareScript = 0x04000000;
    static constexpr uint32_t kPlayMessage = 0x101;

    const KWClassRecord* GetClass() const override { return &s_Class; }
    // Cleared fields; latched, so it stays in the always-live group.
    void Init(const KWTriggerRecord& record, uint16_t zoneCode, int16_t mapIndex) override;
    // The tutorial step, every frame (no bands).
    uint32_t UpdateRange(int32_t band, float distanceSq) override;
    // 0x100 starts it, and once started asks for the next step.
    uint32_t ReceiveMessage(uint32_t message, KWTrigger* sender) override;
    int32_t SaveState(XBinaryBuffer& buffer) override { return SaveStateWithByte(buffer, m_Finished); }
    bool LoadState(XBinaryBuffer& buffer, int32_t size, int32_t restoreArg) override
    {
        (void)restoreArg;
        return LoadStateWithByte(buffer, size, "XTrigger_Tutorial", m_Finished);
    }
    bool HasState() override { return true; }
    // In the waiting step only: a count starts the reminder countdown, 0 reminds at once.
    void StartCountdown(int32_t frames);

    static void* Create();
    static const KWClassRecord s_Class;

    int32_t m_Step = STEP_INTRO;
    uint8_t m_Started = 0;
    uint8_t m_Finished = 0;
    uint8_t m_NextRequested = 0;
    uint8_t m_StepIndex = 0;
    uint8_t m_Countdown = 0;

private:
    void Wait(const Row& row);
    // Gives the first linked cut-scene trigger the script and starts it (nothing for -1,
    // 0x04000000 or without a linked cut-scene).
    void Play(int32_t script);
};
