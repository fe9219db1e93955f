#include "Code/Game/items/XPathManager.h"

#include "Code/Game/app/XStandInLog.h"

void XPathManager::CreateLists() { XStandInLog::Note("PathCreateLists"); }

void XPathManager::Build()
{
    m_PathCount = 1;
    XStandInLog::Note("PathBuild");
}

void XPathManager::Clear()
{
    m_PathCount = 0;
    XStandInLog::Note("PathClear");
}
