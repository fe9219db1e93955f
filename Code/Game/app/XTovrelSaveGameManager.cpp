/*
 * Supplies the game's one save manager and the names, dialog class and save image class that the
 * base class asks for through its virtual methods. g_SaveGameManager points at a static object, so
 * nothing has to create or delete it.
 */
#include "Code/Game/app/XTovrelSaveGameManager.h"

#include "Code/Game/hud/XHudScriptView.h"
#include "Code/Game/app/XMemcardTovrelSave.h"
#include "Code/Game/app/XSaveLoadScreen.h"
#include "Code/Game/app/XTovrelMemcardDialog.h"
#include "Kordwell/core/KWStaticOrder.h"

#include <cstring>

namespace {

// Built before the engine's statics; Init runs at game start.
XTovrelSaveGameManager s_SaveGameManager KW_STATIC_ORDER(KW_PRIO_GAME_LATE);

}  // namespace

XSaveGameManager* g_SaveGameManager = &s_SaveGameManager;

void XTovrelSaveGameManager::GetSlotLabel(KWWideString& out, int32_t slot) const
{
    static const char* const kLabels[3] = {"Tovrel A", "Tovrel B", "Tovrel C"};
    // Slots outside 0 to 2, such as the -1 of an unset slot, get the plain name.
    out.AppendText(slot >= 0 && slot < 3 ? kLabels[slot] : "Tovrel");
}

KWViewWnd* XTovrelSaveGameManager::GetMessageView()
{
    // Looked up on each call, because successive messages may use different screens.
    return XSaveLoadScreen::s_pCurrent ? XSaveLoadScreen::s_pCurrent->GetWindow() : nullptr;
}

const KWClassRecord* XTovrelSaveGameManager::GetDialogClass() const { return &XTovrelMemcardDialog::s_Class; }

const KWClassRecord* XTovrelSaveGameManager::GetSaveImageClass() const { return &XMemcardTovrelSave::s_Class; }

void XTovrelSaveGameManager::FillConfig(KWMemCardConfig& config) const
{
    // strncpy adds no terminator when the text fills the field; these 10 characters need at least
    // 11 bytes.
    std::strncpy(config.m_FolderName, "TovrelDemo", sizeof config.m_FolderName);
    std::strncpy(config.m_SecondName, "TovrelDemo", sizeof config.m_SecondName);
}
