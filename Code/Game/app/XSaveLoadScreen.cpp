/*
 * Shows one save message and carries the player's answer back to the dialog, as a small state
 * machine stepped once per Update. OpenMessage copies the message from g_SaveGameManager, so the
 * manager's m_Message must be set before a screen is opened or refreshed. Kind 1 answers come in
 * through Update and kind 2 answers through OnItemAction; both end in Choose, which writes the
 * dialog's m_Result and starts the closing countdown.
 */
#include "Code/Game/app/XSaveLoadScreen.h"

#include "Code/Game/app/XSaveGameManager.h"
#include "Code/Game/app/XTovrelMemcardDialog.h"
#include "Kordwell/sound/KWSoundClient.h"

XSaveLoadScreen* XSaveLoadScreen::s_pCurrent = nullptr;

XSaveLoadScreen::XSaveLoadScreen() { s_pCurrent = this; }

XSaveLoadScreen::~XSaveLoadScreen()
{
    // A newer screen may already have taken s_pCurrent while this one was closing; clearing it
    // unchecked would lose that screen.
    if (s_pCurrent == this) s_pCurrent = nullptr;
}

bool XSaveLoadScreen::OpenMessage(bool reopened)
{
    m_Message = g_SaveGameManager->m_Message;
    const bool options = m_Message.m_ButtonCount > 0;
    if (!LoadScript(options ? kScriptWithOptions : kScriptWithoutOptions, kScriptFile, -1, -8888.0f)) return false;
    // A count of 2 removes 0x4600001d and then 0x4600001c, which leaves the items of options 1 and
    // 2.
    if (m_Message.m_Kind == 2)
        for (int32_t i = 3; i >= m_Message.m_ButtonCount; --i) RemoveItemAt(FindItemByKeyId(kFirstOption + i));
    if (options) {
        // A default at or beyond the count falls back to the first option.
        const int32_t option = m_Message.m_Selected < m_Message.m_ButtonCount ? m_Message.m_Selected : 0;
        SelectItem(FindItemByKeyId(kFirstOption + option), true, false);
    } else {
        GoToKey(0);
    }
    m_State = reopened ? kStateCloseRequested : kStateOpening;
    m_ReloadPending = false;
    m_Chosen = 0;
    return true;
}

void XSaveLoadScreen::Reload()
{
    m_ReloadPending = false;
    OpenMessage(true);
}

void XSaveLoadScreen::Refresh()
{
    m_Chosen = 0;
    switch (m_State) {
    case kStateShown: Reload(); break;
    // The answered message stays for its countdown; the new one is loaded at its end.
    case kStateAutoClose: m_ReloadPending = true; break;
    case kStateCloseRequested:
    case kStateCloseRequestedAgain: m_State = kStateCloseRequestedAgain; break;
    case kStateClosingCountdown:
        m_State = kStateClosingRefreshed;
        m_ClosingCountdown = kClosingFrames;
        break;
    case kStateClosingRefreshed: break;
    default: GoToKey(0); break;
    }
    // With a reload pending, m_Message must keep the answered message that is still on screen;
    // OpenMessage copies the new one when the reload runs.
    if (!m_ReloadPending) m_Message = g_SaveGameManager->m_Message;
}

void XSaveLoadScreen::Update()
{
    XMenuScreen::Update();
    if (m_Message.m_Kind == 1)
        for (int32_t action = kActionSelect; action < kActionSelect + 4; ++action)
            if (IsActionPressed(action)) {
                // Actions map to options from 1, so action 39 answers option 3; the break keeps a
                // second action pressed in the same frame from answering too.
                Choose(action - kActionSelect + 1);
                break;
            }
    switch (m_State) {
    // The script window opens in one frame.
    case kStateOpening: m_State = kStateShown; break;
    case kStateAutoClose:
        // The fourth decrement ends the wait. A kind 1 answer taken above has its first decrement
        // in the same Update, so its wait ends three Updates later.
        if (--m_AutoCloseCountdown > 0) break;
        if (m_ReloadPending) {
            Reload();
        } else {
            XMenuScreen::GoToKey(-999);
            m_State = kStateClosingReload;
        }
        break;
    case kStateClosingReload:
        if (m_ReloadPending) Reload();
        break;
    case kStateClosingRefreshed:
        if (--m_ClosingCountdown > 0) break;
        XMenuScreen::GoToKey(0);
        m_State = kStateClosedAfterCountdown;
        break;
    default: break;
    }
}

void XSaveLoadScreen::Choose(int32_t option)
{
    // While a reload is pending the new message is not shown yet: nothing to answer.
    if (option < 1 || option > m_Message.m_ButtonCount || IsClosing() || m_ReloadPending) return;
    m_Chosen = option;
    // The answer stays shown for a few frames before the screen closes by itself.
    m_State = kStateAutoClose;
    m_AutoCloseCountdown = kAutoCloseFrames;
    // The dialog may be gone by now: its destructor only starts the close when there is a display,
    // so the screen can outlive it.
    if (XTovrelMemcardDialog* dialog = XTovrelMemcardDialog::s_pCurrent) dialog->m_Result = option;
}

bool XSaveLoadScreen::OnItemAction(XHudMenuItem* item, int32_t action, XHudScriptWnd* window)
{
    (void)window;
    if (m_Message.m_Kind != 2 || action != kActionSelect) return false;
    // Item 0x4600001b gives option 2. Ids outside the message's options return false, as kind 1
    // messages do, since Update answers those.
    const int32_t option = item->id - kFirstOption + 1;
    if (option < 1 || option > m_Message.m_ButtonCount) return false;
    if (g_SoundClient) g_SoundClient->PlaySound(kMenuSound);
    Choose(option);
    return true;
}

bool XSaveLoadScreen::OnObjectEnter(XHudObjectBinding& binding)
{
    // The copied message's option count alone decides about the marker; other ids are left to the
    // base class.
    return binding.id == kMarker ? IsMarkerShown() : XMenuScreen::OnObjectEnter(binding);
}

bool XSaveLoadScreen::OnModelEnter(XHudModelBinding& binding)
{
    return binding.id == kMarker ? IsMarkerShown() : XMenuScreen::OnModelEnter(binding);
}
