/*
 * Links the save manager's messages to the message screen. Show stores the message in the manager
 * and then refreshes the open screen or creates one; the screen writes the player's answer into
 * m_Result through s_pCurrent, and GetResult hands it on. Dialog and screen have separate
 * lifetimes, so each finds the other through a static pointer that may be null.
 */
#include "Code/Game/app/XTovrelMemcardDialog.h"

#include "Code/Game/hud/XHudScriptView.h"
#include "Code/Game/app/XGameApp.h"
#include "Code/Game/app/XSaveGameManager.h"
#include "Code/Game/app/XSaveLoadScreen.h"
#include "Kordwell/render/KWDisplay.h"

XTovrelMemcardDialog* XTovrelMemcardDialog::s_pCurrent = nullptr;

namespace {

void* CreateDialog() { return new XTovrelMemcardDialog(); }

// Starts closing the open screen; without a display nothing would delete it, so it
// goes at once.
void CloseScreen()
{
    XSaveLoadScreen* screen = XSaveLoadScreen::s_pCurrent;
    if (!screen) return;
    if (!g_Display) {
        delete screen;
        return;
    }
    screen->StartClose();
}

}  // namespace

const KWClassRecord XTovrelMemcardDialog::s_Class = {&KWMemCardDlg::s_Class, "XTovrelMemcardDialog",
                                                     int32_t(sizeof(XTovrelMemcardDialog)), &CreateDialog, nullptr};

XTovrelMemcardDialog::XTovrelMemcardDialog() { s_pCurrent = this; }

XTovrelMemcardDialog::~XTovrelMemcardDialog()
{
    CloseScreen();
    // A dialog created later may already be the current one and must stay so.
    if (s_pCurrent == this) s_pCurrent = nullptr;
}

void XTovrelMemcardDialog::Show(const KWMemCardMessage& message)
{
    // Has to come before Refresh and OpenMessage, because both copy the message from the manager.
    g_SaveGameManager->m_Message = message;
    m_Result = 0;
    XSaveLoadScreen* screen = XSaveLoadScreen::s_pCurrent;
    if (screen && !screen->IsClosing()) {
        screen->Refresh();
        return;
    }
    // A closing screen finishes on its own; the message gets a new one.
    if (screen) XSaveLoadScreen::s_pCurrent = nullptr;
    screen = new XSaveLoadScreen();
    if (!screen->OpenMessage()) {
        // The destructor also resets the screen's s_pCurrent; result 5 then ends the wait for an
        // answer that cannot come.
        delete screen;
        m_Result = 5;
        return;
    }
    if (g_Display)
        if (XGameApp* app = dynamic_cast<XGameApp*>(g_App)) app->m_WindowOrder.SetWindowDepth(screen->GetWindow(), 10);
}

bool XTovrelMemcardDialog::IsShowing(const KWMemCardMessage& message)
{
    return message.m_TextId == g_SaveGameManager->m_Message.m_TextId;
}

int32_t XTovrelMemcardDialog::Close()
{
    m_Result = 5;
    if (XSaveLoadScreen::s_pCurrent) {
        CloseScreen();
        return 5;
    }
    // CloseMessage deletes this dialog, so no member may be touched after it; m_Result is set
    // earlier and the return value is a constant.
    if (g_SaveGameManager->m_pDialog == this) g_SaveGameManager->CloseMessage();
    return 5;
}
