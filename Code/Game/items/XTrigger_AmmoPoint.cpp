/*
 * Makes one item and lends it to the player as the interaction target. Activation must come first,
 * because entering and leaving the range both hand over the item stored there.
 */
#include "Code/Game/items/XTrigger_AmmoPoint.h"

#include "Code/Game/items/XItem.h"
#include "Code/Game/player/XItemHandler_Player.h"

namespace {

// Checks the class record before the downcast, so an item with no handler or another kind of
// handler gives null.
XItemHandler_Player* PlayerOf(XItem* item)
{
    KWItemHandler* handler = item ? item->m_pHandler : nullptr;
    return IsKindOf(handler, &XItemHandler_Player::s_Class) ? static_cast<XItemHandler_Player*>(handler) : nullptr;
}

}  // namespace

const KWClassRecord XTrigger_AmmoPoint::s_Class = {&XTrigger_RangeActivated::s_Class, "XTrigger_AmmoPoint",
                                                   int32_t(sizeof(XTrigger_AmmoPoint)), &XTrigger_AmmoPoint::Create,
                                                   nullptr};

void* XTrigger_AmmoPoint::Create() { return CreateOf<XTrigger_AmmoPoint>(); }

void XTrigger_AmmoPoint::Activate()
{
    if (m_pItem) return;
    // On failure m_pItem stays null, so a later activation can try again.
    XItem* item = CreateItem(nullptr, &XItemHandler::s_Class, 2, 0, 20);
    if (!item) return;
    m_pItem = item;
    if (m_Parameters[1] & kLight) LightItem(item);
    item->m_HandlerWords[0] = 6;
    item->m_HandlerWords[1] = 78;
    XTrigger::Activate();
}

void XTrigger_AmmoPoint::OnActivatorEntered()
{
    // Replaces whatever target the player had, unlike the alert icon, which yields to an existing
    // one.
    if (XItemHandler_Player* player = PlayerOf(m_pActivator)) player->m_pInteractTarget = m_pItem;
}

void XTrigger_AmmoPoint::ClearTriggered()
{
    m_Triggered = 0;
    if (XItemHandler_Player* player = g_PlayerHandler) player->ClearInteractTarget(m_pItem);
}
