/*
 * Supplies the class record and factory through which a pressure pad is built; its behaviour comes
 * whole from XItemHandler_Interactive.
 */
#include "Code/Game/items/XItemHandler_PressurePad.h"

#include <new>

const KWClassRecord XItemHandler_PressurePad::s_Class = {&XItemHandler_Interactive::s_Class, "XItemHandler_PressurePad", int32_t(sizeof(XItemHandler_PressurePad)), &XItemHandler_PressurePad::Create, nullptr};

void* XItemHandler_PressurePad::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_PressurePad));
    return mem ? new (mem) XItemHandler_PressurePad() : nullptr;
}
