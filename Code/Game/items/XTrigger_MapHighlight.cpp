/*
 * Turns the highlight kind in parameter word 0 into a map icon number.
 */
#include "Code/Game/items/XTrigger_MapHighlight.h"

const KWClassRecord XTrigger_MapHighlight::s_Class = {&XTrigger::s_Class, "XTrigger_MapHighlight",
                                                      int32_t(sizeof(XTrigger_MapHighlight)),
                                                      &XTrigger_MapHighlight::Create, nullptr};

void* XTrigger_MapHighlight::Create() { return CreateOf<XTrigger_MapHighlight>(); }

int32_t XTrigger_MapHighlight::GetMapIcon() const
{
    const uint32_t kind = m_Parameters[0];
    // Kind 0 gives 2 and kind 3 gives 5; the compare is unsigned, so no kind comes out negative.
    return kind <= 3 ? int32_t(kind) + 2 : 6;
}
