/*
 * Registers and allocates the pattern ball; its constructor's flags make the inherited base frame
 * advance along m_pPath and park at the lane end, ready for FindIdleBall to pick again.
 */
#include "Code/Game/items/XItemHandler_TBall_TrafficPattern.h"

#include <new>

const KWClassRecord XItemHandler_TBall_TrafficPattern::s_Class = {&XItemHandler_TBall::s_Class, "XItemHandler_TBall_TrafficPattern",
                                                   int32_t(sizeof(XItemHandler_TBall_TrafficPattern)),
                                                   &XItemHandler_TBall_TrafficPattern::Create, nullptr};

void* XItemHandler_TBall_TrafficPattern::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_TBall_TrafficPattern));
    return mem ? new (mem) XItemHandler_TBall_TrafficPattern() : nullptr;
}
