#pragma once
// XTrigger_Boss (map trigger type 14): the base of the boss fights' character triggers;
// it places its character as every AI character trigger does (character table item 9,
// the plain monster handler class).
#include "Code/Game/items/XTrigger_AI_Character.h"

class XTrigger_Boss : public XTrigger_AI_Character {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }

    static void* Create();
    static const KWClassRecord s_Class;
};
