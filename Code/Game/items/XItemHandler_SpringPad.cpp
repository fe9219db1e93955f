/*
 * Answers the script's launch event by knocking the pad's first rider upward, and passes the other
 * events to the interactive handler.
 */
#include "Code/Game/items/XItemHandler_SpringPad.h"

#include "Code/Game/items/KWTrigger.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemPhysics_Interactive.h"

#include <new>

const KWClassRecord XItemHandler_SpringPad::s_Class = {&XItemHandler_Interactive::s_Class, "XItemHandler_SpringPad", int32_t(sizeof(XItemHandler_SpringPad)), &XItemHandler_SpringPad::Create, nullptr};

void* XItemHandler_SpringPad::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_SpringPad));
    return mem ? new (mem) XItemHandler_SpringPad() : nullptr;
}

int XItemHandler_SpringPad::HandleEvent(const uint8_t* record, uintptr_t value, KWTrigger* trigger)
{
    if (XItemHandlerEvent(record).Id() != kEventLaunch || !trigger)
        return XItemHandler_Interactive::HandleEvent(record, value, trigger);
    const XItem* item = GetItem();
    KWItemPhysics* physics = item ? item->m_pPhysics : nullptr;
    // The rider is a member of this physics class, so the check must come before the cast; with
    // other physics the event does nothing and the script goes on.
    if (!IsKindOf(physics, &XItemPhysics_Interactive::s_Class)) return 0;
    KWItem* rider = static_cast<XItemPhysics_Interactive*>(physics)->m_pFirstRider;
    KWItemHandler* handler = rider ? rider->m_pHandler : nullptr;
    if (IsKindOf(handler, &XItemHandler::s_Class)) {
        // A parameter of 2.5 is passed on as it is; 0 or a negative one becomes 1.0.
        const float height = trigger->GetParameter(2);
        static_cast<XItemHandler*>(handler)->KnockDown(height > 0.0f ? height : kDefaultHeight);
    }
    return 0;
}
