#include "Code/Game/items/XItemHandler_Clock.h"

#include "Code/Game/app/XStandInLog.h"

#include <new>

const KWClassRecord XItemHandler_Clock::s_Class = {&XItemHandler::s_Class, "XItemHandler_Clock",
                                                   int32_t(sizeof(XItemHandler_Clock)), &XItemHandler_Clock::Create,
                                                   nullptr};

void* XItemHandler_Clock::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_Clock));
    return mem ? new (mem) XItemHandler_Clock() : nullptr;
}

void XItemHandler_Clock::SetTime(int32_t minutes, int32_t seconds, int32_t hundredths, int32_t mode)
{
    m_Minutes = minutes, m_Seconds = seconds, m_Hundredths = hundredths, m_Mode = mode;
    XStandInLog::Note("ClockSetTime", uint32_t(minutes << 16 | seconds << 8 | hundredths), uint32_t(mode));
}
