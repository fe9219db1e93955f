#pragma once
// The game's message dialog for the save manager and the save-slot storage: it shows
// the message on the game's message screen and answers with the player's choice.
// Result 0 waits for the player, 1 to 4 an option was chosen, 5 closed. At most one is
// current: creating one makes it current with result 5.
#include "Kordwell/app/KWMemCardDlg.h"

class XSaveLoadScreen;

class XTovrelMemcardDialog : public KWMemCardDlg {
public:
    static const KWClassRecord s_Class;

    XTovrelMemcardDialog();
    // Closes the screen; the current dialog global forgets this one.
    ~XTovrelMemcardDialog() override;

    const KWClassRecord* GetClass() const override { return &s_Class; }
    // Open: the message becomes the manager's current message and the screen opens (or
    // takes it when open); result 0, or 5 when the screen's script cannot be loaded.
    void Show(const KWMemCardMessage& message) override;
    // The message's text id equals the current message's.
    bool IsShowing(const KWMemCardMessage& message) override;
    // Starts closing the screen; result 5. Without a screen the manager's own dialog is
    // deleted here (the storage deletes its dialogs itself).
    int32_t Close() override;
    int32_t GetResult() override { return m_Result; }

    int32_t m_Result = 5;

    static XTovrelMemcardDialog* s_pCurrent;
};
