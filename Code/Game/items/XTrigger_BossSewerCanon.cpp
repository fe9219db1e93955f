/*
 * Places a cannon and turns calls from the boss fight or from messages into changes on its
 * handler. ResetCanon, ArmCanon and FireCanon each look the handler up through GetHandler and do
 * nothing without it, so they may be called before the item exists. GetTargetHandler goes the
 * other way, through m_pBossTrigger to the boss item.
 */
#include "Code/Game/items/XTrigger_BossSewerCanon.h"

#include "Code/Game/ai/XItemHandler_BossSewerCanon.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XTrigger_BossSewer.h"

const KWClassRecord XTrigger_BossSewerCanon::s_Class = {&XTrigger::s_Class, "XTrigger_BossSewerCanon",
                                                        int32_t(sizeof(XTrigger_BossSewerCanon)),
                                                        &XTrigger_BossSewerCanon::Create, nullptr};

void* XTrigger_BossSewerCanon::Create() { return CreateOf<XTrigger_BossSewerCanon>(); }

XItemHandler_BossSewerCanon* XTrigger_BossSewerCanon::GetHandler() const
{
    KWItemHandler* handler = m_pItem ? m_pItem->m_pHandler : nullptr;
    return IsKindOf(handler, &XItemHandler_BossSewerCanon::s_Class) ? static_cast<XItemHandler_BossSewerCanon*>(handler)
                                                                     : nullptr;
}

void XTrigger_BossSewerCanon::Activate()
{
    if (m_pItem) return;
    const bool player = IsPlayerCanon();
    // The player's cannon is created with other values than the fight's cannons: 3 and 0x800
    // instead of 0 and 0.
    m_pItem = CreateItem(nullptr, &XItemHandler_BossSewerCanon::s_Class, player ? 3u : 0u, player ? 0x800u : 0u, 20);
    if (XItemHandler_BossSewerCanon* handler = GetHandler()) {
        handler->m_IsPlayerCanon = player ? 1 : 0;
        // A new cannon begins deactivated and waits for a later call to fire it.
        handler->Deactivate();
    }
    XTrigger::Activate();
}

uint32_t XTrigger_BossSewerCanon::ReceiveMessage(uint32_t message, KWTrigger* sender)
{
    (void)message, (void)sender;
    // The message bits are not looked at, so even an off message fires the player's cannon.
    if (IsPlayerCanon()) FireCanon();
    return kNothing;
}

XItemHandler_BossSewerCanon* XTrigger_BossSewerCanon::ResetCanon()
{
    XItemHandler_BossSewerCanon* handler = GetHandler();
    if (handler) handler->canonState = XItemHandler_BossSewerCanon::CANON_RESET;
    return handler;
}

void XTrigger_BossSewerCanon::ArmCanon()
{
    if (XItemHandler_BossSewerCanon* handler = GetHandler()) handler->canonState = XItemHandler_BossSewerCanon::CANON_ARMED;
}

void XTrigger_BossSewerCanon::FireCanon()
{
    if (XItemHandler_BossSewerCanon* handler = GetHandler()) handler->Activate();
}

XItemHandler* XTrigger_BossSewerCanon::GetTargetHandler() const
{
    // The boss item is asked for on each call, so the result is null until the boss has spawned.
    XItem* item = m_pBossTrigger ? m_pBossTrigger->GetItem() : nullptr;
    return item ? static_cast<XItemHandler*>(item->m_pHandler) : nullptr;
}
