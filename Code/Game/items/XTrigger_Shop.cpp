/*
 * Opens and closes the shop window on messages and links the shop to its keeper, the player's move
 * state and cut-scenes. The keeper is searched among the links at each use instead of being
 * stored, and its presence decides whether the shop makes its own item, whether the player is put
 * into the shopping state and whether closing starts cut-scenes.
 */
#include "Code/Game/items/XTrigger_Shop.h"

#include "Code/Game/app/XGameApp.h"
#include "Code/Game/hud/XHud.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemHandler_Shop.h"
#include "Code/Game/items/XTriggerManager.h"
#include "Code/Game/items/XTrigger_Cutscene.h"
#include "Code/Game/items/XTrigger_NPC.h"
#include "Code/Game/items/XTrigger_Player.h"
#include "Code/Game/player/XItemHandler_Player.h"

const KWClassRecord XTrigger_Shop::s_Class = {&XTrigger_Interact::s_Class, "XTrigger_Shop",
                                              int32_t(sizeof(XTrigger_Shop)), &XTrigger_Shop::Create, nullptr};

void* XTrigger_Shop::Create() { return CreateOf<XTrigger_Shop>(); }

XTrigger_NPC* XTrigger_Shop::Keeper() const
{
    return static_cast<XTrigger_NPC*>(FindLinkOfClass(&XTrigger_NPC::s_Class, nullptr));
}

void XTrigger_Shop::SendOn(KWTrigger* target)
{
    if (target && m_pManager) m_pManager->SendMessage(target, MSG_ON, this);
}

void XTrigger_Shop::Activate()
{
    // Without its own item a shop run by a keeper also fails CanInteract, which looks at m_pItem
    // alone.
    if (!m_pItem && !Keeper()) {
        if (XItem* item = CreateDeviceItem(&XItemHandler_Shop::s_Class, 2, 0))
            XItemHandler::InstallScriptCallbacks(item->GetFirstAnimator());
    }
    XTrigger::Activate();
}

uint32_t XTrigger_Shop::ReceiveMessage(uint32_t message, KWTrigger* sender)
{
    if (message & MSG_ON) {
        const XGameApp* app = XGameApp::Get();
        const int32_t top = app ? app->GetTopMode() : 0;
        // Top modes 1 to 3 block opening. Without an application object the mode counts as 0, so
        // the shop may open.
        const bool menuOnTop = top >= 1 && top <= 3;
        if (!menuOnTop || IsKindOf(sender, &XTrigger_Cutscene::s_Class)) Open();
    }
    // Tested separately from the on bit, so a message carrying both opens the shop and then closes
    // it.
    if ((message & MSG_OFF) && g_Hud) g_Hud->CloseShop();
    return kNothing;
}

bool XTrigger_Shop::CanInteract()
{
    KWItemHandler* handler = m_pItem ? m_pItem->m_pHandler : nullptr;
    return IsKindOf(handler, &XItemHandler_Shop::s_Class) && static_cast<XItemHandler_Shop*>(handler)->HasScriptTime();
}

void XTrigger_Shop::Open()
{
    XTrigger_NPC* keeper = Keeper();
    if (g_Hud) {
        g_Hud->Hide(XHud::kMessageBox);
        KWItemHandler* keeperHandler = keeper && keeper->m_pItem ? keeper->m_pItem->m_pHandler : nullptr;
        const bool opened = g_Hud->OpenShop(m_Parameters[3], keeper != nullptr, this, keeperHandler);
        // The state changes only if the window really opened; otherwise the player would be left
        // shopping with no window to end it.
        if (opened && keeper && g_PlayerHandler) g_PlayerHandler->m_MoveState = kMoveShopping;
    }
    // Sent even when there is no HUD or the window did not open.
    SendOn(FindLinkOfClass(&XTrigger_Player::s_Class, nullptr));
}

void XTrigger_Shop::StartCutscenes()
{
    XTrigger_NPC* keeper = Keeper();
    // Open changes the move state only with a keeper, so without one there is nothing to undo
    // here.
    if (!keeper) return;
    SendOn(keeper->FindLinkOfClass(&XTrigger_Cutscene::s_Class, nullptr));
    for (int32_t i = 0; i < kLinkCount; ++i)
        if (IsKindOf(GetLink(i), &XTrigger_Cutscene::s_Class)) SendOn(GetLink(i));
    if (g_PlayerHandler) g_PlayerHandler->m_MoveState = kMoveStanding;
}
