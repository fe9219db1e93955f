/*
 * Breaks a 16-bit string into lines and sentence groups measured in a bitmap font, then turns
 * those lines into sprites. LayOutText stores character indexes, sizes and the scale, rectangle
 * and font ids it used. DrawLaidOutText reads them back, so it has to be given the same string
 * that was laid out. Drawing first picks the range of lines, then walks it up to twice through a
 * DrawPass, frames first and glyphs second, with a glyph cache shared by both walks. Both steps
 * bind the fonts anew and stop early when either one fails to bind.
 */
#include "Code/Game/hud/XHudTextLayout.h"

#include "Code/Game/hud/XHudFontRef.h"
#include "Kordwell/core/KWWideString.h"
#include "Kordwell/render/KWViewWnd.h"

#include <algorithm>
#include <cstring>

namespace {

// The four colour codes are consecutive, 0xFFF9 to 0xFFFC, so a range test is enough; the frame
// code 0xFF40 lies outside it. DrawPass::Step indexes its colour table by the same order.
bool IsColourCode(char16_t c) { return c >= XHudTextLayout::kColourDefault && c <= XHudTextLayout::kColourC; }

// Both fonts must bind, even for a text without any button code; the button font is not tried once
// the text font has failed.
bool BindFonts(HashCode fontId, HashCode fileId, XHudFontRef& textFont, XHudFontRef& buttonFont)
{
    const XHudFontIds button = GetButtonFontIds();
    return textFont.Bind(fontId, fileId) && buttonFont.Bind(button.m_Font, button.m_File);
}

// A glyph with its drawn size at the draw's scale and its unscaled advance.
struct SizedGlyph {
    XHudGlyph glyph;
    int32_t w, h;
    float halfHeight;
    float advance;
};

bool FindSizedGlyph(const XHudFontRef& font, char16_t c, float sx, float sy, SizedGlyph& out)
{
    XHudGlyph& g = out.glyph;
    if (!font.FindGlyph(c, g)) return false;
    // The drawn size is cut to whole units, while the advance stays unscaled and fractional
    // positions add up in the pen. At scale 0.75 a glyph 21 wide is drawn 15 wide, yet with a trim
    // of 1 it moves the pen by 15.0.
    out.w = int32_t(float(g.m_Width) * sx);
    out.h = int32_t(float(g.m_Height) * sy);
    out.halfHeight = float(out.h) / 2.0f;
    out.advance = float(int32_t(g.m_Width) - int32_t(g.m_Trim));
    return true;
}

// The text font's page-0 glyphs (nearly every character of a text), each looked up and
// sized once a draw; other codes and fonts are looked up every time.
class PageZeroGlyphs {
public:
    PageZeroGlyphs(const XHudFontRef& textFont, float sx, float sy) : m_TextFont(textFont), m_Sx(sx), m_Sy(sy) {}
    bool Find(const XHudFontRef& font, char16_t c, SizedGlyph& g)
    {
        // The cache is keyed by the code alone, so the font is compared by address: the button
        // font's glyphs and codes from 0x100 up must go round it.
        if (c >= 0x100 || &font != &m_TextFont) return FindSizedGlyph(font, c, m_Sx, m_Sy, g);
        if (m_State[c] == kUnknown)
            m_State[c] = FindSizedGlyph(m_TextFont, c, m_Sx, m_Sy, m_Glyphs[c]) ? kFound : kAbsent;
        // A missing glyph is remembered too, so it costs one failed lookup per draw however often
        // it occurs.
        if (m_State[c] == kAbsent) return false;
        g = m_Glyphs[c];
        return true;
    }

private:
    enum : uint8_t { kUnknown, kFound, kAbsent };
    const XHudFontRef& m_TextFont;
    const float m_Sx, m_Sy;
    // Zero is kUnknown, so the cleared states mark every slot as not looked up, and m_Glyphs can
    // stay uninitialised until its state says kFound.
    uint8_t m_State[256] = {};
    SizedGlyph m_Glyphs[256];
};

// One pass of the draw over the lines: pass 1 draws the button frames, pass 2 the glyphs.
struct DrawPass {
    KWViewWnd& view;
    const XHudFontRef& textFont;
    const XHudFontRef& buttonFont;
    PageZeroGlyphs& cache;
    bool glyphs;  // pass 2
    float sx, sy;
    uint32_t channelColour;
    int32_t visibleChars;

    // State that runs on from character to character. The colour lasts across line ends until the
    // next code, while the caller sets the pen anew for each line. A new pass starts again with
    // the channel's colour and no bound font.
    uint32_t colour = channelColour;
    const XHudFontRef* boundFont = nullptr;
    bool framePending = false;
    float pen = 0.0f;

    void Bind(const XHudFontRef& font)
    {
        if (boundFont == &font) return;
        font.BindFontTexture(view);
        boundFont = &font;
    }
    void Sprite(const XHudGlyph& g, int32_t x, int32_t y, int32_t w, int32_t h)
    {
        // The current colour is stored in each sprite, so a colour code affects just the sprites
        // added after it.
        view.AddDrawSprite({colour, int16_t(x), int16_t(y), uint16_t(w), uint16_t(h), g.m_TexCoords[0],
                            g.m_TexCoords[1], g.m_TexCoords[2], g.m_TexCoords[3]});
    }

    // The glyph step; false ends the pass.
    // lineMiddle: the line's top plus half its height.
    bool Step(int32_t index, char16_t c, float lineMiddle, bool clipped)
    {
        // The index counts units of the string, so colour and frame codes use up the typewriter
        // limit as well. With a limit of 5, indexes 0 to 4 are handled and index 5 ends the whole
        // pass.
        if (visibleChars != -1 && index >= visibleChars) return false;
        if (IsColourCode(c)) {
            // The frame pass ignores colour codes, so button frames keep the channel's colour. A
            // coded colour replaces all four bytes, including the top one, and slot 0 of the table
            // is just a filler for the default code.
            if (glyphs) {
                static constexpr uint32_t kColours[] = {0, 0x80505080u, 0x8080643cu, 0x80288028u};
                colour = c == XHudTextLayout::kColourDefault ? channelColour : kColours[c - XHudTextLayout::kColourDefault];
            }
            return true;
        }
        if (c == XHudTextLayout::kFrame) {
            framePending = true;
            return true;
        }
        // This comes after the colour codes so that a clipped line can still change the colour of
        // the lines below it.
        if (clipped) return true;
        const XHudFontRef& font = SelectFontForCode(c, textFont, buttonFont);
        SizedGlyph sized;
        if (!cache.Find(font, c, sized)) return true;
        const XHudGlyph& g = sized.glyph;
        const int32_t w = sized.w;
        const int32_t h = sized.h;
        float y = lineMiddle - sized.halfHeight;
        float x = pen;
        float advance = sized.advance;
        XHudGlyph frame;
        if (framePending && buttonFont.FindGlyph(XHudTextLayout::kFrame, frame)) {
            // The wider of glyph and frame sets the advance. Both passes compute it alike, which
            // is why the frame pass looks up glyphs it does not draw: otherwise its pen would
            // drift away from the glyphs.
            advance = std::max(advance, float(int32_t(frame.m_Width) - int32_t(frame.m_Trim)));
            const float frameW = float(frame.m_Width) * sx;
            const float frameH = float(frame.m_Height) * sy;
            if (glyphs) {
                // Centres the glyph in its frame, whose top sits where the unframed glyph's top
                // would be. With a glyph 20 high and a frame 32 high, the frame starts 10 above
                // the line's middle and the glyph 4 above it, so both are centred 6 below the
                // middle.
                x = pen + frameW / 2.0f - float(w) / 2.0f;
                y += frameH / 2.0f - float(h) / 2.0f;
            } else {
                Bind(buttonFont);
                Sprite(frame, int32_t(pen), int32_t(y), int32_t(frameW), int32_t(frameH));
            }
        }
        framePending = false;
        if (glyphs) {
            Bind(font);
            Sprite(g, int32_t(x), int32_t(y), w, h);
        }
        pen += sx * advance;
        return true;
    }
};

}  // namespace

// Afterwards there is nothing to draw, but DrawLaidOutText still tries to bind font id 0, and its
// result depends on that.
void XHudTextLayout::Reset()
{
    m_Lines.SetCount(0);
    m_Sentences.SetCount(0);
    m_Flags = 0;
    std::memset(m_Rect, 0, sizeof m_Rect);
    m_Scale = 0.0f;
    m_Narrow = false;
    m_FontId = 0;
    m_FontFileId = 0;
}

void XHudTextLayout::LayOutText(const KWWideString& text, HashCode fontId, HashCode fontFileId, uint32_t layoutFlags,
                                const int32_t rect[4], float scale, bool narrow)
{
    // The header is filled and the old lines are dropped before the fonts are bound. A failed bind
    // thus leaves no stale lines, and the draw tries the same font ids again.
    m_Flags = layoutFlags;
    std::memcpy(m_Rect, rect, sizeof m_Rect);
    m_Scale = scale;
    m_Narrow = narrow;
    m_FontId = fontId;
    m_FontFileId = fontFileId;
    m_Lines.SetCount(0);
    m_Sentences.SetCount(0);
    XHudFontRef textFont, buttonFont;
    if (!BindFonts(fontId, fontFileId, textFont, buttonFont)) return;

    const float sx = narrow ? scale * kNarrowScale : scale;
    const float sy = scale;
    const bool wrap = (layoutFlags & kWrap) && !(layoutFlags & kNoWrap);
    const float halfWidth = float(m_Rect[2]) / 2.0f;
    const char16_t* s = text.Data();
    const int32_t n = text.Length();
    auto measure = [&](const XHudFontRef& font, char16_t c, float& advance, float& height) {
        XHudGlyph g;
        advance = height = 0.0f;
        if (!font.FindGlyph(c, g)) return;
        advance = float(int32_t(g.m_Width) - int32_t(g.m_Trim)) * sx;
        height = float(int32_t(g.m_Height) - 3) * sy;
    };

    struct Metrics {
        float advance, height;
        bool known;
    };
    Metrics page0[256];
    for (Metrics& m : page0) m.known = false;
    // Every space is the text font's.
    float spaceAdvance, spaceHeight;
    measure(textFont, u' ', spaceAdvance, spaceHeight);

    // Lines and sentences are opened lazily, at the next character that needs them, so a line
    // break at the very end of the text adds no empty line.
    bool lineDue = true, sentenceDue = true;
    // A word that wrapping carried over to the next line: its first character and size.
    bool carried = false;
    int32_t carriedFirst = 0;
    float carriedWidth = 0.0f, carriedHeight = 0.0f;
    int32_t i = 0;
    // The carried flag keeps the loop going when the last word of the text was wrapped: i is
    // already at the end, but the word still needs its line.
    while (i < n || carried) {
        if (lineDue) {
            // For a carried word i already stands behind it, so i - 1 is its last character. For a
            // fresh line i - 1 lies before the first character, which marks the line as empty.
            const XHudTextLine line = carried ? XHudTextLine{carriedFirst, i - 1, carriedHeight, carriedWidth}
                                              : XHudTextLine{i, i - 1, 0.0f, 0.0f};
            if (m_Lines.Add(line) < 0) break;
            lineDue = carried = false;
        }
        if (sentenceDue) {
            if (m_Sentences.Add({m_Lines.GetCount() - 1, -1}) < 0) break;
            sentenceDue = false;
        }
        if (i >= n) break;
        // Taken after the Add calls above, since growing the array could move its elements.
        XHudTextLine& line = m_Lines[m_Lines.GetCount() - 1];
        const char16_t c = s[i];
        if (c == 10) {
            line.m_LastChar = i - 1;
            lineDue = true;
            ++i;
            continue;
        }
        // Ends a sentence at '?', '!' or the first character after a run of dots, but only once
        // the line is at least half the rectangle wide. In a rectangle 200 wide, a full stop and a
        // space on a line of width 60 leave the sentence open; at 120 they close it. The next
        // group can start on the same line, so neighbouring groups may share one.
        auto sentenceEnd = [&](int32_t k, const XHudTextLine& l) {
            const char16_t ch = s[k];
            if ((ch == '?' || ch == '!' || (k > 0 && s[k - 1] == '.' && ch != '.')) && l.m_Width >= halfWidth) {
                m_Sentences[m_Sentences.GetCount() - 1].m_EndLine = m_Lines.GetCount();
                sentenceDue = true;
            }
        };
        sentenceEnd(i, line);
        if (c == ' ') {
            // A space never wraps and may push the line past the rectangle; its width counts for
            // the next word's fit and for alignment.
            line.m_Width += spaceAdvance;
            line.m_Height = std::max(line.m_Height, spaceHeight);
            line.m_LastChar = i++;
            continue;
        }
        // The word up to a space, a line break or the end. Colour codes and the frame take
        // no room; after a frame each glyph counts at least as large as the one before.
        float wordWidth = 0.0f, wordHeight = 0.0f, prevAdvance = 0.0f, prevHeight = 0.0f;
        bool framed = false;
        int32_t j = i;
        for (; j < n && s[j] != ' ' && s[j] != 10; ++j) {
            const char16_t w = s[j];
            if (IsColourCode(w)) continue;
            if (w == kFrame) {
                framed = true;
                measure(buttonFont, kFrame, prevAdvance, prevHeight);
                continue;
            }
            float advance, height;
            if (w < 0x100) {
                // Page 0 of the text font, measured once a layout.
                Metrics& m = page0[w];
                if (!m.known) {
                    measure(textFont, w, m.advance, m.height);
                    m.known = true;
                }
                advance = m.advance;
                height = m.height;
            } else {
                measure((w >> 8) == 0xFF ? buttonFont : textFont, w, advance, height);
            }
            if (framed) {
                advance = std::max(advance, prevAdvance);
                height = std::max(height, prevHeight);
            }
            prevAdvance = advance;
            prevHeight = height;
            wordWidth += advance;
            wordHeight = std::max(wordHeight, height);
        }
        // A word that does not fit goes to a line of its own, where it may overflow; a
        // line that holds nothing yet keeps it (no empty line before an over-wide word).
        if (wrap && line.m_LastChar >= line.m_FirstChar && line.m_Width + wordWidth > float(m_Rect[2])) {
            line.m_LastChar = i - 1;
            lineDue = carried = true;
            carriedFirst = i;
            carriedWidth = wordWidth;
            carriedHeight = wordHeight;
            i = j;
            continue;
        }
        line.m_Width += wordWidth;
        line.m_Height = std::max(line.m_Height, wordHeight);
        line.m_LastChar = j - 1;
        // The word's further characters are walked with the word on the line.
        for (int32_t k = i + 1; k < j; ++k) sentenceEnd(k, line);
        i = j;
    }
    // Closes a sentence that the text's end left open; one closed by its last character keeps its
    // end.
    if (m_Sentences.GetCount() > 0 && m_Sentences[m_Sentences.GetCount() - 1].m_EndLine == -1)
        m_Sentences[m_Sentences.GetCount() - 1].m_EndLine = m_Lines.GetCount();
}

bool XHudTextLayout::DrawLaidOutText(KWViewWnd& view, const KWWideString& text, uint32_t colour, int32_t visibleChars,
                                     int32_t maxLines, int32_t firstLine, const int32_t* clipRect) const
{
    XHudFontRef textFont, buttonFont;
    if (!BindFonts(m_FontId, m_FontFileId, textFont, buttonFont)) return false;
    const int32_t count = m_Lines.GetCount();
    if ((colour >> 24) == 0 || count == 0) return true;

    int32_t first = firstLine < 0 ? 0 : firstLine;
    int32_t last = count - 1;
    if (maxLines > 0) last = std::min(last, first + maxLines - 1);
    // The lines drawn and the height of their block.
    float block = 0.0f;
    for (int32_t k = first; k <= last; ++k) {
        block += m_Lines[k].m_Height;
        if ((m_Flags & kFitHeight) && block > float(m_Rect[3])) {
            if (m_Flags & kKeepLastLines) {
                while (block > float(m_Rect[3]) && first < k) block -= m_Lines[first++].m_Height;
            } else if (!(m_Flags & kCentreBlock)) {
                // The line that overflows is the last one drawn; the block's height is
                // the sum before it.
                block -= m_Lines[k].m_Height;
                last = k;
                break;
            }
        }
        // Later lines hold only characters beyond the typewriter limit. Stopping here makes
        // fitting and centring follow the lines reached so far, not the full text.
        if (visibleChars != -1 && m_Lines[k].m_LastChar >= visibleChars) {
            last = k;
            break;
        }
    }
    if (first > last) return true;

    float startY = float(m_Rect[1]);
    if (m_Flags & kBottomUp) {
        startY = float(m_Rect[1] + m_Rect[3]);
    } else if (m_Flags & kCentreBlock) {
        // A block higher than the rectangle sticks out equally at both ends: 60 in a height of 50
        // starts 5 above the top.
        startY = float(m_Rect[1]) + float(m_Rect[3]) / 2.0f - block / 2.0f;
    }
    const bool clip = (m_Flags & kClip) && clipRect;
    if (clip) view.AddDrawRect(clipRect[0], clipRect[1], clipRect[2], clipRect[3]);
    const float lower = clip ? float(clipRect[1] + clipRect[3]) : float(view.Height());
    const float upper = clip ? float(clipRect[1]) : 0.0f;
    const float sx = m_Narrow ? m_Scale * kNarrowScale : m_Scale;
    const char16_t* s = text.Data();
    const int32_t length = text.Length();
    // The first pass draws only button frames: without a frame among the lines' characters
    // it would draw nothing.
    const int32_t rangeEnd = std::min(m_Lines[last].m_LastChar, length - 1) + 1;
    // Clamped so that a string shorter than the laid-out one gives an empty range instead of a
    // search starting behind its end.
    const int32_t rangeBegin = std::min(m_Lines[first].m_FirstChar, rangeEnd);
    const bool frames = std::find(s + rangeBegin, s + rangeEnd, kFrame) != s + rangeEnd;

    PageZeroGlyphs cache(textFont, sx, m_Scale);
    for (const bool glyphs : {false, true}) {
        if (!glyphs && !frames) continue;
        DrawPass pass{view, textFont, buttonFont, cache, glyphs, sx, m_Scale, colour, visibleChars};
        float y = startY;
        bool going = true;
        for (int32_t k = first; going && k <= last; ++k) {
            const XHudTextLine& line = m_Lines[k];
            pass.pen = float(m_Rect[0]);
            if (m_Flags & kCentre) {
                pass.pen = float(m_Rect[0]) + float(m_Rect[2]) / 2.0f - line.m_Width / 2.0f;
            } else if (m_Flags & kRight) {
                pass.pen = float(m_Rect[0] + m_Rect[2]) - line.m_Width;
            }
            // Stacking upward, y is moved before the line is placed, so the first line ends at the
            // rectangle's bottom and later ones go above it.
            if (m_Flags & kBottomUp) y -= line.m_Height;
            const float top = y;
            if (!(m_Flags & kBottomUp)) y += line.m_Height;
            // Only a line wholly beyond an edge counts as outside; one that is partly visible is
            // drawn in full.
            const bool outside = top > lower || top + line.m_Height < upper;
            if (outside && !(m_Flags & kClippedColours)) continue;
            const int32_t end = std::min(line.m_LastChar, length - 1);
            const float middle = top + line.m_Height / 2.0f;
            for (int32_t c = line.m_FirstChar; c <= end; ++c) {
                if (!pass.Step(c, s[c], middle, outside)) {
                    going = false;
                    break;
                }
            }
        }
    }
    return true;
}
