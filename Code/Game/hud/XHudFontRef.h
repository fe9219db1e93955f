#pragma once
// A bitmap font of a geometry file, bound for one layout or draw.
//
// The font entry (hash type 7) points at the glyph data, read in place:
//   word 0: index of the font's texture in the file's texture table;
//   then 256 page slots, one per high byte of a 16-bit code, each a signed 32-bit byte
//   offset from the slot itself to a page (0 = absent);
//   a page is 256 glyph slots, one per low byte, each again a signed 32-bit offset from
//   the slot to a glyph record (0 = absent);
//   a glyph record is 22 bytes: four texture-coordinate words, width, height and trim
//   (16 bits each, texels).
//
// Font data is outside input. A font is checked once per load of its file (the answer
// is kept until the file's generation changes): its texture index must name a texture of
// the file and every page and glyph offset must land a whole glyph record inside the part
// that holds the font. A font that fails never binds; the check reports it once.
//
// A reference is made again at every layout and draw, so a file that compaction moved
// leaves no stale glyph pointer behind.
#include "Kordwell/core/HashCode.h"

#include <cstdint>
#include <cstring>

class KWGeoFile;
struct KWGeoFileHeader;
class KWTexture;
class KWViewWnd;

// One glyph record, read out of the font data.
struct XHudGlyph {
    float m_TexCoords[4];
    uint16_t m_Width;
    uint16_t m_Height;
    uint16_t m_Trim;
};

struct XHudFontRef {
    static constexpr uint32_t kGlyphRecordSize = 22;
    static constexpr uint32_t kPageSlots = 256;
    static constexpr uint32_t kHeaderSize = 4 + 4 * kPageSlots;
    static constexpr uint32_t kPageSize = 4 * kPageSlots;

    const uint8_t* m_pGlyphData = nullptr;
    HashCode m_FontId = HashCode(-1);
    KWGeoFile* m_pFile = nullptr;
    KWGeoFileHeader* m_pHeader = nullptr;

    // Looks up the file and its font entry and checks the font (once per load of the
    // file); false (and the reference cleared) when any of it fails.
    bool Bind(HashCode fontId, HashCode fileId);
    void Clear() { *this = XHudFontRef{}; }
    bool IsBound() const { return m_pGlyphData != nullptr; }
    // The glyph of the code; false for code 0 and for codes the font lacks. Inline: text
    // layout and drawing look up every character.
    bool FindGlyph(char16_t code, XHudGlyph& out) const
    {
        if (!m_pGlyphData || code == 0) return false;
        const uint8_t* pageSlot = m_pGlyphData + 4 + 4 * (code >> 8);
        const int32_t pageOffset = ReadSlot(pageSlot);
        if (pageOffset == 0) return false;
        const uint8_t* glyphSlot = pageSlot + pageOffset + 4 * (code & 0xFF);
        const int32_t glyphOffset = ReadSlot(glyphSlot);
        if (glyphOffset == 0) return false;
        const uint8_t* g = glyphSlot + glyphOffset;
        std::memcpy(out.m_TexCoords, g, 16);
        std::memcpy(&out.m_Width, g + 16, 2);
        std::memcpy(&out.m_Height, g + 18, 2);
        std::memcpy(&out.m_Trim, g + 20, 2);
        return true;
    }
    // The font's texture (null when unbound).
    KWTexture* GetTexture() const;
    // Makes the font's texture the view's current image (a draw object in its commands).
    void BindFontTexture(KWViewWnd& view) const;

    // Forgets every kept check (tests that rebuild a file at the same address).
    static void ForgetChecks();
    // Malformed fonts reported so far (each once per load of its file).
    static int32_t s_FaultReports;

    // A page or glyph slot: a signed byte offset from the slot itself (0 = absent).
    static int32_t ReadSlot(const uint8_t* slot)
    {
        int32_t v;
        std::memcpy(&v, slot, 4);
        return v;
    }
};

// Geometry file, sub-file and font of the text font and of the button font.
struct XHudFontIds {
    HashCode m_File;
    HashCode m_SubFile;
    HashCode m_Font;
};
XHudFontIds GetTextFontIds();
XHudFontIds GetButtonFontIds();

// The font a code draws from: the button font above 0xFEFF, else the text font.
inline const XHudFontRef& SelectFontForCode(char16_t code, const XHudFontRef& textFont, const XHudFontRef& buttonFont)
{
    return code > 0xFEFF ? buttonFont : textFont;
}
