#include "Code/Game/player/XItemHandler_MagneticArc.h"

#include <new>

const KWClassRecord XItemHandler_MagneticArc::s_Class = {&XItemHandler_ElectricityArc::s_Class,
                                                         "XItemHandler_MagneticArc",
                                                         int32_t(sizeof(XItemHandler_MagneticArc)),
                                                         &XItemHandler_MagneticArc::Create, nullptr};

void* XItemHandler_MagneticArc::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_MagneticArc));
    return mem ? new (mem) XItemHandler_MagneticArc() : nullptr;
}
