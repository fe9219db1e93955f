/*
 * Draws and operates the parts that tree windows share: a scroll bar in the last column and a
 * title row. Scroll expects the tree to have been laid out already, since rowCounter and full
 * describe that result, and it returns the start row for the next draw.
 */
#include "Kordwell/pc/PCToolTree.h"

#include "Kordwell/render/KWWnd.h"

namespace PCToolTree {

int32_t ThumbRow(int32_t rows, int32_t startRow, int32_t rowCounter)
{
    // When the tree fits, the thumb rests at the bottom, which also keeps the divisor above 0.
    // With 20 rows, 60 lines and start row 10 it is 10 * 16 / 40 + 2 = 6.
    int32_t t = rowCounter <= rows ? rows - 2 : startRow * (rows - 4) / (rowCounter - rows) + 2;
    if (t > rows - 2) t = rows - 2;
    // The lower bound is applied last, so it wins in a window of fewer than 4 rows.
    if (t < 2) t = 2;
    return t;
}

void PutCell(KWWnd& window, int32_t column, int32_t row, uint8_t code)
{
    window.SetTextCursor(uint32_t(column), uint32_t(row));
    KWWnd::Printf(&window, "~C333%c", code);
}

int32_t Scroll(KWWnd& window, int32_t startRow, int32_t rowCounter, bool full, int32_t clickCol, int32_t clickRow,
               bool wheelUp, bool wheelDown, int32_t wheelLines)
{
    const int32_t rows = window.m_Rows, last = int32_t(window.m_Columns) - 1;
    if ((startRow > 0 || full) && last >= 0 && rows > 0) {
        const int32_t t = ThumbRow(rows, startRow, rowCounter);
        PutCell(window, last, 1, kGlyphUp);
        for (int32_t r = 2; r <= rows - 2; ++r) PutCell(window, last, r, kGlyphTrack);
        PutCell(window, last, rows - 1, kGlyphDown);
        // Drawn after the track, whose glyph it replaces.
        PutCell(window, last, t, kGlyphThumb);
        if (clickCol == last) {
            if (clickRow == 1) {
                if (startRow > 0) startRow -= 1;
            } else if (clickRow == rows - 1) {
                if (full) startRow += 1;
            } else if (clickRow >= 2 && clickRow < t) {
                startRow -= rows - 2;
                if (startRow < 0) startRow = 0;
            } else if (clickRow > t && clickRow < rows - 1) {
                // With 60 lines and 20 rows the limit is 41, so a page of 18 from row 30 stops at
                // 41 instead of 48.
                const int32_t limit = rowCounter - rows + 1;
                startRow += rows - 2;
                if (startRow > limit) startRow = limit > 0 ? limit : 0;
            }
        }
    }
    if (wheelUp && startRow > 0) {
        startRow -= wheelLines;
        if (startRow < 0) startRow = 0;
    }
    if (wheelDown && full) startRow += wheelLines;
    return startRow;
}

void Title(KWWnd& window, const char* title)
{
    if (!window.m_pText || !window.m_Columns) return;
    for (uint32_t c = 0; c < window.m_Columns; ++c) window.m_pText[c] = KWWnd::kBlankCell;
    window.SetTextCursor(0, 0);
    KWWnd::Printf(&window, "~C333%s", title);
    if (window.m_Columns >= 2) {
        window.SetTextCursor(window.m_Columns - 2u, 0);
        KWWnd::Printf(&window, "%cX", kGlyphTrack);
    }
}

}  // namespace PCToolTree
