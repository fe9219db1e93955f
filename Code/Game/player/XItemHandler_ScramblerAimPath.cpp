#include "Code/Game/player/XItemHandler_ScramblerAimPath.h"

#include <new>

const KWClassRecord XItemHandler_ScramblerAimPath::s_Class = {&XItemHandler::s_Class, "XItemHandler_ScramblerAimPath",
                                                              int32_t(sizeof(XItemHandler_ScramblerAimPath)),
                                                              &XItemHandler_ScramblerAimPath::Create, nullptr};

void* XItemHandler_ScramblerAimPath::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_ScramblerAimPath));
    return mem ? new (mem) XItemHandler_ScramblerAimPath() : nullptr;
}

void XItemHandler_ScramblerAimPath::SetPath(const KWVector& start, const KWVector& end, float gravity,
                                            float launchHeight, int32_t points)
{
    m_Start = start;
    m_End = end;
    m_Gravity = gravity;
    m_LaunchHeight = launchHeight;
    m_Points = points;
    ++m_PathCalls;
}
