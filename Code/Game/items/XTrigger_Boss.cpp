/*
 * Ties the trigger's class record to its parent class and to its factory.
 */
#include "Code/Game/items/XTrigger_Boss.h"

const KWClassRecord XTrigger_Boss::s_Class = {&XTrigger_AI_Character::s_Class, "XTrigger_Boss",
                                              int32_t(sizeof(XTrigger_Boss)), &XTrigger_Boss::Create, nullptr};

void* XTrigger_Boss::Create() { return CreateOf<XTrigger_Boss>(); }
