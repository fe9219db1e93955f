/*
 * Supplies the class record that places the monster with a directly named geometry file under
 * XTrigger_Monster, and its factory.
 */
#include "Code/Game/items/XTrigger_Monster_Test.h"

const KWClassRecord XTrigger_Monster_Test::s_Class = {&XTrigger_Monster::s_Class, "XTrigger_Monster_Test",
                                                      int32_t(sizeof(XTrigger_Monster_Test)),
                                                      &XTrigger_Monster_Test::Create, nullptr};

void* XTrigger_Monster_Test::Create() { return CreateOf<XTrigger_Monster_Test>(); }
