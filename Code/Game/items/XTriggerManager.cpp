#include "Code/Game/items/XTriggerManager.h"

#include "Code/Game/app/XStandInLog.h"
#include "Code/Game/items/XTrigger.h"

XTriggerManager g_TriggerManager;

void XTriggerManager::SendMessage(XTrigger* trigger, uint32_t message)
{
    XStandInLog::Note("SendMessage", trigger ? trigger->m_Id : 0, message);
}

void XTriggerManager::StoreLevelEntry(int32_t entry, const float position[4], HashCode level, int32_t a, int32_t b)
{
    (void)position, (void)a, (void)b;
    XStandInLog::Note("StoreLevelEntry", uint32_t(entry), level);
}

void XTriggerManager::CollectFilesInRange(GrowableArray<HashCode>& files, GrowableArray<XFilePair>& subFiles,
                                          float distanceSq)
{
    (void)files, (void)subFiles, (void)distanceSq;
}

void XTriggerManager::LoadPatterns() { XStandInLog::Note("TriggerLoadPatterns"); }

void XTriggerManager::Update(const KWVector& reference)
{
    m_ReferencePosition[0] = reference.x;
    m_ReferencePosition[1] = reference.y;
    m_ReferencePosition[2] = reference.z;
    m_ReferencePosition[3] = reference.w;
    XStandInLog::Note("TriggerUpdate");
}

void XTriggerManager::BuildFromMap()
{
    m_TriggerCount = 1;
    XStandInLog::Note("TriggerBuild");
}

void XTriggerManager::ReapplyPlacements() { XStandInLog::Note("TriggerReapply"); }

void XTriggerManager::Clear()
{
    for (float& f : m_ReferencePosition) f = 0.0f;
    m_TriggerCount = 0;
    XStandInLog::Note("TriggerClear");
}
