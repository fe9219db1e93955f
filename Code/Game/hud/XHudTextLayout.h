#pragma once
// The laid-out lines of a text: LayOutText splits a 16-bit string into lines (explicit
// breaks, word wrap at spaces) and sentence groups in a bitmap font; DrawLaidOutText
// places one sprite per glyph into a view's command blocks, with alignment, clipping, a
// typewriter limit, colour codes and button frames. Two fonts take part: the text's own
// font and the button font, which holds the codes U+FF00 to U+FFFF.
//
// Each unit of the string is one glyph code (high byte = page). The fonts are bound
// again at every layout and draw; nothing keeps a pointer into a font between them.
#include "Kordwell/core/GrowableArray.h"
#include "Kordwell/core/HashCode.h"
#include "Kordwell/core/KWMemory.h"

#include <cstdint>

class KWViewWnd;
class KWWideString;

struct XHudTextLine {
    int32_t m_FirstChar;
    int32_t m_LastChar;
    float m_Height;
    float m_Width;
};

struct XHudTextSentence {
    int32_t m_FirstLine;
    int32_t m_EndLine;  // exclusive; -1 while open
};

class XHudTextLayout : public KWObject {
public:
    // Layout flags.
    enum : uint32_t {
        kWrap = 0x1,              // word wrap at the rectangle width
        kFitHeight = 0x2,         // fit the block to the rectangle height
        kAnchored = 0x4,          // no effect
        kNoDrawEffect = 0x8,      // no effect on drawing
        kKeepLastLines = 0x10,    // fitting drops lines from the top
        kCentre = 0x20,           // centre each line
        kRight = 0x40,            // right-align each line (not with kCentre)
        kBottomUp = 0x80,         // stack lines upward from the bottom
        kCentreBlock = 0x100,     // centre the block vertically (not with kBottomUp)
        kNoWrap = 0x200,          // overrides kWrap
        kClip = 0x400,            // clip to the clip rectangle
        kClippedColours = 0x800,  // clipped lines still run their colour codes
    };
    // Colour codes and the button frame.
    static constexpr char16_t kColourDefault = 0xFFF9;
    static constexpr char16_t kColourA = 0xFFFA;
    static constexpr char16_t kColourB = 0xFFFB;
    static constexpr char16_t kColourC = 0xFFFC;
    static constexpr char16_t kFrame = 0xFF40;
    // Horizontal squeeze of a narrow layout (an element not stretched on a wide display).
    static constexpr float kNarrowScale = 0.7518797f;

    XHudTextLayout() = default;
    XHudTextLayout(const XHudTextLayout&) = delete;
    XHudTextLayout& operator=(const XHudTextLayout&) = delete;

    // Rebuilds the lines and sentences; no lines when either font cannot be bound.
    void LayOutText(const KWWideString& text, HashCode fontId, HashCode fontFileId, uint32_t layoutFlags,
                    const int32_t rect[4], float scale, bool narrow);
    // Draws the laid-out text into the view; false when a font cannot be bound (the
    // caller then falls back to the view's text grid), else true. visibleChars -1 draws
    // all; maxLines 0 or below all; firstLine -1 from the first; clipRect may be null.
    bool DrawLaidOutText(KWViewWnd& view, const KWWideString& text, uint32_t colour, int32_t visibleChars,
                         int32_t maxLines, int32_t firstLine, const int32_t* clipRect) const;
    // Empties the lines and sentences and zeroes the header.
    void Reset();

    int32_t LineCount() const { return m_Lines.GetCount(); }
    const XHudTextLine& Line(int32_t i) const { return m_Lines[i]; }
    int32_t SentenceCount() const { return m_Sentences.GetCount(); }
    const XHudTextSentence& Sentence(int32_t i) const { return m_Sentences[i]; }

    uint32_t m_Flags = 0;
    int32_t m_Rect[4] = {};
    float m_Scale = 0.0f;
    bool m_Narrow = false;
    HashCode m_FontId = 0;
    HashCode m_FontFileId = 0;
    GrowableArray<XHudTextLine> m_Lines{0, 16};
    GrowableArray<XHudTextSentence> m_Sentences{0, 16};
};
