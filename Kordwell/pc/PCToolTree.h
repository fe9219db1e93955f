#pragma once
// Pieces shared by the tree windows (watch window and info tree windows): the scroll
// bar in the grid's last column, the presses on it, the wheel, and the title row with
// the close box.
#include <cstdint>

class KWWnd;

namespace PCToolTree {

enum : uint8_t {
    kGlyphTrack = 127,
    kGlyphDown = 134,
    kGlyphUp = 135,
    kGlyphThumb = 136,
    kGlyphTicked = 138,
    kGlyphEmpty = 139,
    kGlyphClosed = 142,
    kGlyphOpen = 143,
    kGlyphTee = 144,
    kGlyphCorner = 145,
    kGlyphBar = 146,
    kGlyphHandle = 147,
};

// The thumb's row for the tree's line count.
int32_t ThumbRow(int32_t rows, int32_t startRow, int32_t rowCounter);
// Draws the scroll bar when startRow > 0 or the tree filled the window, then applies a
// press in the last column and the wheel (`wheelLines` a notch); returns the new start row.
int32_t Scroll(KWWnd& window, int32_t startRow, int32_t rowCounter, bool full, int32_t clickCol, int32_t clickRow,
               bool wheelUp, bool wheelDown, int32_t wheelLines);
// Blanks row 0 and prints the title at column 0 and the close box at columns - 2.
void Title(KWWnd& window, const char* title);
// Puts one character into a cell with the given colour digits (0..3 each).
void PutCell(KWWnd& window, int32_t column, int32_t row, uint8_t code);

}  // namespace PCToolTree
