/*
 * Runs an open menu's window: OnUpdate prints the rows and stores a screen rectangle for each, and
 * OnDraw and the mouse handlers test the pointer against those rectangles. All of them walk the
 * items in the same order and skip those without data, so the n-th counted item matches the n-th
 * rectangle; a change to one walk must be made in the others. Choosing a row can close the menu
 * and delete this window, so nothing may touch its members after that. Open popups form a chain
 * through m_pParentPopup.
 */
#include "Kordwell/render/KWMenuWnd.h"

#include "Kordwell/app/KWApp.h"
#include "Kordwell/input/KWKeyboard.h"
#include "Kordwell/render/KWDisplay.h"
#include "Kordwell/render/KWMenu.h"

KWMenuWnd::KWMenuWnd(KWMenu* menu) : m_pMenu(menu)
{
    if (g_Display) {
        m_pPreviousActive = g_Display->m_pActiveWnd;
        g_Display->m_pActiveWnd = this;
        if (!menu->IsMenuBar()) {
            // Remembers the popup it opens over, so that closing this one can make that one
            // current again. Bars stay out of the chain.
            m_pParentPopup = static_cast<KWMenuWnd*>(g_Display->m_pPopupWnd);
            g_Display->m_pPopupWnd = this;
        }
    }
    int32_t widest = 0;
    m_RowCount = uint32_t(menu->CountRows(&widest));
    if (!menu->IsMenuBar()) {
        // Characters are 12 wide: a widest text of 8 gives 8 * 12 + 24 = 120, leaving two spare
        // columns.
        m_Width = widest * 12 + 24;
        m_Height = int32_t(m_RowCount) * 12;
    }
    const int32_t extra = (menu->m_PinToggle ? 1 : 0) + (menu->m_CloseButton ? 1 : 0);
    // The rectangles of the pin and close buttons follow those of the items, so the first button
    // sits at index m_RowCount. Zero-sized rectangles contain no point, so nothing can be hit
    // until OnUpdate has filled them.
    m_RowRects.AppendCopies(RowRect{0, 0, 0, 0}, int32_t(m_RowCount) + extra);
}

KWMenuWnd::~KWMenuWnd()
{
    CloseSubMenu();
    if (g_Display) {
        if (g_Display->m_pActiveWnd == this) g_Display->m_pActiveWnd = nullptr;
        if (g_Display->m_pPopupWnd == this) g_Display->m_pPopupWnd = nullptr;
    }
    m_RowRects.SetCount(0);
}

bool KWMenuWnd::CloseSubMenu()
{
    KWMenu* sub = m_pOpenSub;
    if (!sub) return false;
    // Cleared before Close, so this window no longer refers to the sub-menu while it is closing.
    m_pOpenSub = nullptr;
    sub->Close();
    return true;
}

void KWMenuWnd::ScreenMouse(int32_t* x, int32_t* y) const
{
    *x = (g_MousePos ? g_MousePos->x : 0) + (g_Display ? g_Display->m_OriginX : 0);
    *y = (g_MousePos ? g_MousePos->y : 0) + (g_Display ? g_Display->m_OriginY : 0);
}

bool KWMenuWnd::ChooseRow(KWMenuItem* item, const RowRect& rect)
{
    if (!m_pMenu) return false;
    KWWnd* owner = m_pMenu->m_pOwner;
    if (!item->m_pSubMenu) {
        // Closing the owner's menu may delete this window: keep what is needed first.
        const int32_t id = item->m_Id;
        // Closes the owner's menu rather than this one: its window closes its open sub-menu, which
        // closes its own in turn, so the whole chain goes.
        if (owner && owner->m_pMenu) owner->m_pMenu->Close();
        if (owner) owner->OnMenuCommand(id);
        return true;
    }
    CloseSubMenu();
    const int32_t ox = g_Display ? g_Display->m_OriginX : 0, oy = g_Display ? g_Display->m_OriginY : 0;
    // Row rectangles include the display origin but Open takes coordinates without it. With an
    // origin of 100, a popup row at x = 200 and 120 wide opens its sub-menu at 200 - 100 + 120 =
    // 220.
    int32_t x = rect.x - ox, y = rect.y - oy;
    if (m_pMenu->IsMenuBar())
        y += rect.h;
    else
        x += rect.w;
    m_pOpenSub = item->m_pSubMenu;
    m_pOpenSub->Open(owner, x, y);
    return false;
}

void KWMenuWnd::Scroll(int32_t rows)
{
    if (!m_Scrolling) return;
    int64_t first = int64_t(m_FirstRow) + rows;
    // Two of the window's text rows hold the arrows. With 60 items and 56 text rows the last start
    // is 60 - 56 + 2 = 6, which shows items 6 to 59. The sum is signed and 64 bits wide because it
    // can fall below zero; the clamp to 0 therefore comes last.
    const int64_t last = int64_t(m_RowCount) - int64_t(m_Rows) + 2;
    if (first > last) first = last;
    if (first < 0) first = 0;
    m_FirstRow = uint32_t(first);
}

bool KWMenuWnd::OnUpdate()
{
    if (m_Hover < kHoverFrames) ++m_Hover;
    if (!m_pMenu || !m_pText) return true;
    int32_t mx, my;
    ScreenMouse(&mx, &my);
    KWWnd* under = g_Display && g_MousePos ? g_Display->FindWindowAt(g_MousePos->x, g_MousePos->y, nullptr) : nullptr;
    // m_Hover stops at 13, so this first holds on the 13th update and then for as long as the
    // pointer is over this window. The delay runs once per window, not once per row.
    const bool hovering = under == this && m_Hover > kHoverFrames - 1;
    bool changed = false;
    // Resting on a plain row closes the open sub-menu, and resting on another sub-menu's row swaps
    // to it; the row already open is left alone. ChooseRow is reached only for rows with a
    // sub-menu, so hovering sends no command. Setting changed ends the item loop.
    auto hover = [&](KWMenuItem* item, const RowRect& r) {
        if (!hovering || !Inside(r, mx, my)) return;
        if (!item->m_pSubMenu) {
            changed |= CloseSubMenu();
        } else if (item->m_pSubMenu != m_pOpenSub) {
            CloseSubMenu();
            ChooseRow(item, r);
            changed = true;
        }
    };
    int32_t row = 0;
    if (m_pMenu->IsMenuBar()) {
        int32_t x = m_ScreenRect[0] + 6;
        for (KWListNode* n = m_pMenu->m_Items.m_pFirst; n && !changed; n = n->m_pNext) {
            KWMenuItem* item = KWMenuItem::FromNode(n);
            if (!item->m_pData) continue;
            Printf(this, " %s", item->m_Text.Text());
            // Matches the printed text, a space plus the characters: "File" takes 4 * 12 + 12 =
            // 60, and the next row starts where this one ends.
            const RowRect r = {x, m_ScreenRect[1], item->m_Text.Length() * 12 + 12, 13};
            if (row < m_RowRects.GetCount()) m_RowRects[row] = r;
            ++row;
            hover(item, r);
            x += r.w;
        }
    } else {
        int32_t y = m_ScreenRect[1];
        uint32_t textRow = 0;
        if (m_Scrolling) {
            SetTextCursor(1, 0);
            Printf(this, "%c", kGlyphScrollUp);
            SetTextCursor(m_Columns - 2u, 0);
            Printf(this, "%c", kGlyphScrollUp);
            y += 12;
            textRow = 1;
        }
        uint32_t index = 0;
        for (KWListNode* n = m_pMenu->m_Items.m_pFirst; n && !changed; n = n->m_pNext) {
            KWMenuItem* item = KWMenuItem::FromNode(n);
            if (!item->m_pData) continue;
            // The + 3 leaves out the two arrow rows: with 10 text rows and m_FirstRow at 0, items
            // 0 to 7 are visible.
            const bool visible = !m_Scrolling || (index >= m_FirstRow && index + 3 <= m_FirstRow + m_Rows);
            ++index;
            // A row scrolled out of view still takes its entry, keeping indices in step with the
            // items, but its empty rectangle cannot be hit.
            RowRect r = {0, 0, 0, 0};
            if (visible) {
                SetTextCursor(0, textRow);
                Printf(this, " %s", item->m_Text.Text());
                if (item->m_pSubMenu) {
                    SetTextCursor(m_Columns - 1u, textRow);
                    Printf(this, "%c", kGlyphSubMenu);
                }
                ++textRow;
                r = {m_ScreenRect[0], y, m_ScreenRect[2], 12};
                y += 12;
            }
            if (row < m_RowRects.GetCount()) m_RowRects[row] = r;
            ++row;
            if (visible) hover(item, r);
        }
        if (m_Scrolling && m_Rows) {
            SetTextCursor(1, m_Rows - 1u);
            Printf(this, "%c", kGlyphScrollDown);
            SetTextCursor(m_Columns - 2u, m_Rows - 1u);
            Printf(this, "%c", kGlyphScrollDown);
        }
    }
    if (m_pMenu && m_pMenu->IsMenuBar()) {
        // The item loop may have stopped early, so the button index is set from the row count and
        // not carried over.
        row = int32_t(m_RowCount);
        if (m_pMenu->m_PinToggle) {
            SetTextCursor(m_Columns - 4u, 0);
            Printf(this, "%c%c", kGlyphButton, 0x80 | m_pMenu->m_Pinned);
            // With 80 columns the button text starts at column 76 and the rectangle at 77 * 12 - 6
            // = 918, which is 76 * 12 + 6: the same inset of 6 as the bar's first item.
            if (row < m_RowRects.GetCount())
                m_RowRects[row++] = {m_ScreenRect[0] + (m_Columns - 3) * 12 - 6, m_ScreenRect[1], 24, 12};
        }
        if (m_pMenu->m_CloseButton) {
            SetTextCursor(m_Columns - 2u, 0);
            Printf(this, "%cX", kGlyphButton);
            if (row < m_RowRects.GetCount())
                m_RowRects[row++] = {m_ScreenRect[0] + (m_Columns - 1) * 12 - 6, m_ScreenRect[1], 24, 12};
        }
    }
    if (g_Keyboard) {
        if (g_Keyboard->IsKeyPressed(kKeyScrollUp)) Scroll(-5);
        if (g_Keyboard->IsKeyPressed(kKeyScrollDown)) Scroll(5);
    }
    return !changed;
}

bool KWMenuWnd::OnDraw()
{
    m_Highlight[0] = m_Highlight[1] = m_Highlight[2] = m_Highlight[3] = 0;
    if (!m_pMenu) return true;
    int32_t mx, my;
    ScreenMouse(&mx, &my);
    KWWnd* under = g_Display && g_MousePos ? g_Display->FindWindowAt(g_MousePos->x, g_MousePos->y, nullptr) : nullptr;
    int32_t row = 0;
    for (KWListNode* n = m_pMenu->m_Items.m_pFirst; n && row < m_RowRects.GetCount(); n = n->m_pNext) {
        KWMenuItem* item = KWMenuItem::FromNode(n);
        if (!item->m_pData) continue;
        const RowRect& r = m_RowRects[row++];
        const bool pointed = under == this && Inside(r, mx, my);
        // While the pointer is outside this window, the row whose sub-menu is open stays lit, so
        // the path to that sub-menu remains visible. A row under the pointer ends the search.
        if (pointed || (!(under == this) && m_pOpenSub && item->m_pSubMenu == m_pOpenSub)) {
            // Row rectangles are in screen coordinates; the highlight is relative to the window.
            m_Highlight[0] = r.x - m_ScreenRect[0];
            m_Highlight[1] = r.y - m_ScreenRect[1];
            m_Highlight[2] = r.w;
            m_Highlight[3] = r.h;
            if (pointed) break;
        }
    }
    if (m_Highlight[2] > 0) {
        // A light band over the row.
        AddDrawValue(0);
        AddDrawRect(m_Highlight[0], m_Highlight[1], m_Highlight[2], m_Highlight[3]);
    }
    return true;
}

void KWMenuWnd::OnMouseDown(uint32_t buttons)
{
    if (!m_pMenu) return;
    if (buttons & 1) {
        int32_t mx, my;
        ScreenMouse(&mx, &my);
        const RowRect self = {m_ScreenRect[0], m_ScreenRect[1], m_ScreenRect[2], m_ScreenRect[3]};
        if (!Inside(self, mx, my)) {
            // Closing may delete this window: take the parent first.
            KWMenuWnd* parent = m_pParentPopup;
            m_pMenu->Close();
            // A click outside passes up the chain, closing popups until one contains the pointer
            // or none is left.
            if (parent) parent->OnMouseDown(buttons);
            return;
        }
        int32_t row = 0;
        for (KWListNode* n = m_pMenu->m_Items.m_pFirst; n && row < m_RowRects.GetCount(); n = n->m_pNext) {
            KWMenuItem* item = KWMenuItem::FromNode(n);
            if (!item->m_pData) continue;
            const RowRect r = m_RowRects[row++];
            if (Inside(r, mx, my)) {
                // This window may be gone after the call, so return without reading any member.
                ChooseRow(item, r);
                return;
            }
        }
        if (!m_pMenu->IsMenuBar()) return;
        row = int32_t(m_RowCount);
        // The index advances only when the pin button exists, the same packing OnUpdate used; with
        // no pin the close button takes the first slot.
        if (m_pMenu->m_PinToggle && row < m_RowRects.GetCount()) {
            if (Inside(m_RowRects[row], mx, my)) {
                m_pMenu->m_Pinned ^= 1;
                return;
            }
            ++row;
        }
        if (m_pMenu->m_CloseButton && row < m_RowRects.GetCount() && Inside(m_RowRects[row], mx, my)) {
            // The owner goes, and this window with it.
            KWWnd* owner = m_pMenu->m_pOwner;
            if (!owner) return;
            if (owner->m_pParent)
                owner->m_pParent->DestroyChild(owner);
            else if (g_Display)
                g_Display->CloseWindow(owner);
        }
        return;
    }
    if (buttons & 32) Scroll(-5);
    if (buttons & 64) Scroll(5);
}

void KWMenuWnd::OnMouseUp(uint32_t buttons)
{
    if (!(buttons & 2) || !m_pMenu) return;
    KWWnd* owner = m_pMenu->m_pOwner;
    // A pinned menu keeps its window here and loses only its open sub-menu.
    if (owner && owner->m_pMenu) owner->m_pMenu->Close();
}
