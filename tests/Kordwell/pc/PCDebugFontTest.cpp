// The debug font: letters and signs with a mirror-symmetric shape are drawn
// symmetric, and the tool windows' glyphs have shapes of their own, apart from the
// frame the other codes from 127 up show.
#include "Kordwell/pc/PCDebugFont.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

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
