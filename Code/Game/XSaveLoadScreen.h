#pragma once
// The save manager's message screen: shows the current message and its options, and
// stores the player's answer (option 1 to 4) in the current message dialog. Kind 1
// messages take their options on buttons 37 to 40, kind 2 messages (menus) by menu
// events 0x4600001a to 0x4600001d with input 37; options beyond the message's count are
// ignored.
#include "Code/Game/XMenuScreen.h"
#include "Kordwell/app/KWMemCard.h"

class XSaveLoadScreen : public XMenuScreen {
public:
    static constexpr uint32_t kScriptFile = 0x0100002b;
    static constexpr uint32_t kScriptWithOptions = 0x0400002f;
    static constexpr uint32_t kScriptWithoutOptions = 0x040001e2;
    static constexpr HashCode kMarker = 0x15000025;
    static constexpr HashCode kMenuSound = 0x1af002b0;

    XSaveLoadScreen();
    ~XSaveLoadScreen() override;

    // Takes the manager's current message: loads its script and selects its default
    // option. False when the script cannot be loaded.
    bool OpenMessage();
    // A new message while open.
    void Refresh();
    void OnButton(int32_t button) override;
    void OnMenuEvent(HashCode event, int32_t input) override;
    // The marker element answers its query true only for a message of one option.
    bool IsMarkerShown() const { return m_Message.m_ButtonCount == 1; }

    KWMemCardMessage m_Message;
    int32_t m_State = 0;
    // The option chosen (1 to 4), 0 none.
    int32_t m_Chosen = 0;

    // The open screen, null when none.
    static XSaveLoadScreen* s_pCurrent;

private:
    void Choose(int32_t option);
};
