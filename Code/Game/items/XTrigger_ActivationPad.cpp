/*
 * Lets an interactive trigger be used only while the inventory backs it, looking the gadget up
 * afresh on each call and keeping no state.
 */
#include "Code/Game/items/XTrigger_ActivationPad.h"

#include "Code/Game/app/XInventoryTable.h"
#include "Code/Game/player/XItemHandler_Player.h"

const KWClassRecord XTrigger_ActivationPad::s_Class = {&XTrigger_Interact::s_Class, "XTrigger_ActivationPad",
                                                       int32_t(sizeof(XTrigger_ActivationPad)),
                                                       &XTrigger_ActivationPad::Create, nullptr};

void* XTrigger_ActivationPad::Create() { return CreateOf<XTrigger_ActivationPad>(); }

bool XTrigger_ActivationPad::CanInteract()
{
    // Without a player handler the table stays null, which counts as not holding the gadget.
    XInventoryTable* table = g_PlayerHandler ? g_PlayerHandler->GetInventoryTable(kPadGadget) : nullptr;
    return table && table->GetCount(kPadGadget) > 0;
}
