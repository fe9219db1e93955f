/*
 * Checks the bounds-checked readers of a table made of a count, offsets and the blocks they lead
 * to. Each test builds the bytes, wraps them in an extent of start and end pointers, and asks for
 * a block's leading value or the address of the data behind it. Bad input yields 0 or null instead
 * of a read outside the extent.
 */
#include "Kordwell/core/KWOffsetTable.h"

#include <gtest/gtest.h>

#include "tests/support/OffsetTableBuilder.h"

namespace {

// The extent only points into the vector, so the vector must outlive it and must not be resized
// meanwhile.
KWDataExtent ExtentOf(const std::vector<uint8_t>& data) { return {data.data(), data.data() + data.size()}; }

TEST(KWOffsetTableTest, ReadsBlocksAndEmptyEntries)
{
    const auto data = OffsetTableBuilder().Block(0x11, {1, 2, 3}).Empty().Block(0x33, {9}).Build();
    const KWDataExtent extent = ExtentOf(data);
    EXPECT_EQ(OffsetTableCount(data.data(), extent), 3);
    EXPECT_EQ(OffsetTableValue(data.data(), 0, extent), 0x11u);
    auto* first = static_cast<const uint8_t*>(OffsetTableAddress(data.data(), 0, extent));
    ASSERT_NE(first, nullptr);
    // The address is that of the payload behind the block's value: index 2 gives 3, the third
    // payload byte.
    EXPECT_EQ(first[2], 3);
    EXPECT_EQ(OffsetTableValue(data.data(), 1, extent), 0u);
    EXPECT_EQ(OffsetTableAddress(data.data(), 1, extent), nullptr);
    EXPECT_EQ(OffsetTableValue(data.data(), 2, extent), 0x33u);
    EXPECT_EQ(*static_cast<const uint8_t*>(OffsetTableAddress(data.data(), 2, extent)), 9);
}

TEST(KWOffsetTableTest, RefusesWhatLiesOutsideTheData)
{
    // In the two count cases index 0 itself has an untouched offset, yet it is refused, since a
    // count that cannot be right discredits the whole table.
    struct Case { const char* what; std::vector<uint8_t> data; int index; };
    const Case cases[] = {
        {"index past the count", OffsetTableBuilder().Block(1).Build(), 1},
        {"negative index", OffsetTableBuilder().Block(1).Build(), -1},
        {"offset past the end", OffsetTableBuilder().Block(1).RawOffset(0, 4000).Build(), 0},
        {"offset before the start", OffsetTableBuilder().Block(1).RawOffset(0, -100).Build(), 0},
        {"block value cut by the end", OffsetTableBuilder().Block(1).RawOffset(0, 6).Build(), 0},
        {"huge offset", OffsetTableBuilder().Block(1).RawOffset(0, INT32_MAX).Build(), 0},
        {"count larger than the data", OffsetTableBuilder().Block(1).RawCount(1000).Build(), 0},
        {"negative count", OffsetTableBuilder().Block(1).RawCount(-5).Build(), 0},
    };
    for (const Case& c : cases) {
        const KWDataExtent extent = ExtentOf(c.data);
        EXPECT_EQ(OffsetTableValue(c.data.data(), c.index, extent), 0u) << c.what;
        EXPECT_EQ(OffsetTableAddress(c.data.data(), c.index, extent), nullptr) << c.what;
    }
    // A table whose count word itself lies outside the data.
    const std::vector<uint8_t> tiny{1, 0};
    EXPECT_EQ(OffsetTableCount(tiny.data(), ExtentOf(tiny)), 0);
    EXPECT_EQ(OffsetTableCount(nullptr, ExtentOf(tiny)), 0);
    // An offset that points back into the table itself is inside the data: allowed.
    const auto self = OffsetTableBuilder().Block(7).RawOffset(0, -4).Build();
    // The offset -4 leads back to the count word, which is 1 for this single entry, so the result
    // is 1 and not the block's 7.
    EXPECT_EQ(OffsetTableValue(self.data(), 0, ExtentOf(self)), 1u);
}

}  // namespace
