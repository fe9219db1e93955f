#pragma once
// The storage's message dialog: a small window at the screen centre that prints the
// message with its tags expanded and word-wrapped, the buttons on the last rows, and
// takes the answer from the first game controller's raw pressed word.
#include "Kordwell/core/KWClassRecord.h"
#include "Kordwell/app/KWMemCard.h"
#include "Kordwell/input/KWPadInput.h"
#include "Kordwell/render/KWViewWnd.h"

#include <cstdint>

class KWDisplay;

// Raw pad bits the dialog reads.
enum : uint32_t {
    kMemCardPadUp = kPadRawDpadUp,
    kMemCardPadDown = kPadRawDpadDown,
    kMemCardPadEntry4 = 1u << 12,
    kMemCardPadConfirm = 1u << 13,  // also entry 1 of a choice list
    kMemCardPadEntry3 = 1u << 14,
    kMemCardPadEntry2 = 1u << 15,
};

class KWMemCardWnd : public KWViewWnd {
public:
    // Reads the first pad's raw pressed word and records the answer.
    bool Update() override;
    // The answer for one pressed word (what Update does with the pad's word).
    void TakeInput(uint32_t pressed);

    int32_t m_Mode = 0;        // the message kind
    int32_t m_EntryCount = 0;
    int32_t m_Selected = 0;
    int32_t m_Result = 0;      // 0 none, 1-4 the chosen entry
    float m_TextScale = 1.0f;
};

class KWMemCardDlg : public KWObject {
public:
    static const KWClassRecord s_Class;

    KWMemCardDlg() = default;
    // Closes its window.
    virtual ~KWMemCardDlg();
    KWMemCardDlg(const KWMemCardDlg&) = delete;
    KWMemCardDlg& operator=(const KWMemCardDlg&) = delete;

    virtual const KWClassRecord* GetClass() const { return &s_Class; }
    // Opens the window (once) and prints the message into it.
    virtual void Show(const KWMemCardMessage& message);
    virtual bool IsShowing(const KWMemCardMessage& message);
    // Closes the window (the display deletes it at its next window update); returns 1.
    virtual int32_t Close();
    // The window's result, 5 when there is no window.
    virtual int32_t GetResult();

    KWMemCardWnd* m_pWnd = nullptr;
    // The display the window was added to (null: the dialog owns the window).
    KWDisplay* m_pDisplay = nullptr;
};

// The message text with "(mcSLOT)", "(mcNAME)", "(mcOK)" and "(mcKB)" expanded, cut to
// size - 1 characters.
void ExpandMemCardTags(const KWMemCardMessage& message, char* out, uint32_t size);
// Prints text into the window's grid from row 0, word-wrapped at the grid's width
// (breaking at the last blank or tab that fits, else inside the word).
void PrintWrapped(KWWnd* wnd, const char* text);
