/*
 * Provides the save manager behind the global pointer and counts down the steps of a save.
 */
#include "Code/Game/XSaveGameManager.h"

#include "Code/Game/XStandInLog.h"

static XSaveGameManager s_SaveGameManager;
XSaveGameManager* g_SaveGameManager = &s_SaveGameManager;

void XSaveGameManager::Init() { XStandInLog::Note("SaveManagerInit"); }

void XSaveGameManager::NewImage(int32_t flag) { XStandInLog::Note("SaveNewImage", uint32_t(flag)); }

int32_t XSaveGameManager::RunSaveGame()
{
    XStandInLog::Note("SaveStep");
    // With m_SaveSteps at 3, three calls return 0, 0 and 1. The count is not reset here.
    return --m_SaveSteps <= 0 ? 1 : 0;
}
