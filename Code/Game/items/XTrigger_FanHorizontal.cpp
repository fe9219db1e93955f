/*
 * Gives the sideways fan its own class record and item handler. Activation, sounds, messages and
 * lift stay with the base fan, whose Activate picks up this handler through the virtual
 * HandlerClass.
 */
#include "Code/Game/items/XTrigger_FanHorizontal.h"

#include "Code/Game/items/XItemHandler_FanHorizontal.h"

const KWClassRecord XTrigger_FanHorizontal::s_Class = {&XTrigger_Fan::s_Class, "XTrigger_FanHorizontal",
                                                       int32_t(sizeof(XTrigger_FanHorizontal)),
                                                       &XTrigger_FanHorizontal::Create, nullptr};

void* XTrigger_FanHorizontal::Create() { return CreateOf<XTrigger_FanHorizontal>(); }

const KWClassRecord* XTrigger_FanHorizontal::HandlerClass() const { return &XItemHandler_FanHorizontal::s_Class; }
