/*
 * Makes the pad's item and passes the boost to whichever player handler the activator carries. The
 * player decides whether the boost takes effect, and only an accepted one is announced through the
 * trigger manager.
 */
#include "Code/Game/items/XTrigger_BallBoost.h"

#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XTriggerManager.h"
#include "Code/Game/player/XItemHandler_Player.h"

const KWClassRecord XTrigger_BallBoost::s_Class = {&XTrigger_RangeActivated::s_Class, "XTrigger_BallBoost",
                                                   int32_t(sizeof(XTrigger_BallBoost)), &XTrigger_BallBoost::Create,
                                                   nullptr};

void* XTrigger_BallBoost::Create() { return CreateOf<XTrigger_BallBoost>(); }

void XTrigger_BallBoost::Activate()
{
    if (m_pItem) return;
    XItem* item = CreateItem(nullptr, &XItemHandler::s_Class, 0, 0, 20);
    if (!item) return;
    m_pItem = item;
    XTrigger::Activate();
}

void XTrigger_BallBoost::OnActivatorEntered()
{
    KWItemHandler* handler = m_pActivator ? m_pActivator->m_pHandler : nullptr;
    // Guards the downcast below: an activator without a player handler is ignored.
    if (!IsKindOf(handler, &XItemHandler_Player::s_Class)) return;
    // ApplyBoostPad runs first, so the boost applies even without a manager.
    if (static_cast<XItemHandler_Player*>(handler)->ApplyBoostPad(this) && m_pManager)
        m_pManager->SendMessage(this, MSG_ON, this);
}
