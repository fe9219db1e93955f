#include "Code/Game/items/XTrigger_Lift.h"

#include "Code/Game/app/XStandInLog.h"

const KWClassRecord XTrigger_Lift::s_Class = {&XTrigger::s_Class, "XTrigger_Lift", int32_t(sizeof(XTrigger_Lift)),
                                              &XTrigger_Lift::Create, nullptr};

void* XTrigger_Lift::Create() { return CreateOf<XTrigger_Lift>(); }

HashCode XTrigger_Lift::GetSoundId(int32_t index)
{
    return index >= 0 && index < 4 ? GetParameterWord(4 + index) : 0xFFFFFFFFu;
}

void XTrigger_Lift::SetPathOverride(HashCode path) { XStandInLog::Note("LiftPath", path); }

void XTrigger_Lift::SetPathPoint(int32_t point) { XStandInLog::Note("LiftPoint", uint32_t(point)); }
