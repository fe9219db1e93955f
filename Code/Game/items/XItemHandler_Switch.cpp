/*
 * Gives the switch its own class record and factory, so it can be created by type; its behaviour
 * is inherited.
 */
#include "Code/Game/items/XItemHandler_Switch.h"

#include <new>

const KWClassRecord XItemHandler_Switch::s_Class = {&XItemHandler_Interactive::s_Class, "XItemHandler_Switch", int32_t(sizeof(XItemHandler_Switch)), &XItemHandler_Switch::Create, nullptr};

void* XItemHandler_Switch::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_Switch));
    return mem ? new (mem) XItemHandler_Switch() : nullptr;
}
