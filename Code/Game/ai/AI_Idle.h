#pragma once
// AI_Idle: plays an idle animation; always eligible at priority 2. Every AI character has
// one (the idle 0x9000004) as the first state of its main list.
#include "Code/Game/ai/AI_Controller.h"

class AI_Idle : public AI_Controller {
public:
    static constexpr uint8_t kPriority = 2;
    void Setup(XItemHandler_AI_Character* owner, HashCode animation);
    void Update() override { RequestAnimation(m_Animation); }
    const char* GetName() const override { return "AI_Idle"; }

    HashCode m_Animation = 0;
};
