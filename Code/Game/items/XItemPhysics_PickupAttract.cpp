#include "Code/Game/items/XItemPhysics_PickupAttract.h"

#include "Kordwell/core/KWMemory.h"

#include <new>

const KWClassRecord XItemPhysics_PickupAttract::s_Class = {&XItemPhysics::s_Class, "XItemPhysics_PickupAttract",
                                                           int32_t(sizeof(XItemPhysics_PickupAttract)),
                                                           &XItemPhysics_PickupAttract::Create, nullptr};

void* XItemPhysics_PickupAttract::Create()
{
    void* mem = MemAlloc(sizeof(XItemPhysics_PickupAttract));
    return mem ? new (mem) XItemPhysics_PickupAttract() : nullptr;
}
