/*
 * Gives the handlers of path-moved items their common steps, working on the handler passed in and
 * keeping no state here. SetState and HiddenStep belong together: the first sets the handler's
 * dormant period for the new activity state, the second counts calls against it and runs the
 * dormant update when it is reached.
 */
#include "Code/Game/items/XPathObject.h"

#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemHandler.h"
#include "Code/Game/items/XItemPhysics_Platform.h"
#include "Code/Game/items/XPathController.h"

namespace XPathObject {

void AdoptController(XItemHandler* handler, XPathController*& slot, XPathController* controller)
{
    // Adopting the controller already in the slot must not delete it. A null controller deletes
    // the old one and leaves the slot empty.
    if (controller != slot) delete slot;
    slot = controller;
    if (controller) controller->m_pItem = handler->GetItem();
}

uint8_t DormantPeriod(int32_t state)
{
    switch (state) {
    case XItemHandler::STATE_HIDDEN: return 4;
    case XItemHandler::STATE_HIDDEN_FAR: return 10;
    default: return 2;
    }
}

bool PostStep(XItemHandler* handler)
{
    XItem* item = handler->GetItem();
    KWItemPhysics* physics = item ? item->m_pPhysics : nullptr;
    if (IsKindOf(physics, &XItemPhysics_Platform::s_Class)) static_cast<XItemPhysics_Platform*>(physics)->RebuildParts();
    return true;
}

bool SetState(XItemHandler* handler, int32_t state)
{
    handler->m_DormantPeriod = DormantPeriod(state);
    // The qualified name bypasses virtual dispatch, so an override of SetActivityState can call
    // this without recursing.
    return handler->XItemHandler::SetActivityState(state);
}

bool HiddenStep(XItemHandler* handler, bool far)
{
    const bool hidden = far || !handler->GetItem() || !handler->IsZoneVisible() ||
                        ((handler->m_HandlerFlags & XItemHandler::FLAG_FADE_WHEN_BLOCKING) && handler->IsHiddenFromView());
    handler->SetFadeIfEnabled(hidden ? 0.0f : 1.0f);
    // With a period of 4, three calls only count and the fourth resets the counter and runs the
    // step.
    if (++handler->m_DormantCounter == handler->m_DormantPeriod) {
        handler->m_DormantCounter = 0;
        handler->UpdateDormant();
    }
    return true;
}

}  // namespace XPathObject
