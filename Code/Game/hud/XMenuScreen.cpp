#include "Code/Game/hud/XMenuScreen.h"

#include "Code/Game/app/XContinuePointManager.h"
#include "Code/Game/app/XMemcardTovrelSave.h"
#include "Code/Game/app/XSaveGameManager.h"
#include "Code/Game/app/XStandInLog.h"

int32_t XMenuScreen::s_LastSelection = -1;

void XMenuScreen::GoToKey(int32_t key) { XStandInLog::Note("GoToKey", uint32_t(key)); }

void XMenuScreen::SelectElement(HashCode element) { XStandInLog::Note("SelectElement", element); }

void XMenuScreen::RemoveElement(HashCode element) { XStandInLog::Note("RemoveElement", element); }

void XMenuScreen::StopSelectionSound() { XStandInLog::Note("StopSelectionSound", uint32_t(m_EntityId)); }

int32_t XMenuScreen::LoadGameFromSlot(int32_t slot, uint8_t& busy, bool restart)
{
    busy = 0;
    if (!g_SaveGameManager) return XSaveGameManager::kFailed;
    const int32_t result = g_SaveGameManager->RunLoadGame(slot, busy, restart);
    if (result != XSaveGameManager::kDone) return result;
    auto* image = dynamic_cast<XMemcardTovrelSave*>(g_SaveGameManager->m_pWorkImage);
    if (!image || !image->ReadInto(g_ContinuePointManager)) return XSaveGameManager::kFailed;
    return result;
}
