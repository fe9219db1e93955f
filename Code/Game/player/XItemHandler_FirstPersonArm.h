#pragma once
// Stand-in for the first-person arm (the holds-and-rails issue builds it): the item shown
// in front of the camera while the player's aim view is on. It is a player kind with a
// class record of its own that does nothing on its own frames; it is made, started and
// ended as the aim view asks, and answers the held item of its carried weapon through
// the player's own rule.
#include "Code/Game/player/XItemHandler_Player.h"

class XItemHandler_FirstPersonArm : public XItemHandler_Player {
public:
    static constexpr HashCode kArmEntity = 0x03000014;

    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    // The arm's own frames and set-up do nothing until the arm is built.
    bool SetUp() override { return true; }
    bool Update() override { return true; }

    // An item of the player's registered file (no load) with the arm class, at the
    // camera (when there is one), in the item environment (list mask 0, priority 20).
    // Noted as "CreateArmItem".
    static XItem* CreateArmItem();
    // Noted as "ArmStart"; false without an item.
    bool Start();
    // Unless blocked: the camera's previous mode when it is in the aiming mode; the aim
    // overlay off and the arm's weapon put away. Noted as "ArmEnd".
    void End();
};
