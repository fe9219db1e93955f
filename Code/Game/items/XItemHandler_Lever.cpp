/*
 * Each active update picks between two ways of working the lever: the hold from afar, reported
 * through the device trigger's manager, or the ordinary offer inherited from the interactive
 * handler.
 */
#include "Code/Game/items/XItemHandler_Lever.h"

#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XTriggerManager.h"
#include "Code/Game/items/XTrigger_Interact.h"
#include "Code/Game/player/XItemHandler_Player.h"

#include <new>

const KWClassRecord XItemHandler_Lever::s_Class = {&XItemHandler_Interactive::s_Class, "XItemHandler_Lever", int32_t(sizeof(XItemHandler_Lever)), &XItemHandler_Lever::Create, nullptr};

void* XItemHandler_Lever::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_Lever));
    return mem ? new (mem) XItemHandler_Lever() : nullptr;
}

bool XItemHandler_Lever::UpdateActive()
{
    if (!g_PlayerHandler) return false;
    XTrigger_Interact* trigger = GetDeviceTrigger();
    XItem* item = GetItem();
    if (trigger && item && (trigger->GetOptions() & XTrigger_Interact::OPT_EXTRA) &&
        g_PlayerHandler->GetWeaponHeldItem(1) == item) {
        // The hold wins over the offer: true is returned even when the trigger has no manager to
        // send through.
        if (trigger->m_pManager) trigger->m_pManager->SendMessage(trigger, KWTrigger::MSG_ON, nullptr);
        return true;
    }
    return OfferInteraction();
}
