/*
 * Completing a mission trigger leaves a log note that carries the trigger's id.
 */
#include "Code/Game/XTrigger_Mission.h"

#include "Code/Game/XStandInLog.h"

void XTrigger_Mission::CompleteMission() { XStandInLog::Note("CompleteMission", m_Id); }
