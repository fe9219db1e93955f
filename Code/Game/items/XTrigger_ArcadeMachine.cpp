/*
 * Creates the arcade machine's item and turns on messages into game steps. The trigger holds no
 * game progress itself: the step counter lives in the item's handler, which GetMachine looks up
 * again for each message. Most steps are free, while the first step of a crane game goes through
 * the player's inventory.
 */
#include "Code/Game/items/XTrigger_ArcadeMachine.h"

#include "Code/Game/app/XInventoryTable.h"
#include "Code/Game/hud/XHud.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemHandler_ArcadeMachine.h"
#include "Code/Game/player/XItemHandler_Player.h"

const KWClassRecord XTrigger_ArcadeMachine::s_Class = {&XTrigger::s_Class, "XTrigger_ArcadeMachine",
                                                       int32_t(sizeof(XTrigger_ArcadeMachine)),
                                                       &XTrigger_ArcadeMachine::Create, nullptr};

void* XTrigger_ArcadeMachine::Create() { return CreateOf<XTrigger_ArcadeMachine>(); }

XItemHandler_ArcadeMachine* XTrigger_ArcadeMachine::GetMachine() const
{
    // Null before activation, and also when the item carries another handler class.
    KWItemHandler* handler = m_pItem ? m_pItem->m_pHandler : nullptr;
    return IsKindOf(handler, &XItemHandler_ArcadeMachine::s_Class) ? static_cast<XItemHandler_ArcadeMachine*>(handler)
                                                                   : nullptr;
}

void XTrigger_ArcadeMachine::Activate()
{
    if (m_pItem) return;
    XItem* item = CreateItem(nullptr, &XItemHandler_ArcadeMachine::s_Class, 2, 0, 20);
    if (!item) return;
    // Must be stored before GetMachine is called, since that finds the handler through m_pItem;
    // otherwise the callbacks and game id would not be set.
    m_pItem = item;
    if (XItemHandler_ArcadeMachine* machine = GetMachine()) {
        XItemHandler::InstallScriptCallbacks(item->GetFirstAnimator());
        machine->m_GameId = int32_t(m_Parameters[0]);
    }
    XTrigger::Activate();
}

uint32_t XTrigger_ArcadeMachine::ReceiveMessage(uint32_t message, KWTrigger* sender)
{
    (void)sender;
    XItemHandler_ArcadeMachine* machine = GetMachine();
    if (!(message & MSG_ON) || !machine) return kNothing;
    const auto advance = [machine] {
        // A refused step leaves the counter unchanged.
        if (machine->CanAdvance()) ++machine->m_GameStep;
    };
    // Only game 1 at step 0 goes on to payment; game 2 at step 0 or game 1 at step 3 advances
    // free.
    if (m_Parameters[0] != 1 || machine->m_GameStep != 0) {
        advance();
        return kNothing;
    }
    // A new crane game costs one scrap. Taking the last one removes its record (the
    // table answers "removed"): that pays too, so a player's only scrap is never taken
    // without a game.
    XInventoryTable* pickups = g_PlayerHandler ? g_PlayerHandler->GetInventoryTable(kScrap) : nullptr;
    // A missing player or table counts as a failed payment and leads to the message.
    const int32_t paid = pickups ? pickups->Remove(kScrap, 1) : XInventoryTable::kFailed;
    if (paid == XInventoryTable::kDone || paid == XInventoryTable::kRemoved)
        advance();
    else if (g_Hud)
        g_Hud->ShowMessage(kNoScrapText, 0.0f, -1, -1, 0, false);
    return kNothing;
}
