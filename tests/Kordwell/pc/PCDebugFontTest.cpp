// The debug font: letters and signs with a mirror-symmetric shape are drawn
// symmetric, and the tool windows' glyphs have shapes of their own, apart from the
// frame the other codes from 127 up show.
#include "Kordwell/pc/PCDebugFont.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// The cell of a code as 12 rows of '#' and '.', top row first.
std::string Cell(int code)
{
    const uint8_t* bits = DebugFontBits();
    const int i = code - 32, cx = (i % 10) * 12, cy = (i / 10) * 12;
    std::string out;
    for (int y = 0; y < 12; ++y) {
        const int row = 255 - (cy + y);
        for (int x = 0; x < 12; ++x) out += (bits[row * 16 + (cx + x) / 8] & (0x80 >> ((cx + x) % 8))) ? '#' : '.';
        out += '\n';
    }
    return out;
}

// Characters whose shape reads the same mirrored left to right: their 5 x 7 glyph,
// drawn in columns 3 to 7 of the cell, is its own mirror image, row by row.
TEST(PCDebugFont, MirrorSymmetricCharactersAreDrawnSymmetric)
{
    for (char code : std::string("!\"#*+-=AHIMOTUVWXYovwx|^")) {
        SCOPED_TRACE(std::string(1, code));
        const std::string cell = Cell(code);
        EXPECT_NE(cell.find('#'), std::string::npos);
        for (int y = 0; y < 12; ++y) {
            const std::string row = cell.substr(y * 13 + 3, 5);
            EXPECT_EQ(row, std::string(row.rbegin(), row.rend())) << "row " << y;
        }
    }
}

// The 5 x 7 box of a character cell (columns 3 to 7, rows 2 to 8) as 7 rows of 5.
std::vector<std::string> Glyph(int code)
{
    const std::string cell = Cell(code);
    std::vector<std::string> rows;
    for (int y = 2; y < 9; ++y) rows.push_back(cell.substr(y * 13 + 3, 5));
    return rows;
}

// Characters sit centred in their cells with a margin all round, so that text printed
// cell by cell keeps gaps between letters and lines: all ink inside the 5 x 7 box, none
// in the space, none in the bitmap outside the cells of codes 32 to 182.
TEST(PCDebugFont, CharactersKeepInsideTheirBoxAndUnusedPixelsStayClear)
{
    std::string blank;
    for (int y = 0; y < 12; ++y) blank += "............\n";
    EXPECT_EQ(Cell(' '), blank);
    for (int code = 33; code <= 126; ++code) {
        SCOPED_TRACE(std::string(1, char(code)));
        const std::string cell = Cell(code);
        bool ink = false;
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 12; ++x) {
                const bool lit = cell[y * 13 + x] == '#';
                ink = ink || lit;
                if (lit) {
                    EXPECT_TRUE(x >= 3 && x <= 7 && y >= 2 && y <= 8) << "pixel " << x << "," << y;
                }
            }
        EXPECT_TRUE(ink);
    }
    // The bitmap is 128 x 256: ten cells a row leave 8 columns on the right, and the 151
    // cells fill 16 rows of cells (the last one partly); nothing else is drawn.
    const uint8_t* bits = DebugFontBits();
    int stray = 0;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 128; ++x) {
            const int cell = (y / 12) * 10 + x / 12;
            const bool used = x < 120 && cell < 151;
            if (!used && (bits[(255 - y) * 16 + x / 8] & (0x80 >> (x % 8)))) ++stray;
        }
    EXPECT_EQ(stray, 0);
}

// Shapes a reader relies on: letters and signs with a mirror or turn symmetry keep it,
// letters are drawn in one stroke, small letters stay below the capital height, and
// the marks that belong at the top or the bottom of a line stay there.
TEST(PCDebugFont, CharacterShapesKeepTheirSymmetryStrokeAndHeight)
{
    const auto flipped = [](std::vector<std::string> g) { return std::vector<std::string>(g.rbegin(), g.rend()); };
    const auto turned = [&](std::vector<std::string> g) {
        g = flipped(g);
        for (std::string& r : g) r = std::string(r.rbegin(), r.rend());
        return g;
    };
    for (char c : std::string("BCDEHIKOX8-=+:|()[]{}<>")) EXPECT_EQ(Glyph(c), flipped(Glyph(c))) << "upside down " << c;
    for (char c : std::string("HINOSXZ08-+=|/\\")) EXPECT_EQ(Glyph(c), turned(Glyph(c))) << "turned " << c;

    // One stroke: every lit pixel joins the others through its eight neighbours.
    const auto strokes = [](const std::vector<std::string>& g) {
        std::vector<std::string> left = g;
        int count = 0;
        for (int r0 = 0; r0 < 7; ++r0)
            for (int c0 = 0; c0 < 5; ++c0) {
                if (left[r0][c0] != '#') continue;
                ++count;
                std::vector<std::pair<int, int>> todo{{r0, c0}};
                left[r0][c0] = '.';
                while (!todo.empty()) {
                    const auto [r, c] = todo.back();
                    todo.pop_back();
                    for (int dr = -1; dr <= 1; ++dr)
                        for (int dc = -1; dc <= 1; ++dc) {
                            const int rr = r + dr, cc = c + dc;
                            if (rr < 0 || rr > 6 || cc < 0 || cc > 4 || left[rr][cc] != '#') continue;
                            left[rr][cc] = '.';
                            todo.push_back({rr, cc});
                        }
                }
            }
        return count;
    };
    for (char c : std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghklmnopqrstuvwxyz0123456789.,#@&"))
        EXPECT_EQ(strokes(Glyph(c)), 1) << c;
    for (char c : std::string("ij:\"=")) EXPECT_EQ(strokes(Glyph(c)), 2) << c;

    // Rows of ink, as the lowest and highest row of the box that is lit.
    const auto span = [](const std::vector<std::string>& g) {
        int top = 7, bottom = -1;
        for (int r = 0; r < 7; ++r)
            if (g[r].find('#') != std::string::npos) top = std::min(top, r), bottom = std::max(bottom, r);
        return std::make_pair(top, bottom);
    };
    for (char c : std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789bdfhklt"))
        EXPECT_EQ(span(Glyph(c)), std::make_pair(0, 6)) << "full height " << c;
    for (char c : std::string("acemnorsuvwxz")) EXPECT_EQ(span(Glyph(c)), std::make_pair(2, 6)) << "small " << c;
    for (char c : std::string("'\"`^~")) EXPECT_LE(span(Glyph(c)).second, 2) << "top mark " << c;
    for (char c : std::string(".,_")) EXPECT_GE(span(Glyph(c)).first, 4) << "bottom mark " << c;
    // Characters drawn with a full bar along the top or the bottom of the box.
    for (char c : std::string("57EFTZ")) EXPECT_EQ(Glyph(c)[0], "#####") << "top bar " << c;
    for (char c : std::string("2ELZ_")) EXPECT_EQ(Glyph(c)[6], "#####") << "bottom bar " << c;
}

// Codes from 127 up that are no tool glyph show an empty frame: a square outline one
// pixel in from the cell's edges.
TEST(PCDebugFont, OtherCodesFromOneTwentySevenUpShowAFrame)
{
    std::string frame = "............\n.##########.\n";
    for (int y = 2; y < 10; ++y) frame += ".#........#.\n";
    frame += ".##########.\n............\n";
    for (int code : {128, 133, 137, 140, 148, 160, 181, 182}) EXPECT_EQ(Cell(code), frame) << code;
}

TEST(PCDebugFont, ToolGlyphsHaveShapesOfTheirOwn)
{
    const std::string frame = Cell(128);
    std::set<std::string> shapes;
    for (int code : {127, 134, 135, 136, 138, 139, 142, 143, 144, 145, 146, 147}) {
        const std::string c = Cell(code);
        EXPECT_NE(c, frame) << code;
        EXPECT_NE(c.find('#'), std::string::npos) << code;
        shapes.insert(c);
    }
    EXPECT_EQ(shapes.size(), 12u);
    EXPECT_EQ(Cell(182), frame);
    // The vertical bar runs through the whole cell, so indentation joins up row to row.
    std::string bar;
    for (int y = 0; y < 12; ++y) bar += ".....#......\n";
    EXPECT_EQ(Cell(146), bar);
}

}  // namespace
