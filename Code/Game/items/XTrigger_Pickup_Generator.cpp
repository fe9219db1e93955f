#include "Code/Game/items/XTrigger_Pickup_Generator.h"

const KWClassRecord XTrigger_Pickup_Generator::s_Class = {&XTrigger::s_Class, "XTrigger_Pickup_Generator",
                                                          int32_t(sizeof(XTrigger_Pickup_Generator)),
                                                          &XTrigger_Pickup_Generator::Create, nullptr};
