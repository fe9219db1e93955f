#include "Code/Game/items/XTrigger_Tutorial.h"

#include "Code/Game/app/XStandInLog.h"

const KWClassRecord XTrigger_Tutorial::s_Class = {&XTrigger::s_Class, "XTrigger_Tutorial",
                                                  int32_t(sizeof(XTrigger_Tutorial)), &XTrigger_Tutorial::Create,
                                                  nullptr};

void* XTrigger_Tutorial::Create() { return CreateOf<XTrigger_Tutorial>(); }

uint32_t XTrigger_Tutorial::ReceiveMessage(uint32_t message, KWTrigger* sender)
{
    (void)sender;
    XStandInLog::Note("TutorialMessage", uint32_t(int32_t(m_MapIndex)), message);
    if ((message & MSG_ON) && !m_Started) {
        m_Started = 1;
        m_Step = STEP_SHOWN;
    }
    return kNothing;
}
