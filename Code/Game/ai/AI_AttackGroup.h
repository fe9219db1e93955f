#pragma once
// AI_AttackGroup: several attacks of which one, chosen at random among those of the
// highest priority, runs when the group enters. The members' effective priorities count
// (their cooldowns, limits and attack flags apply inside the group). The group owns its
// members; they are not in the character's lists.
#include "Code/Game/ai/AI_Controller.h"
#include "Kordwell/core/GrowableArray.h"

class AI_AttackGroup : public AI_Controller {
public:
    AI_AttackGroup() { AI_AttackGroup::Reset(); }
    // Deletes the members, the last first.
    ~AI_AttackGroup() override;

    void Setup(XItemHandler_AI_Character* owner);
    void AddChild(AI_Controller* attack);
    // Empties the member list (without deleting) and the current member.
    void Reset() override;
    uint8_t GetBasePriority() override;
    void Enter() override;
    void Update() override;
    uint32_t OnEvent(const uint8_t* record, uintptr_t source) override;
    bool IsFinished() override;
    void Exit() override;
    bool Tick() override;
    const char* GetName() const override { return "AI_AttackGroup"; }

    GrowableArray<AI_Controller*> m_Children{0, 4};
    GrowableArray<AI_Controller*> m_Candidates{0, 4};
    AI_Controller* m_pCurrentChild = nullptr;

private:
    uint8_t HighestChildPriority();
};
