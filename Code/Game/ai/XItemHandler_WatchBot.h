#pragma once
// Stand-in for the watch-bot's handler (the watch-bot issue builds it): a character
// handler with a class record of its own, so that the player variant table can name it.
#include "Code/Game/items/XItemHandler_Character.h"

class XItemHandler_WatchBot : public XItemHandler_Character {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;
};
