/*
 * Ties the class name to its size and factory, so an instance can be made from the record.
 */
#include "Code/Game/items/XTrigger_AvoidRadius.h"

const KWClassRecord XTrigger_AvoidRadius::s_Class = {&XTrigger::s_Class, "XTrigger_AvoidRadius",
                                                     int32_t(sizeof(XTrigger_AvoidRadius)),
                                                     &XTrigger_AvoidRadius::Create, nullptr};

void* XTrigger_AvoidRadius::Create() { return CreateOf<XTrigger_AvoidRadius>(); }
