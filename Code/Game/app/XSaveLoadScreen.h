#pragma once
// The save manager's message screen: shows the current message and its options, and
// stores the player's answer (option 1 to 4) in the current message dialog. Kind 1
// messages take their options on the menu actions 37 to 40, kind 2 messages (menus) by
// action 37 on their option items 0x4600001a to 0x4600001d; the options beyond the
// message's count are removed.
#include "Code/Game/hud/XMenuScreen.h"
#include "Kordwell/app/KWMemCard.h"

class XSaveLoadScreen : public XMenuScreen {
public:
    static constexpr uint32_t kScriptFile = 0x0100002b;
    static constexpr uint32_t kScriptWithOptions = 0x0400002f;
    static constexpr uint32_t kScriptWithoutOptions = 0x040001e2;
    static constexpr int32_t kMarker = 0x15000025;
    static constexpr int32_t kFirstOption = 0x4600001a;
    static constexpr HashCode kMenuSound = 0x1af002b0;

    // Screen states: 0 closed; 1 opening; 2 shown; 3 shown, closing by itself after a
    // countdown of 4 frames; 4 and 5 closing requested; 6 and 7 closing with a countdown
    // of 10 frames; 8 closed after the countdown; 9 closing with a reload pending.
    enum : int32_t {
        kStateClosed,
        kStateOpening,
        kStateShown,
        kStateAutoClose,
        kStateCloseRequested,
        kStateCloseRequestedAgain,
        kStateClosingCountdown,
        kStateClosingRefreshed,
        kStateClosedAfterCountdown,
        kStateClosingReload,
    };
    static constexpr int32_t kAutoCloseFrames = 4;
    static constexpr int32_t kClosingFrames = 10;

    XSaveLoadScreen();
    ~XSaveLoadScreen() override;

    // Takes the manager's current message: loads its script, removes a menu's options
    // beyond its count and selects its default option (or plays to the first key).
    // State 1, or 4 when the screen was open before. False when the script cannot be
    // loaded.
    bool OpenMessage(bool reopened = false);
    // A new message while open: shown states reload the script (state 3 once its
    // countdown ends), closing requests stay requested (5), a closing countdown restarts
    // at 10 frames (7); any other state replays the timeline from key 0.
    void Refresh();
    // Runs the countdowns of states 3 and 7 and a pending reload of state 9.
    // Kind 1: the first of the actions 37 to 40 pressed answers its option.
    void Update() override;
    // Kind 2: action 37 on an option item answers it.
    bool OnItemAction(XHudMenuItem* item, int32_t action, XHudScriptWnd* window) override;
    // The marker binding is shown only for a message of one option.
    bool OnObjectEnter(XHudObjectBinding& binding) override;
    bool OnModelEnter(XHudModelBinding& binding) override;
    bool IsMarkerShown() const { return m_Message.m_ButtonCount == 1; }

    KWMemCardMessage m_Message;
    int32_t m_State = kStateClosed;
    // The countdowns of state 3 and of states 6 and 7.
    int32_t m_AutoCloseCountdown = 0;
    int32_t m_ClosingCountdown = 0;
    // A new message arrived that the script must be reloaded for.
    bool m_ReloadPending = false;
    // The option chosen (1 to 4), 0 none.
    int32_t m_Chosen = 0;

    // The open screen, null when none.
    static XSaveLoadScreen* s_pCurrent;

    // Answers the message with an option (1 to 4); ignored outside the message's options.
    void Choose(int32_t option);

private:
    // Loads the script again for the current message.
    void Reload();
};
