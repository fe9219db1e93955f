#include "Code/Game/player/XItemHandler_ElectricityArc.h"

#include <new>

const KWClassRecord XItemHandler_ElectricityArc::s_Class = {&XItemHandler::s_Class, "XItemHandler_ElectricityArc",
                                                            int32_t(sizeof(XItemHandler_ElectricityArc)),
                                                            &XItemHandler_ElectricityArc::Create, nullptr};

void* XItemHandler_ElectricityArc::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_ElectricityArc));
    return mem ? new (mem) XItemHandler_ElectricityArc() : nullptr;
}

void XItemHandler_ElectricityArc::SetEndPoints(const KWVector& start, const KWVector& end, uint8_t firstFrame)
{
    m_Start = start;
    m_End = end;
    m_FirstFrame = firstFrame;
    ++m_EndPointCalls;
}
