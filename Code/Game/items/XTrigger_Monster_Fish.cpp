/*
 * Supplies the class record that places the jumping fish trigger under XTrigger_Monster, and the
 * factory that makes one.
 */
#include "Code/Game/items/XTrigger_Monster_Fish.h"

const KWClassRecord XTrigger_Monster_Fish::s_Class = {&XTrigger_Monster::s_Class, "XTrigger_Monster_Fish",
                                                      int32_t(sizeof(XTrigger_Monster_Fish)),
                                                      &XTrigger_Monster_Fish::Create, nullptr};

void* XTrigger_Monster_Fish::Create() { return CreateOf<XTrigger_Monster_Fish>(); }
