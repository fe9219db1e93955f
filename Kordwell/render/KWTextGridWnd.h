#pragma once
// A window with a text grid of 12-pixel character cells: the part of the engine window
// that message dialogs print into. It keeps the grid only and draws nothing; the
// window system replaces it with the view window that also lays out and draws.
#include "Kordwell/render/KWWnd.h"

#include <cstdint>

class KWTextGridWnd : public KWWnd {
public:
    enum : uint32_t { kHasText = 0x8 };
    static constexpr uint16_t kBlankCell = 0xFF00;

    KWTextGridWnd() = default;
    ~KWTextGridWnd() override;
    KWTextGridWnd(const KWTextGridWnd&) = delete;
    KWTextGridWnd& operator=(const KWTextGridWnd&) = delete;

    // Sets the rectangle and resizes the text grid.
    void SetRectValues(int32_t x, int32_t y, int32_t w, int32_t h);
    // Columns = width / 12, rows = height / 12 (only with kHasText); keeps the overlap.
    void ResizeText();
    // Every cell blank, cursor at (0, 0).
    void ClearText();
    // Clamped to the grid.
    void SetTextCursor(uint32_t column, uint32_t row);
    // Prints at the cursor: newline ends the line, characters below 0x20 or above 0xB6
    // are dropped, reaching the last column ends the line, and past the last row the
    // cursor returns to row 0.
    void Print(const char* text);

    // The character codes of one row as text (trailing blanks removed); for checks.
    void RowText(uint32_t row, char* out, uint32_t size) const;

    int32_t m_Rect[4] = {};
    float m_TextScale = 1.0f;
    uint16_t* m_pText = nullptr;
    uint16_t m_TextAttr = 0xFF00;
    uint16_t m_Columns = 0, m_Rows = 0;
    uint32_t m_CursorColumn = 0, m_CursorRow = 0;

private:
    void NewLine();
};
