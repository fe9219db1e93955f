#pragma once
// Stand-in for the watch-bot's handler (the watch-bot issue builds it): a character
// handler with a class record of its own, so that the player variant table can name it,
// and the control mode that tells whether the player drives it.
#include "Code/Game/items/XItemHandler_Character.h"

#include <cstdint>

class XItemHandler_WatchBot : public XItemHandler_Character {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    // True while the player steers the watch-bot (control modes 2 and 3).
    bool IsPlayerDriving() const { return m_ControlMode == 2 || m_ControlMode == 3; }

    int32_t m_ControlMode = 0;
};
