/*
 * Registers and allocates the traffic ball, which has no update of its own: the base frame does
 * all the work, steered by the flags the constructor sets.
 */
#include "Code/Game/items/XItemHandler_TBall_Traffic.h"

#include <new>

const KWClassRecord XItemHandler_TBall_Traffic::s_Class = {&XItemHandler_TBall::s_Class, "XItemHandler_TBall_Traffic",
                                                   int32_t(sizeof(XItemHandler_TBall_Traffic)),
                                                   &XItemHandler_TBall_Traffic::Create, nullptr};

void* XItemHandler_TBall_Traffic::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_TBall_Traffic));
    return mem ? new (mem) XItemHandler_TBall_Traffic() : nullptr;
}
