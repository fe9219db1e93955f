/*
 * Shows a storage message in a text window and turns pad presses into a numbered answer. Show
 * creates the window on first use, hands it to the display when there is one, and prints the
 * expanded, wrapped text and the buttons. From then on the window's Update feeds the pad word to
 * TakeInput, which stores the answer in m_Result, where GetResult reads it. Close gives the window
 * up in a way that depends on who owns it.
 */
#include "Kordwell/app/KWMemCardDlg.h"

#include "Kordwell/input/KWPadInput.h"
#include "Kordwell/render/KWDisplay.h"

#include <cstdio>
#include <cstring>

namespace {

void* CreateMemCardDlg() { return new KWMemCardDlg; }

// The display's screen size; the dialog sits at its centre.
void ScreenSize(int32_t* width, int32_t* height)
{
    *width = g_Display && g_Display->m_Mode.screenWidth ? g_Display->m_Mode.screenWidth : 640;
    *height = g_Display && g_Display->m_Mode.screenHeight ? g_Display->m_Mode.screenHeight : 480;
}

// Without a pad object the word is 0, which TakeInput treats as no input.
uint32_t FirstPadPressed() { return g_PadInput ? g_PadInput->m_RawPressed[0] : 0; }

}  // namespace

const KWClassRecord KWMemCardDlg::s_Class = {nullptr, "KWMemCardDlg", sizeof(KWMemCardDlg), CreateMemCardDlg,
                                             nullptr};

bool KWMemCardWnd::Update()
{
    TakeInput(FirstPadPressed());
    return true;
}

void KWMemCardWnd::TakeInput(uint32_t pressed)
{
    // The first answer sticks until Show sets the result back to 0.
    if (m_Result != 0) return;
    if (m_Mode == 1) {
        // The tests run in order, so confirm wins when several bits arrive together. Buttons
        // beyond the entry count are ignored: with two entries, kMemCardPadEntry3 does nothing.
        if ((pressed & kMemCardPadConfirm) && m_EntryCount >= 1) m_Result = 1;
        else if ((pressed & kMemCardPadEntry2) && m_EntryCount >= 2) m_Result = 2;
        else if ((pressed & kMemCardPadEntry3) && m_EntryCount >= 3) m_Result = 3;
        else if ((pressed & kMemCardPadEntry4) && m_EntryCount >= 4) m_Result = 4;
    } else if (m_Mode == 2) {
        if (pressed & kMemCardPadConfirm) {
            // Answers count from 1 because 0 means none yet: m_Selected 1 gives result 2.
            // Returning here keeps a direction pressed in the same frame from moving the
            // selection.
            m_Result = m_Selected + 1;
            return;
        }
        if ((pressed & kMemCardPadUp) && m_Selected > 0) --m_Selected;
        if ((pressed & kMemCardPadDown) && m_Selected < m_EntryCount - 1) ++m_Selected;
    }
}

// During destruction the call reaches this class's Close, not an override in a derived dialog,
// which must release its own things itself.
KWMemCardDlg::~KWMemCardDlg() { Close(); }

void ExpandMemCardTags(const KWMemCardMessage& message, char* out, uint32_t size)
{
    if (!size) return;
    char kb[16];
    std::snprintf(kb, sizeof kb, "%d", message.m_SizeKb);
    struct Tag {
        const char* name;
        const char* value;
    };
    const Tag tags[] = {{"(mcSLOT)", message.m_SlotName ? message.m_SlotName : ""},
                        {"(mcNAME)", "DoVezu"},
                        {"(mcOK)", "OK"},
                        {"(mcKB)", kb}};
    uint32_t n = 0;
    const char* p = message.m_Text ? message.m_Text : "";
    // The n + 1 keeps one byte free for the terminator: size 4 leaves room for 3 characters.
    while (*p && n + 1 < size) {
        const Tag* hit = nullptr;
        for (const Tag& t : tags) {
            if (std::strncmp(p, t.name, std::strlen(t.name)) == 0) hit = &t;
        }
        if (hit) {
            // Values go straight to the output and are not scanned again, so a tag inside the slot
            // name stays as it is.
            for (const char* v = hit->value; *v && n + 1 < size; ++v) out[n++] = *v;
            p += std::strlen(hit->name);
        } else {
            out[n++] = *p++;
        }
    }
    out[n] = 0;
}

void PrintWrapped(KWWnd* wnd, const char* text)
{
    const uint32_t width = wnd->m_Columns;
    if (!width) return;
    char line[512];
    uint32_t row = 0;
    const char* p = text;
    while (*p && row < wnd->m_Rows) {
        // One line: up to the width, or to a newline.
        uint32_t len = 0;
        while (p[len] && p[len] != '\n' && len < width) ++len;
        // With width 10, "hello world" first gives len 10. The backward search finds the blank at
        // index 5, so the row is "hello" and the next one starts at "world". A newline right at
        // the width is skipped too, which avoids an extra empty row.
        uint32_t take = len, skip = 0;
        if (p[len] == '\n') {
            skip = 1;
        } else if (p[len] && len == width) {
            // Too long: break at the last blank or tab that fits (the character just past
            // the width counts), else inside the word.
            for (uint32_t i = len; i > 0; --i) {
                if (p[i] == ' ' || p[i] == '\t') {
                    take = i;
                    skip = 1;
                    break;
                }
            }
        }
        const uint32_t n = take < sizeof line ? take : sizeof line - 1;
        std::memcpy(line, p, n);
        line[n] = 0;
        wnd->SetTextCursor(0, row++);
        KWWnd::Printf(wnd, "%s", line);
        p += take + skip;
    }
}

void KWMemCardDlg::Show(const KWMemCardMessage& message)
{
    // A second Show reuses the window and only replaces its contents.
    if (!m_pWnd) {
        int32_t w = 0, h = 0;
        ScreenSize(&w, &h);
        m_pWnd = new KWMemCardWnd;
        if (!m_pWnd) return;
        m_pWnd->m_Flags |= KWWnd::kHasText;
        m_pWnd->m_TextScale = 3.5f;
        // On a 640 by 480 screen the window's corner lands at 200, 150.
        m_pWnd->SetRectValues(w / 2 - 120, h / 2 - 90, 240, 180);
        // The display updates it once a frame (reading the pad) and deletes it once closed.
        if (g_Display) {
            g_Display->AddWindow(m_pWnd);
            // Remembered so that Close can tell whether the window belongs to a display, and to
            // which one.
            m_pDisplay = g_Display;
        }
    }
    KWMemCardWnd* wnd = m_pWnd;
    wnd->m_Mode = message.m_Kind;
    wnd->m_EntryCount = message.m_ButtonCount;
    wnd->m_Selected = message.m_Selected;
    wnd->m_Result = 0;
    wnd->ClearText();

    char text[1024];
    ExpandMemCardTags(message, text, sizeof text);
    PrintWrapped(wnd, text);

    const int32_t count = message.m_ButtonCount;
    const int32_t rows = wnd->m_Rows;
    static const char kLetters[4] = {'A', 'B', 'X', 'Y'};
    for (int32_t i = 0; i < count && i < 4; ++i) {
        // The i < 2 test keeps the index inside the array; entries 3 and 4 print with an empty
        // label.
        const char* label = i < 2 && message.m_ButtonTexts[i] ? message.m_ButtonTexts[i] : "";
        // With 10 rows and 2 buttons, these land on rows 8 and 9. A negative row, when there are
        // more buttons than rows, is skipped.
        const int32_t row = rows - count + i;
        if (row < 0) continue;
        char buf[128];
        if (message.m_Kind == 2) {
            std::snprintf(buf, sizeof buf, "%s", label);
            const int32_t len = static_cast<int32_t>(std::strlen(buf));
            // In 20 columns a 4-character label starts at column 8.
            const int32_t col = len < wnd->m_Columns ? (wnd->m_Columns - len) / 2 : 0;
            wnd->SetTextCursor(col, row);
        } else if (message.m_Kind == 1) {
            std::snprintf(buf, sizeof buf, "%c: %s", kLetters[i], label);
            wnd->SetTextCursor(1, row);
        } else {
            // A plain message prints no buttons, and TakeInput records no answer for it either.
            continue;
        }
        KWWnd::Printf(wnd, "%s", buf);
    }
}

bool KWMemCardDlg::IsShowing(const KWMemCardMessage&) { return true; }

int32_t KWMemCardDlg::Close()
{
    if (m_pWnd) {
        if (!m_pDisplay) {
            delete m_pWnd;
        } else if (g_Display == m_pDisplay && g_Display->IsWindowOpen(m_pWnd)) {
            g_Display->CloseWindow(m_pWnd);
        }
        // Otherwise the display has gone and took its windows with it.
    }
    // Both pointers are cleared in every case, so closing again, as the destructor does after
    // CloseDialog, has no further effect.
    m_pWnd = nullptr;
    m_pDisplay = nullptr;
    return 1;
}

int32_t KWMemCardDlg::GetResult() { return m_pWnd ? m_pWnd->m_Result : 5; }
