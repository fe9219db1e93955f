/*
 * Supplies the class record and factory of the collision trigger and makes its item on activation.
 */
#include "Code/Game/items/XTrigger_MonsterCollision.h"

#include "Code/Game/items/XItemHandler.h"

const KWClassRecord XTrigger_MonsterCollision::s_Class = {&XTrigger::s_Class, "XTrigger_MonsterCollision",
                                                          int32_t(sizeof(XTrigger_MonsterCollision)),
                                                          &XTrigger_MonsterCollision::Create, nullptr};

void* XTrigger_MonsterCollision::Create() { return CreateOf<XTrigger_MonsterCollision>(); }

void XTrigger_MonsterCollision::Activate()
{
    // An item still held from an earlier activation is kept, so activating again makes no second
    // one.
    if (!m_pItem) m_pItem = CreateItem(nullptr, &XItemHandler::s_Class, 2, 0, 20);
    XTrigger::Activate();
}
