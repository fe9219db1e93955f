/*
 * Decides on each active update whether the player may work this device, and offers or withdraws
 * the item accordingly. The owning trigger supplies the permission, the range and the pad's on/off
 * byte, so without a trigger of the right class the item is not offered. On destruction the
 * handler also clears the player's target if it is this item, so no pointer to it stays behind.
 */
#include "Code/Game/items/XItemHandler_Interactive.h"

#include "Code/Game/app/XGameApp.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XTrigger_Interact.h"
#include "Code/Game/player/XItemHandler_Player.h"

#include <new>

const KWClassRecord XItemHandler_Interactive::s_Class = {&XItemHandler_Script::s_Class, "XItemHandler_Interactive",
                                                         int32_t(sizeof(XItemHandler_Interactive)),
                                                         &XItemHandler_Interactive::Create, nullptr};

void* XItemHandler_Interactive::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_Interactive));
    return mem ? new (mem) XItemHandler_Interactive() : nullptr;
}

XItemHandler_Interactive::~XItemHandler_Interactive()
{
    // Compared by address: the item may already be down to its engine part here.
    if (g_PlayerHandler && static_cast<const void*>(g_PlayerHandler->m_pInteractTarget) == m_pOwner)
        g_PlayerHandler->m_pInteractTarget = nullptr;
}

XTrigger_Interact* XItemHandler_Interactive::GetDeviceTrigger() const
{
    const XItem* item = GetItem();
    auto* trigger = item ? static_cast<KWTrigger*>(item->m_pOwnerTrigger) : nullptr;
    return IsKindOf(trigger, &XTrigger_Interact::s_Class) ? static_cast<XTrigger_Interact*>(trigger) : nullptr;
}

bool XItemHandler_Interactive::OfferInteraction()
{
    if (!g_PlayerItem || !g_PlayerHandler) return false;
    XItem* item = GetItem();
    XTrigger_Interact* trigger = GetDeviceTrigger();
    const XGameApp* app = XGameApp::Get();
    const uint8_t mode = app ? app->m_HealthBarStyle : 0;
    // The mode must be 0, and a missing app counts as 0. All conditions are tested anew on each
    // call, so an offer is withdrawn on the first call after one of them fails.
    if (item && trigger && trigger->CanInteract() && mode == 0) {
        g_PlayerHandler->OfferInteractTarget(item, item->m_Position, trigger->GetInteractRange(), kAnyFacing);
        return true;
    }
    g_PlayerHandler->ClearInteractTarget(item);
    return false;
}

void XItemHandler_Interactive::OnLabelReached()
{
    XTrigger_Interact* trigger = GetDeviceTrigger();
    if (!trigger || trigger->GetTypeId() != XTrigger_Interact::TYPE_PRESSURE_PAD ||
        !(trigger->GetOptions() & XTrigger_Interact::OPT_ONCE))
        return;
    // A byte of 1 becomes 0 and any other value becomes 1. The trigger may have no such byte,
    // hence the null test.
    if (uint8_t* on = trigger->GetTimerFlag()) *on = *on == 1 ? 0 : 1;
}

int XItemHandler_Interactive::HandleEvent(const uint8_t* record, uintptr_t value, KWTrigger* trigger)
{
    // Events go to the shared device handling first, not straight to the script handler.
    return HandleDeviceEvent(record, value, trigger);
}
