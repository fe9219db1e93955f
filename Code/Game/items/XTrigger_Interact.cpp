/*
 * Serves a family of devices the player can use, choosing item handler, list masks and physics by
 * trigger type. Activate builds the item through CreateDeviceItem, messages and saved state act on
 * the single on flag, and CanInteract reads that flag with the options to decide whether the
 * device may still be used. Options come through the virtual GetOptions, because a derived device
 * may keep them in another parameter word.
 */
#include "Code/Game/items/XTrigger_Interact.h"

#include "Code/Game/app/XGameApp.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemHandler_FixSwitch.h"
#include "Code/Game/items/XItemHandler_Lever.h"
#include "Code/Game/items/XItemHandler_PressurePad.h"
#include "Code/Game/items/XItemHandler_SpringPad.h"
#include "Code/Game/items/XItemHandler_Switch.h"
#include "Code/Game/items/XItemHandler_Switch_Watchbot.h"
#include "Code/Game/items/XItemPhysics_Interactive.h"

const KWClassRecord XTrigger_Interact::s_Class = {&XTrigger_Script::s_Class, "XTrigger_Interact",
                                                  int32_t(sizeof(XTrigger_Interact)), &XTrigger_Interact::Create,
                                                  nullptr};

void* XTrigger_Interact::Create() { return CreateOf<XTrigger_Interact>(); }

uint8_t XTrigger_Interact::ControlMode()
{
    const XGameApp* app = XGameApp::Get();
    // The mode comes from the app's m_HealthBarStyle and is 0 while there is no app.
    return app ? app->m_HealthBarStyle : 0;
}

void XTrigger_Interact::Init(const KWTriggerRecord& record, uint16_t zoneCode, int16_t mapIndex)
{
    (void)zoneCode, (void)mapIndex;
    m_On = uint8_t(record.m_Parameters[0] & 0xFF);
}

XItem* XTrigger_Interact::CreateDeviceItem(const KWClassRecord* handlerClass, uint32_t envMask, uint32_t gameMask)
{
    XItem* item = CreateItem(nullptr, handlerClass, envMask, gameMask, 20);
    if (!item) return nullptr;
    m_pItem = item;
    // An item without a handler is still kept and returned, but not lit.
    if (item->m_pHandler && (GetOptions() & OPT_LIGHT_ITEM)) LightItem(item);
    return item;
}

void XTrigger_Interact::Activate()
{
    if (!m_pItem) {
        const int32_t type = GetTypeId();
        const uint32_t options = GetOptions();
        const KWClassRecord* handler = &XItemHandler_Interactive::s_Class;
        // These are the defaults for all types; the cases below change only what differs.
        uint32_t envMask = 2, gameMask = 0x11000;
        bool pad = false;
        switch (type) {
        case TYPE_SWITCH: handler = &XItemHandler_Switch::s_Class, envMask = 0; break;
        case TYPE_LEVER:
            handler = &XItemHandler_Lever::s_Class;
            // A lever with this option ends up with the game mask 0x11400.
            if (options & OPT_EXTRA) gameMask |= 0x400;
            break;
        case TYPE_PRESSURE_PAD: handler = &XItemHandler_PressurePad::s_Class, pad = true; break;
        case TYPE_SPRING_PAD: handler = &XItemHandler_SpringPad::s_Class, pad = true; break;
        case TYPE_FIX_SWITCH: handler = &XItemHandler_FixSwitch::s_Class; break;
        case TYPE_WATCHBOT_SWITCH: handler = &XItemHandler_Switch_Watchbot::s_Class; break;
        default: break;  // the activation pad: the plain interactive handler
        }
        XItem* item = CreateDeviceItem(handler, envMask, gameMask);
        // Only the two pads get physics here; the other devices keep what their handler provides.
        if (item && pad) {
            auto* physics = static_cast<XItemPhysics_Interactive*>(CreatePhysics(item, &XItemPhysics_Interactive::s_Class));
            if (physics) {
                if (options & OPT_EXTRA) physics->m_DeviceFlags |= XItemPhysics_Interactive::DEVICE_POSED_PLAYER;
                const uint32_t setting = m_Parameters[3];
                // The values 0, 0xFFFFFFFF and 0x02000000 leave the physics' own m_RequiredEntity
                // in place; any other value replaces it.
                if (setting != 0 && setting != 0xFFFFFFFFu && setting != 0x02000000u) physics->m_RequiredEntity = setting;
            }
        }
    }
    // Reached whether the item is new, already there or could not be made.
    XTrigger::Activate();
}

uint32_t XTrigger_Interact::ReceiveMessage(uint32_t message, KWTrigger* sender)
{
    (void)sender;
    ApplyOnOffMessage(m_On, message);
    return kNothing;
}

int32_t XTrigger_Interact::SaveState(XBinaryBuffer& buffer) { return SaveStateWithByte(buffer, m_On); }

bool XTrigger_Interact::LoadState(XBinaryBuffer& buffer, int32_t size, int32_t restoreArg)
{
    (void)restoreArg;
    // Uses the virtual label, so a derived device can load under its own name with this same code.
    return LoadStateWithByte(buffer, size, StateLabel(), m_On);
}

bool XTrigger_Interact::CanInteract()
{
    const uint32_t options = GetOptions();
    const bool on = m_On != 0;
    switch (GetTypeId()) {
    case TYPE_SWITCH:
    // A one-time switch or pressure pad is refused only while on; once switched off again it can
    // be used anew.
    case TYPE_PRESSURE_PAD: return !(on && (options & OPT_ONCE));
    // A lever is locked while on by either option, where the switch and pressure pad heed OPT_ONCE
    // alone.
    case TYPE_LEVER: return !(on && (options & (OPT_LEVER_ONCE | OPT_ONCE)));
    // Types not listed, such as the spring pad, can be used whatever their flag and options say.
    default: return true;
    }
}
