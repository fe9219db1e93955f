#pragma once
// The game's keyboard: after the layout fills the key table's characters, keys with a
// glyph of the game's font (for the keyboard's language, else the common ones) show
// that glyph.
#include "Kordwell/pc/PCKeyboard.h"

class XKeyboardDevice : public PCKeyboard {
public:
    using PCKeyboard::PCKeyboard;

    void SetKeyTable(KWKeyTableRow* table) override;
    // Applies the glyphs of a language to the table (the common glyphs first).
    static void ApplyGlyphs(KWKeyTableRow* table, uint8_t language);
    // The key's pressed-this-frame byte.
    bool WasKeyPressed(uint32_t code) const { return code < 256 && m_Pressed[code] != 0; }
};
