/*
 * Holds the one global trigger manager and turns a message to a trigger into a log note; a null
 * trigger is noted under id 0.
 */
#include "Code/Game/XTriggerManager.h"

#include "Code/Game/XStandInLog.h"
#include "Code/Game/XTrigger_Mission.h"

XTriggerManager g_TriggerManager;

void XTriggerManager::SendMessage(XTrigger_Mission* trigger, uint32_t message)
{
    XStandInLog::Note("SendMessage", trigger ? trigger->m_Id : 0, message);
}

void XTriggerManager::CollectFilesInRange(GrowableArray<HashCode>& files, GrowableArray<XFilePair>& subFiles,
                                          float distanceSq)
{
    (void)files, (void)subFiles, (void)distanceSq;
}
