#pragma once
// AI_ScrambledHit: the confusion after a scrambler hit: a start animation, a loop for the
// loop time, an end animation; a missing start goes straight to the loop, a missing end
// finishes when the loop time runs out. Finishing clears the was-hit flag.
#include "Code/Game/ai/AI_Controller.h"

class AI_ScrambledHit : public AI_Controller {
public:
    static constexpr uint8_t kPriority = 85;

    // The loop time (seconds) becomes frames at the current frame rate.
    void Setup(XItemHandler_AI_Character* owner, HashCode start, HashCode loop, HashCode end, float loopTime);
    uint8_t GetBasePriority() override;
    void Enter() override;
    void Update() override;
    uint32_t OnEvent(const uint8_t* record, uintptr_t source) override;
    const char* GetName() const override { return "AI_ScrambledHit"; }

    HashCode m_Current = 0;
    HashCode m_Start = 0, m_Loop = 0, m_End = 0;
    int32_t m_LoopFrames = 0;
    int32_t m_Counter = 0;

private:
    void FinishScramble();
};
