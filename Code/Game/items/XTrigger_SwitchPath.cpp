/*
 * Redirects another trigger to a fixed path when switched on; it keeps no state, so a repeated
 * message sets the same path again.
 */
#include "Code/Game/items/XTrigger_SwitchPath.h"

const KWClassRecord XTrigger_SwitchPath::s_Class = {&XTrigger::s_Class, "XTrigger_SwitchPath",
                                                    int32_t(sizeof(XTrigger_SwitchPath)), &XTrigger_SwitchPath::Create,
                                                    nullptr};

void* XTrigger_SwitchPath::Create() { return CreateOf<XTrigger_SwitchPath>(); }

uint32_t XTrigger_SwitchPath::ReceiveMessage(uint32_t message, KWTrigger* sender)
{
    (void)sender;
    const HashCode path = m_Parameters[0];
    if (!(message & MSG_ON) || path == 0 || path == 0x0B000000u || path == 0xFFFFFFFFu) return kNothing;
    KWTrigger* target = GetLink(0);
    // The class check guards the cast: links are plain KWTrigger pointers, while SetNextPath is
    // called on XTrigger.
    if (target && IsKindOf(target, &XTrigger::s_Class)) static_cast<XTrigger*>(target)->SetNextPath(path);
    return kNothing;
}
