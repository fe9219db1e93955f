#pragma once
// AI_LoopAttack: a start animation, then its loop repeated while the target stays in
// range (up to the maximum loops when that is above 0), then the end animation. With
// track set the character turns after the target (plus the heading offset) at most 3
// degrees a frame. Out of range it answers 0.
#include "Code/Game/ai/AI_Attack.h"

class AI_LoopAttack : public AI_Attack {
public:
    static constexpr float kTrackStep = 0.05235988f;

    using AI_Attack::Setup;
    void Setup(XItemHandler_AI_Character* owner, float minRange, float maxRange, float maxAngle, HashCode start,
               HashCode loop, HashCode end, int32_t maxLoops, float headingOffset, uint8_t track);
    uint8_t GetBasePriority() override { return AttackPriority(false, 0); }
    void Enter() override;
    void Update() override;
    const char* GetName() const override { return "AI_LoopAttack"; }

    HashCode m_Start = 0, m_Loop = 0, m_End = 0;
    HashCode m_Current = 0;
    int32_t m_MaxLoops = 0;
    int32_t m_Loops = 0;
    float m_HeadingOffset = 0.0f;
    uint8_t m_Track = 0;

protected:
    void OnAnimationEnd() override;
};
