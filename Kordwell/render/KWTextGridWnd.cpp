/*
 * Keeps a grid of 16-bit cells, each a character code in the low byte joined with attribute bits,
 * and prints into it at a cursor that wraps at the right and bottom edges. Resizing builds a new
 * grid and carries the overlapping text over; the cursor stays where it was, so printing checks it
 * against the grid before it stores a cell.
 */
#include "Kordwell/render/KWTextGridWnd.h"

#include <cstring>

KWTextGridWnd::~KWTextGridWnd() { MemFree(m_pText); }

void KWTextGridWnd::SetRectValues(int32_t x, int32_t y, int32_t w, int32_t h)
{
    m_Rect[0] = x;
    m_Rect[1] = y;
    m_Rect[2] = w;
    m_Rect[3] = h;
    ResizeText();
}

void KWTextGridWnd::ResizeText()
{
    if (!(m_Flags & kHasText)) return;
    // Part cells are dropped: a width of 100 pixels gives 8 columns.
    const int32_t cols = m_Rect[2] > 0 ? m_Rect[2] / 12 : 0;
    const int32_t rows = m_Rect[3] > 0 ? m_Rect[3] / 12 : 0;
    if (m_pText && cols == m_Columns && rows == m_Rows) return;
    uint16_t* grid = nullptr;
    if (cols > 0 && rows > 0) {
        grid = static_cast<uint16_t*>(MemAlloc(sizeof(uint16_t) * cols * rows, KW_ALLOC_DEFAULT));
        // On failure the old grid stays together with the column and row counts that describe it.
        if (!grid) return;
        for (int32_t i = 0; i < cols * rows; ++i) grid[i] = kBlankCell;
        if (m_pText) {
            const int32_t c = cols < m_Columns ? cols : m_Columns;
            const int32_t r = rows < m_Rows ? rows : m_Rows;
            // Rows are copied one by one because the two grids can differ in row length.
            for (int32_t y = 0; y < r; ++y) std::memcpy(grid + y * cols, m_pText + y * m_Columns, c * 2);
        }
    }
    MemFree(m_pText);
    m_pText = grid;
    m_Columns = static_cast<uint16_t>(cols);
    m_Rows = static_cast<uint16_t>(rows);
}

void KWTextGridWnd::ClearText()
{
    if (!m_pText) {
        ResizeText();
        return;
    }
    for (int i = 0; i < m_Columns * m_Rows; ++i) m_pText[i] = kBlankCell;
    m_CursorColumn = m_CursorRow = 0;
}

void KWTextGridWnd::SetTextCursor(uint32_t column, uint32_t row)
{
    // With no columns there is no last one to clamp to, and 0 - 1 would wrap, so the value is
    // stored as given.
    m_CursorColumn = m_Columns && column >= m_Columns ? m_Columns - 1u : column;
    m_CursorRow = m_Rows && row >= m_Rows ? m_Rows - 1u : row;
}

void KWTextGridWnd::NewLine()
{
    m_CursorColumn = 0;
    if (++m_CursorRow >= m_Rows) m_CursorRow = 0;
}

void KWTextGridWnd::Print(const char* text)
{
    if (!text) return;
    if (!m_pText) {
        ResizeText();
        return;
    }
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (*p == '\n') {
            NewLine();
            continue;
        }
        if (*p < 0x20 || *p > 0xB6) continue;
        if (m_CursorRow < m_Rows && m_CursorColumn < m_Columns)
            m_pText[m_CursorRow * m_Columns + m_CursorColumn] = static_cast<uint16_t>(*p | m_TextAttr);
        if (++m_CursorColumn >= m_Columns) NewLine();
    }
}

void KWTextGridWnd::RowText(uint32_t row, char* out, uint32_t size) const
{
    if (!size) return;
    uint32_t n = 0;
    if (m_pText && row < m_Rows) {
        // One byte is kept back for the closing zero, so a size of 5 takes at most 4 characters.
        for (uint32_t c = 0; c < m_Columns && n + 1 < size; ++c) {
            const uint16_t cell = m_pText[row * m_Columns + c];
            const char ch = static_cast<char>(cell & 0xFF);
            out[n++] = (cell == kBlankCell || ch == 0) ? ' ' : ch;
        }
    }
    while (n > 0 && out[n - 1] == ' ') --n;
    out[n] = 0;
}
