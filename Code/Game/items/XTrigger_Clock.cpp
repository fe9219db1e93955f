#include "Code/Game/items/XTrigger_Clock.h"

#include "Code/Game/app/XStandInLog.h"

const KWClassRecord XTrigger_Clock::s_Class = {&XTrigger::s_Class, "XTrigger_Clock", int32_t(sizeof(XTrigger_Clock)),
                                               &XTrigger_Clock::Create, nullptr};

void* XTrigger_Clock::Create() { return CreateOf<XTrigger_Clock>(); }

uint32_t XTrigger_Clock::ReceiveMessage(uint32_t message, KWTrigger* sender)
{
    (void)sender;
    XStandInLog::Note("ClockMessage", uint32_t(int32_t(m_MapIndex)), message);
    return kNothing;
}
