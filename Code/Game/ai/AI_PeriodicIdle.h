#pragma once
// AI_PeriodicIdle: every so often (about the interval in frames, drawn at random within a
// quarter either side) plays one of its animations, chosen at random, once through. The
// countdown runs only while the state is inactive.
#include "Code/Game/ai/AI_Controller.h"
#include "Kordwell/core/GrowableArray.h"

class AI_PeriodicIdle : public AI_Controller {
public:
    static constexpr uint8_t kPriority = 22;

    void Setup(XItemHandler_AI_Character* owner, int32_t interval, int32_t count, const HashCode* animations);
    // Counts the countdown down (to 0) while inactive in place of the frame counters.
    bool Tick() override;
    uint8_t GetBasePriority() override;
    void Enter() override;
    void Update() override { RequestAnimation(m_Chosen); }
    uint32_t OnEvent(const uint8_t* record, uintptr_t source) override;
    const char* GetName() const override { return "AI_PeriodicIdle"; }

    int32_t m_Interval = 0;
    int32_t m_Countdown = 0;
    GrowableArray<HashCode> m_Animations{0, 4};
    HashCode m_Chosen = 0;

private:
    // interval - interval/4 plus a draw below 2 * (interval/4).
    void DrawCountdown();
};
