/*
 * Ties the machine enemy trigger to its parent class record and supplies the factory that makes
 * one.
 */
#include "Code/Game/items/XTrigger_Monster.h"

const KWClassRecord XTrigger_Monster::s_Class = {&XTrigger_AI_Character::s_Class, "XTrigger_Monster",
                                                 int32_t(sizeof(XTrigger_Monster)), &XTrigger_Monster::Create, nullptr};

void* XTrigger_Monster::Create() { return CreateOf<XTrigger_Monster>(); }
