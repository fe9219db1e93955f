#pragma once
// XItemHandler_Shop: the item of a shop without a keeper. It tells the shop's script and
// trigger whether the player stands near (within |word 2| x 0.1 of the shop, over x and
// z, or in 3-D with word 4 bit 0x1), offers the shop as the interaction target while
// near, and holds the script at its wait events (0x16000034 with a0 3: until the player
// comes near; a0 4: until the player leaves). Its script is not stepped by the scripted
// handler's update.
#include "Code/Game/items/XItemHandler_Interactive.h"

class XItemHandler_Shop : public XItemHandler_Interactive {
public:
    static constexpr HashCode kEventWaitNear = 0x16000034;
    enum : uint32_t { WAIT_UNTIL_NEAR = 3, WAIT_UNTIL_GONE = 4 };
    static constexpr uint32_t OPT_3D = 0x1;

    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    // The base handler's update only.
    bool Update() override { return XItemHandler::Update(); }
    // The range test; true without a trigger or player.
    bool UpdateActive() override;
    bool UpdateDormant() override { return UpdateActive(); }
    // The wait events (1 holds the script), then the device events.
    int HandleEvent(const uint8_t* record, uintptr_t value, KWTrigger* trigger) override;

    // Whether the shop's script time is above 0.
    bool HasScriptTime() const { return m_Labels.m_ScriptTime > 0.0f; }

    bool m_Near = false;
};
