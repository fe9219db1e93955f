#include "Code/Game/items/XItemHandler_MagneticBox.h"

#include <new>

const KWClassRecord XItemHandler_MagneticBox::s_Class = {&XItemHandler::s_Class, "XItemHandler_MagneticBox",
                                                         int32_t(sizeof(XItemHandler_MagneticBox)),
                                                         &XItemHandler_MagneticBox::Create, nullptr};

void* XItemHandler_MagneticBox::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_MagneticBox));
    return mem ? new (mem) XItemHandler_MagneticBox() : nullptr;
}
