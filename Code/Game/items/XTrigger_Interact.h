#pragma once
// XTrigger_Interact (map trigger types 32 to 35): a device the player works by hand: a
// switch (32), a lever (33), a pressure pad (34) or a spring pad (35). It creates the
// device's scripted item (with the interactive physics for the pads), keeps the on/off
// byte that messages 0x100 and 0x200 switch and the handlers read, tells the player
// whether and from how far the device can be used, and saves the on/off byte in a
// 28-byte record. The activation pad, fix-switch, watch-bot switch and shop kinds reuse
// its item creation, on/off byte and record.
#include "Code/Game/items/XTrigger_Script.h"

class XTrigger_Interact : public XTrigger_Script {
public:
    static constexpr int32_t kStateSize = 28;
    // Option bits: lever game list 0x400 / pad physics flag 0x2; lever: no use while on;
    // light the item; switch, lever, pressure pad: no use while on.
    enum : uint32_t { OPT_EXTRA = 0x1, OPT_LEVER_ONCE = 0x4, OPT_LIGHT_ITEM = 0x100, OPT_ONCE = 0x200 };
    enum : int32_t { TYPE_SWITCH = 32, TYPE_LEVER = 33, TYPE_PRESSURE_PAD = 34, TYPE_SPRING_PAD = 35, TYPE_ACTIVATION_PAD = 76,
                     TYPE_FIX_SWITCH = 79, TYPE_WATCHBOT_SWITCH = 90, TYPE_SHOP = 82 };
    // The upgrade the activation pad asks the player to hold.
    static constexpr HashCode kPadGadget = 0x48000008;

    const KWClassRecord* GetClass() const override { return &s_Class; }
    void Init(const KWTriggerRecord& record, uint16_t zoneCode, int16_t mapIndex) override;
    // Makes the device's item by the device table (once), lights it with option 0x100,
    // gives the pads their physics; then the base activation.
    void Activate() override;
    uint32_t ReceiveMessage(uint32_t message, KWTrigger* sender) override;
    int32_t SaveState(XBinaryBuffer& buffer) override;
    bool LoadState(XBinaryBuffer& buffer, int32_t size, int32_t restoreArg) override;
    uint8_t* GetTimerFlag() override { return &m_On; }

    // The option word (parameter word 1 here).
    virtual uint32_t GetOptions() const { return m_Parameters[1]; }
    // The distance within which the handler offers the device to the player.
    virtual float GetInteractRange() const { return 2.5f; }
    // Whether the device can be used now.
    virtual bool CanInteract();

    static void* Create();
    static const KWClassRecord s_Class;

    uint8_t m_On = 0;

protected:
    // The state label the record is read under.
    virtual const char* StateLabel() const { return "XTrigger_Interact"; }
    // The device's item with the handler class and list masks (priority 20); with a
    // handler and option 0x100 it is lit. Null when it cannot be made.
    XItem* CreateDeviceItem(const KWClassRecord* handlerClass, uint32_t envMask, uint32_t gameMask);
    // The control mode byte of the application (0 without one).
    static uint8_t ControlMode();
};
