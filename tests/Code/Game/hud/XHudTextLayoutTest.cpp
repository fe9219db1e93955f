// Text layout and drawing in bitmap fonts: line breaking, sentences, alignment,
// fitting to height, the typewriter limit, button glyphs and frames, colour codes of
// clipped lines, and the check of malformed fonts.
#include "Code/Game/hud/XHudFontRef.h"
#include "Code/Game/hud/XHudTextLayout.h"
#include "Kordwell/core/KWWideString.h"
#include "Kordwell/render/KWTexture.h"
#include "Kordwell/render/KWViewWnd.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "tests/support/GameDataSet.h"
#include "tests/support/engine/GeoFileSet.h"
#include "tests/support/engine/HudFontFile.h"
#include "tests/support/engine/ViewCommandReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

using TestSupport::HudFontFile;
using TestSupport::ReadViewCommands;
using TestSupport::ReadViewSprites;

namespace {

class TextLayout : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fonts.Linked());
        view.SetRectValues(0, 0, 640, 480);
    }
    void LayOut(const char16_t* text, uint32_t flags, std::vector<int32_t> rect = {0, 0, 100, 100}, float scale = 1.0f,
                bool narrow = false)
    {
        m_Text = KWWideString(text);
        layout.LayOutText(m_Text, HudFontFile::kTextFont, HudFontFile::kFile, flags, rect.data(), scale, narrow);
    }
    std::vector<KWSpriteRect> Draw(uint32_t colour = 0x80808080u, int32_t visible = -1, int32_t maxLines = 0,
                                   const int32_t* clip = nullptr)
    {
        view.FreeCommandBlocks();
        EXPECT_TRUE(layout.DrawLaidOutText(view, m_Text, colour, visible, maxLines, -1, clip));
        return ReadViewSprites(view);
    }
    std::vector<int> Lines() const
    {
        std::vector<int> out;
        for (int i = 0; i < layout.LineCount(); ++i) {
            out.push_back(layout.Line(i).m_FirstChar);
            out.push_back(layout.Line(i).m_LastChar);
        }
        return out;
    }

    HudFontFile fonts;
    KWViewWnd view;
    XHudTextLayout layout;
    KWWideString m_Text;
};

}  // namespace

// Words wrap at spaces; an over-wide word sits alone on its line and overflows it; a
// break ends the line before it; no-wrap overrides wrap; colour codes take no room.
TEST_F(TextLayout, LinesBreakAtSpacesAndBreaks)
{
    struct Case {
        const char16_t* text;
        uint32_t flags;
        std::vector<int> lines;  // first, last per line
        std::vector<float> widths;
    };
    const Case cases[] = {
        {u"bb aaaaaaaaaaaaaaa cc", XHudTextLayout::kWrap, {0, 2, 3, 18, 19, 20}, {30, 160, 20}},
        {u"aaaaaaaaaaaaaaa bb", XHudTextLayout::kWrap, {0, 15, 16, 17}, {160, 20}},
        {u"ab\ncde", 0, {0, 1, 3, 5}, {20, 30}},
        {u"bb aaaaaaaaaaaaaaa cc", XHudTextLayout::kWrap | XHudTextLayout::kNoWrap, {0, 20}, {210}},
        {u"\uFFFA\uFFF9", XHudTextLayout::kWrap, {0, 1}, {0}},
        {u"a\uFFFAb c", XHudTextLayout::kWrap, {0, 4}, {40}},
        {u"", XHudTextLayout::kWrap, {}, {}},  // nothing to walk: no line
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text, c.text + KWWideLength(c.text)));
        LayOut(c.text, c.flags);
        EXPECT_EQ(Lines(), c.lines);
        std::vector<float> widths;
        for (int i = 0; i < layout.LineCount(); ++i) widths.push_back(layout.Line(i).m_Width);
        EXPECT_EQ(widths, c.widths);
    }
    // An empty text opens no sentence either.
    LayOut(u"", XHudTextLayout::kWrap);
    EXPECT_EQ(layout.SentenceCount(), 0);
    // Line heights: glyph height - 3, times the scale; a narrow layout squeezes widths.
    LayOut(u"ab", 0, {0, 0, 100, 100}, 2.0f, true);
    ASSERT_EQ(layout.LineCount(), 1);
    EXPECT_FLOAT_EQ(layout.Line(0).m_Height, 20.0f);
    EXPECT_FLOAT_EQ(layout.Line(0).m_Width, 2 * 2 * 10 * XHudTextLayout::kNarrowScale);
}

// "Hello. World" ends its first sentence after the '.' only when the line already spans
// half the rectangle's width.
TEST_F(TextLayout, SentenceEndsPastHalfWidth)
{
    LayOut(u"Hello. World", 0, {0, 0, 100, 100});  // "Hello." is 60 wide
    ASSERT_EQ(layout.LineCount(), 1);
    ASSERT_EQ(layout.SentenceCount(), 2);
    EXPECT_EQ(layout.Sentence(0).m_FirstLine, 0);
    EXPECT_EQ(layout.Sentence(0).m_EndLine, 1);
    EXPECT_EQ(layout.Sentence(1).m_FirstLine, 0);
    EXPECT_EQ(layout.Sentence(1).m_EndLine, 1);
    LayOut(u"Hello. World", 0, {0, 0, 130, 100});
    EXPECT_EQ(layout.SentenceCount(), 1);
    // Exactly half the width is enough.
    LayOut(u"Hello. World", 0, {0, 0, 120, 100});
    EXPECT_EQ(layout.SentenceCount(), 2);
    LayOut(u"Hello. World", 0, {0, 0, 122, 100});
    EXPECT_EQ(layout.SentenceCount(), 1);
    // A run of dots ends the sentence after its last dot only.
    LayOut(u"Hello... World", 0, {0, 0, 100, 100});
    ASSERT_EQ(layout.SentenceCount(), 2);
    LayOut(u"Hi! Yes", 0, {0, 0, 60, 100});
    EXPECT_EQ(layout.SentenceCount(), 2);
    // '?' and '!' inside a word end it with the word on the line ("Hi?" is 30 wide).
    LayOut(u"Hi? Yes", 0, {0, 0, 60, 100});
    EXPECT_EQ(layout.SentenceCount(), 2);
    LayOut(u"Hi? Yes", 0, {0, 0, 61, 100});
    EXPECT_EQ(layout.SentenceCount(), 1);
}

// Each line is placed by the alignment flags: left, centred, right-aligned, stacked up
// from the bottom, or the block centred vertically.
TEST_F(TextLayout, AlignmentPlacesLines)
{
    // Lines "ab" (20 wide) and "cde" (30 wide), 10 high, glyphs 10 x 13, in {100, 50, 200, 100}.
    struct Case {
        uint32_t flags;
        int16_t ax, ay, cx, cy;  // sprites of 'a' and 'c'
    };
    const Case cases[] = {
        {0, 100, 48, 100, 58},
        {XHudTextLayout::kCentre, 190, 48, 185, 58},
        {XHudTextLayout::kRight, 280, 48, 270, 58},
        {XHudTextLayout::kCentre | XHudTextLayout::kRight, 190, 48, 185, 58},
        {XHudTextLayout::kBottomUp, 100, 138, 100, 128},
        {XHudTextLayout::kCentreBlock, 100, 88, 100, 98},
        {XHudTextLayout::kBottomUp | XHudTextLayout::kCentreBlock, 100, 138, 100, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        LayOut(u"ab\ncde", c.flags, {100, 50, 200, 100});
        const std::vector<KWSpriteRect> s = Draw();
        ASSERT_EQ(s.size(), 5u);
        EXPECT_EQ(s[0].x, c.ax);
        EXPECT_EQ(s[0].y, c.ay);
        EXPECT_EQ(s[2].x, c.cx);
        EXPECT_EQ(s[2].y, c.cy);
        EXPECT_EQ(s[1].x, s[0].x + 10);
        EXPECT_EQ(s[0].w, 10);
        EXPECT_EQ(s[0].h, 13);
        EXPECT_EQ(s[0].colour, 0x80808080u);
    }
    // The glyph's texture coordinates go to its sprite in order.
    LayOut(u"a", 0);
    const KWSpriteRect a = Draw()[0];
    EXPECT_FLOAT_EQ(a.u0, float(0x61 % 16) / 16.0f);
    EXPECT_FLOAT_EQ(a.v0, float(0x61 / 16) / 8.0f);
    EXPECT_FLOAT_EQ(a.u1, a.u0 + 1.0f / 16.0f);
    EXPECT_FLOAT_EQ(a.v1, a.v0 + 1.0f / 8.0f);
}

// Fitting to the height: without 0x10 the line that overflows is the last one drawn
// (10-high lines in a 25-high rectangle: the third), those after it are cut; a block that
// fills the height exactly does not overflow; with 0x10 lines drop from the top; a
// vertically centred block is not cut. The line range and the typewriter limit cut too.
TEST_F(TextLayout, FittingToHeightAndLineLimits)
{
    struct Case {
        uint32_t flags;
        int32_t visible, maxLines;
        std::u16string drawn;
        int32_t height = 25;
    };
    const uint32_t fit = XHudTextLayout::kFitHeight;
    const Case cases[] = {
        {0, -1, 0, u"abcd"},
        {fit, -1, 0, u"abc"},
        {fit, -1, 0, u"abc", 20},
        {fit, -1, 0, u"abcd", 40},
        {fit | XHudTextLayout::kKeepLastLines, -1, 0, u"cd"},
        {fit | XHudTextLayout::kKeepLastLines, -1, 0, u"bcd", 30},
        {fit | XHudTextLayout::kCentreBlock, -1, 0, u"abcd"},
        {0, -1, 3, u"abc"},
        {0, 3, 0, u"ab"},  // characters 0 to 2 of "a\nb\n..." 
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.flags << " in " << c.height);
        LayOut(u"a\nb\nc\nd", c.flags, {0, 0, 100, c.height});
        std::u16string drawn;
        for (const KWSpriteRect& s : Draw(0x80808080u, c.visible, c.maxLines)) {
            const int column = int(s.u0 * 16.0f + 0.5f), row = int(s.v0 * 8.0f + 0.5f);
            drawn += char16_t(row * 16 + column);
        }
        EXPECT_EQ(drawn, c.drawn);
    }
    // A first line other than the first: the range starts there, at the rectangle's top.
    LayOut(u"a\nb\nc\nd", 0, {0, 0, 100, 100});
    for (const auto& [firstLine, maxLines, drawn] :
         {std::tuple{1, 2, std::u16string(u"bc")}, {2, 0, u"cd"}, {3, 5, u"d"}}) {
        view.FreeCommandBlocks();
        EXPECT_TRUE(layout.DrawLaidOutText(view, m_Text, 0x80808080u, -1, maxLines, firstLine, nullptr));
        std::u16string got;
        std::vector<int16_t> ys;
        for (const KWSpriteRect& s : ReadViewSprites(view)) {
            got += char16_t(int(s.v0 * 8.0f + 0.5f) * 16 + int(s.u0 * 16.0f + 0.5f));
            ys.push_back(s.y);
        }
        EXPECT_EQ(got, drawn) << firstLine;
        ASSERT_FALSE(ys.empty());
        EXPECT_EQ(ys[0], 5 - 6) << firstLine;  // line 10 high, glyph 13: 5 - 6.5
    }
}

// With visibleChars 5 the passes stop at the sixth character: at most five glyphs and
// frames together.
TEST_F(TextLayout, TypewriterLimitCountsGlyphsAndFrames)
{
    LayOut(u"abcdefgh", 0);
    EXPECT_EQ(Draw(0x80808080u, 5).size(), 5u);
    EXPECT_EQ(Draw(0x80808080u, 0).size(), 0u);
    LayOut(u"\uFF40\uFF01abcdef", 0);
    const std::vector<KWSpriteRect> s = Draw(0x80808080u, 5);
    ASSERT_EQ(s.size(), 5u);  // the frame, then U+FF01, a, b, c
    EXPECT_EQ(s[0].w, 24);
    EXPECT_EQ(s[1].w, 16);
}

// Codes U+FF00 to U+FFFF draw from the button font (its texture bound on the switch);
// a code neither font holds draws nothing.
TEST_F(TextLayout, ButtonCodesDrawFromTheButtonFont)
{
    LayOut(u"a\uFF01\uFF03b", 0);
    ASSERT_EQ(layout.LineCount(), 1);
    EXPECT_FLOAT_EQ(layout.Line(0).m_Width, 36.0f);
    EXPECT_FLOAT_EQ(layout.Line(0).m_Height, 16.0f);
    Draw();
    std::vector<uint32_t> codes;
    std::vector<int> widths;
    for (const TestSupport::ViewCommand& c : ReadViewCommands(view)) {
        codes.push_back(c.code);
        if (c.code == 4) widths.push_back(c.sprite.w);
        if (c.code == 1) {
            EXPECT_EQ(c.texture, fonts.Texture());
        }
    }
    EXPECT_EQ(codes, (std::vector<uint32_t>{1, 4, 1, 4, 1, 4}));
    EXPECT_EQ(widths, (std::vector<int>{10, 16, 10}));
    // Codes the fonts lack, on the text font's first page or the button font's, draw
    // nothing and take no room, however often they come.
    LayOut(u"a\u0001\u0001b\u00e9\uFF03\u0001", 0);
    ASSERT_EQ(layout.LineCount(), 1);
    EXPECT_FLOAT_EQ(layout.Line(0).m_Width, 20.0f);
    std::vector<int16_t> xs;
    for (const KWSpriteRect& sprite : Draw()) xs.push_back(sprite.x);
    EXPECT_EQ(xs, (std::vector<int16_t>{0, 10}));
}

// A glyph after the frame code: pass 1 draws the frame at the pen, pass 2 centres the
// glyph on it; the pen moves by the wider of the two.
TEST_F(TextLayout, FrameCentresTheFollowingGlyph)
{
    LayOut(u"\uFF40\uFF01a", 0, {0, 0, 200, 100});
    ASSERT_EQ(layout.LineCount(), 1);
    // After the frame each glyph counts at least as wide and high as the one before: the
    // button as the frame (24), 'a' as the button.
    EXPECT_FLOAT_EQ(layout.Line(0).m_Width, 48.0f);
    EXPECT_FLOAT_EQ(layout.Line(0).m_Height, 24.0f);
    const std::vector<KWSpriteRect> s = Draw();
    ASSERT_EQ(s.size(), 3u);
    // Line 24 high: the button sprite (16 x 19) would sit at y 12 - 9.5.
    EXPECT_EQ(s[0].x, 0);
    EXPECT_EQ(s[0].y, 2);
    EXPECT_EQ(s[0].w, 24);
    EXPECT_EQ(s[0].h, 27);
    EXPECT_EQ(s[1].x, 4);  // 0 + 24 / 2 - 16 / 2
    EXPECT_EQ(s[1].y, 6);  // 2.5 + 27 / 2 - 19 / 2
    EXPECT_EQ(s[2].x, 24);
}

// Lines outside the clip are skipped; with 0x800 their colour codes still run, so the
// next visible line keeps the colour set above the clip. Colour codes set the sprite
// colour until the next one.
TEST_F(TextLayout, ClippedLinesRunColourCodesWith0x800)
{
    const int32_t clip[4] = {0, 11, 640, 100};
    // Lines 0 to 10 and 10 to 20: touching the clip's top or bottom edge is inside.
    const int32_t touchingTop[4] = {0, 10, 640, 100}, touchingBottom[4] = {0, 0, 640, 10},
                  aboveSecond[4] = {0, 0, 640, 9};
    const uint32_t clipped = XHudTextLayout::kClip;
    struct Case {
        uint32_t flags;
        const int32_t* clip;
        std::vector<uint32_t> colours;
    };
    const Case cases[] = {
        {0, clip, {0x80505080u, 0x80505080u}},
        {clipped, clip, {0x80808080u}},
        {clipped | XHudTextLayout::kClippedColours, clip, {0x80505080u}},
        {clipped, nullptr, {0x80505080u, 0x80505080u}},
        {clipped, touchingTop, {0x80505080u, 0x80505080u}},
        {clipped, touchingBottom, {0x80505080u, 0x80505080u}},
        {clipped, aboveSecond, {0x80505080u}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        LayOut(u"\uFFFAx\nb", c.flags);
        std::vector<uint32_t> colours;
        for (const KWSpriteRect& s : Draw(0x80808080u, -1, 0, c.clip)) colours.push_back(s.colour);
        EXPECT_EQ(colours, c.colours);
    }
    LayOut(u"\uFFFBa\uFFFCb\uFFF9c", 0);
    std::vector<uint32_t> colours;
    for (const KWSpriteRect& s : Draw(0x40102030u)) colours.push_back(s.colour);
    EXPECT_EQ(colours, (std::vector<uint32_t>{0x8080643cu, 0x80288028u, 0x40102030u}));
    // Without a clip the view's height is the lower limit (the view is 480 high).
    for (const auto& [y, sprites] : {std::pair{470, 2u}, {475, 1u}}) {
        LayOut(u"a\nb", 0, {0, y, 100, 100});
        EXPECT_EQ(Draw().size(), sprites) << y;
    }
    // The clip rectangle becomes the view's clip.
    LayOut(u"b", clipped);
    Draw(0x80808080u, -1, 0, clip);
    const std::vector<TestSupport::ViewCommand> commands = ReadViewCommands(view);
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands[0].code, 2u);
    EXPECT_EQ(std::vector<int32_t>(commands[0].clip, commands[0].clip + 4), std::vector<int32_t>(clip, clip + 4));
}

// Alpha 0 draws nothing but answers true; the layout stays.
TEST_F(TextLayout, AlphaZeroDrawsNothing)
{
    LayOut(u"ab", 0);
    EXPECT_TRUE(Draw(0x00808080u).empty());
    EXPECT_EQ(layout.LineCount(), 1);
}

// The advance of a glyph is its width less its trim, times the horizontal scale; the
// sprite keeps the whole width. Text glyphs 10 wide trimmed by 3, the button 16 trimmed
// by 2, the frame 24 trimmed by 4: the frame's 20 is the wider advance. A narrow draw
// squeezes sprites and advances by 0.7518797.
TEST(HudFont, TrimShortensTheAdvance)
{
    TestSupport::GeoFileBuilder::FontSpec button;
    button.glyphs = {{u'\uFF01', 16, 19, 2}, {u'\uFF40', 24, 27, 4}};
    // The text font also holds U+0100, the first glyph past page 0, 12 wide and untrimmed.
    TestSupport::GeoFileBuilder::FontSpec textFont = TestSupport::GeoFileBuilder::FontSpec::Ascii(10, 13, 3);
    textFont.glyphs.push_back({u'\u0100', 12, 13, 0});
    HudFontFile fonts(textFont, button);
    ASSERT_TRUE(fonts.Linked());
    KWViewWnd view;
    view.SetRectValues(0, 0, 640, 480);
    XHudTextLayout layout;
    const int32_t rect[4] = {0, 0, 200, 100};
    struct Case {
        const char16_t* text;
        bool narrow;
        float width;
        std::vector<int> xs, ws;  // sprites of the draw
    };
    const Case cases[] = {
        {u"ab c", false, 28, {0, 7, 14, 21}, {10, 10, 10, 10}},
        {u"\uFF40\uFF01ab", false, 60, {0, 4, 20, 27}, {24, 16, 10, 10}},
        {u"ab", true, 14 * XHudTextLayout::kNarrowScale, {0, 5}, {7, 7}},
        {u"a\u0100\u0100b", false, 38, {0, 7, 19, 31}, {10, 12, 12, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text, c.text + KWWideLength(c.text)));
        const KWWideString text(c.text);
        layout.LayOutText(text, HudFontFile::kTextFont, HudFontFile::kFile, 0, rect, 1.0f, c.narrow);
        ASSERT_EQ(layout.LineCount(), 1);
        EXPECT_FLOAT_EQ(layout.Line(0).m_Width, c.width);
        view.FreeCommandBlocks();
        ASSERT_TRUE(layout.DrawLaidOutText(view, text, 0x80808080u, -1, 0, -1, nullptr));
        std::vector<int> xs, ws;
        for (const KWSpriteRect& s : ReadViewSprites(view)) {
            xs.push_back(s.x);
            ws.push_back(s.w);
        }
        EXPECT_EQ(xs, c.xs);
        EXPECT_EQ(ws, c.ws);
    }
}

// A font is checked once per load of its file: the texture index must name a texture of
// the file and every page and glyph offset must land a whole 22-byte record inside the
// part. Anything else never binds (one report), and layout and drawing answer false.
TEST(HudFont, MalformedFontsNeverBind)
{
    struct Case {
        const char* what;
        void (*spoil)(TestSupport::GeoFileBuilder::FontSpec&);
    };
    const Case cases[] = {
        {"texture index past the table", [](TestSupport::GeoFileBuilder::FontSpec& s) { s.textureIndex = 5; }},
        {"page far past the part", [](TestSupport::GeoFileBuilder::FontSpec& s) { s.pageSlots[0] = 0x40000000; }},
        {"page before the part", [](TestSupport::GeoFileBuilder::FontSpec& s) { s.pageSlots[0x12] = -0x1000000; }},
        {"glyph past the part", [](TestSupport::GeoFileBuilder::FontSpec& s) { s.glyphSlots[u'a'] = 0x7FFFFFF0; }},
        {"glyph before the part", [](TestSupport::GeoFileBuilder::FontSpec& s) { s.glyphSlots[u'a'] = INT32_MIN; }},
        // The page's slots then straddle the words of page 0: their offsets land far out.
        {"page one byte past its slot", [](TestSupport::GeoFileBuilder::FontSpec& s) { s.pageSlots[0xFF] = 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestSupport::GeoFileBuilder::FontSpec spec = HudFontFile::TextFont();
        c.spoil(spec);
        HudFontFile fonts(spec);
        ASSERT_TRUE(fonts.Linked());
        const int32_t reports = XHudFontRef::s_FaultReports;
        XHudFontRef ref;
        EXPECT_FALSE(ref.Bind(HudFontFile::kTextFont, HudFontFile::kFile));
        EXPECT_FALSE(ref.IsBound());
        EXPECT_FALSE(ref.Bind(HudFontFile::kTextFont, HudFontFile::kFile));
        EXPECT_EQ(XHudFontRef::s_FaultReports, reports + 1);  // once per load
        EXPECT_TRUE(ref.Bind(HudFontFile::kButtonFont, HudFontFile::kFile));
        XHudTextLayout layout;
        const int32_t rect[4] = {0, 0, 100, 100};
        layout.LayOutText(KWWideString(u"ab"), HudFontFile::kTextFont, HudFontFile::kFile, 0, rect, 1.0f, false);
        EXPECT_EQ(layout.LineCount(), 0);
        KWViewWnd view;
        EXPECT_FALSE(layout.DrawLaidOutText(view, KWWideString(u"ab"), 0x80808080u, -1, 0, -1, nullptr));
    }
}

// The check is made afresh for each load of the file: a font spoiled before the file's
// next load no longer binds there, and is reported for that load.
TEST(HudFont, EachLoadOfTheFileIsCheckedAgain)
{
    HudFontFile fonts;
    ASSERT_TRUE(fonts.Linked());
    XHudFontRef ref;
    ASSERT_TRUE(ref.Bind(HudFontFile::kTextFont, HudFontFile::kFile));
    auto* data = fonts.Header()->FindType7Entry(HudFontFile::kTextFont)->Target<uint8_t>();
    const uint32_t noTexture = 5;
    std::memcpy(data, &noTexture, 4);
    ++GetGeoFile(HudFontFile::kFile)->m_Generation;  // as the file's next load counts it
    const int32_t reports = XHudFontRef::s_FaultReports;
    EXPECT_FALSE(ref.Bind(HudFontFile::kTextFont, HudFontFile::kFile));
    EXPECT_EQ(XHudFontRef::s_FaultReports, reports + 1);
    EXPECT_TRUE(ref.Bind(HudFontFile::kButtonFont, HudFontFile::kFile));
}

// The glyph record must fit whole: a record ending at the part's end binds, one a byte
// further does not.
TEST(HudFont, GlyphRecordMustEndInsideItsPart)
{
    for (const int32_t shortBy : {0, 1}) {
        HudFontFile fonts;
        ASSERT_TRUE(fonts.Linked());
        KWGeoFileHeader* header = fonts.Header();
        auto* data = header->FindType7Entry(HudFontFile::kTextFont)->Target<uint8_t>();
        KWGeoPartInfo part{};
        ASSERT_TRUE(header->GetPartInfo(0, false, &part));
        const uint8_t* end = part.m_Data + (part.m_ResidentEnd - part.m_Start);
        int32_t page;
        std::memcpy(&page, data + 4, 4);
        uint8_t* slot = data + 4 + page + 4 * 'a';
        const int32_t offset = int32_t(end - XHudFontRef::kGlyphRecordSize + shortBy - slot);
        std::memcpy(slot, &offset, 4);
        XHudFontRef ref;
        EXPECT_EQ(ref.Bind(HudFontFile::kTextFont, HudFontFile::kFile), shortBy == 0) << shortBy;
    }
}

// The generated data's font file: once its font sub-files have loaded, the text font
// and the button font bind over their own textures and lay out text.
TEST(HudFont, GeneratedFontsBindFromTheirSubFiles)
{
    using TestSupport::GameDataSet;
    std::vector<TestSupport::GeoFileSet::File> files;
    for (GameDataSet::File& f : GameDataSet::Files())
        if (f.code == GameDataSet::kFontFile) files.push_back({f.code, std::move(f.bytes)});
    TestSupport::GeoFileSet set;
    set.Mount(files);
    KWGeoFile* file = LoadGeoFile(GameDataSet::kFontFile, false, 0);
    ASSERT_NE(file, nullptr);
    ASSERT_NE(file->GetImage(), nullptr);
    XHudFontRef ref;
    EXPECT_FALSE(ref.Bind(GameDataSet::kTextFont, GameDataSet::kFontFile));  // its sub-file is not in
    KWGeoFileHeader* header = file->GetImage();
    const XHudFontIds text = GetTextFontIds(), button = GetButtonFontIds();
    for (HashCode part : {text.m_SubFile, button.m_SubFile}) {
        header->LoadSubFile(part, true, 0);
        TestSupport::GeoFileSet::PumpAll();
        ASSERT_TRUE(header->LoadSubFile(part, false, 0)) << std::hex << part;
    }
    XHudGlyph g{};
    ASSERT_TRUE(ref.Bind(text.m_Font, text.m_File));
    ASSERT_TRUE(ref.FindGlyph(u'A', g));
    EXPECT_EQ(g.m_Width, GameDataSet::kGlyphWidth);
    EXPECT_EQ(g.m_Height, GameDataSet::kGlyphHeight);
    EXPECT_EQ(ref.GetTexture(), header->GetTexture(0x06000005u));
    // Each glyph's texel cell carries its shape: opaque white ink on transparent texels,
    // the last three rows blank; lower case shares the capital's shape.
    const KWTextureImage* image = ref.GetTexture()->m_pImage;
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->m_Format, 6);
    const uint8_t* texels = image->ImageData(0);
    ASSERT_NE(texels, nullptr);
    auto cell = [&](char16_t code) {
        XHudGlyph glyph{};
        EXPECT_TRUE(ref.FindGlyph(code, glyph));
        const int x0 = int(std::lround(glyph.m_TexCoords[0] * image->m_Width));
        const int y0 = int(std::lround(glyph.m_TexCoords[1] * image->m_Height));
        EXPECT_EQ(int(std::lround(glyph.m_TexCoords[2] * image->m_Width)) - x0, GameDataSet::kGlyphWidth);
        EXPECT_EQ(int(std::lround(glyph.m_TexCoords[3] * image->m_Height)) - y0, GameDataSet::kGlyphHeight);
        std::string rows;  // '#' ink, '.' transparent, '?' anything else
        for (int y = 0; y < GameDataSet::kGlyphHeight; ++y, rows += '\n')
            for (int x = 0; x < GameDataSet::kGlyphWidth; ++x) {
                const uint8_t* t = texels + 4 * (size_t(y0 + y) * image->m_Width + size_t(x0 + x));
                const uint32_t v = uint32_t(t[0]) | uint32_t(t[1]) << 8 | uint32_t(t[2]) << 16 | uint32_t(t[3]) << 24;
                rows += v == 0xFFFFFFFFu ? '#' : v == 0 ? '.' : '?';
            }
        return rows;
    };
    EXPECT_EQ(cell(u'A'), "........\n"
                          "..###...\n"
                          ".#...#..\n"
                          ".#...#..\n"
                          ".#...#..\n"
                          ".#####..\n"
                          ".#...#..\n"
                          ".#...#..\n"
                          "........\n"
                          "........\n"
                          "........\n");
    EXPECT_EQ(cell(u'a'), cell(u'A'));
    for (char16_t c : {u'O', u'0', u'>', u'!', u'.', u',', u':', u'/', u'-', u'\'', u'?'})
        EXPECT_NE(cell(c), cell(u' ')) << char(c);
    EXPECT_NE(cell(u'O'), cell(u'0'));
    EXPECT_EQ(cell(u' ').find('#'), std::string::npos);
    ASSERT_TRUE(ref.Bind(button.m_Font, button.m_File));
    ASSERT_TRUE(ref.FindGlyph(XHudTextLayout::kFrame, g));
    EXPECT_EQ(g.m_Width, 12);
    EXPECT_EQ(g.m_Height, GameDataSet::kGlyphHeight);
    EXPECT_TRUE(ref.FindGlyph(u'\uFF41', g));
    EXPECT_EQ(ref.GetTexture(), header->GetTexture(0x06000001u));
    XHudTextLayout layout;
    const int32_t rect[4] = {0, 0, 100, 100};
    layout.LayOutText(KWWideString(u"AB \uFF41"), text.m_Font, text.m_File, 0, rect, 1.0f, false);
    ASSERT_EQ(layout.LineCount(), 1);
    EXPECT_FLOAT_EQ(layout.Line(0).m_Width, 3.0f * GameDataSet::kGlyphWidth + 16.0f);
    ReleaseGeoFileByHash(GameDataSet::kFontFile, true);
}
