#pragma once
// XItemHandler_Interactive: the scripted handler of a device the player works (switches,
// levers, pads, fix-switches, watch-bot switches, shops). It offers its item to the
// player as the interaction target while the owning XTrigger_Interact allows it and the
// player steers the standard character, keeps the script pose in step with the trigger
// through the restore and reset events, and flips a pressure pad's on/off byte at each
// label when the pad's option 0x200 is set. The kinds add their own steps.
#include "Code/Game/items/XItemHandler_Script.h"

class XTrigger_Interact;

class XItemHandler_Interactive : public XItemHandler_Script {
public:
    // Any facing: the player may work the device from every direction.
    static constexpr float kAnyFacing = 3.1415927f;

    const KWClassRecord* GetClass() const override { return &s_Class; }
    // Clears the player's interaction target when it is this item.
    ~XItemHandler_Interactive() override;
    static void* Create();
    static const KWClassRecord s_Class;

    bool UpdateActive() override { return OfferInteraction(); }
    // The restore and reset events with an owning trigger; others as the script's.
    int HandleEvent(const uint8_t* record, uintptr_t value, KWTrigger* trigger) override;
    // The pressure pad's toggle.
    void OnLabelReached() override;

    // Offers the item to the player (true) or withdraws it (false); see the source.
    bool OfferInteraction();
    // The owning trigger when it is an XTrigger_Interact.
    XTrigger_Interact* GetDeviceTrigger() const;
};
