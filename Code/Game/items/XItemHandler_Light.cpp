/*
 * Makes a script handler that hands each event to HandleDeviceEvent, with record, value and
 * trigger unchanged, and returns its answer as it is; the class adds no state of its own.
 */
#include "Code/Game/items/XItemHandler_Light.h"

#include <new>

const KWClassRecord XItemHandler_Light::s_Class = {&XItemHandler_Script::s_Class, "XItemHandler_Light",
                                                   int32_t(sizeof(XItemHandler_Light)), &XItemHandler_Light::Create,
                                                   nullptr};

void* XItemHandler_Light::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_Light));
    return mem ? new (mem) XItemHandler_Light() : nullptr;
}

int XItemHandler_Light::HandleEvent(const uint8_t* record, uintptr_t value, KWTrigger* trigger)
{
    return HandleDeviceEvent(record, value, trigger);
}
