/*
 * Shows the watched variables as a text tree and edits them by mouse. OnMouseDown stores the
 * pressed cell, OnUpdate restores it while the press repeats, and OnDraw walks the tree, comparing
 * that cell with the line being printed; drawing is thus also where sections open and values
 * change. m_RowCounter gives the tree line and m_StartRow the scroll offset, so DrawSection and
 * DrawItem must advance the counter even for lines outside the window. At the end of a draw the
 * press and the wheel flags are cleared, so one press acts once.
 */
#include "Kordwell/pc/PCWatchWnd.h"

#include "Kordwell/app/KWSettingsFile.h"
#include "Kordwell/pc/PCToolPlacement.h"
#include "Kordwell/pc/PCToolTree.h"
#include "Kordwell/render/KWDisplay.h"
#include "Kordwell/tools/KWWatcher.h"

#include <cstdio>
#include <cstring>

using namespace PCToolTree;

namespace {

constexpr const char* kSection = "PCWatchWnd";

// Integer stepping in 64 bits: a step that would reach or pass a bound takes the bound,
// and a step of 0 goes straight to the bound.
int64_t StepInteger(int64_t value, int64_t minimum, int64_t maximum, int64_t step, bool up)
{
    // With a step of 10 and a maximum of 255, 250 goes up to 255; with a minimum of 0, 5 goes down
    // to 0.
    if (step == 0) return up ? maximum : minimum;
    if (up) return value + step < maximum ? value + step : maximum;
    return minimum + step < value ? value - step : minimum;
}

// The value of an integer variable and of its range words, in the variable's type.
int64_t ReadInteger(const void* p, uint32_t type)
{
    switch (type) {
    case KWWatcher::kU8: return *static_cast<const uint8_t*>(p);
    case KWWatcher::kU16: { uint16_t v; std::memcpy(&v, p, 2); return v; }
    case KWWatcher::kU32: { uint32_t v; std::memcpy(&v, p, 4); return v; }
    case KWWatcher::kS8: return *static_cast<const int8_t*>(p);
    case KWWatcher::kS16: { int16_t v; std::memcpy(&v, p, 2); return v; }
    default: { int32_t v; std::memcpy(&v, p, 4); return v; }
    }
}

int64_t RangeWord(uint32_t bits, uint32_t type)
{
    // Relies on the unsigned types coming first in the enumeration, up to kU32. The word
    // 0xffffffff reads as 4294967295 for those and as -1 for the signed types.
    return type <= KWWatcher::kU32 ? int64_t(bits) : int64_t(int32_t(bits));
}

void WriteInteger(void* p, uint32_t type, int64_t v)
{
    switch (type) {
    case KWWatcher::kU8: case KWWatcher::kS8: { const uint8_t b = uint8_t(v); std::memcpy(p, &b, 1); break; }
    case KWWatcher::kU16: case KWWatcher::kS16: { const uint16_t h = uint16_t(v); std::memcpy(p, &h, 2); break; }
    default: { const uint32_t w = uint32_t(v); std::memcpy(p, &w, 4); break; }
    }
}

// The variable's bits as the settings file keeps them: narrow types zero-extended,
// booleans sign-extended, 4-byte types as they are.
uint32_t StoredBits(const void* p, uint32_t type)
{
    // A kS8 of -1 is stored as 255, while a kBool byte of 0xff becomes 0xffffffff.
    switch (type) {
    case KWWatcher::kU8: case KWWatcher::kS8: return *static_cast<const uint8_t*>(p);
    case KWWatcher::kU16: case KWWatcher::kS16: { uint16_t v; std::memcpy(&v, p, 2); return v; }
    case KWWatcher::kBool: return uint32_t(int32_t(*static_cast<const int8_t*>(p)));
    default: { uint32_t v; std::memcpy(&v, p, 4); return v; }
    }
}

}  // namespace

PCWatchWnd::PCWatchWnd()
{
    m_Flags = 0x80004d9au;
    m_ClearColour = 0x60101010u;
    int32_t rect[4] = {10, 20, 500, 380};
    PCToolPlacement::ReadRect(kSection, rect);
    {
        KWSettingsSection section(kSection);
        m_StartRow = uint16_t(section.GetUnsigned("StartRow", 0));
    }
    SetRect(rect);
}

void PCWatchWnd::SavePlacement() { PCToolPlacement::WriteRect(kSection, *this, m_StartRow); }

void PCWatchWnd::OnClose()
{
    // Saved first, while the window and its rectangle are still there to be read.
    SavePlacement();
    if (g_Display) g_Display->CloseWindow(this);
}

void PCWatchWnd::OnMouseDown(uint32_t buttons)
{
    int32_t col, row, inCell;
    if (!PCToolPlacement::PressedCell(*this, buttons, m_ScrollUp, m_ScrollDown, &col, &row, &inCell)) return;
    // The click fields are used up by the next draw; the saved ones keep the cell for OnUpdate to
    // repeat.
    m_ClickCol = m_SavedCol = int16_t(col);
    m_ClickRow = m_SavedRow = int16_t(row);
    m_ClickUpper = m_SavedUpper = inCell < 6;
    m_RepeatCountdown = 20;
    m_RepeatInterval = 10;
}

void PCWatchWnd::OnMouseUp(uint32_t buttons)
{
    if (buttons == 4) SavePlacement();
    m_RepeatCountdown = -1;
}

bool PCWatchWnd::OnUpdate()
{
    // After a press, repeats come after 20 updates, then after 9, 8, 7 and so on down to 1,
    // because the interval shrinks before it is loaded. A countdown of -1 means that no repeat is
    // running.
    if (m_RepeatCountdown >= 0 && --m_RepeatCountdown == 0) {
        m_ClickCol = m_SavedCol;
        m_ClickRow = m_SavedRow;
        m_ClickUpper = m_SavedUpper;
        if (m_RepeatInterval > 1) --m_RepeatInterval;
        m_RepeatCountdown = m_RepeatInterval;
    }
    return true;
}

void PCWatchWnd::PrintPrefix(uint32_t depth, uint8_t branch, bool withBranch)
{
    Printf(this, "~C222");
    // Bars plus branch fill depth columns, two bars and a branch at depth 3, so a section's open
    // glyph lands in column depth, where DrawSection tests for a press.
    for (uint32_t i = 1; i < depth; ++i) Printf(this, "%c", kGlyphBar);
    if (withBranch) Printf(this, "%c", branch);
}

void PCWatchWnd::StepItem(KWWatcher& watcher, uint32_t index, bool up, int byte)
{
    KWWatchItem& item = watcher.Item(index);
    const KWWatchValue& v = watcher.Value(index);
    void* p = item.m_pAddress;
    if (!p) return;
    switch (v.m_Type) {
    case KWWatcher::kU8: case KWWatcher::kU16: case KWWatcher::kU32:
    case KWWatcher::kS8: case KWWatcher::kS16: case KWWatcher::kS32: {
        const int64_t step = RangeWord(v.m_Step, v.m_Type);
        // The direction comes from up, so a negative step is used by its size.
        WriteInteger(p, v.m_Type,
                     StepInteger(ReadInteger(p, v.m_Type), RangeWord(v.m_Minimum, v.m_Type),
                                 RangeWord(v.m_Maximum, v.m_Type), step < 0 ? -step : step, up));
        break;
    }
    case KWWatcher::kFloat: {
        float value, minimum, maximum, step;
        // The range words hold float bits for this type, so they are copied as bytes, not
        // converted as numbers.
        std::memcpy(&value, p, 4);
        std::memcpy(&minimum, &v.m_Minimum, 4);
        std::memcpy(&maximum, &v.m_Maximum, 4);
        std::memcpy(&step, &v.m_Step, 4);
        if (up)
            value = value < maximum ? value + step : maximum;
        else
            value = value > minimum ? value - step : minimum;
        std::memcpy(p, &value, 4);
        break;
    }
    case KWWatcher::kBool: *static_cast<uint8_t*>(p) = *static_cast<uint8_t*>(p) ? 0 : 1; break;
    case KWWatcher::kColour: {
        // byte selects one of the four components, which moves by 1 and stops at 0 and 255 without
        // wrapping.
        uint8_t* c = static_cast<uint8_t*>(p) + byte;
        if (up && *c < 255) ++*c;
        if (!up && *c > 0) --*c;
        break;
    }
    default: return;
    }
    if (!(item.m_Flags & KWWatchItem::kPersistent)) return;
    char key[40];
    // The section name is part of the key, so items of the same name in differently named sections
    // are stored apart.
    std::snprintf(key, sizeof key, "%s-%s", watcher.Section(item.m_Parent).m_Name, item.m_Name);
    KWSettingsSection section("WatcherItems");
    section.SetUnsigned(key, StoredBits(p, v.m_Type));
}

void PCWatchWnd::DrawItem(KWWatcher& watcher, uint32_t index, uint32_t depth, uint8_t branch, int width)
{
    const int32_t rows = m_Rows;
    const int32_t screenRow = int32_t(m_RowCounter) - int32_t(m_StartRow);
    KWWatchItem& item = watcher.Item(index);
    const KWWatchValue& v = watcher.Value(index);
    const bool editable = (item.m_Flags & KWWatchItem::kEditable) && item.m_pAddress;
    const char* name = item.m_Name;

    // Handled before printing, so the new value shows in the same draw. Without a press both click
    // fields are -1; a line just above the grid can also have row -1, but no glyph column matches.
    if (editable && screenRow == m_ClickRow && v.m_Type >= KWWatcher::kU8 && v.m_Type <= KWWatcher::kColour) {
        // One space, the padded name and another space follow the prefix. At depth 1 with a width
        // of 8 the handle is in column 11. Colour components repeat every 5 columns: handle, three
        // digits and a space.
        const int32_t glyphCol = int32_t(depth) + width + 2;
        if (v.m_Type == KWWatcher::kColour) {
            for (int b = 0; b < 4; ++b)
                if (m_ClickCol == glyphCol + 5 * b) StepItem(watcher, index, m_ClickUpper, b);
        } else if (m_ClickCol == glyphCol) {
            StepItem(watcher, index, m_ClickUpper, 0);
        }
    }

    if (screenRow >= 1 && screenRow <= rows - 1) {
        SetTextCursor(0, uint32_t(screenRow));
        PrintPrefix(depth, branch, true);
        Printf(this, "~C333");
        const void* p = item.m_pAddress;
        if (!p || v.m_Type < KWWatcher::kU8 || v.m_Type > KWWatcher::kColour) {
            Printf(this, " %-*s ???", width, name);
        } else if (v.m_Type <= KWWatcher::kU32) {
            const uint32_t u = uint32_t(ReadInteger(p, v.m_Type));
            if (editable) Printf(this, " %-*s %c%u", width, name, kGlyphHandle, u);
            else Printf(this, " %-*s %u", width, name, u);
        } else if (v.m_Type <= KWWatcher::kS32) {
            const int32_t d = int32_t(ReadInteger(p, v.m_Type));
            if (editable) Printf(this, " %-*s %c%d", width, name, kGlyphHandle, d);
            else Printf(this, " %-*s %d", width, name, d);
        } else if (v.m_Type == KWWatcher::kFloat) {
            float f;
            std::memcpy(&f, p, 4);
            if (editable) Printf(this, " %-*s %c%f", width, name, kGlyphHandle, double(f));
            else Printf(this, " %-*s %f", width, name, double(f));
        } else if (v.m_Type == KWWatcher::kBool) {
            const bool on = *static_cast<const uint8_t*>(p) != 0;
            if (editable) Printf(this, " %-*s %c%s", width, name, on ? kGlyphTicked : kGlyphEmpty, on ? "TRUE" : "FALSE");
            else Printf(this, " %-*s %s", width, name, on ? "TRUE" : "FALSE");
        } else {
            const uint8_t* c = static_cast<const uint8_t*>(p);
            if (editable)
                Printf(this, " %-*s ~C311%c%-3d ~C131%c%-3d ~C113%c%-3d ~C333%c%-3d", width, name, kGlyphHandle, c[0],
                       kGlyphHandle, c[1], kGlyphHandle, c[2], kGlyphHandle, c[3]);
            else
                Printf(this, " %-*s ~C311%-3d ~C131%-3d ~C113%-3d ~C333%-3d", width, name, c[0], c[1], c[2], c[3]);
        }
    }
    ++m_RowCounter;
}

bool PCWatchWnd::DrawSection(KWWatcher& watcher, uint32_t index, uint32_t depth, uint8_t branch)
{
    const int32_t rows = m_Rows;
    const int32_t screenRow = int32_t(m_RowCounter) - int32_t(m_StartRow);
    KWWatchSection& s = watcher.Section(index);
    if (screenRow == m_ClickRow && m_ClickCol == int32_t(depth)) {
        // Toggled before the children are visited, so the section opens or closes in this draw.
        s.m_Flags ^= KWWatchSection::kOpen;
        char key[24];
        std::snprintf(key, sizeof key, "%s-Open", s.m_Name);
        KWSettingsSection section("WatcherSections");
        section.SetUnsigned(key, (s.m_Flags & KWWatchSection::kOpen) ? 1u : 0u);
    }
    if (screenRow >= 1 && screenRow <= rows - 1) {
        SetTextCursor(0, uint32_t(screenRow));
        PrintPrefix(depth, branch, depth > 0);
        Printf(this, "%c ~C333%s", (s.m_Flags & KWWatchSection::kOpen) ? kGlyphOpen : kGlyphClosed, s.m_Name);
    }
    ++m_RowCounter;
    if (s.m_Flags & KWWatchSection::kOpen) {
        for (KWWatchSection* c = s.m_pFirstChild; c; c = c->m_pNext) {
            // Items follow the child sections, so the last child gets the corner only when there
            // are no items.
            const bool lastChild = !c->m_pNext && !s.m_pFirstItem;
            DrawSection(watcher, watcher.IndexOf(c), depth + 1, lastChild ? kGlyphCorner : kGlyphTee);
        }
        int width = 0;
        // The longest name sets the width for the section's items, which aligns the values and
        // gives DrawItem its press column.
        for (KWWatchItem* it = s.m_pFirstItem; it; it = it->m_pNext) {
            const int n = int(std::strlen(it->m_Name));
            if (n > width) width = n;
        }
        for (KWWatchItem* it = s.m_pFirstItem; it; it = it->m_pNext)
            DrawItem(watcher, watcher.IndexOf(it), depth + 1, it->m_pNext ? kGlyphTee : kGlyphCorner, width);
    }
    // With 20 rows this turns true once the next line would fall on grid row 19 or below.
    return int32_t(m_RowCounter) - int32_t(m_StartRow) >= rows - 1;
}

bool PCWatchWnd::OnDraw()
{
    SetTextCursor(0, 1);
    m_RowCounter = 1;
    bool full = false;
    if (g_Watcher && m_pText) {
        // Section 0 is the root: it is not drawn itself, and its children start at depth 0.
        for (KWWatchSection* s = g_Watcher->Section(0).m_pFirstChild; s; s = s->m_pNext) {
            full = DrawSection(*g_Watcher, g_Watcher->IndexOf(s), 0, kGlyphTee);
            if (full) break;
        }
    }
    // Comes after the tree, because it needs the line count and full from this draw; the press may
    // be meant for the bar.
    if (m_pText)
        m_StartRow = uint16_t(Scroll(*this, m_StartRow, m_RowCounter, full, m_ClickCol, m_ClickRow, m_ScrollUp,
                                     m_ScrollDown, 3));
    m_ClickCol = m_ClickRow = -1;
    m_ScrollUp = m_ScrollDown = false;
    Title(*this, "Watcher");
    return true;
}
