#include "Code/Game/items/XTrigger_Mission.h"

#include "Code/Game/app/XStandInLog.h"

void XTrigger_Mission::CompleteMission() { XStandInLog::Note("CompleteMission", uint32_t(int32_t(m_MapIndex))); }
