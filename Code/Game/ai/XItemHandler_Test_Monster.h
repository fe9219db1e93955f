#pragma once
// XItemHandler_Test_Monster: a bare test character. Its frame applies the animation
// request, runs both lists of states and applies the root motion, nothing else; its
// builder gives it a patrol, one attack and a periodic idle.
#include "Code/Game/ai/XItemHandler_AI_Character.h"
#include "Code/Game/ai/XMonsterBuild.h"

class XItemHandler_Test_Monster : public XItemHandler_AI_Character {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;
    static const XMonsterBuild kBuild;

    bool UpdateActive() override { return UpdateTestFrame(); }
    bool UpdateHidden() override { return UpdateTestFrame(); }
    void BuildBehaviour() override;

private:
    bool UpdateTestFrame();
};
