/*
 * Draws an info tree as text and folds its sections by mouse. A press is only recorded when it
 * arrives; the next DrawTree walks the tree depth first, and the section whose cell matches the
 * press toggles itself. Every row passed in an open section advances m_RowCounter, drawn or not,
 * and a row's place on screen is that counter minus m_StartRow. After the walk the start row is
 * updated and the press is cleared.
 */
#include "Kordwell/pc/PCInfoTreeWnd.h"

#include "Kordwell/app/KWSettingsFile.h"
#include "Kordwell/pc/PCToolPlacement.h"
#include "Kordwell/pc/PCToolTree.h"
#include "Kordwell/render/KWDisplay.h"
#include "Kordwell/tools/KWInfoTree.h"

#include <cstdio>
#include <cstring>

using namespace PCToolTree;

PCInfoTreeWnd::PCInfoTreeWnd()
{
    m_Flags = 0x4d9a;
    m_ClearColour = 0x60101010u;
    SetRectValues(10, 20, 500, 380);
    m_pTree = new KWInfoTree(500, 1000);
}

PCInfoTreeWnd::~PCInfoTreeWnd()
{
    if (m_pTree) m_pTree->Clear();
    delete m_pTree;
    m_pTree = nullptr;
}

void PCInfoTreeWnd::SavePlacement() { PCToolPlacement::WriteRect("PCInfoTreeWnd", *this, m_StartRow); }

void PCInfoTreeWnd::OnClose()
{
    SavePlacement();
    if (g_Display) g_Display->CloseWindow(this);
}

void PCInfoTreeWnd::OnMouseDown(uint32_t buttons)
{
    int32_t col, row;
    // When no cell is found the recorded press stays as it was.
    if (!PCToolPlacement::PressedCell(*this, buttons, m_ScrollUp, m_ScrollDown, &col, &row, nullptr)) return;
    m_ClickCol = int16_t(col);
    m_ClickRow = int16_t(row);
}

void PCInfoTreeWnd::OnMouseUp(uint32_t buttons)
{
    if (buttons == 4) SavePlacement();
}

void PCInfoTreeWnd::PrintPrefix(uint32_t depth, uint8_t branch, bool withBranch)
{
    Printf(this, "~C222");
    // Depth 3 prints two bars and then the branch; depths 0 and 1 print no bar.
    for (uint32_t i = 1; i < depth; ++i) Printf(this, "%c", kGlyphBar);
    if (withBranch) Printf(this, "%c", branch);
}

void PCInfoTreeWnd::DrawLeaf(uint32_t index, uint32_t depth, uint8_t branch, int width)
{
    const int32_t screenRow = int32_t(m_RowCounter) - int32_t(m_StartRow);
    // Row 0 belongs to the title, so content uses rows 1 to m_Rows - 1. The subtraction is signed
    // because rows scrolled off the top come out at zero or below.
    if (screenRow >= 1 && screenRow <= int32_t(m_Rows) - 1) {
        KWWatchItem& item = m_pTree->Item(index);
        SetTextCursor(0, uint32_t(screenRow));
        PrintPrefix(depth, branch, true);
        Printf(this, "~C333");
        const char* name = item.m_Name;
        // The kind may be combined with kShowName; without that bit only the value is printed.
        // Names are padded to the given width so that the values line up.
        switch (item.m_User) {
        case KWInfoTree::kUnsigned: Printf(this, " %u", m_pTree->GetValue(index)); break;
        case KWInfoTree::kFloat: Printf(this, " %f", double(m_pTree->GetFloat(index))); break;
        case KWInfoTree::kText: Printf(this, " %s", m_pTree->GetText(index)); break;
        case KWInfoTree::kShowName | KWInfoTree::kUnsigned:
            Printf(this, " %-*s %u", width, name, m_pTree->GetValue(index));
            break;
        case KWInfoTree::kShowName | KWInfoTree::kFloat:
            Printf(this, " %-*s %f", width, name, double(m_pTree->GetFloat(index)));
            break;
        case KWInfoTree::kShowName | KWInfoTree::kText:
            Printf(this, " %-*s %s", width, name, m_pTree->GetText(index));
            break;
        default: Printf(this, " %-*s *UNKNOWN TYPE*", width, name); break;
        }
    }
    // Counted even when off screen, otherwise the rows below would shift up.
    ++m_RowCounter;
}

bool PCInfoTreeWnd::DrawSection(uint32_t index, uint32_t depth, uint8_t branch)
{
    const int32_t rows = m_Rows;
    const int32_t screenRow = int32_t(m_RowCounter) - int32_t(m_StartRow);
    KWWatchSection& s = m_pTree->Section(index);
    // The prefix fills the columns before depth, so the open or closed glyph stands in column
    // depth. A cleared press has column -1, which no depth equals. Toggling before drawing lets
    // this same pass show the new state.
    if (screenRow == m_ClickRow && m_ClickCol == int32_t(depth)) {
        s.m_Flags ^= KWWatchSection::kOpen;
        char key[24];
        // The key is cut at 23 characters, so a name of up to 18 keeps the whole "-Open" ending.
        std::snprintf(key, sizeof key, "%s-Open", s.m_Name);
        KWSettingsSection section("StatsSections");
        section.SetUnsigned(key, (s.m_Flags & KWWatchSection::kOpen) ? 1u : 0u);
    }
    if (screenRow >= 1 && screenRow <= rows - 1) {
        SetTextCursor(0, uint32_t(screenRow));
        PrintPrefix(depth, branch, depth > 0);
        Printf(this, "%c ~C333%s", (s.m_Flags & KWWatchSection::kOpen) ? kGlyphOpen : kGlyphClosed, s.m_Name);
    }
    ++m_RowCounter;
    if (s.m_Flags & KWWatchSection::kOpen) {
        // Child sections come before the items, so the last child gets the corner only when no
        // item follows it.
        for (KWWatchSection* c = s.m_pFirstChild; c; c = c->m_pNext)
            DrawSection(m_pTree->IndexOf(c), depth + 1, !c->m_pNext && !s.m_pFirstItem ? kGlyphCorner : kGlyphTee);
        // The width is the longest item name of this section alone, so each section aligns its own
        // values.
        int width = 0;
        for (KWWatchItem* it = s.m_pFirstItem; it; it = it->m_pNext) {
            const int n = int(std::strlen(it->m_Name));
            if (n > width) width = n;
        }
        for (KWWatchItem* it = s.m_pFirstItem; it; it = it->m_pNext)
            DrawLeaf(m_pTree->IndexOf(it), depth + 1, it->m_pNext ? kGlyphTee : kGlyphCorner, width);
    }
    // True once the next free row reaches the last one: with 20 rows and start row 0, at counter
    // 19. The recursive calls ignore the result, so a section is always walked to its end.
    return int32_t(m_RowCounter) - int32_t(m_StartRow) >= rows - 1;
}

void PCInfoTreeWnd::DrawTree(const char* title)
{
    SetTextCursor(0, 1);
    m_RowCounter = 1;
    bool full = false;
    if (m_pTree && m_pText) {
        // Section 0 is the root and is not drawn itself; its children appear at depth 0.
        for (KWWatchSection* s = m_pTree->Section(0).m_pFirstChild; s; s = s->m_pNext) {
            full = DrawSection(m_pTree->IndexOf(s), 0, kGlyphTee);
            if (full) break;
        }
    }
    if (m_pText)
        m_StartRow = uint16_t(Scroll(*this, m_StartRow, m_RowCounter, full, m_ClickCol, m_ClickRow, m_ScrollUp,
                                     m_ScrollDown, 1));
    // Cleared only after the scroll step has read them; a press left standing would toggle its
    // section again at every draw.
    m_ClickCol = m_ClickRow = -1;
    m_ScrollUp = m_ScrollDown = false;
    Title(*this, title);
}

bool PCInfoTreeWnd::OnDraw()
{
    DrawTree("InfoTree");
    return true;
}
