/*
 * Supplies the relay's class record, linked directly to the trigger base, and the function that
 * creates a relay.
 */
#include "Code/Game/items/XTrigger_MessageRelay.h"

const KWClassRecord XTrigger_MessageRelay::s_Class = {&XTrigger::s_Class, "XTrigger_MessageRelay",
                                                      int32_t(sizeof(XTrigger_MessageRelay)),
                                                      &XTrigger_MessageRelay::Create, nullptr};

void* XTrigger_MessageRelay::Create() { return CreateOf<XTrigger_MessageRelay>(); }
